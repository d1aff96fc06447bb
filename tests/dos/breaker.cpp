// BREAKER fn n [key...] | BREAKER fn n D: stays resident and, just before
// the n-th call of int 21h function fn (hex) by any later program, makes a
// Ctrl-Break as the BIOS's keyboard interrupt makes it: the break flag at
// 0040:0071, the keyboard buffer emptied, the key word 0000 stored, int 1Bh
// called; then the keys (hex key words, at most 16) are stored as typed
// after it. With D it does what DOS's break check does when it sees a
// Ctrl-C: it calls int 23h. In DOSBox, where no key can be pressed during
// a test, this stands in for the user's Ctrl-Break at that moment.
// Exit code 2 for bad arguments; otherwise it does not return (function 31h).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "host/dos/runtime/rt.h"

extern "C" {
extern uint8_t breaker_fn[], breaker_mode[], breaker_count[], breaker_nkeys[], breaker_keys[];
void breaker_install();
}

namespace {

uint16_t code_segment() {
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

// A setting in the code segment.
void set(uint8_t* at, uint16_t value, int bytes) {
    const uint16_t off = uint16_t(uintptr_t(at));
    if (bytes == 1)
        far_write8(code_segment(), off, uint8_t(value));
    else
        far_write16(code_segment(), off, value);
}

bool hex(const char* s, long& v) {
    char* end = nullptr;
    v = strtol(s, &end, 16);
    return *s && !*end && v >= 0 && v <= 0xFFFF;
}

}  // namespace

int main(int argc, char** argv) {
    long fn = 0, n = 0;
    if (argc < 3 || !hex(argv[1], fn) || fn > 0xFF || (n = atol(argv[2])) < 1 || argc > 3 + 16)
        return 2;
    set(breaker_fn, uint16_t(fn), 1);
    set(breaker_count, uint16_t(n), 2);
    if (argc == 4 && strcmp(argv[3], "D") == 0) {
        set(breaker_mode, 1, 1);
    } else {
        for (int i = 3; i < argc; ++i) {
            long key = 0;
            if (!hex(argv[i], key))
                return 2;
            set(breaker_keys + 2 * (i - 3), uint16_t(key), 2);
        }
        set(breaker_nkeys, uint16_t(argc - 3), 2);
    }
    breaker_install();
    // Resident, it keeps none of the run-time's own handlers.
    rt_unhook_break();
    // Keep everything from the PSP to the end of the data segment.
    RtRegs r;
    r.ax = 0x3100;
    r.dx = uint16_t(rt_data_segment() + 0x1000 - rt_psp_segment());
    rt_int21(&r);
    return 1;
}
