// The terminal as a screen back end: the model's cells as a byte stream of
// text and SGR colours, through the output buffer to the terminal.
//
// The stream itself moves the terminal's cursor, so the positions the model
// passes are not sent: text goes where the cursor is, a carriage return is
// "\r" and a line feed is ESC D (index), which scrolls at the bottom row and
// keeps the column, as the model's line feed does. Colours are sent only
// when a cell's attribute differs from the last one sent.
#include "console/console.h"
#include "console/internal.h"
#include "host/posix/internal.h"
#include "host/posix/terminal.h"
#include "host/screen.h"

namespace {

int sent_attr = terminal_attr;  // the colours the terminal was last sent
std::string pending;            // the batch being written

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

void put(int, int, const char* text, size_t len, int width, uint8_t attr) {
    // A zero-width character is simply sent: the terminal joins it to the
    // character before, in that one's colours.
    if (width > 0) colours(attr);
    pending.append(text, len);
}

void carriage_return() { pending += '\r'; }

void line_feed(bool, uint8_t attr) {
    // A scroll fills the new row in the colours in force, which must be the
    // current attribute's.
    colours(attr);
    pending += "\x1b" "D";
}

void clear_eol(int, int, uint8_t attr) {
    colours(attr);
    pending += "\x1b[K";  // erases in the colours just sent, the cursor stays
}

void end(int, int) {
    emit(term_out_fd(), pending);
    pending.clear();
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

int read_key() { return term_read_key(); }

}  // namespace

extern const size_t out_flush_at = 32 * 1024;

// The host's screen on POSIX hosts; in the order of ScreenOps.
const ScreenOps host_screen = {
    term_present,  term_size,        term_resized,       state,
    term_begin_output, put,          carriage_return,    line_feed,
    clear_eol,     end,              read_key,           term_key_waiting,
    plain_text_follows, finish,
};
