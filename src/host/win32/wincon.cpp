// The Windows console back end: screen cells, cursor, scrolling, keys and
// the teletype sink, on the console API.
#include "host/win32/wincon.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "console/text.h"
#include "host/win32/win32.h"
#include "host/win32/winapi.h"

namespace w = winapi;

namespace {

// --- screen ------------------------------------------------------------------

struct Screen {
    w::HANDLE out = w::INVALID_HANDLE;
    bool owned = false;  // opened as CONOUT$, closed at the end
    bool open = false;
    int rows = 25, cols = 80, left = 0, top = 0;
    int buffer_rows = 25, buffer_cols = 80;
    int col = 0, row = 0;
    uint8_t attr = 7, cell_attr = 7;
    // Cells gathered for one row, from run_col on, not yet written.
    std::vector<w::CHAR_INFO> run;
    int run_row = 0, run_col = 0;
    bool cursor_moved = false;  // the console's cursor is not where col, row are
};
Screen scr;

bool is_console(w::HANDLE h) {
    w::DWORD mode;
    return h && h != w::INVALID_HANDLE && w::GetConsoleMode(h, &mode);
}

w::COORD at(int col, int row) { return {w::SHORT(scr.left + col), w::SHORT(scr.top + row)}; }

void write_run() {
    if (scr.run.empty()) return;
    w::SHORT n = w::SHORT(scr.run.size());
    w::SMALL_RECT region = {w::SHORT(scr.left + scr.run_col), w::SHORT(scr.top + scr.run_row),
                            w::SHORT(scr.left + scr.run_col + n - 1),
                            w::SHORT(scr.top + scr.run_row)};
    w::WriteConsoleOutputW(scr.out, scr.run.data(), w::COORD{n, 1}, w::COORD{0, 0}, &region);
    scr.run.clear();
}

void blank_rows(int from, int to, uint8_t attr) {
    w::DWORD done;
    w::DWORD cells = w::DWORD(scr.cols);
    for (int r = from; r < to; r++) {
        w::FillConsoleOutputCharacterW(scr.out, L' ', cells, at(0, r), &done);
        w::FillConsoleOutputAttribute(scr.out, w::WORD(attr), cells, at(0, r), &done);
    }
}

void scroll(int lines, uint8_t attr) {
    write_run();
    if (lines > scr.rows) lines = scr.rows;
    // The window moves down over the buffer's rows below it, as far as
    // there are any; the rows it leaves stay in the buffer.
    int room = scr.buffer_rows - (scr.top + scr.rows);
    if (room > 0) {
        int step = std::min(lines, room);
        w::SMALL_RECT moved = {w::SHORT(scr.left), w::SHORT(scr.top + step),
                               w::SHORT(scr.left + scr.cols - 1),
                               w::SHORT(scr.top + step + scr.rows - 1)};
        if (w::SetConsoleWindowInfo(scr.out, 1, &moved)) {
            scr.top += step;
            blank_rows(scr.rows - step, scr.rows, attr);
            lines -= step;
            if (lines == 0) return;
        }
    }
    w::CHAR_INFO fill = {L' ', w::WORD(attr)};
    w::SMALL_RECT window = {w::SHORT(scr.left), w::SHORT(scr.top),
                            w::SHORT(scr.left + scr.cols - 1), w::SHORT(scr.top + scr.rows - 1)};
    if (lines < scr.rows) {
        // Wine fills the rows that come free with attribute 7 unless it is
        // given the fill cell.
        w::SMALL_RECT from = window;
        from.top = w::SHORT(scr.top + lines);
        w::ScrollConsoleScreenBufferW(scr.out, &from, &window, at(0, 0), &fill);
        return;
    }
    blank_rows(0, scr.rows, attr);
}

void line_feed(uint8_t attr) {
    if (scr.row + 1 < scr.rows) {
        scr.row++;
    } else {
        scroll(1, attr);
    }
    scr.cursor_moved = true;
}

// One cell at the cursor; past the right edge the cursor wraps (scrolling
// at the bottom row) unless wrap is false.
void put_cell(wchar_t ch, w::WORD attr, bool wrap = true) {
    if (!scr.run.empty() &&
        (scr.run_row != scr.row || scr.run_col + int(scr.run.size()) != scr.col))
        write_run();
    if (scr.run.empty()) {
        scr.run_row = scr.row;
        scr.run_col = scr.col;
    }
    scr.run.push_back({ch, attr});
    scr.col++;
    scr.cursor_moved = true;
    if (wrap && scr.col >= scr.cols) {
        scr.col = 0;
        line_feed(uint8_t(attr));
    }
}

// A character beyond U+FFFF at the cursor, taking width cells: a cell of the
// console API holds one UTF-16 unit, so the character goes as its surrogate
// pair through the console's text output, which consoles that keep such
// characters whole show as one. The console's own text attribute and
// output mode are given back after it, and no wrap at the right edge can
// move the window.
void put_astral(uint32_t cp, int width, w::WORD attr) {
    write_run();
    wchar_t pair[2];
    win32::utf16_units(cp, pair);
    w::CONSOLE_SCREEN_BUFFER_INFO info;
    const bool have_info = w::GetConsoleScreenBufferInfo(scr.out, &info) != 0;
    w::DWORD mode = 0;
    const bool have_mode = w::GetConsoleMode(scr.out, &mode) != 0;
    if (have_mode) w::SetConsoleMode(scr.out, mode & ~w::OUT_WRAP_AT_EOL);
    w::SetConsoleCursorPosition(scr.out, at(scr.col, scr.row));
    w::SetConsoleTextAttribute(scr.out, attr);
    w::DWORD done = 0;
    w::WriteConsoleW(scr.out, pair, 2, &done, nullptr);
    if (have_info) w::SetConsoleTextAttribute(scr.out, info.attributes);
    if (have_mode) w::SetConsoleMode(scr.out, mode);
    scr.col += width;
    scr.cursor_moved = true;
}

// --- keys --------------------------------------------------------------------

struct Keys {
    w::HANDLE in = w::INVALID_HANDLE;
    bool owned = false;
    bool open = false;
    bool have_mode = false;
    w::DWORD saved_mode = 0;
    int repeat_code = 0;  // a repeated key record's code, and how many
    int repeat_left = 0;  // presses of it are still to be handed out
};
Keys keys;

bool modifier_only(w::WORD vk) {
    switch (vk) {
    case w::VK_SHIFT_KEY:
    case w::VK_CONTROL_KEY:
    case w::VK_MENU_KEY:
    case w::VK_CAPITAL_KEY:
    case w::VK_LWIN_KEY:
    case w::VK_RWIN_KEY:
    case w::VK_NUMLOCK_KEY:
    case w::VK_SCROLL_KEY:
        return true;
    default:
        return vk >= w::VK_LSHIFT_KEY && vk <= w::VK_RMENU_KEY;
    }
}

bool is_press(const w::INPUT_RECORD& rec) {
    return rec.event_type == w::KEY_EVENT_TYPE && rec.event.key.key_down &&
           !modifier_only(rec.event.key.virtual_key);
}

void restore_keys() {
    if (keys.open && keys.have_mode) w::SetConsoleMode(keys.in, keys.saved_mode);
}

// A console break (Ctrl-Break, the window closed) ends the process without
// running the exit hooks; the keyboard's mode is given back first.
w::BOOL on_break(w::DWORD) {
    restore_keys();
    return 0;  // the next handler (the default: exit) runs
}

// --- teletype ----------------------------------------------------------------

struct Tty {
    std::string buffer;
    bool pending_cr = false;  // a "\r" that may begin "\r\n"
    bool after_lf = false;    // a "\n" was written; a "\r" next belongs to it
    bool failed = false;
    int console = -1;  // standard output is a console: -1 unknown, 0, 1
    unsigned page = 0;  // the code page of a file or pipe; 0 until it is asked
    w::DWORD error = 0;  // the Windows error of the write that failed
};
Tty tty;

bool registered = false;

void register_exit() {
    if (!registered) {
        registered = true;
        std::atexit(wcon_close);
    }
}

// Length of the longest prefix of s that ends on a whole UTF-8 sequence.
size_t whole_prefix(const std::string& s) {
    size_t n = s.size();
    for (size_t back = 1; back <= 3 && back <= n; back++) {
        unsigned char c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? n - back : n;
    }
    return n;
}

bool tty_emit(bool all) {
    if (tty.failed) {
        tty.buffer.clear();
        w::SetLastError(tty.error);
        return false;
    }
    if (tty.buffer.empty()) return true;
    w::HANDLE out = w::GetStdHandle(w::STD_OUTPUT);
    if (tty.console < 0) tty.console = is_console(out) ? 1 : 0;
    // Files and pipes take their code page.
    if (!tty.console && tty.page == 0) tty.page = win32::output_code_page();
    // A character cut by the end of the buffer waits for its other bytes.
    size_t n = all ? tty.buffer.size() : whole_prefix(tty.buffer);
    const bool ok = wtext_write(out, tty.console != 0, tty.buffer.substr(0, n), tty.page);
    tty.buffer.erase(0, n);
    if (!ok) {
        tty.error = w::GetLastError();
        if (tty.error == 0) tty.error = w::ERR_WRITE_FAULT;
        tty.failed = true;
        tty.buffer.clear();
    }
    return ok;
}

// The window, the buffer's size and the cursor as the console has them.
void take_window(const w::CONSOLE_SCREEN_BUFFER_INFO& info) {
    scr.left = info.window.left;
    scr.top = info.window.top;
    scr.cols = info.window.right - info.window.left + 1;
    scr.rows = info.window.bottom - info.window.top + 1;
    scr.buffer_cols = info.size.x;
    scr.buffer_rows = info.size.y;
    if (scr.cols < 1 || scr.rows < 1) {
        scr.left = scr.top = 0;
        scr.cols = info.size.x > 0 ? info.size.x : 80;
        scr.rows = info.size.y > 0 ? info.size.y : 25;
    }
    // A cursor outside the window (the user scrolled the buffer) is taken
    // to the nearest cell of the window.
    scr.col = std::min(std::max(info.cursor.x - scr.left, 0), scr.cols - 1);
    scr.row = std::min(std::max(info.cursor.y - scr.top, 0), scr.rows - 1);
    scr.cursor_moved = scr.col != info.cursor.x - scr.left || scr.row != info.cursor.y - scr.top;
}

}  // namespace

