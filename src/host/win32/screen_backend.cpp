// The Windows console as the screen back end of the console layer, and
// standard output for its teletype sink.
//
// The screen is the console window (host/win32/wincon.h): the model's
// cells are written at the positions it passes, in their PC attributes,
// which the console takes as they are; a scroll moves the window's contents
// up and fills the new bottom row with the current attribute. Keys are read
// from the console with processed input off, so Ctrl-C is a key.
//
// Standard output: the teletype sink hands over text with one "\n" per
// line end (its carriage returns dropped); on this host each line ends in
// CR LF, written to a file or pipe as UTF-8 bytes and to a console as
// UTF-16 (wtty_write).
#include <cerrno>

#include "console/console.h"
#include "host/screen.h"
#include "host/win32/wincon.h"
#include "host/win32/winapi.h"

namespace {

bool have_screen() {
    static const bool open = wcon_open_screen();
    return open;
}

int clamp(int v) { return v < 1 ? 1 : v > 255 ? 255 : v; }

// The window as it is now: read again each time, as the user may have
// resized it since the last look (the model asks at start and at a pause).
void size(int& rows, int& cols) {
    WinScreenInfo info;
    if (have_screen()) {
        wcon_refresh();
        wcon_info(info);
    }
    rows = clamp(info.rows);
    cols = clamp(info.cols);
}

bool resized() { return false; }

// The cursor where wincon has it, and the attribute of the cell that was
// under it when the screen was opened.
void state(int& col, int& row, uint8_t& attr) {
    WinScreenInfo info;
    if (have_screen()) wcon_info(info);
    col = info.cur_col < 254 ? info.cur_col : 254;
    row = info.cur_row < 254 ? info.cur_row : 254;
    attr = have_screen() ? info.cell_attr : uint8_t(7);
}

void begin() {}

void put(int row, int col, const char* text, size_t len, int width, uint8_t attr) {
    if (width == 0) return;  // a console cell holds no combining mark
    wcon_put(col, row, text, len, attr);
}

// The model passes every position, so the motions need nothing but the
// scroll.
void carriage_return() {}

void line_feed(bool scroll, uint8_t attr) {
    if (scroll) wcon_scroll_up(1, attr);
}

void clear_eol(int row, int col, uint8_t attr) {
    wcon_set_cursor(col, row);
    wcon_clear_eol(attr);
}

void end(int row, int col) {
    wcon_set_cursor(col, row);
    wcon_flush();
}

int read_key() { return wcon_open_keys() ? wcon_read_key() : KEY_FAILED; }

bool key_waiting() { return wcon_open_keys() && wcon_key_waiting(); }

// Teletype text to a console begins where the screen sink left the cursor.
void plain_text_follows() {
    if (have_screen()) wcon_flush();
}

void finish(int& col) {
    // The help ends with a lone line feed, which keeps the column: the
    // prompt that follows gets the start of that row.
    if (have_screen() && col != 0) {
        int c = 0, r = 0;
        wcon_get_cursor(c, r);
        wcon_set_cursor(0, r);
        col = 0;
    }
    wcon_close();
}

}  // namespace

// The host's screen on Windows; in the order of ScreenOps.
const ScreenOps host_screen = {
    have_screen,  size,     resized,   state,      begin,    put,
    carriage_return, line_feed, clear_eol, end,     read_key, key_waiting,
    plain_text_follows, finish,
};
