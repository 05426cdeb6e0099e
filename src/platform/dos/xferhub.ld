/* A .COM program: one segment, the PSP at 0, the file loaded at 0x100.
 *
 * Memory from the PSP up to __stack_top stays allocated while the interpreter runs; the
 * rest is handed back (AH=4Ah) and may be overwritten before EXEC returns. So first comes
 * everything that runs after the return: the trampoline, the core's launch path (the steps,
 * the launch, the report and the program end), the console state and the DOS layer's
 * resident half, with their constants and data. Then the stack, then all the rest. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The deepest point is the launch itself: dosMain, runXferhub, the step, launchDriver,
 * startInterpreter and dosCall hold about 1.2 KB (bench/dos-memory.sh measures it), most of
 * it the request and the command. Interrupt handlers run on this stack too: 256 bytes more. */
__stack_size = DEFINED(__stack_size) ? __stack_size : 1472;

SECTIONS
{
    programSegmentPrefix = 0;
    . = 0x100;

    .resident : {
        KEEP(*(.text.startup_entry))
        *(.text.resident*)
        *(.data.resident*)
        /* The core's launch path: each step returns what launchDriver returned, runXferhub
         * passes it to endProgram; a failed start goes to reportFatalError. */
        *transfer_steps.cpp.obj(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
        *launch.cpp.obj(.text._Z12launchDriver* .text._Z16reportFatalError* .text._Z17formatFatalReport*
                        .text.*appendHex16* .text.*pauseBriefly* .text._ZN9FixedText*
                        .rodata .rodata.* .data .data.* .bss .bss.*)
        *main_flow.cpp.obj(.text._Z10runXferhubv .rodata .rodata.*)
        *console_output.cpp.obj(.text._Z24inputAndOutputAreConsolev .rodata .rodata.* .bss .bss.*)
        /* The DOS layer's half that runs after EXEC, and what gcc calls for copies. */
        *dos_resident.cpp.obj(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
        *memory_functions.cpp.obj(.text.memcpy .text.memset)
    }

    .stack : {
        . = ALIGN(4);
        . += __stack_size;
        . = ALIGN(16);
        __stack_top = .;
    }

    .rest : {
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
    }

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    __image_end = .;

    /DISCARD/ : {
        *(.comment) *(.note*) *(.eh_frame*) *(.interp) *(.dynamic) *(.gnu.hash) *(.hash) *(.dynsym) *(.dynstr)
    }
}

__resident_paragraphs = (__stack_top + 15) / 16;
__paragraphs_needed = (__image_end + 15) / 16;

ASSERT(__bss_end - __bss_start < 0x8000, "the .bss does not fit the segment")
ASSERT(__image_end <= 0xFFF0, "the program, its data and its stack must fit one 64 KB segment")
ASSERT(__stack_top <= 0x2000, "what stays allocated during the launch must stay under 8 KB")
ASSERT(ADDR(.bss) - 0x100 <= 0x4000, "the .COM file must stay under 16 KB")
