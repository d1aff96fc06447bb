// The PC text screen through the BIOS video services and video memory, and
// keys through DOS functions 07h and 0Bh.
#include "host/dos/screen.h"

#include "host/dos/runtime/rt.h"

namespace {

const uint16_t BIOS_SEG = 0x40;

uint16_t video_seg(const VidInfo& info) { return info.mode == 7 ? 0xB000 : 0xB800; }

// Offset of a cell in video memory, or -1 outside the screen.
long cell_offset(const VidInfo& info, int row, int col) {
    if (row < 0 || row >= info.rows || col < 0 || col >= info.cols)
        return -1;
    return long(far_read16(BIOS_SEG, 0x4E)) + (long(row) * info.cols + col) * 2;
}

// Modes 0-3 and 7 are text modes, 4-6 and 8-13h graphics modes; for a mode
// beyond them (a VESA or adapter mode) a VGA tells in its graphics
// controller's miscellaneous register (index 6, bit 0 set in graphics), and
// without a VGA it is taken as text.
bool text_mode(int mode) {
    if (mode <= 3 || mode == 7)
        return true;
    if (mode <= 0x13)
        return false;
    RtRegs r;
    r.ax = 0x1A00;  // display combination: AL becomes 1Ah on a VGA BIOS
    rt_int10(&r);
    if ((r.ax & 0xFF) != 0x1A)
        return true;
    uint8_t misc;
    asm volatile("movw $0x3ce, %%dx\n\tmovb $6, %%al\n\toutb %%al, %%dx\n\tincw %%dx\n\tinb %%dx, %%al"
                 : "=a"(misc) : : "edx");
    return (misc & 1) == 0;
}

bool ega_or_better() {
    RtRegs r;
    r.ax = 0x1200;
    r.bx = 0x0010;  // get EGA information: BL stays 10h without an EGA BIOS
    rt_int10(&r);
    return (r.bx & 0xFF) != 0x10;
}

}  // namespace

void vid_get_info(VidInfo& info) {
    RtRegs r;
    r.ax = 0x0F00;
    rt_int10(&r);
    info.mode = r.ax & 0x7F;
    info.page = r.bx >> 8;
    int cols = far_read16(BIOS_SEG, 0x4A);
    info.cols = cols > 0 && cols <= 255 ? cols : 80;
    // An EGA or later BIOS keeps the rows less one at 0040:0084 in every
    // mode it sets, text or graphics (43 or 50 rows, a VESA text mode of 43,
    // 30 in mode 12h); the CGA, MDA and Hercules BIOSes keep nothing there.
    info.rows = 25;
    if (ega_or_better()) {
        int rows = far_read8(BIOS_SEG, 0x84) + 1;
        if (rows > 1 && rows <= 255)
            info.rows = rows;
    }
    vid_get_cursor(info.cur_row, info.cur_col);
    info.text = text_mode(info.mode);
    if (!info.text) {
        info.attr = 7;  // pixels have no attribute to read
        return;
    }
    RtRegs a;
    a.ax = 0x0800;
    a.bx = uint16_t(info.page << 8);
    rt_int10(&a);
    info.attr = uint8_t((a.ax >> 8) & 0x7F);
}

void vid_put_cells(const VidInfo& info, int row, int col, const uint16_t* cells, int n) {
    long off = cell_offset(info, row, col);
    if (off < 0)
        return;
    if (n > info.cols - col)
        n = info.cols - col;
    uint16_t seg = video_seg(info);
    for (int i = 0; i < n; ++i)
        far_write16(seg, uint16_t(off + 2 * i), cells[i]);
}

void vid_fill(const VidInfo& info, int row, int col, uint8_t ch, uint8_t attr, int n) {
    long off = cell_offset(info, row, col);
    if (off < 0)
        return;
    if (n > info.cols - col)
        n = info.cols - col;
    uint16_t seg = video_seg(info);
    uint16_t cell = uint16_t(attr << 8 | ch);
    for (int i = 0; i < n; ++i)
        far_write16(seg, uint16_t(off + 2 * i), cell);
}