// --- screen ------------------------------------------------------------------

bool wcon_open_screen() {
    wcon_flush();
    w::HANDLE out = w::GetStdHandle(w::STD_OUTPUT);
    bool owned = false;
    if (!is_console(out)) {
        out = w::CreateFileW(L"CONOUT$", w::GENERIC_READ_ACCESS | w::GENERIC_WRITE_ACCESS,
                             w::SHARE_READ | w::SHARE_WRITE, nullptr, w::OPEN_EXISTING_FILE, 0,
                             nullptr);
        owned = true;
    }
    w::CONSOLE_SCREEN_BUFFER_INFO info;
    if (out == w::INVALID_HANDLE || !w::GetConsoleScreenBufferInfo(out, &info)) {
        if (owned && out != w::INVALID_HANDLE) w::CloseHandle(out);
        return false;
    }
    if (scr.owned && scr.out != out) w::CloseHandle(scr.out);
    scr.out = out;
    scr.owned = owned;
    scr.open = true;
    take_window(info);
    scr.attr = uint8_t(info.attributes & 0xFF);
    w::WORD cell = 0;
    w::DWORD got = 0;
    scr.cell_attr = w::ReadConsoleOutputAttribute(out, &cell, 1, info.cursor, &got) && got == 1
                        ? uint8_t(cell & 0xFF)
                        : scr.attr;
    register_exit();
    return true;
}

