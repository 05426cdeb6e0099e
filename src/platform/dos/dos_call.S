// The INT 21h trampoline and the far copy: the only assembly of the DOS host besides the
// start-up code. dosCall lies in the part of the program that stays in memory while the
// interpreter runs (see xferhub.ld), because it returns from EXEC.
        .code16
        .section .text.resident.dos_call, "ax"

// void dosCall(const DosRegisters* in, DosRegisters* out), arguments on the stack.
        .globl dosCall
dosCall:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        // in at 24(%esp), out at 28(%esp)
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
        movl    (18 + 28)(%esp), %edi   // out, above the 18 bytes just pushed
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
