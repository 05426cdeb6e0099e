// Entry of a .COM program: DOS loads the file at offset 0x100 of one segment, sets CS, DS,
// ES and SS to it, and hands over the largest free memory block. Code built with -m16
// addresses the stack through ESP, so its upper half must be zero; DOS does not clear
// memory, so .bss is zeroed here.
        .code16
        // Only the jump sits at 0x100, in the part that stays in memory during a launch.
        .section .text.startup_entry, "ax"
        .globl _start
_start:
        jmp     startProgram

        .section .text.dos_startup, "ax"
        .globl startProgram
startProgram:
        cld
        // Too little memory for the image, its .bss and its stacks: end at once through the
        // zero word DOS pushed, which returns to the INT 20h at offset 0 of the PSP.
        movw    %cs, %ax
        movw    0x02, %dx               // PSP: first segment beyond the memory block
        subw    %ax, %dx
        cmpw    $__paragraphs_needed, %dx
        jb      1f
        movw    %ax, programSegment
        movl    $__run_stack_top, %esp
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   dosMain
1:      ret

        .section .note.GNU-stack, "", @progbits