bool wcon_refresh() {
    if (!scr.open) return false;
    wcon_flush();
    w::CONSOLE_SCREEN_BUFFER_INFO info;
    if (!w::GetConsoleScreenBufferInfo(scr.out, &info)) return false;
    take_window(info);
    return true;
}

void wcon_info(WinScreenInfo& info) {
    info = WinScreenInfo();
    if (!scr.open) return;
    info.rows = scr.rows;
    info.cols = scr.cols;
    info.cur_col = scr.col;
    info.cur_row = scr.row;
    info.attr = scr.attr;
    info.cell_attr = scr.cell_attr;
    info.buffer_rows = scr.buffer_rows;
    info.buffer_cols = scr.buffer_cols;
    info.window_left = scr.left;
    info.window_top = scr.top;
}

void wcon_put(int col, int row, const char* text, size_t len, uint8_t attr) {
    if (!scr.open || row < 0 || row >= scr.rows || col < 0) return;
    scr.col = col;
    scr.row = row;
    scr.cursor_moved = true;
    for (size_t i = 0; i < len && scr.col < scr.cols;) {
        uint32_t cp;
        size_t n = utf8_decode(text + i, len - i, cp);
        if (n == 0) {
            n = 1;
            cp = '?';
        }
        i += n;
        int width = 1;
        if (is_control(cp)) {
            cp = '?';
        } else {
            width = char_width(cp);
        }
        if (width == 0) continue;
        if (cp > 0xFFFF) {
            if (scr.col + width > scr.cols) {
                put_cell(L'?', attr, false);
                continue;
            }
            put_astral(cp, width, attr);
            continue;
        }
        if (width == 2) {
            if (scr.col + 2 > scr.cols) {
                put_cell(L'?', attr, false);
                continue;
            }
            put_cell(wchar_t(cp), w::WORD(attr | w::LVB_LEADING_BYTE), false);
            put_cell(wchar_t(cp), w::WORD(attr | w::LVB_TRAILING_BYTE), false);
            continue;
        }
        put_cell(wchar_t(cp), attr, false);
    }
}

