// The INT 21h trampoline, the move to the launch stack and the far copy: the only assembly of
// the DOS host besides the start-up code. The first two lie in the part of the program that
// stays in memory while the interpreter runs (see xferhub.ld): dosCall returns from EXEC.
        .code16
        .section .text.resident.dos_call, "ax"

// void dosCall(DosRegisters* registers), the argument on the stack: in and out.
        .globl dosCall
dosCall:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        // registers at 24(%esp)
        movw    %ss, %cs:savedStackSegment
        movl    %esp, %cs:savedStackPointer
        movl    24(%esp), %esi
        movw    %cs, %ax
        movw    12(%esi), %bx
        testw   %bx, %bx
        jnz     1f
        movw    %ax, %bx
1:      pushw   %bx                     // DS for the call, popped last
        movw    14(%esi), %bx
        testw   %bx, %bx
        jnz     2f
        movw    %ax, %bx
2:      movw    %bx, %es
        movw    2(%esi), %bx
        movw    4(%esi), %cx
        movw    6(%esi), %dx
        movw    10(%esi), %di
        movw    0(%esi), %ax
        movw    8(%esi), %si
        popw    %ds
        int     $0x21
        // DOS 2.x EXEC returns with every register but CS:IP undefined: take the stack back
        // first. Loading SS holds off interrupts until SP is loaded too.
        movw    %cs:savedStackSegment, %ss
        movl    %cs:savedStackPointer, %esp
        cld
        pushfw
        pushw   %ds
        pushw   %es
        pushw   %di
        pushw   %si
        pushw   %dx
        pushw   %cx
        pushw   %bx
        pushw   %ax
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movl    (18 + 24)(%esp), %edi   // registers, above the 18 bytes just pushed
        popw    0(%edi)                 // ax
        popw    2(%edi)                 // bx
        popw    4(%edi)                 // cx
        popw    6(%edi)                 // dx
        popw    8(%edi)                 // si
        popw    10(%edi)                // di
        popw    14(%edi)                // es
        popw    12(%edi)                // ds
        popw    16(%edi)                // flags
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

// void runOnLaunchStack(void (*function)()), argument on the stack: zeroes the launch stack,
// whose top is that of the resident part, moves there and calls the function, which never
// returns. The stack lies over code and data that are no longer used.
        .globl runOnLaunchStack
runOnLaunchStack:
        movl    4(%esp), %edx
        movw    $__stack_bottom, %di
        movw    $__stack_top, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movl    $__stack_top, %esp
        calll   *%edx
1:      jmp     1b

        // Used before any launch only: outside the resident part.
        .section .text.dos_far, "ax"
// void readFarBytes(uint16_t segment, uint16_t offset, void* destination, uint16_t count)
        .globl readFarBytes
readFarBytes:
        pushl   %esi
        pushl   %edi
        pushw   %ds
        // segment at 14(%esp), offset 18, destination 22, count 26
        movzwl  18(%esp), %esi
        movl    22(%esp), %edi
        movzwl  26(%esp), %ecx
        movw    14(%esp), %ds
        cld
        rep movsb
        popw    %ds
        popl    %edi
        popl    %esi
        retl

        .section .data.resident.dos_call, "aw"
        .balign 4
savedStackPointer:
        .long   0
savedStackSegment:
        .word   0
        .globl programSegment
programSegment:
        .word   0

        .section .note.GNU-stack, "", @progbits
