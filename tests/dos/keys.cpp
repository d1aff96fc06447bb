// KEYS word...: puts one key press per word into the BIOS keyboard buffer
// (int 16h AH=05h), so that the next program finds them waiting. A word is
// the hex key word: scan code in the high byte, character in the low
// (011B Esc, 2E03 Ctrl-C, 1C0D Enter, 5000 cursor down, 0061 'a').
// Exit code 0, 1 when the buffer is full, 2 for a malformed word.
#include <stdlib.h>

#include "host/dos/runtime/rt.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        long key = strtol(argv[i], &end, 16);
        if (!*argv[i] || *end || key < 0 || key > 0xFFFF)
            return 2;
        RtRegs r;
        r.ax = 0x0500;
        r.cx = uint16_t(key);
        rt_int16(&r);
        if ((r.ax & 0xFF) != 0)
            return 1;
    }
    return 0;
}
