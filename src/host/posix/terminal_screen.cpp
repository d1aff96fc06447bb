// The terminal as a screen back end: the model's cells as a byte stream of
// text and SGR colours, through the output buffer to the terminal.
//
// The stream itself moves the terminal's cursor, so the positions the model
// passes are not sent: text goes where the cursor is, a carriage return is
// "\r" and a line feed is ESC D (index), which scrolls at the bottom row and
// keeps the column, as the model's line feed does. Colours are sent only
// when a cell's attribute differs from the last one sent.
//
// What was sent is kept as cells as well, a screen's worth of rows up to
// the cursor's, so that a pause resumed after a stop (Ctrl-Z, then fg) can
// draw its page and pause line again over whatever the shell wrote
// meanwhile, as a pager redraws its screen.
#include <algorithm>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "host/posix/internal.h"
#include "host/posix/terminal.h"
#include "host/screen.h"

namespace {

int sent_attr = terminal_attr;  // the colours the terminal was last sent
std::string pending;            // the batch being written

// The cells sent, for a redraw. Rows are a ring: row r of the screen is
// ring row (top + r) % rows; cur is the cursor's row. Output begins on the
// row where the shell left the cursor, taken as the top one: what lies
// above it is the shell's and not known here.
struct Cell {
    char ch[8] = {' '};  // one character in UTF-8 and the marks that join it
    uint8_t len = 1;     // bytes of ch; 0 for the right half of a wide one
    uint8_t attr = terminal_attr;
};
struct Cells {
    int rows = 0, cols = 0;
    int top = 0, cur = 0;
    std::vector<Cell> cells;
    Cell& at(int row, int col) { return cells[size_t(((top + row) % rows) * cols + col)]; }
    void blank_row(int row, int from, uint8_t attr) {
        for (int c = from; c < cols; ++c) {
            Cell& x = at(row, c);
            x = Cell();
            x.attr = attr;
        }
    }
};
Cells kept;

// The kept cells for a screen of rows by cols: the rows up to the cursor's
// keep their places from the bottom, and their cells from the left.
void fit_cells(int rows, int cols) {
    if (rows == kept.rows && cols == kept.cols) return;
    Cells fitted;
    fitted.rows = rows, fitted.cols = cols;
    fitted.cells.assign(size_t(rows) * size_t(cols), Cell());
    if (kept.rows > 0) {
        fitted.cur = std::min(kept.cur, rows - 1);
        for (int r = 0; r <= fitted.cur; ++r)
            for (int c = 0; c < std::min(cols, kept.cols); ++c)
                fitted.at(r, c) = kept.at(kept.cur - fitted.cur + r, c);
        // A wide character cut in half by the new right edge goes.
        if (cols < kept.cols)
            for (int r = 0; r <= fitted.cur; ++r)
                if (kept.at(kept.cur - fitted.cur + r, cols).len == 0) fitted.at(r, cols - 1) = Cell();
    }
    kept = std::move(fitted);
}

void size(int& rows, int& cols) {
    term_size(rows, cols);
    fit_cells(rows, cols);
}

void keep_put(int col, const char* text, size_t len, int width, uint8_t attr) {
    if (kept.rows == 0) return;
    if (width == 0) {
        // A mark joins the character left of it (the left half of a wide one).
        int c = col - 1;
        if (c > 0 && kept.at(kept.cur, c).len == 0) --c;
        if (c < 0) return;
        Cell& x = kept.at(kept.cur, c);
        if (x.len + len <= sizeof x.ch) std::memcpy(x.ch + x.len, text, len), x.len = uint8_t(x.len + len);
        return;
    }
    if (len == size_t(width)) {
        // Printable ASCII, a byte a cell.
        Cell* x = &kept.at(kept.cur, 0);
        for (int i = 0, n = std::min(width, kept.cols - col); i < n; ++i) {
            x[col + i].ch[0] = text[i];
            x[col + i].len = 1;
            x[col + i].attr = attr;
        }
        return;
    }
    if (col + width > kept.cols || len > sizeof(Cell().ch)) return;
    Cell& x = kept.at(kept.cur, col);
    std::memcpy(x.ch, text, len);
    x.len = uint8_t(len);
    x.attr = attr;
    if (width == 2) {
        Cell& right = kept.at(kept.cur, col + 1);
        right.len = 0;
        right.attr = attr;
    }
}

void keep_line_feed(uint8_t attr) {
    if (kept.rows == 0) return;
    if (kept.cur < kept.rows - 1) {
        ++kept.cur;
        return;
    }
    kept.top = (kept.top + 1) % kept.rows;
    kept.blank_row(kept.cur, 0, attr);
}

// Sends the colours of attr unless the terminal has them already.
void colours(uint8_t attr) {
    if (term_colours_lost()) sent_attr = terminal_attr;
    if (sent_attr == attr) return;
    const int mode = term_colour_mode();
    if (mode == COLOURS_NONE) return;  // the terminal keeps its own colours
    pending += sgr_for(attr, mode, term_wide_palette());
    sent_attr = attr;
    term_note_colours(attr != terminal_attr);
}

// The cursor of a terminal cannot be read cheaply, nor the colours under
// it: the terminal's own colours are reported as light grey on black.
void state(int& col, int& row, uint8_t& attr) {
    col = 0, row = 0;
    attr = terminal_attr;
}

void put(int, int col, const char* text, size_t len, int width, uint8_t attr) {
    // A zero-width character is simply sent: the terminal joins it to the
    // character before, in that one's colours.
    if (width > 0) colours(attr);
    pending.append(text, len);
    keep_put(col, text, len, width, attr);
}

void carriage_return() { pending += '\r'; }

void line_feed(bool, uint8_t attr) {
    // A scroll fills the new row in the colours in force, which must be the
    // current attribute's.
    colours(attr);
    pending += "\x1b" "D";
    keep_line_feed(attr);
}

void clear_eol(int, int col, uint8_t attr) {
    colours(attr);
    pending += "\x1b[K";  // erases in the colours just sent, the cursor stays
    if (kept.rows > 0) kept.blank_row(kept.cur, col, attr);
}

void end(int, int) {
    emit(term_out_fd(), pending);
    pending.clear();
}

// Draws the kept cells again on a cleared screen, from its top, and puts
// the cursor back on the kept cursor's row at column col (where the pause
// line's read left it). Blanks in the terminal's own colours at the end of
// a row are the cleared screen's.
void redraw(int col) {
    int rows = 0, cols = 0;
    size(rows, cols);
    // The screen cleared in the terminal's own colours, then each cell's
    // colours sent as put sends them.
    pending += sgr_for(terminal_attr, term_colour_mode(), term_wide_palette());
    pending += "\x1b[H\x1b[2J";
    sent_attr = terminal_attr;
    term_note_colours(false);
    for (int r = 0; r <= kept.cur; ++r) {
        int last = kept.cols - 1;
        while (last >= 0 && kept.at(r, last).len == 1 && kept.at(r, last).ch[0] == ' ' &&
               kept.at(r, last).attr == terminal_attr)
            --last;
        if (last < 0) continue;
        pending += "\x1b[" + std::to_string(r + 1) + ";1H";
        for (int c = 0; c <= last; ++c) {
            const Cell& x = kept.at(r, c);
            if (x.len == 0) continue;
            colours(x.attr);
            pending.append(x.ch, x.len);
        }
    }
    colours(terminal_attr);
    pending += "\x1b[" + std::to_string(kept.cur + 1) + ";" + std::to_string(std::min(col, kept.cols - 1) + 1) + "H";
    end(0, 0);
    con_flush();
}

void plain_text_follows() {
    // Standard output is the terminal the screen sink coloured: give it its
    // own colours before plain text follows.
    if (sent_attr != terminal_attr && term_out_fd() == 1) {
        emit(1, "\x1b[0m");
        sent_attr = terminal_attr;
        term_note_colours(false);
    }
}

void finish(int& col) {
    if (sent_attr != terminal_attr) {
        emit(term_out_fd(), "\x1b[0m");
        sent_attr = terminal_attr;
    }
    // The help ends with a lone line feed, which keeps the column: give the
    // shell's prompt the start of that (empty) row.
    if (col != 0 && term_out_fd() >= 0) {
        emit(term_out_fd(), "\r");
        col = 0;
    }
    con_flush();
    term_note_colours(false);
    term_give_back();
}

int read_key() {
    for (;;) {
        const int key = term_read_key();
        if (key != KEY_RESUMED) return key;
        // Back in the foreground after a stop at the pause: the page and its
        // pause line again, then the read goes on.
        redraw(0);
    }
}

}  // namespace

// The host's screen on POSIX hosts; in the order of ScreenOps.
const ScreenOps host_screen = {
    term_present,  size,             term_resized,       state,
    term_begin_output, put,          carriage_return,    line_feed,
    clear_eol,     end,              read_key,           term_key_waiting,
    plain_text_follows, finish,
};
