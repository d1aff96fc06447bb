// A console program on the Windows back end, for the tests: it draws a fixed
// screen that exercises colours, glyphs, line motions, wrapping, blanking and
// scrolling, reports the keys it reads, and writes teletype text.
//
//   win_demo screen KEYS   the screen below, then KEYS key presses
//   win_demo keys N        N key presses, their codes on one row
//   win_demo tty           teletype text to standard output
//   win_demo args ...      its arguments (UTF-8) as teletype text
//   win_demo lines N       N coloured lines, scrolling (for timing by hand)
//   win_demo sleep MS      waits MS milliseconds (a running executable)
//   win_demo info          the screen's state as teletype text
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/text.h"
#include "cp437_glyph.h"
#include "host/win32/wincon.h"
#include "host/win32/win32.h"
#include "host/win32/winapi.h"

namespace {

std::string fmt(const char* f, int a, int b = 0, int c = 0, int d = 0, int e = 0) {
    char buf[200];
    std::snprintf(buf, sizeof buf, f, a, b, c, d, e);
    return buf;
}

// Writes UTF-8 text at the cursor in attr from the console's cell calls:
// "\r" to the left edge, "\n" one row down (scrolling at the bottom),
// other characters as the cells wcon_put makes, wrapping at the right edge
// (a wide character that would not fit wraps first).
void wcon_write(const std::string& text, uint8_t attr) {
    WinScreenInfo info;
    wcon_info(info);
    int col, row;
    wcon_get_cursor(col, row);
    auto line_feed = [&] {
        if (row + 1 < info.rows)
            ++row;
        else
            wcon_scroll_up(1, attr);
    };
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r')
                col = 0;
            else
                line_feed();
            ++i;
            continue;
        }
        uint32_t cp = '?';
        size_t n = utf8_decode(text.data() + i, text.size() - i, cp);
        if (n == 0) n = 1, cp = '?';
        int width = is_control(cp) ? 1 : char_width(cp);
        if (width == 2 && col == info.cols - 1) {
            wcon_put(col, row, " ", 1, attr);
            col = 0;
            line_feed();
        }
        if (width > 0) {
            if (width == 2 && info.cols < 2)
                wcon_put(col, row, "?", 1, attr), width = 1;
            else
                wcon_put(col, row, text.data() + i, n, attr);
            col += width;
            if (col >= info.cols) {
                col = 0;
                line_feed();
            }
        }
        i += n;
    }
    wcon_set_cursor(col, row);
}

void read_keys(int n, uint8_t attr) {
    wcon_write(fmt("waiting=%d keys:", wcon_key_waiting() ? 1 : 0), attr);
    for (int i = 0; i < n; i++) wcon_write(fmt(" %d", wcon_read_key()), attr);
    wcon_write(fmt(" waiting=%d\n\r", wcon_key_waiting() ? 1 : 0), attr);
}

