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
char* env_block = nullptr;  // a copy of the environment in the data segment
size_t env_size = 0;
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

// Copies the environment (strings up to a double NUL, a word count, the
// program's path) into the heap, so that getenv and argv[0] are near
// pointers.
void load_environment() {
    uint16_t seg = far_read16(psp_seg, 0x2C);
    if (seg == 0)
        return;
    const size_t limit = 32768;
    size_t n = 0;
    // NUL-terminated strings; an empty one ends the list.
    while (far_read8(seg, n) != 0) {
        while (n < limit && far_read8(seg, n) != 0)
            ++n;
        if (++n >= limit)
            return;
    }
    size_t strings_end = n + 1;  // past the closing NUL
    size_t total = strings_end;
    size_t path_at = 0;
    if (strings_end + 2 < limit && far_read16(seg, strings_end) >= 1) {
        path_at = strings_end + 2;
        total = path_at;
        while (total < limit && far_read8(seg, total) != 0)
            ++total;
        ++total;
    }
    env_block = static_cast<char*>(malloc(total + 1));
    if (!env_block)
        return;
    far_read(env_block, seg, 0, total);
    env_block[total] = 0;
    env_size = strings_end;
    if (path_at)
        prog_path = env_block + path_at;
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
    load_environment();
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

const char* rt_program_path() { return prog_path; }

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

void far_write(uint16_t seg, uint16_t off, const void* src, size_t n) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    for (size_t i = 0; i < n; ++i)
        far_write8(seg, uint16_t(off + i), s[i]);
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

extern "C" char* getenv(const char* name) noexcept {
    if (!env_block)
        return nullptr;
    size_t len = 0;
    while (name[len])
        ++len;
    for (char* p = env_block; p < env_block + env_size && *p;) {
        size_t i = 0;
        while (i < len && p[i] == name[i])
            ++i;
        if (i == len && p[i] == '=')
            return p + len + 1;
        while (*p)
            ++p;
        ++p;
    }
    return nullptr;
}
