// PROBE: the DOS bindings made visible on standard output, for the tests.
//   PROBE FIND pattern mask   one line per match: name, attributes, size,
//                             date and time words (hex); "end N" with the
//                             code that ended the search
//   PROBE CWD                 the current drive letter and its directory
//   PROBE FREE d              the four free-space values of drive d (1 = A)
//   PROBE FILE name           creates name, writes, reads it back, renames
//                             it to MOVED.TXT and deletes that, one line per step
//   PROBE TICKS               the BIOS timer ticks since midnight (0040:006C,
//                             18.2 a second), for timing runs in a batch file
//   PROBE VECTORS             the vectors of int 1Bh and 23h as they were
//                             when PROBE started (its own handlers taken
//                             off first), seg:off
// Exit code 0, 2 for bad arguments.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "host/dos/dos.h"
#include "host/dos/runtime/rt.h"

namespace {

std::string out;

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    char buf[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    out += buf;
}

void find(const char* pattern, uint16_t mask) {
    DosFind rec;
    int rc = dos_find_first(pattern, mask, rec);
    while (rc == 0) {
        say("%-12s %02x %lu %04x %04x\r\n", rec.name, rec.attr, (unsigned long)rec.size, rec.date,
            rec.time);
        // A nested search in a record of its own must not disturb this one.
        DosFind other;
        dos_find_first("*.*", 0x37, other);
        rc = dos_find_next(rec);
    }
    say("end %d\r\n", rc);
}

void file_steps(const char* name) {
    int h = dos_create(name, 0);
    say("create %d\r\n", h >= 0 ? 0 : h);
    if (h < 0)
        return;
    say("write %d\r\n", dos_write(h, "hello dos", 9));
    say("close %d\r\n", dos_close(h));
    char buf[32] = {};
    h = dos_open(name, DOS_READ);
    int n = dos_read(h, buf, sizeof buf - 1);
    say("read %d %s\r\n", n, buf);
    dos_close(h);
    const char* renamed = "MOVED.TXT";
    say("rename %d\r\n", dos_rename(name, renamed));
    h = dos_open(name, DOS_READ);
    say("open old %d\r\n", h >= 0 ? 0 : h);
    if (h >= 0)
        dos_close(h);
    say("delete %d\r\n", dos_delete(renamed));
    say("delete again %d\r\n", dos_delete(renamed));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "FIND") == 0) {
        find(argv[2], uint16_t(strtol(argv[3], nullptr, 16)));
    } else if (argc == 2 && strcmp(argv[1], "CWD") == 0) {
        char dir[65] = "?";
        bool ok = dos_current_dir(0, dir);
        say("%c: %d [%s]\r\n", 'A' + dos_current_drive(), ok ? 1 : 0, dir);
        char bad[65] = "unchanged";
        say("bad drive %d [%s]\r\n", dos_current_dir(25, bad) ? 1 : 0, bad);
    } else if (argc == 3 && strcmp(argv[1], "FREE") == 0) {
        DosDiskSpace s;
        bool ok = dos_disk_space(atoi(argv[2]), s);
        say("%d %u %u %u %u\r\n", ok ? 1 : 0, s.avail_units, s.total_units, s.unit_sectors,
            s.sector_bytes);
    } else if (argc == 3 && strcmp(argv[1], "FILE") == 0) {
        file_steps(argv[2]);
    } else if (argc == 2 && strcmp(argv[1], "TICKS") == 0) {
        say("%lu\r\n", (unsigned long)(far_read16(0x40, 0x6C) | uint32_t(far_read16(0x40, 0x6E)) << 16));
    } else if (argc == 2 && strcmp(argv[1], "VECTORS") == 0) {
        rt_unhook_break();
        for (int v : {0x1B, 0x23})
            say("%02x %04x:%04x\r\n", v, far_read16(0, uint16_t(4 * v + 2)), far_read16(0, uint16_t(4 * v)));
    } else {
        return 2;
    }
    dos_write(1, out.data(), out.size());
    return 0;
}