uint16_t vid_get_cell(const VidInfo& info, int row, int col) {
    long off = cell_offset(info, row, col);
    return off < 0 ? 0x0720 : far_read16(video_seg(info), uint16_t(off));
}

void vid_scroll_up(const VidInfo& info, int top, int bottom, uint8_t attr) {
    RtRegs r;
    r.ax = 0x0601;
    r.bx = uint16_t((info.text ? attr : 0) << 8);
    r.cx = uint16_t(top << 8);
    r.dx = uint16_t(bottom << 8 | (info.cols - 1));
    rt_int10(&r);
}

namespace {

// The colour a graphics mode draws the foreground of attr in.
uint8_t graphics_colour(int mode, uint8_t attr) {
    const uint8_t fg = attr & 0x0F;
    if (mode == 4 || mode == 5 || mode == 0x0A) {
        const uint8_t c = fg & 3;  // four colours
        return c == 0 && fg != 0 ? 3 : c;
    }
    if (mode == 6 || mode == 0x0F || mode == 0x11)
        return fg != 0 ? 1 : 0;  // two colours
    return fg;
}

void bios_cursor(const VidInfo& info, int row, int col) {
    RtRegs r;
    r.ax = 0x0200;
    r.bx = uint16_t(info.page << 8);
    r.dx = uint16_t((row & 0xFF) << 8 | (col & 0xFF));
    rt_int10(&r);
}

}  // namespace

void vid_bios_put(const VidInfo& info, int row, int col, uint8_t ch, uint8_t attr) {
    bios_cursor(info, row, col);
    RtRegs r;
    const bool motion = ch == 7 || ch == 8 || ch == 10 || ch == 13;
    r.ax = uint16_t((col < info.cols - 1 && !motion ? 0x0E00 : 0x0900) | ch);
    r.bx = uint16_t(info.page << 8 | graphics_colour(info.mode, attr));
    r.cx = 1;
    rt_int10(&r);
}

void vid_bios_blank(const VidInfo& info, int row, int col, int n) {
    if (n <= 0)
        return;
    bios_cursor(info, row, col);
    RtRegs r;
    r.ax = 0x0920;
    r.bx = uint16_t(info.page << 8);
    r.cx = uint16_t(n);
    rt_int10(&r);
}

void vid_get_cursor(int& row, int& col) {
    RtRegs p;
    p.ax = 0x0F00;
    rt_int10(&p);
    RtRegs r;
    r.ax = 0x0300;
    r.bx = p.bx & 0xFF00;
    rt_int10(&r);
    row = r.dx >> 8;
    col = r.dx & 0xFF;
}

void vid_set_cursor(int row, int col) {
    RtRegs p;
    p.ax = 0x0F00;
    rt_int10(&p);
    RtRegs r;
    r.ax = 0x0200;
    r.bx = p.bx & 0xFF00;
    r.dx = uint16_t((row & 0xFF) << 8 | (col & 0xFF));
    rt_int10(&r);
}

int kbd_read_char() {
    RtRegs r;
    r.ax = 0x0700;
    rt_int21(&r);
    return r.ax & 0xFF;
}

namespace {

// Takes the key words 0000 that Ctrl-Break leaves in the BIOS's buffer
// (int 16h: 01h looks, 00h takes).
void drop_break_words() {
    for (;;) {
        RtRegs look;
        look.ax = 0x0100;
        rt_int16(&look);
        if ((look.flags & RT_ZERO) || look.ax != 0)
            return;
        RtRegs take;
        rt_int16(&take);
    }
}

}  // namespace

int kbd_read_key() {
    int c = kbd_read_char();
    if ((c == 0 || c == 3) && rt_break_noted()) {
        // Ctrl-Break: the key word 0000 the BIOS stored, which DOS gives as
        // a 0 with nothing after it, or as a Ctrl-C that leaves the word.
        drop_break_words();
        return 3;
    }
    if (c == 0)
        kbd_read_char();  // the scan code of an extended key
    return c;
}

bool kbd_waiting() {
    RtRegs r;
    r.ax = 0x0B00;
    rt_int21(&r);
    return (r.ax & 0xFF) != 0;
}
