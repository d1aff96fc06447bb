// The console back end of the DOS build: the PC text screen in video memory
// and the BIOS cursor, keys through DOS functions 07h and 0Bh (which read
// standard input, so they follow its redirection). The screen model decides
// every wrap and scroll; "\n" and "\r" arrive here as their two separate
// motions. Characters leave as their code page 437 bytes. In a mode that is
// not a text mode (CGA's 4, VGA's 13h) video memory holds pixels, and the
// characters go through the BIOS instead.
#include <errno.h>

#include "host/dos/cp437.h"
#include "host/dos/screen.h"
#include "console/text.h"
#include "host/screen.h"
#include "host/dos/runtime/rt.h"

namespace {

VidInfo vid;
bool vid_read = false;

void read_vid() {
    vid_get_info(vid);
    vid_read = true;
}

bool present() { return true; }

void size(int& rows, int& cols) {
    read_vid();
    rows = vid.rows;
    cols = vid.cols;
}

bool resized() { return false; }

// The cursor and the attribute of the cell under it, blink cleared.
void state(int& col, int& row, uint8_t& attr) {
    read_vid();
    col = vid.cur_col;
    row = vid.cur_row;
    attr = vid.attr;
}

void begin() {
    if (!vid_read) read_vid();
}

void put(int row, int col, const char* text, size_t len, int width, uint8_t attr) {
    if (width == 0) return;  // a combining mark: the PC screen has none
    if (!vid.text) {
        if (size_t(width) == len) {
            for (size_t i = 0; i < len; ++i)
                vid_bios_put(vid, row, col + int(i), static_cast<unsigned char>(text[i]), attr);
            return;
        }
        uint32_t cp = '?';
        utf8_decode(text, len, cp);
        int c = cp437_byte(cp);
        vid_bios_put(vid, row, col, uint8_t(c < 0 ? '?' : c), attr);
        if (width == 2) vid_bios_blank(vid, row, col + 1, 1);
        return;
    }
    if (size_t(width) == len) {
        // Printable ASCII, one cell a byte.
        uint16_t cells[64];
        while (len > 0) {
            int k = len < 64 ? int(len) : 64;
            for (int i = 0; i < k; ++i) cells[i] = uint16_t(attr << 8 | static_cast<unsigned char>(text[i]));
            vid_put_cells(vid, row, col, cells, k);
            text += k, col += k, len -= size_t(k);
        }
        return;
    }
    uint32_t cp = '?';
    utf8_decode(text, len, cp);
    int c = cp437_byte(cp);
    vid_fill(vid, row, col, uint8_t(c < 0 ? '?' : c), attr, 1);
    if (width == 2) vid_fill(vid, row, col + 1, ' ', attr, 1);
}

void carriage_return() {}

void line_feed(bool scroll, uint8_t attr) {
    if (scroll) vid_scroll_up(vid, 0, vid.rows - 1, attr);
}

void clear_eol(int row, int col, uint8_t attr) {
    if (vid.text)
        vid_fill(vid, row, col, ' ', attr, vid.cols - col);
    else
        vid_bios_blank(vid, row, col, vid.cols - col);
}

void end(int row, int col) { vid_set_cursor(row, col); }

int read_key() { return kbd_read_key(); }

// With standard input redirected from a file, DOS's input status (0Bh)
// reports a character waiting even past the end of the file, so a loop
// that reads while one is waiting would never end; there the file's own
// input status (IOCTL 4406h), which turns 0 at its end, decides.
bool stdin_is_file() {
    RtRegs r;
    r.ax = 0x4400;  // device information of handle 0
    r.bx = 0;
    return !rt_int21(&r) && (r.dx & 0x80) == 0;
}

bool key_waiting() {
    static const bool from_file = stdin_is_file();
    if (!from_file) return kbd_waiting();
    RtRegs r;
    r.ax = 0x4406;
    r.bx = 0;
    return !rt_int21(&r) && (r.ax & 0xFF) != 0;
}

void plain_text_follows() {}

void finish(int&) {}

}  // namespace

extern const ScreenOps host_screen = {
    present, size, resized, state, begin, put, carriage_return, line_feed, clear_eol, end,
    read_key, key_waiting, plain_text_follows, finish,
};
