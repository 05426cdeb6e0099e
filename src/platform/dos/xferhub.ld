/* A .COM program: one segment, the PSP at 0, the file loaded at 0x100.
 *
 * Memory from the PSP up to __stack_top stays allocated while the interpreter runs; the rest
 * is handed back (AH=4Ah) and may be overwritten before EXEC returns. So first comes what
 * runs from the launch on: the host's resident part (the sections .text.resident and
 * .data.resident of the assembly, the files of src/platform/dos/resident/) and the core's
 * fatal report, with their constants and data; then the launch stack. Nothing else runs once
 * the launch has begun, so the launch stack lies over the start of all the rest, and the
 * launch zeroes it before it moves there. Behind all the rest lies the stack the program runs
 * on until the launch. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The launch stack holds the launch's own frames and, after a failed start, the report's;
 * interrupt handlers run on it too: at least 256 bytes of it stay unused (tests/dos checks it
 * during the launch, bench/dos-memory.sh prints it). */
__stack_size = DEFINED(__stack_size) ? __stack_size : 448;
/* Until the launch: the core's frames with the request and the command. */
__run_stack_size = DEFINED(__run_stack_size) ? __run_stack_size : 4096;

SECTIONS
{
    programSegmentPrefix = 0;
    . = 0x100;

    /* Only the jump to the start-up code sits at 0x100; it is not run again. */
    .entry : {
        KEEP(*(.text.startup_entry))
    }

    .resident : {
        *(.text.resident*)
        *(.data.resident*)
        */resident/*.obj(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
        *fatal_report.cpp.obj(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
    }

    __stack_bottom = ALIGN(4);
    __stack_top = ALIGN(__stack_bottom + __stack_size, 16);

    .rest __stack_bottom : {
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

    .run_stack (NOLOAD) : {
        . = ALIGN(16);
        . += __run_stack_size;
        __run_stack_top = .;
    }
    __image_end = .;

    /DISCARD/ : {
        *(.comment) *(.note*) *(.eh_frame*) *(.interp) *(.dynamic) *(.gnu.hash) *(.hash) *(.dynsym) *(.dynstr)
    }
}

__resident_paragraphs = (__stack_top + 15) / 16;
__paragraphs_needed = (__image_end + 15) / 16;

ASSERT(__bss_end - __bss_start < 0x8000, "the .bss does not fit the segment")
ASSERT(__image_end <= 0xFFF0, "the program, its data and its stacks must fit one 64 KB segment")
ASSERT(__stack_top <= __image_end, "the launch stack must lie within the program's memory")
/* 2 KB held during the launch, less the environment block and the memory control blocks as
 * DOSBox gives them (176 bytes): bench/dos-memory.sh measures the whole. */
ASSERT(__stack_top <= 2048 - 176, "what stays allocated during the launch must stay within 2 KB")
ASSERT(ADDR(.bss) - 0x100 <= 6144, "the .COM file must stay within 6 KB")
