// The console output layer: the two sinks, the output buffer, the screen
// model with its colours, the in-memory screen and the keyboard entry points.
//
// The screen sink keeps its own model of the screen (cursor column and row,
// size) and drives the terminal so that the terminal matches it: the
// terminal never decides a wrap by itself. A terminal's cursor position
// cannot be read cheaply, so the model starts at column 0: the shell's
// prompt line was ended by Enter before the program ran.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/internal.h"

namespace {

enum class Sink { tty, screen };

// The terminal's own colours: what a terminal shows before any SGR, and the
// attribute con_get_info reports for it.
constexpr uint8_t terminal_attr = 7;

Sink bound = Sink::tty;
uint8_t cur_attr = terminal_attr;
MemScreen* mem = nullptr;
std::string* capture = nullptr;

// Output waiting to be written to out_fd. One buffer for both sinks keeps
// their order when they share standard output.
std::string out;
int out_fd = -1;
constexpr size_t flush_at = 32 * 1024;
int stdout_error = 0;  // errno of a failed write to standard output, 0 if none
bool shut_down = false;

// The terminal's side of the screen model.
struct TermModel {
    int col = 0, row = 0;
    int rows = 25, cols = 80;
    bool sized = false;
    int sent_attr = terminal_attr;  // the colours the terminal was last sent
};
TermModel term;

void flush_out() {
    if (out.empty()) return;
    if (!(out_fd == 1 && stdout_error) && !write_all(out_fd, out.data(), out.size()) && out_fd == 1)
        stdout_error = errno ? errno : EIO;
    out.clear();
}

void emit(int fd, const std::string& text) {
    if (text.empty()) return;
    console_exit_hook();
    if (fd != out_fd) {
        flush_out();
        out_fd = fd;
    }
    out += text;
    // After con_shutdown nothing is left to flush the buffer later.
    if (out.size() >= flush_at || shut_down) flush_out();
}

// printf into a reusable buffer that grows to fit.
std::string formatted;

const std::string& vformat(const char* fmt, va_list ap) {
    if (formatted.size() < 256) formatted.resize(256);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(&formatted[0], formatted.size(), fmt, ap);
    if (n >= 0 && size_t(n) >= formatted.size()) {
        formatted.resize(size_t(n) + 1);
        n = std::vsnprintf(&formatted[0], formatted.size(), fmt, again);
    }
    va_end(again);
    formatted.resize(n > 0 ? size_t(n) : 0);
    return formatted;
}

// --- the teletype sink -------------------------------------------------------

// Length of the leading run of bytes that pass unchanged: none below 0x20,
// no 0x7F, no 0xC2 (which may begin a C1 control). Eight bytes at a time.
size_t plain_run(const char* p, size_t n) {
    const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        uint64_t low = (x - ones * 0x20) & ~x & highs;  // a byte below 0x20
        uint64_t del = x ^ (ones * 0x7F);
        uint64_t c2 = x ^ (ones * 0xC2);
        uint64_t hit = low | ((del - ones) & ~del & highs) | ((c2 - ones) & ~c2 & highs);
        if (hit) break;
    }
    for (; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        if (b < 0x20 || b == 0x7F || b == 0xC2) break;
    }
    return i;
}

