// Software interrupts with a register record, for the DOS and BIOS
// bindings: int rt_int21(RtRegs*), rt_int10, rt_int16.
//
// The record (see rt.h) gives AX BX CX DX SI DI and ES on entry (ES 0 means
// the data segment) and receives AX BX CX DX SI DI, ES and the flags after
// the interrupt. The result is the carry flag. DS stays the data segment;
// BP and the caller's ES are kept, since some BIOS services change them.
    .code16gcc

    .macro INTCALL name, num
    .section .text.\name, "ax"
    .globl \name
\name:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    movl    20(%esp), %ebp          // the record
    pushl   %ebp
    pushw   %es
    movw    14(%ebp), %ax
    testw   %ax, %ax
    jnz     1f
    movw    %ds, %ax
1:  movw    %ax, %es
    movw    0(%ebp), %ax
    movw    2(%ebp), %bx
    movw    4(%ebp), %cx
    movw    6(%ebp), %dx
    movw    8(%ebp), %si
    movw    10(%ebp), %di
    int     $\num
    pushfw
    pushw   %es
    movl    6(%esp), %ebp           // the record again
    movw    %ax, 0(%ebp)
    movw    %bx, 2(%ebp)
    movw    %cx, 4(%ebp)
    movw    %dx, 6(%ebp)
    movw    %si, 8(%ebp)
    movw    %di, 10(%ebp)
    popw    %ax
    movw    %ax, 14(%ebp)
    popw    %ax
    movw    %ax, 16(%ebp)
    popw    %es
    popl    %ebp
    andl    $1, %eax
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    retl
    .endm

    INTCALL rt_int21, 0x21
    INTCALL rt_int10, 0x10
    INTCALL rt_int16, 0x16

// The Ctrl-C (Ctrl-Break) handler, int 23h: returning with IRET makes DOS
// go on with the interrupted call instead of ending the program.
    .section .text.rt_ignore_break, "ax"
break_handler:
    iretw
    .globl rt_ignore_break
rt_ignore_break:
    pushw   %ds
    pushw   %cs
    popw    %ds
    movw    $break_handler, %dx
    movw    $0x2523, %ax            // set the vector of int 23h to DS:DX
    int     $0x21
    popw    %ds
    retl

    .section .note.GNU-stack, "", @progbits
