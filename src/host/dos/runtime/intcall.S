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

// Ctrl-Break and Ctrl-C: handlers of int 1Bh, which the BIOS's keyboard
// interrupt calls on Ctrl-Break (after it stored the key word 0000), and of
// int 23h, which DOS calls when its break check sees Ctrl-C or Ctrl-Break.
// Each notes the break in break_noted and returns, int 1Bh through the
// handler it replaced (DOS's, where DOS keeps one): neither ends the
// program by itself, and DOS goes on with the call it interrupted. The
// flag and the vectors replaced live in the code segment, which the
// handlers reach through CS whatever DS is when they run.
    .section .text.rt_break, "ax"
    .code16
    .globl rt_break_noted_flag
rt_break_noted_flag:
    .byte   0
break_hooked:
    .byte   0
old_1b:
    .word   0, 0
old_23:
    .word   0, 0
break_1b:
    movb    $1, %cs:rt_break_noted_flag
    ljmp    *%cs:old_1b
break_23:
    movb    $1, %cs:rt_break_noted_flag
    iret
    .code16gcc

// void rt_hook_break(): saves the two vectors and sets the handlers.
    .globl rt_hook_break
rt_hook_break:
    pushl   %ebx
    pushw   %es
    movw    $0x351b, %ax            // get the vector of int 1Bh into ES:BX
    int     $0x21
    movw    %bx, %cs:old_1b
    movw    %es, %cs:old_1b+2
    movw    $0x3523, %ax
    int     $0x21
    movw    %bx, %cs:old_23
    movw    %es, %cs:old_23+2
    popw    %es
    pushw   %ds
    pushw   %cs
    popw    %ds
    movw    $break_1b, %dx
    movw    $0x251b, %ax            // set the vector of int 1Bh to DS:DX
    int     $0x21
    movw    $break_23, %dx
    movw    $0x2523, %ax
    int     $0x21
    popw    %ds
    movb    $1, %cs:break_hooked
    popl    %ebx
    retl

// void rt_unhook_break(): gives the two vectors back, once.
    .globl rt_unhook_break
rt_unhook_break:
    cmpb    $0, %cs:break_hooked
    je      1f
    pushw   %ds
    ldsw    %cs:old_1b, %dx
    movw    $0x251b, %ax
    int     $0x21
    popw    %ds
    pushw   %ds
    ldsw    %cs:old_23, %dx
    movw    $0x2523, %ax
    int     $0x21
    popw    %ds
    movb    $0, %cs:break_hooked
1:  retl

    .section .note.GNU-stack, "", @progbits
