/* Small-model DOS executable: the MZ header, one code segment linked at 0,
   one data segment whose first byte lies at offset 0x10 (so that no object
   has address 0) and which holds read-only data, data, .bss, the heap and a
   4 KB stack at its top. The image needs no relocations: the header's CS and
   SS are relative to the load segment, and every pointer is an offset into
   its segment. Link with --no-check-sections: the segments' addresses
   overlap by design. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

__stack_size = 4096;
__stack_top = 0xFFF0;

SECTIONS
{
    .mzhdr 0 : AT(0) {
        SHORT(0x5A4D)                               /* "MZ" */
        SHORT(__file_size % 512)                    /* bytes in the last page */
        SHORT((__file_size + 511) / 512)            /* pages */
        SHORT(0)                                    /* relocations */
        SHORT(2)                                    /* header paragraphs */
        SHORT(__min_alloc)                          /* extra paragraphs needed */
        SHORT(__min_alloc)                          /* ... and wanted */
        SHORT(__data_para)                          /* SS */
        SHORT(__stack_top)                          /* SP */
        SHORT(0)                                    /* checksum */
        SHORT(_start)                               /* IP */
        SHORT(0)                                    /* CS */
        SHORT(0x1C)                                 /* relocation table */
        SHORT(0)                                    /* overlay */
        LONG(0)
    }

    .text 0 : AT(0x20) {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    __code_paras = (SIZEOF(.text) + 15) / 16;

    .data 0x10 : AT(0x20 + __code_paras * 16) {
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        *(.data.rel.ro .data.rel.ro.*)
        *(.data .data.*)
        . = ALIGN(16);
    }

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }

    __heap_start = __bss_end;
    __heap_end = __stack_top - __stack_size;

    __data_para = __code_paras - 1;
    __load_size = __code_paras * 16 + SIZEOF(.data);
    __file_size = 0x20 + __load_size;
    /* memory from the load segment to the end of the 64 KB data segment */
    __min_alloc = (__data_para * 16 + 0x10000 - __load_size + 15) / 16;

    /DISCARD/ : {
        *(.eh_frame*) *(.gcc_except_table*) *(.comment) *(.note*)
        *(.fini_array*) *(.dtors*) *(.ctors*) *(.debug*) *(.jcr)
    }
}

ASSERT(SIZEOF(.text) <= 0x10000, "DOS code segment passes 64 KB")
ASSERT(__code_paras >= 1, "DOS code segment is empty")
ASSERT(__bss_end <= __heap_end, "DOS data segment passes 64 KB: static data, .bss and the stack do not fit")
