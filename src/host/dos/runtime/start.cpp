// Start-up and exit: the command line and environment from the PSP, the
// static constructors, main, the atexit functions and DOS function 4Ch.
#include <stdlib.h>

#include "rt.h"

extern "C" {
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
extern char __heap_end[];   // the bottom of the stack
extern char __stack_top[];
}

int main(int argc, char** argv);

namespace {

uint16_t psp_seg;
const char* prog_path = "";
const uint8_t STACK_FILL = 0x5A;  // marks stack bytes never used yet

char tail[128];       // the command tail, cut into words in place
char* args[66];       // argv: the program, up to 64 words, a null

struct ExitFn {
    void (*fn)(void*);
    void* arg;
};
ExitFn exit_fns[32];
int exit_count = 0;

// The environment stays where DOS keeps it, in the segment PSP:2Ch names:
// variables are looked up there (rt_env_value), so that the heap holds the
// same whatever the environment holds. Only the program's path behind it
// is copied, for argv[0].
const uint16_t env_limit = 32768;  // DOS's largest environment

uint16_t env_segment() { return psp_seg ? far_read16(psp_seg, 0x2C) : 0; }

// Offset of the NUL that ends the strings of the environment (an empty
// string), or env_limit when there is none within it.
uint16_t env_strings_end(uint16_t seg) {
    uint16_t n = 0;
    while (n < env_limit && far_read8(seg, n) != 0) {
        while (n < env_limit && far_read8(seg, n) != 0)
            ++n;
        ++n;
    }
    return n;
}

void load_program_path() {
    uint16_t seg = env_segment();
    if (seg == 0)
        return;
    // The strings, a word count, the program's path.
    uint16_t at = env_strings_end(seg);
    if (at >= env_limit - 3 || far_read16(seg, uint16_t(at + 1)) < 1)
        return;
    at = uint16_t(at + 3);
    uint16_t end = at;
    while (end < env_limit && far_read8(seg, end) != 0)
        ++end;
    char* path = static_cast<char*>(malloc(size_t(end - at) + 1));
    if (!path)
        return;
    far_read(path, seg, at, end - at);
    path[end - at] = 0;
    prog_path = path;
}

int split_tail() {
    int argc = 0;
    args[argc++] = const_cast<char*>(prog_path);
    size_t len = far_read8(psp_seg, 0x80);
    if (len > 127)
        len = 127;
    far_read(tail, psp_seg, 0x81, len);
    tail[len] = 0;
    for (size_t i = 0; i < len; ++i)
        if (tail[i] == '\r')
            tail[i] = 0;
    char* p = tail;
    while (*p && argc < 65) {
        while (*p == ' ' || *p == '\t')
            *p++ = 0;
        if (!*p)
            break;
        args[argc++] = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
    }
    args[argc] = nullptr;
    return argc;
}

}  // namespace

extern "C" [[noreturn]] void rt_start(uint32_t psp) {
    psp_seg = uint16_t(psp);
    // Mark the stack below this frame, for rt_stack_peak. (Interrupts use
    // this stack too, so what they leave counts as used.)
    uintptr_t sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    for (char* p = __heap_end; uintptr_t(p) < sp - 64; ++p)
        *p = char(STACK_FILL);
    rt_hook_break();
    far_write8(0x40, 0x71, uint8_t(far_read8(0x40, 0x71) & 0x7F));
    load_program_path();
    int argc = split_tail();
    for (void (**f)() = __init_array_start; f != __init_array_end; ++f)
        (*f)();
    rt_exit(main(argc, args));
}

uint16_t rt_psp_segment() { return psp_seg; }

uint16_t rt_data_segment() {
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

extern "C" uint8_t rt_break_noted_flag[];  // in the code segment (intcall.S)

bool rt_break_noted() {
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return far_read8(cs, uint16_t(uintptr_t(rt_break_noted_flag))) != 0 || (far_read8(0x40, 0x71) & 0x80) != 0;
}

size_t rt_stack_peak() {
    const char* p = __heap_end;
    while (p < __stack_top && static_cast<uint8_t>(*p) == STACK_FILL)
        ++p;
    return size_t(__stack_top - p);
}

void far_read(void* dst, uint16_t seg, uint16_t off, size_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < n; ++i)
        d[i] = far_read8(seg, uint16_t(off + i));
}

int rt_write(int handle, const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < len) {
        size_t part = len - done > 0x8000 ? 0x8000 : len - done;
        RtRegs r;
        r.ax = 0x4000;
        r.bx = uint16_t(handle);
        r.cx = uint16_t(part);
        r.dx = uint16_t(uintptr_t(p + done));
        if (rt_int21(&r))
            return -1;
        done += r.ax;
        if (r.ax < part)
            break;  // disk full
    }
    return int(done);
}

extern "C" int __cxa_atexit(void (*fn)(void*), void* arg, void*) {
    if (exit_count == int(sizeof exit_fns / sizeof exit_fns[0]))
        return -1;
    exit_fns[exit_count++] = ExitFn{fn, arg};
    return 0;
}

namespace {
void call_plain(void* fn) { reinterpret_cast<void (*)()>(fn)(); }
}  // namespace

extern "C" int atexit(void (*fn)()) noexcept {
    return __cxa_atexit(call_plain, reinterpret_cast<void*>(fn), nullptr);
}

extern "C" {
void* __dso_handle = nullptr;
}

void rt_exit(int code) {
    while (exit_count > 0) {
        --exit_count;
        exit_fns[exit_count].fn(exit_fns[exit_count].arg);
    }
    rt_unhook_break();
    RtRegs r;
    r.ax = uint16_t(0x4C00 | (code & 0xFF));
    for (;;)
        rt_int21(&r);
}

extern "C" void exit(int code) noexcept { rt_exit(code); }

extern "C" void _Exit(int code) noexcept {
    rt_unhook_break();
    RtRegs r;
    r.ax = uint16_t(0x4C00 | (code & 0xFF));
    for (;;)
        rt_int21(&r);
}

extern "C" void abort() noexcept { rt_fatal("abort"); }

long rt_env_value(const char* name, char* out, size_t cap) {
    uint16_t seg = env_segment();
    if (seg == 0)
        return -1;
    size_t len = 0;
    while (name[len])
        ++len;
    const uint16_t end = env_strings_end(seg);
    for (uint16_t p = 0; p < end;) {
        size_t i = 0;
        while (i < len && p + i < end && far_read8(seg, uint16_t(p + i)) == uint8_t(name[i]))
            ++i;
        bool match = i == len && p + i < end && far_read8(seg, uint16_t(p + i)) == '=';
        uint16_t q = p;
        while (q < end && far_read8(seg, q) != 0)
            ++q;
        if (match) {
            uint16_t value = uint16_t(p + len + 1);
            size_t n = q - value;
            if (cap > 0) {
                size_t copy = n < cap - 1 ? n : cap - 1;
                far_read(out, seg, value, copy);
                out[copy] = 0;
            }
            return long(n);
        }
        p = uint16_t(q + 1);
    }
    return -1;
}