void wcon_clear_eol(uint8_t attr) {
    if (!scr.open) return;
    write_run();
    w::DWORD done;
    w::DWORD n = w::DWORD(scr.cols - scr.col);
    w::FillConsoleOutputCharacterW(scr.out, L' ', n, at(scr.col, scr.row), &done);
    w::FillConsoleOutputAttribute(scr.out, attr, n, at(scr.col, scr.row), &done);
}

void wcon_get_cursor(int& col, int& row) {
    col = scr.col;
    row = scr.row;
}

void wcon_set_cursor(int col, int row) {
    if (!scr.open) return;
    scr.col = std::min(std::max(col, 0), scr.cols - 1);
    scr.row = std::min(std::max(row, 0), scr.rows - 1);
    scr.cursor_moved = true;
}

void wcon_scroll_up(int lines, uint8_t attr) {
    if (!scr.open || lines < 1) return;
    scroll(lines, attr);
}

void wcon_flush() {
    if (!scr.open) return;
    write_run();
    if (scr.cursor_moved) {
        w::SetConsoleCursorPosition(scr.out, at(scr.col, scr.row));
        scr.cursor_moved = false;
    }
}

// --- keys --------------------------------------------------------------------

bool wcon_open_keys() {
    if (keys.open) return true;
    w::HANDLE in = w::GetStdHandle(w::STD_INPUT);
    bool owned = false;
    if (!is_console(in)) {
        in = w::CreateFileW(L"CONIN$", w::GENERIC_READ_ACCESS | w::GENERIC_WRITE_ACCESS,
                            w::SHARE_READ | w::SHARE_WRITE, nullptr, w::OPEN_EXISTING_FILE, 0,
                            nullptr);
        owned = true;
        if (!is_console(in)) {
            if (in != w::INVALID_HANDLE) w::CloseHandle(in);
            return false;
        }
    }
    keys.in = in;
    keys.owned = owned;
    keys.have_mode = w::GetConsoleMode(in, &keys.saved_mode) != 0;
    keys.open = true;
    register_exit();
    w::SetConsoleCtrlHandler(on_break, 1);
    if (keys.have_mode)
        w::SetConsoleMode(in, keys.saved_mode & ~(w::IN_PROCESSED | w::IN_LINE | w::IN_ECHO));
    return true;
}

