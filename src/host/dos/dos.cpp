// The DOS services of dos.h through interrupt 21h.
#include "host/dos/dos.h"

#include "host/dos/runtime/rt.h"

namespace {

inline uint16_t near(const void* p) { return uint16_t(uintptr_t(p)); }

// Runs a search call with rec as the transfer area, then gives the program
// its previous transfer area back.
int with_dta(DosFind& rec, RtRegs& call) {
    RtRegs get;
    get.ax = 0x2F00;
    rt_int21(&get);
    RtRegs set;
    set.ax = 0x1A00;
    set.dx = near(&rec);
    rt_int21(&set);
    int failed = rt_int21(&call);
    RtRegs back;
    back.ax = 0x1A00;
    back.dx = get.bx;
    if (get.es == rt_data_segment()) {
        rt_int21(&back);
    } else {
        // A transfer area outside the data segment (the PSP's, at start):
        // function 1Ah takes it in DS:DX, so set DS for the call.
        uint16_t seg = get.es;
        uint16_t off = get.bx;
        asm volatile(
            "pushw %%ds\n\t"
            "movw %w0, %%ds\n\t"
            "movb $0x1a, %%ah\n\t"
            "int $0x21\n\t"
            "popw %%ds"
            : "+d"(off)
            : "r"(seg)
            : "eax", "memory");
    }
    return failed ? call.ax : 0;
}

}  // namespace

int dos_find_first(const char* pattern, uint16_t attr_mask, DosFind& rec) {
    RtRegs r;
    r.ax = 0x4E00;
    r.cx = attr_mask;
    r.dx = near(pattern);
    return with_dta(rec, r);
}

int dos_find_next(DosFind& rec) {
    RtRegs r;
    r.ax = 0x4F00;
    return with_dta(rec, r);
}

int dos_current_drive() {
    RtRegs r;
    r.ax = 0x1900;
    rt_int21(&r);
    return r.ax & 0xFF;
}

bool dos_current_dir(int drive, char* out) {
    char buf[65];
    RtRegs r;
    r.ax = 0x4700;
    r.dx = uint16_t(drive);
    r.si = near(buf);
    if (rt_int21(&r))
        return false;
    buf[64] = 0;
    for (int i = 0;; ++i) {
        out[i] = buf[i];
        if (!buf[i])
            break;
    }
    return true;
}

bool dos_disk_space(int drive, DosDiskSpace& space) {
    RtRegs r;
    r.ax = 0x3600;
    r.dx = uint16_t(drive);
    rt_int21(&r);
    if (r.ax == 0xFFFF)
        return false;
    space.unit_sectors = r.ax;
    space.avail_units = r.bx;
    space.sector_bytes = r.cx;
    space.total_units = r.dx;
    return true;
}

int dos_open(const char* path, int mode) {
    RtRegs r;
    r.ax = uint16_t(0x3D00 | (mode & 3));
    r.dx = near(path);
    return rt_int21(&r) ? -int(r.ax) : int(r.ax);
}

int dos_create(const char* path, uint16_t attr) {
    RtRegs r;
    r.ax = 0x3C00;
    r.cx = attr;
    r.dx = near(path);
    return rt_int21(&r) ? -int(r.ax) : int(r.ax);
}

int dos_create_new(const char* path, uint16_t attr) {
    RtRegs r;
    r.ax = 0x5B00;
    r.cx = attr;
    r.dx = near(path);
    return rt_int21(&r) ? -int(r.ax) : int(r.ax);
}

// One call moves at most this many bytes (DOS takes the count in CX).
const size_t MAX_IO = 0xFFF0;

int dos_read(int handle, void* buf, size_t n) {
    if (n > MAX_IO)
        n = MAX_IO;
    RtRegs r;
    r.ax = 0x3F00;
    r.bx = uint16_t(handle);
    r.cx = uint16_t(n);
    r.dx = near(buf);
    return rt_int21(&r) ? -int(r.ax) : int(r.ax);
}

int dos_write(int handle, const void* buf, size_t n) {
    if (n > MAX_IO)
        n = MAX_IO;
    RtRegs r;
    r.ax = 0x4000;
    r.bx = uint16_t(handle);
    r.cx = uint16_t(n);
    r.dx = near(buf);
    return rt_int21(&r) ? -int(r.ax) : int(r.ax);
}

int dos_close(int handle) {
    RtRegs r;
    r.ax = 0x3E00;
    r.bx = uint16_t(handle);
    return rt_int21(&r) ? r.ax : 0;
}

int dos_delete(const char* path) {
    RtRegs r;
    r.ax = 0x4100;
    r.dx = near(path);
    return rt_int21(&r) ? r.ax : 0;
}

int dos_rename(const char* from, const char* to) {
    RtRegs r;
    r.ax = 0x5600;
    r.dx = near(from);
    r.di = near(to);  // ES:DI, ES the data segment
    return rt_int21(&r) ? r.ax : 0;
}

void dos_exit(int code) { rt_exit(code); }
