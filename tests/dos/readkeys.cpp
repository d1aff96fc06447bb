// READKEYS [n]: reads n characters (default 2) with DOS function 07h and
// writes "waiting W" (function 0Bh before each read) and "key C" for each
// to standard output; exit code the last character read.
#include <stdio.h>
#include <stdlib.h>

#include "host/dos/screen.h"
#include "host/dos/dos.h"

int main(int argc, char** argv) {
    int n = argc > 1 ? atoi(argv[1]) : 2;
    int c = 0;
    char line[40];
    for (int i = 0; i < n; ++i) {
        int len = snprintf(line, sizeof line, "waiting %d\r\n", kbd_waiting() ? 1 : 0);
        dos_write(1, line, size_t(len));
        c = kbd_read_char();
        len = snprintf(line, sizeof line, "key %d\r\n", c);
        dos_write(1, line, size_t(len));
    }
    return c;
}
