// The resident part of BREAKER (breaker.cpp): a hook of int 21h that, just
// before the program's n-th call of one function, does what the BIOS's
// keyboard interrupt does on Ctrl-Break (sets the break flag at 0040:0071,
// empties the keyboard buffer, stores the key word 0000 and calls int 1Bh)
// and then stores the keys typed after it; or, in the other mode, what
// DOS's break check does on a Ctrl-C (calls int 23h). Then the call goes
// on to DOS. Its settings and state live in the code segment, which stays
// resident.
    .section .text.breaker, "ax"
    .code16
    .globl breaker_fn, breaker_mode, breaker_count, breaker_nkeys, breaker_keys
breaker_fn:
    .byte   0
breaker_mode:
    .byte   0                       // 0 Ctrl-Break, 1 DOS's break check
breaker_count:
    .word   0                       // calls to let pass, the last one included
breaker_nkeys:
    .word   0
breaker_keys:
    .fill   16, 2, 0
old_21:
    .word   0, 0

hook_21:
    cmpb    %cs:breaker_fn, %ah
    jne     9f
    cmpw    $0, %cs:breaker_count
    je      9f
    decw    %cs:breaker_count
    jnz     9f
    pushw   %ax
    pushw   %cx
    pushw   %si
    pushw   %ds
    cmpb    $0, %cs:breaker_mode
    jne     5f
    movw    $0x40, %ax
    movw    %ax, %ds
    orb     $0x80, 0x71             // the BIOS's break flag
    movw    0x1a, %ax               // the buffer emptied: tail = head
    movw    %ax, 0x1c
    movb    $0x05, %ah              // the key word 0000
    xorw    %cx, %cx
    int     $0x16
    int     $0x1b
    xorw    %si, %si
1:  movw    %si, %ax
    shrw    $1, %ax
    cmpw    %cs:breaker_nkeys, %ax
    jae     6f
    movw    %cs:breaker_keys(%si), %cx
    movb    $0x05, %ah
    int     $0x16
    addw    $2, %si
    jmp     1b
5:  int     $0x23
6:  popw    %ds
    popw    %si
    popw    %cx
    popw    %ax
9:  ljmp    *%cs:old_21
    .code16gcc

// void breaker_install(): saves the vector of int 21h and sets the hook.
    .globl breaker_install
breaker_install:
    pushl   %ebx
    pushw   %es
    movw    $0x3521, %ax
    int     $0x21
    movw    %bx, %cs:old_21
    movw    %es, %cs:old_21+2
    popw    %es
    pushw   %ds
    pushw   %cs
    popw    %ds
    movw    $hook_21, %dx
    movw    $0x2521, %ax
    int     $0x21
    popw    %ds
    popl    %ebx
    retl

    .section .note.GNU-stack, "", @progbits