int screen(int key_count) {
    if (!wcon_open_screen()) return 2;
    wcon_open_keys();
    WinScreenInfo info;
    wcon_info(info);
    uint8_t a = info.attr;
    // Three rows that the scrolling at the end takes off the top.
    wcon_write("to be scrolled off\n\r\n\n\r", a);
    // Row 0: what the screen reported.
    wcon_write(fmt("rows=%d cols=%d attr=%02X cell=%02X cur=%d", info.rows, info.cols, info.attr,
                   info.cell_attr, info.cur_col) +
                   fmt(",%d\n\r", info.cur_row),
               a);
    // Row 1: colours, each piece followed by the text colour again.
    wcon_write("yellow", 0x1E);
    wcon_write(" grey ", a);
    wcon_write("red-on-cyan", 0x34);
    wcon_write(" bright-bg", 0xF0);
    wcon_write("\n\r", a);
    // Row 2: the lister's glyphs as UTF-8, and as code page 437 bytes.
    wcon_write("3 Files  \u2500\u2500>  \u2502 long\u00bb \u2193 ", a);
    std::string from437;
    for (unsigned char c : {0xC4, 0xB3, 0xAF, 0x19, 0x41, 0x01}) {
        wchar_t g = cp437_glyph(c);
        char u[4] = {};
        // Every glyph above is in the BMP below U+0800 or a three-byte form.
        if (g < 0x80) {
            u[0] = char(g);
        } else if (g < 0x800) {
            u[0] = char(0xC0 | g >> 6), u[1] = char(0x80 | (g & 0x3F));
        } else {
            u[0] = char(0xE0 | g >> 12), u[1] = char(0x80 | (g >> 6 & 0x3F)),
            u[2] = char(0x80 | (g & 0x3F));
        }
        from437 += u;
    }
    wcon_write(from437 + "\n\r", a);
    // Rows 3-4: "\n" keeps the column.
    wcon_write("0123456789\nX\n\r", a);
    // Rows 5-6: exactly 80 columns wrap to the next row.
    wcon_write(std::string(80, '='), a);
    wcon_write("after wrap\n\r", a);
    // Row 7: blanking to the end of the line from column 3; the cursor stays.
    wcon_write("ABCDEFGHIJ\r", a);
    int col, row;
    wcon_get_cursor(col, row);
    wcon_set_cursor(col + 3, row);
    wcon_clear_eol(0x40);
    wcon_write("c", 0x40);
    wcon_write("\n\r", a);
    // Row 8: text that is not printable as it is, and a wide character.
    wcon_write("ctl[\x01] bad[\xff] astral[\xf0\x9f\x98\x80] wide[\xe4\xb8\xad] mark[e\xcc\x81]\n\r", a);
    // Row 9: the keys, read with processed input off.
    winapi::DWORD in_mode = 0;
    winapi::GetConsoleMode(winapi::GetStdHandle(winapi::STD_INPUT), &in_mode);
    wcon_write(fmt("processed=%d ", int(in_mode & 1)), a);
    read_keys(key_count, a);
    // Fill to the bottom row, then three more lines scroll three times.
    wcon_get_cursor(col, row);
    for (int r = row; r < info.rows - 1; r++) wcon_write(fmt("line %d\n\r", r), a);
    wcon_write("last row", a);
    wcon_write("\n\rscrolled 1\n\rscrolled 2\n\r", 0x2F);
    wcon_write("scrolled 3", 0x2F);
    wcon_close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    int n = argc > 2 ? std::atoi(argv[2]) : 0;
    if (!std::strcmp(mode, "screen")) return screen(n);
    if (!std::strcmp(mode, "keys")) {
        if (!wcon_open_screen() || !wcon_open_keys()) return 2;
        WinScreenInfo info;
        wcon_info(info);
        wcon_write(fmt("rows=%d cols=%d ", info.rows, info.cols), info.attr);
        read_keys(n, info.attr);
        wcon_close();
        return 0;
    }
    if (!std::strcmp(mode, "raw")) {
        // The input records themselves, for looking into what a console sends.
        if (!wcon_open_screen() || !wcon_open_keys()) return 2;
        winapi::HANDLE in = winapi::GetStdHandle(winapi::STD_INPUT);
        winapi::DWORD mode_now = 0;
        winapi::GetConsoleMode(in, &mode_now);
        wcon_write(fmt("mode=%X\n\r", int(mode_now)), 7);
        for (int i = 0; i < n; i++) {
            winapi::INPUT_RECORD rec;
            winapi::DWORD got = 0;
            if (!winapi::ReadConsoleInputW(in, &rec, 1, &got)) break;
            const winapi::KEY_EVENT_RECORD& k = rec.event.key;
            wcon_write(fmt("type=%X down=%d vk=%X ch=%X rep=%d", rec.event_type, k.key_down,
                           k.virtual_key, uint16_t(k.ch), k.repeat_count) +
                           fmt(" ctl=%X\n\r", int(k.control_keys)),
                       7);
        }
        wcon_close();
        return 0;
    }
    if (!std::strcmp(mode, "tty")) {
        wtty_write("one\n\rtwo\r\nthree\nfour\rfive\n\r");
        wtty_write("3 Files  \u2500\u2500>  \u2502\u00bb\u2193\n");
        wtty_write("split line\n");
        wtty_write("\r-end-");
        return wtty_flush() ? 0 : 1;
    }
    if (!std::strcmp(mode, "lines")) {
        // N listing-like lines, four coloured pieces each (for timing by hand).
        if (!wcon_open_screen()) return 2;
        for (int i = 0; i < n; i++) {
            wcon_write(fmt("%02d-%02d-%02d  ", i % 12 + 1, i % 28 + 1, i % 100), 0x07);
            wcon_write(fmt("%10d  ", i * 37), 0x0E);
            wcon_write("some_file_name", 0x0B);
            wcon_write(fmt(".%03d \u2502\n\r", i % 1000), 0x07);
        }
        wcon_close();
        return 0;
    }
    if (!std::strcmp(mode, "args")) {
        // The arguments after the mode, each between '<' and '>', their
        // bytes beyond ASCII as %XX (the output's code page holds few).
        std::vector<std::string> args = win32::program_args();
        for (size_t i = 2; i < args.size(); i++) {
            std::string shown;
            for (unsigned char c : args[i]) shown += c < 0x80 ? std::string(1, char(c)) : fmt("%%%02X", c);
            wtty_write("<" + shown + ">");
        }
        wtty_write("\n");
        return wtty_flush() ? 0 : 1;
    }
    if (!std::strcmp(mode, "sleep")) {
        winapi::Sleep(winapi::DWORD(n));
        return 0;
    }
    if (!std::strcmp(mode, "info")) {
        bool screen_ok = wcon_open_screen();
        WinScreenInfo info;
        wcon_info(info);
        wtty_write(fmt("screen=%d rows=%d cols=%d attr=%02X", screen_ok, info.rows, info.cols,
                       info.attr) +
                   fmt(" tty_console=%d", wtty_is_console()) + " cwd=" + win32::current_directory() +
                   "\n");
        return wtty_flush() ? 0 : 1;
    }
    std::fputs("usage: win_demo screen KEYS | keys N | raw N | lines N | tty | args ... | sleep MS | "
               "info\n",
               stderr);
    return 2;
}
