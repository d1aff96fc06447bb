// The screen model: where the cursor is on the screen, and what a text does
// there. It is the one place that decides wraps, scrolls and the cells a
// character takes; the back end (host/screen.h) only carries the
// decisions out, so that every screen wraps and scrolls the same way and a
// terminal never decides a wrap by itself.
//
// A terminal's cursor position cannot be read cheaply, so on a terminal the
// model starts at column 0: the shell's prompt line was ended by Enter
// before the program ran.
#include <algorithm>

#include "console/console.h"
#include "console/internal.h"
#include "host/screen.h"

namespace {

const ScreenOps* const ops = &host_screen;

struct Model {
    int col = 0, row = 0;
    int rows = 25, cols = 80;
    bool sized = false;  // rows and cols were read from the back end
};
Model m;
// Text reached the screen.
bool screen_written = false;

// Down one row, scrolling past the bottom; the column stays.
void line_feed() {
    bool scroll = false;
    if (++m.row >= m.rows) {
        m.row = m.rows - 1;
        scroll = true;
    }
    // A scroll fills the new row in the current attribute.
    ops->line_feed(scroll, con_attr());
}

// Past the right edge: to the left edge of the next row. A terminal that has
// just written its last column holds the cursor there with the wrap
// deferred; the carriage return and line feed take it to where the model
// has it, whatever the terminal does with a deferred wrap.
void wrap() {
    m.col = 0;
    ops->carriage_return();
    line_feed();
}

// One character of width 1 or 2 at the cursor in the current attribute.
void put_char(const char* p, size_t len, int width) {
    if (width > m.cols) p = "?", len = 1, width = 1;
    if (m.col + width > m.cols) wrap();  // a wide character does not fit
    ops->put(m.row, m.col, p, len, width, con_attr());
    m.col += width;
    if (m.col >= m.cols) wrap();
}

// A zero-width character joins the one left of the cursor; at the left edge
// there is none and it is left out.
void put_mark(const char* p, size_t len) {
    if (m.col == 0) return;
    ops->put(m.row, m.col, p, len, 0, con_attr());
}

// A run of printable ASCII, the common case: a row's piece at a time.
void put_run(const char* p, size_t n) {
    while (n > 0) {
        const size_t k = std::min(n, size_t(m.cols - m.col));
        ops->put(m.row, m.col, p, k, int(k), con_attr());
        m.col += int(k);
        p += k, n -= k;
        if (m.col >= m.cols) wrap();
    }
}

bool printable_ascii(char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

void screen_out(const char* text, size_t n) {
    if (!ops->present()) {
        tty_out(text, n);  // no screen at all: plain text on standard output
        return;
    }
    if (!m.sized || ops->resized()) {
        ops->size(m.rows, m.cols);
        m.sized = true;
        if (m.col >= m.cols) m.col = 0;
        if (m.row >= m.rows) m.row = m.rows - 1;
    }
    screen_written = true;
    ops->begin();
    for (size_t i = 0; i < n;) {
        const char* p = text + i;
        if (printable_ascii(*p)) {
            size_t j = i + 1;
            while (j < n && printable_ascii(text[j])) ++j;
            put_run(p, j - i);
            i = j;
            continue;
        }
        uint32_t cp = 0;
        size_t len = utf8_decode(p, n - i, cp);
        i += len ? len : 1;
        if (len == 1 && cp == '\n') {
            line_feed();
        } else if (len == 1 && cp == '\r') {
            m.col = 0;
            ops->carriage_return();
        } else if (len == 0 || is_control(cp)) {
            put_char("?", 1, 1);
        } else if (int w = char_width(cp)) {
            put_char(p, len, w);
        } else {
            put_mark(p, len);
        }
    }
    ops->end(m.row, m.col);
}

const ScreenOps& screen_ops() { return *ops; }

bool con_screen_written() { return screen_written; }

uint8_t screen_restart() {
    screen_written = false;
    uint8_t attr = terminal_attr;
    ops->state(m.col, m.row, attr);
    return attr;
}

void screen_finish() { ops->finish(m.col); }

void con_get_info(ScreenInfo& info) {
    info = ScreenInfo();
    ops->size(info.rows, info.cols);
    m.rows = info.rows, m.cols = info.cols, m.sized = true;
    uint8_t attr = terminal_attr;
    ops->state(info.cur_col, info.cur_row, attr);
    info.attr = uint8_t(attr & 0x7F);
    // Output begins where the cursor stands: a PC screen or a console
    // window keeps what earlier commands wrote above it.
    m.col = std::min(std::max(info.cur_col, 0), m.cols - 1);
    m.row = std::min(std::max(info.cur_row, 0), m.rows - 1);
    info.right = info.cols - 1, info.bottom = info.rows - 1;
}

void con_update_size(ScreenInfo& info) {
    con_flush();
    if (!ops->present()) return;
    ops->size(m.rows, m.cols);
    m.sized = true;
    uint8_t attr = terminal_attr;
    ops->state(m.col, m.row, attr);
    if (m.col >= m.cols) m.col = 0;
    if (m.row >= m.rows) m.row = m.rows - 1;
    info.rows = m.rows, info.cols = m.cols;
    info.right = info.cols - 1, info.bottom = info.rows - 1;
    info.cur_col = m.col, info.cur_row = m.row;
}

void con_clear_eol() {
    if (!ops->present()) return;
    ops->begin();
    ops->clear_eol(m.row, m.col, con_attr());
    ops->end(m.row, m.col);
}
