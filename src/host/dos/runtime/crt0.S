// Start-up of a small-model DOS program.
//
// DOS enters here with DS = ES = the PSP and SS:SP as the MZ header gives
// them: SS is the data segment and SP the top of the 4 KB stack. The code
// runs in real mode but uses 32-bit registers and addresses, so the high
// half of ESP must be zero before any C++ code runs.
    .code16gcc
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    movw    %ds, %bx            // the PSP
    movw    %ss, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movl    $__stack_top, %esp
    // Zero .bss.
    movl    $__bss_start, %edi
    movl    $__bss_end, %ecx
    subl    %edi, %ecx
    xorl    %eax, %eax
    rep stosb
    movzwl  %bx, %eax
    pushl   %eax
    calll   rt_start            // never returns
    movb    $0x4c, %ah
    movb    $0xff, %al
    int     $0x21

    .section .note.GNU-stack, "", @progbits