void tty_out(const char* text, size_t n) {
    // Line ends: "\n\r", "\r\n" and a lone "\n" each leave as one "\n", and
    // a lone "\r" is dropped. A carriage return therefore never reaches the
    // output and each line feed does, so dropping every "\r" gives exactly
    // that, however the pairs are split between calls.
    // Control characters other than the line feed (ESC above all) are
    // written as '?', so that no colour or other terminal control ever
    // comes out of this sink.
    std::string* dst = capture;
    if (!dst) {
        // Standard output is the terminal the screen sink coloured: give it
        // its own colours before plain text follows.
        if (term.sent_attr != terminal_attr && term_out_fd() == 1) {
            emit(1, "\x1b[0m");
            term.sent_attr = terminal_attr;
            term_note_colours(false);
        }
        console_exit_hook();
        if (out_fd != 1) {
            flush_out();
            out_fd = 1;
        }
        dst = &out;
    }
    // Runs of ordinary bytes are copied whole; only the rare special byte
    // is looked at on its own.
    size_t i = 0;
    while (i < n) {
        size_t j = i + plain_run(text + i, n - i);
        dst->append(text + i, j - i);
        if (j == n) break;
        const auto b = static_cast<unsigned char>(text[j]);
        i = j + 1;
        if (b == '\r') continue;
        if (b == '\n') {
            *dst += '\n';
        } else if (b == 0xC2) {
            if (i < n && static_cast<unsigned char>(text[i]) >= 0x80 &&
                static_cast<unsigned char>(text[i]) < 0xA0) {
                *dst += '?';  // a C1 control in UTF-8
                ++i;
            } else {
                *dst += char(b);
            }
        } else {
            *dst += '?';
        }
    }
    if (!capture && (out.size() >= flush_at || shut_down)) flush_out();
}


// --- the screen model ------------------------------------------------------

// The ANSI colour number of each PC colour 0-7.
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string sgr_for(uint8_t attr) {
    if (attr == terminal_attr) return "\x1b[0m";
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    std::string s = "\x1b[0;";
    s += std::to_string(fg < 8 ? 30 + ansi_colour[fg] : 90 + ansi_colour[fg - 8]);
    if (bg) s += ";" + std::to_string(40 + ansi_colour[bg]);
    if (attr & 0x80) s += ";5";
    return s + "m";
}

// Sends the colours of attr unless the terminal has them already.
void term_colours(std::string& t, uint8_t attr) {
    if (term_colours_lost()) term.sent_attr = terminal_attr;
    if (term.sent_attr == attr) return;
    t += sgr_for(attr);
    term.sent_attr = attr;
    term_note_colours(attr != terminal_attr);
}

MemCell& cell(int r, int c) { return mem->cells[size_t(r) * size_t(mem->cols) + size_t(c)]; }

// Before cell c of row r is written: a wide character that covers it loses
// its other half.
void mem_break(int r, int c) {
    if (cell(r, c).ch.empty() && c > 0)
        cell(r, c - 1).ch = " ";
    else if (c + 1 < mem->cols && cell(r, c + 1).ch.empty())
        cell(r, c + 1).ch = " ";
}

void mem_scroll() {
    mem->history.push_back(mem->row_text(0));
    mem->cells.erase(mem->cells.begin(), mem->cells.begin() + mem->cols);
    mem->cells.insert(mem->cells.end(), size_t(mem->cols), MemCell{" ", cur_attr});
    ++mem->scrolled;
}

// Where the model's cursor lives: the memory screen's or the terminal's.
struct Cursor {
    int& col;
    int& row;
    int rows, cols;
};

Cursor cursor() {
    if (mem) return {mem->col, mem->row, mem->rows, mem->cols};
    return {term.col, term.row, term.rows, term.cols};
}

// Down one row, scrolling past the bottom. On the terminal ESC D (index)
// does the same, scroll included, and keeps the column.
void line_feed(Cursor& cur, std::string& t) {
    if (++cur.row >= cur.rows) {
        cur.row = cur.rows - 1;
        if (mem) mem_scroll();
    }
    if (!mem) {
        // A scroll fills the new row in the colours in force, which must be
        // the current attribute's.
        term_colours(t, cur_attr);
        t += "\x1b" "D";
    }
}

// Past the right edge: to the left edge of the next row. A terminal that has
// just written its last column holds the cursor there with the wrap
// deferred; "\r" and ESC D move it to where the model has it.
void wrap(Cursor& cur, std::string& t) {
    cur.col = 0;
    if (!mem) t += '\r';
    line_feed(cur, t);
}

