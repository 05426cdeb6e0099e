// The INT 21h trampoline and the far copy: the only assembly of the DOS host besides the
// start-up code. Everything here lies in the part of the program that stays in memory while
// the interpreter runs (see xferhub.ld), because dosCall returns from EXEC.
        .code16
        .section .text.resident.dos_call, "ax"

// void dosCall(const DosRegisters* in, DosRegisters* out), cdecl with 32-bit pushes.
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
        movw    24(%esi), %bx
        testw   %bx, %bx
        jnz     1f
        movw    %ax, %bx
1:      pushw   %bx                     // DS for the call, popped last
        movw    26(%esi), %bx
        testw   %bx, %bx
        jnz     2f
        movw    %ax, %bx
2:      movw    %bx, %es
        movl    4(%esi), %ebx
        movl    8(%esi), %ecx
        movl    12(%esi), %edx
        movl    20(%esi), %edi
        movl    0(%esi), %eax
        movl    16(%esi), %esi
        popw    %ds
        int     $0x21
        // DOS 2.x EXEC returns with every register but CS:IP undefined: take the stack back
        // first. Loading SS holds off interrupts until SP is loaded too.
        movw    %cs:savedStackSegment, %ss
        movl    %cs:savedStackPointer, %esp
        cld
        pushfl
        pushw   %ds
        pushw   %es
        pushl   %edi
        pushl   %esi
        pushl   %edx
        pushl   %ecx
        pushl   %ebx
        pushl   %eax
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movl    (32 + 28)(%esp), %edi   // out, above the 32 bytes just pushed
        popl    %eax
        movl    %eax, 0(%edi)
        popl    %eax
        movl    %eax, 4(%edi)
        popl    %eax
        movl    %eax, 8(%edi)
        popl    %eax
        movl    %eax, 12(%edi)
        popl    %eax
        movl    %eax, 16(%edi)
        popl    %eax
        movl    %eax, 20(%edi)
        popw    %ax
        movw    %ax, 26(%edi)
        popw    %ax
        movw    %ax, 24(%edi)
        popl    %eax
        movl    %eax, 28(%edi)
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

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