int wcon_read_key() {
    if (keys.repeat_left > 0) {
        keys.repeat_left--;
        return keys.repeat_code;
    }
    wcon_flush();
    wtty_flush();
    if (!keys.open) return -1;
    w::INPUT_RECORD rec;
    for (;;) {
        w::DWORD n = 0;
        if (!w::ReadConsoleInputW(keys.in, &rec, 1, &n)) return -1;
        if (n == 1 && is_press(rec)) break;
    }
    const w::KEY_EVENT_RECORD& k = rec.event.key;
    int code;
    uint16_t ch = uint16_t(k.ch);
    if (k.virtual_key == w::VK_ESCAPE_KEY) {
        code = 27;
    } else if (ch >= 0xD800 && ch <= 0xDBFF) {
        // The low half of the pair comes in the next key press.
        code = ch;
        w::INPUT_RECORD low;
        w::DWORD n = 0;
        w::DWORD got = 0;
        if (w::PeekConsoleInputW(keys.in, &low, 1, &got) && got == 1 && is_press(low) &&
            uint16_t(low.event.key.ch) >= 0xDC00 && uint16_t(low.event.key.ch) <= 0xDFFF &&
            w::ReadConsoleInputW(keys.in, &low, 1, &n) && n == 1)
            code = 0x10000 + ((ch - 0xD800) << 10) + (uint16_t(low.event.key.ch) - 0xDC00);
    } else {
        code = ch;  // 0 for a key without a character
    }
    if (k.repeat_count > 1) {
        keys.repeat_code = code;
        keys.repeat_left = k.repeat_count - 1;
    }
    return code;
}

bool wcon_key_waiting() {
    if (keys.repeat_left > 0) return true;
    if (!keys.open) return false;
    for (;;) {
        w::INPUT_RECORD rec;
        w::DWORD n = 0;
        if (!w::PeekConsoleInputW(keys.in, &rec, 1, &n) || n == 0) return false;
        if (is_press(rec)) return true;
        if (!w::ReadConsoleInputW(keys.in, &rec, 1, &n) || n == 0) return false;
    }
}

void wcon_close() {
    wcon_flush();
    wtty_flush();
    if (tty.pending_cr) tty.pending_cr = false;  // a lone "\r" at the very end
    if (keys.open) {
        restore_keys();
        w::SetConsoleCtrlHandler(on_break, 0);
        if (keys.owned) w::CloseHandle(keys.in);
        keys = Keys();
    }
}

// --- teletype ----------------------------------------------------------------

void wtty_write(const char* text, size_t len) {
    if (tty.failed) return;
    for (size_t i = 0; i < len; i++) {
        char c = text[i];
        if (c == '\n') {
            tty.buffer += "\r\n";
            tty.after_lf = !tty.pending_cr;  // "\r\n" is whole; "\n" may take a "\r"
            tty.pending_cr = false;
        } else if (c == '\r') {
            if (tty.after_lf) {
                tty.after_lf = false;
            } else {
                tty.pending_cr = true;  // an earlier lone "\r" is dropped
            }
        } else {
            tty.pending_cr = false;
            tty.after_lf = false;
            tty.buffer += c;
        }
    }
    if (tty.buffer.size() >= 32768) tty_emit(false);
}

void wtty_write(const std::string& text) { wtty_write(text.data(), text.size()); }

bool wtext_write(void* h, bool console, const std::string& utf8, unsigned page) {
    if (console) {
        const std::wstring text = win32::widen(utf8);
        size_t done = 0;
        while (done < text.size()) {
            w::DWORD wrote = 0;
            if (!w::WriteConsoleW(h, text.data() + done, w::DWORD(text.size() - done), &wrote, nullptr) ||
                wrote == 0)
                return false;
            done += wrote;
        }
        return true;
    }
    const std::string text = win32::to_code_page(utf8, page);
    size_t done = 0;
    while (done < text.size()) {
        w::DWORD wrote = 0;
        const w::DWORD chunk = w::DWORD(std::min<size_t>(text.size() - done, 0x10000));
        if (!w::WriteFile(h, text.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return true;
}

bool wtty_flush() {
    if (tty_emit(true) && !tty.failed) return true;
    w::SetLastError(tty.error);
    return false;
}

bool wtty_is_console() {
    if (tty.console < 0) tty.console = is_console(w::GetStdHandle(w::STD_OUTPUT)) ? 1 : 0;
    return tty.console == 1;
}