// One character of width 1 or 2 at the cursor in the current attribute.
void put_char(Cursor& cur, std::string& t, const char* p, size_t len, int width) {
    if (width > cur.cols) p = "?", len = 1, width = 1;
    if (cur.col + width > cur.cols) wrap(cur, t);  // a wide character does not fit
    if (mem) {
        mem_break(cur.row, cur.col);
        if (width == 2) mem_break(cur.row, cur.col + 1);
        cell(cur.row, cur.col) = MemCell{std::string(p, len), cur_attr};
        if (width == 2) cell(cur.row, cur.col + 1) = MemCell{"", cur_attr};
    } else {
        term_colours(t, cur_attr);
        t.append(p, len);
    }
    cur.col += width;
    if (cur.col >= cur.cols) wrap(cur, t);
}

// A zero-width character joins the one left of the cursor; at the left edge
// there is none and it is left out.
void put_mark(Cursor& cur, std::string& t, const char* p, size_t len) {
    if (cur.col == 0) return;
    if (mem) {
        int c = cur.col - 1;
        if (c > 0 && cell(cur.row, c).ch.empty()) --c;
        cell(cur.row, c).ch.append(p, len);
    } else {
        t.append(p, len);
    }
}

// A run of printable ASCII: the common case, written a row's piece at a
// time on a terminal.
void put_run(Cursor& cur, std::string& t, const char* p, size_t n) {
    if (mem) {
        for (size_t k = 0; k < n; ++k) put_char(cur, t, p + k, 1, 1);
        return;
    }
    while (n > 0) {
        const size_t k = std::min(n, size_t(cur.cols - cur.col));
        term_colours(t, cur_attr);
        t.append(p, k);
        cur.col += int(k);
        p += k, n -= k;
        if (cur.col >= cur.cols) wrap(cur, t);
    }
}

bool printable_ascii(char c) { return c >= 0x20 && c < 0x7F; }

void screen_out(const char* text, size_t n) {
    if (!mem) {
        if (!term_present()) {
            tty_out(text, n);  // no screen at all: plain text on standard output
            return;
        }
        if (!term.sized || term_resized()) {
            term_size(term.rows, term.cols);
            term.sized = true;
            if (term.col >= term.cols) term.col = 0;
            if (term.row >= term.rows) term.row = term.rows - 1;
        }
        term_begin_output();
    }
    Cursor cur = cursor();
    std::string t;
    for (size_t i = 0; i < n;) {
        const char* p = text + i;
        if (printable_ascii(*p)) {
            size_t j = i + 1;
            while (j < n && printable_ascii(text[j])) ++j;
            put_run(cur, t, p, j - i);
            i = j;
            continue;
        }
        uint32_t cp = 0;
        size_t len = utf8_decode(p, n - i, cp);
        i += len ? len : 1;
        if (len == 1 && cp == '\n') {
            line_feed(cur, t);
        } else if (len == 1 && cp == '\r') {
            cur.col = 0;
            if (!mem) t += '\r';
        } else if (len == 0 || is_control(cp)) {
            put_char(cur, t, "?", 1, 1);
        } else if (int w = char_width(cp)) {
            put_char(cur, t, p, len, w);
        } else {
            put_mark(cur, t, p, len);
        }
    }
    if (!mem) emit(term_out_fd(), t);
}

void sink_out(Sink sink, const char* text, size_t n) {
    if (sink == Sink::tty)
        tty_out(text, n);
    else
        screen_out(text, n);
}

}  // namespace

void console_exit_hook() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::atexit(con_shutdown);
}

// --- MemScreen -------------------------------------------------------------

MemScreen::MemScreen(int r, int c, uint8_t attr)
    : rows(r < 1 ? 1 : r), cols(c < 1 ? 1 : c), start_attr(attr),
      cells(size_t(rows) * size_t(cols), MemCell{" ", attr}) {}

