// The run-time of the small-model DOS programs: start-up, exit, far memory,
// software interrupts, the heap and the hooks the C++ library ends through.
//
// Memory: one code segment, one data segment holding the static data, the
// heap and a 4 KB stack at its top; DS = ES = SS, and every pointer is an
// offset into the data segment. Code and data pointers are 32 bits wide
// with the high half zero; int and long are 32 bits.
//
// The standard C functions the compiler and the C++ library need (mem*,
// str*, snprintf/vsnprintf, malloc/free, exit, abort, atexit) are
// provided under their usual names and declared by the usual headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A register record for a software interrupt. On entry es == 0 means the
// data segment; ds is not used (DS is always the data segment).
struct RtRegs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
};
enum : uint16_t { RT_CARRY = 0x0001, RT_ZERO = 0x0040 };

// Runs int 21h, 10h or 16h with the record; returns the carry flag (1 set).
extern "C" int rt_int21(RtRegs* regs);
extern "C" int rt_int10(RtRegs* regs);
extern "C" int rt_int16(RtRegs* regs);

// Ctrl-Break and Ctrl-C. Start-up sets handlers of int 1Bh (which the
// BIOS's keyboard interrupt calls on Ctrl-Break) and int 23h (which DOS's
// break check calls, in the character I/O calls other than 06h, 07h and
// the like, and with BREAK ON in the others) that only note the break, so
// that neither ends the program by itself, and clears the BIOS's break
// flag (0040:0071 bit 7) an earlier Ctrl-Break left. DOS still takes a
// Ctrl-C from the keyboard and echoes "^C" when it checks. rt_exit and
// _Exit give both vectors back (DOS would restore only int 23h).
extern "C" void rt_hook_break();
extern "C" void rt_unhook_break();
// True once a Ctrl-Break (int 1Bh, or the BIOS's break flag) or a Ctrl-C
// that DOS's break check saw (int 23h) has come since start-up. A program
// that stops on a break asks this where it can stop.
bool rt_break_noted();

// The segment of the program's PSP, and of its data segment.
uint16_t rt_psp_segment();
uint16_t rt_data_segment();

// The value of the environment variable name (the exact name) in the
// environment block DOS gave the program, read where DOS keeps it (its
// segment in the PSP), so that nothing of the environment takes room in
// the data segment. Returns the value's length, or -1 when there is no
// such variable; copies at most cap - 1 bytes of it and a NUL into out
// (nothing with cap 0).
long rt_env_value(const char* name, char* out, size_t cap);

// Far memory, through FS (which nothing else uses). Offsets are 16-bit.
inline uint8_t far_read8(uint16_t seg, uint16_t off) {
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(seg), "r"(uint32_t(off)));
    return v;
}
inline uint16_t far_read16(uint16_t seg, uint16_t off) {
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(v) : "r"(seg), "r"(uint32_t(off)));
    return v;
}
inline void far_write8(uint16_t seg, uint16_t off, uint8_t v) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)" : : "r"(seg), "r"(uint32_t(off)), "q"(v) : "memory");
}
inline void far_write16(uint16_t seg, uint16_t off, uint16_t v) {
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)" : : "r"(seg), "r"(uint32_t(off)), "r"(v) : "memory");
}
// Copies n bytes from seg:off into dst. The far range must not pass the
// end of its segment.
void far_read(void* dst, uint16_t seg, uint16_t off, size_t n);

// Writes bytes to a DOS handle (1 standard output, 2 standard error);
// returns the count written, or -1 on an error.
int rt_write(int handle, const void* data, size_t len);

// Ends the program with the exit code (0-255): runs the atexit functions
// and the static destructors in reverse order, then DOS function 4Ch.
[[noreturn]] void rt_exit(int code);

// Called when the heap cannot satisfy a plain operator new or a string or
// vector grows past its limit. The default writes "Not enough memory." to
// standard output and ends with code 255; a program may define its own
// (it must not return).
[[noreturn]] void rt_out_of_memory();
// Called for the other failures the C++ library would throw for (out of
// range, logic errors, pure virtual calls). The default writes the text and
// ends with code 255; a program may define its own (it must not return).
[[noreturn]] void rt_fatal(const char* what);

// The most stack the program has used so far, in bytes (of 4096), measured
// by the bytes start-up marked and that have been written since. A value
// of 4096 means the stack has probably overflowed into the heap.
size_t rt_stack_peak();

// Heap statistics: free bytes in all, and the largest block that one
// allocation could get now.
size_t rt_heap_free();
size_t rt_heap_largest();