std::string MemScreen::row_text(int r) const {
    std::string s;
    for (int c = 0; c < cols; ++c) s += at(r, c).ch;
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string MemScreen::all_text() const {
    std::vector<std::string> lines = history;
    for (int r = 0; r < rows; ++r) lines.push_back(row_text(r));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string s;
    for (const auto& line : lines) s += line + "\n";
    return s;
}

// --- the layer's entry points ----------------------------------------------

void con_select(int teletype) {
    const Sink want = teletype || !con_has_terminal() ? Sink::tty : Sink::screen;
    if (want != bound) con_flush();
    bound = want;
}

bool con_teletype() { return bound == Sink::tty; }

bool con_has_terminal() { return mem != nullptr || term_present(); }

void con_print(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string& text = vformat(fmt, ap);
    va_end(ap);
    sink_out(bound, text.data(), text.size());
}

void screen_print(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string& text = vformat(fmt, ap);
    va_end(ap);
    screen_out(text.data(), text.size());
}

void tty_print(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string& text = vformat(fmt, ap);
    va_end(ap);
    tty_out(text.data(), text.size());
}

void con_write(const std::string& text) { sink_out(bound, text.data(), text.size()); }
void con_write(const char* text, size_t len) { sink_out(bound, text, len); }
void screen_write(const std::string& text) { screen_out(text.data(), text.size()); }
void tty_write(const std::string& text) { tty_out(text.data(), text.size()); }

void con_set_attr(uint8_t attr) { cur_attr = attr; }

uint8_t con_attr() { return cur_attr; }

void con_get_info(ScreenInfo& info) {
    info = ScreenInfo();
    if (mem) {
        info.rows = mem->rows, info.cols = mem->cols;
        info.attr = info.normal_attr = uint8_t(mem->start_attr & 0x7F);
        info.cur_col = mem->col, info.cur_row = mem->row;
    } else {
        // The cell under a terminal's cursor cannot be read: the terminal's
        // own colours are reported as light grey on black.
        term_size(info.rows, info.cols);
        term.rows = info.rows, term.cols = info.cols, term.sized = true;
        info.attr = info.normal_attr = terminal_attr;
    }
    info.left = 0, info.top = 0;
    info.right = info.cols - 1, info.bottom = info.rows - 1;
}

void con_clear_eol() {
    if (mem) {
        mem_break(mem->row, mem->col);
        for (int c = mem->col; c < mem->cols; ++c) cell(mem->row, c) = MemCell{" ", cur_attr};
        return;
    }
    if (!term_present()) return;
    term_begin_output();
    std::string t;
    term_colours(t, cur_attr);
    t += "\x1b[K";  // erases in the colours just sent, the cursor stays
    emit(term_out_fd(), t);
}

int con_wait_key() {
    con_flush();
    if (mem) {
        mem->snapshots.push_back(mem->all_text());
        if (mem->at_wait) mem->at_wait();
        if (mem->keys.empty()) return KEY_FAILED;
        int key = mem->keys.front();
        mem->keys.pop_front();
        return key;
    }
    return term_read_key();
}

bool con_key_waiting() {
    if (mem) return !mem->keys.empty();
    return term_key_waiting();
}

bool con_flush() {
    flush_out();
    if (stdout_error) errno = stdout_error;
    return stdout_error == 0;
}

void con_shutdown() {
    if (shut_down) return;
    shut_down = true;
    if (term.sent_attr != terminal_attr) {
        emit(term_out_fd(), "\x1b[0m");
        term.sent_attr = terminal_attr;
    }
    // The help ends with a lone line feed, which keeps the column: give the
    // shell's prompt the start of that (empty) row.
    if (!mem && term.col != 0 && term_out_fd() >= 0) {
        emit(term_out_fd(), "\r");
        term.col = 0;
    }
    con_flush();
    term_note_colours(false);
    term_give_back();
}

void con_use_memory(MemScreen* screen) {
    con_flush();
    mem = screen;
    if (mem) cur_attr = uint8_t(mem->start_attr & 0x7F);
}

void con_capture_tty(std::string* text) {
    con_flush();
    capture = text;
}

void con_reset() {
    con_flush();
    bound = Sink::tty;
    cur_attr = mem ? uint8_t(mem->start_attr & 0x7F) : terminal_attr;
    term.col = term.row = 0;
}
