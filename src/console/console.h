// The console output layer: one formatted print bound to one of two sinks,
// the current text attribute, the screen's state and the keyboard.
//
// tty_print writes plain text to standard output; the lister's two-motion
// line ends "\n\r" and "\r\n" (and a lone "\n") leave as one "\n", a lone
// "\r" is dropped, attributes play no part, and other control characters
// (ESC among them) are written as '?', so no colour code ever reaches it.
//
// screen_print writes onto the screen at the cursor: "\n" moves down one row
// keeping the column (scrolling at the bottom), "\r" to the left edge, any
// other character is a cell in the current attribute; passing the right
// edge wraps to the next row. On a terminal it is written to standard output
// when that is a terminal, otherwise to /dev/tty, as SGR colours. With no
// terminal at all, screen_print behaves as tty_print and the lister runs as
// if /T were given.
//
// Text is UTF-8. The lister's own box-drawing and arrow characters are
// written as their UTF-8 forms; widths are counted in display columns. The
// screen sink never splits a character: control characters and bytes that
// are not UTF-8 become '?' cells, a wide character that does not fit in the
// row wraps first. A call's text should hold whole characters.
//
// Colours: an attribute is the PC text-mode form (bits 0-3 foreground, 4-6
// background, 7 blink), sent as SGR colours when a cell is written in an
// attribute other than the last one sent. Background 0 is the terminal's own
// background, and the attribute 7 that con_get_info reports is the
// terminal's own colours (SGR 0).
//
// Output is buffered: it is written when the buffer passes 32 KB, before a
// key is read, when con_select changes the sink, and at con_shutdown (run at
// exit as well).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#define Q_PRINTF(a, b) __attribute__((format(printf, a, b)))

enum : int { KEY_NONE = 0, KEY_CTRL_C = 3, KEY_ENTER = 13, KEY_ESC = 27, KEY_FAILED = -1 };

struct ScreenInfo {
    int left = 0, top = 0, right = 79, bottom = 24;  // window corners
    uint8_t attr = 7;          // attribute under the cursor at start (7 when unreadable)
    uint8_t normal_attr = 7;
    int mode = 3;
    int rows = 25, cols = 80;  // text rows and columns
    int cur_col = 0, cur_row = 0;
};

// Binds con_print: tty_print when teletype is set, screen_print otherwise.
// Without any terminal the screen sink is never chosen.
void con_select(int teletype);
bool con_teletype();          // true when con_print is bound to tty_print
bool con_has_terminal();      // a terminal (or an in-memory screen) is there

void con_print(const char* fmt, ...) Q_PRINTF(1, 2);
void screen_print(const char* fmt, ...) Q_PRINTF(1, 2);
void tty_print(const char* fmt, ...) Q_PRINTF(1, 2);
// Unformatted forms of the same sinks (no '%' processing).
void con_write(const std::string& text);
void con_write(const char* text, size_t len);
void screen_write(const std::string& text);
void tty_write(const std::string& text);

void con_set_attr(uint8_t attr);
uint8_t con_attr();
void con_get_info(ScreenInfo& info);
void con_clear_eol();

// One key press, without echo: 27 Esc, 3 Ctrl-C (no signal), 13 Enter, the
// character for a printable key, 0 for a cursor or function key (the whole
// escape sequence is consumed), -1 when the read fails. Flushes output first.
int con_wait_key();
// True when a key press is waiting; consumes nothing.
bool con_key_waiting();

// Writes out everything buffered. Returns false, with errno telling why,
// when standard output could not be written (a full disk, a closed pipe);
// once that happened, later output to it is dropped and it keeps failing.
bool con_flush();
// Flushes and gives the terminal back as it was found (modes and colours).
// Safe to call more than once; also run at exit, and the fatal signals and
// Ctrl-Z give the terminal back the same way. Output after it is written
// at once, and the terminal's modes are not taken again.
void con_shutdown();

// Display width of a UTF-8 text in columns (0 for combining marks, 2 for
// wide characters, invalid bytes count 1).
int text_width(const std::string& text);
// The text made safe to show: control characters, and bytes that do not
// form valid UTF-8, become '?'.
std::string display_text(const std::string& text);

// An in-memory screen for tests: cells with characters and attributes, a
// cursor, scrolling, and a scripted keyboard.
struct MemCell {
    std::string ch = " ";  // one character as UTF-8; "" for the right half of a wide one
    uint8_t attr = 7;
};
struct MemScreen {
    int rows = 25, cols = 80;
    uint8_t start_attr = 7;
    int col = 0, row = 0;
    std::vector<MemCell> cells;  // rows * cols, row-major
    std::deque<int> keys;        // answers of con_wait_key, in order; -1 when empty
    int scrolled = 0;            // rows scrolled off the top so far
    std::vector<std::string> history;  // rows scrolled off, as text
    std::vector<std::string> snapshots;  // all_text() at each con_wait_key call
    std::function<void()> at_wait;       // run at each con_wait_key call, after the snapshot

    MemScreen(int r = 25, int c = 80, uint8_t attr = 7);
    const MemCell& at(int r, int c) const { return cells[size_t(r) * cols + c]; }
    std::string row_text(int r) const;  // the characters of a row, trailing blanks removed
    std::string all_text() const;       // history and rows, one line each, trailing empty rows removed
};

// Test seams. con_use_memory binds the direct sink, the screen information
// and the keyboard to screen (nullptr goes back to the real terminal); the
// current attribute becomes the screen's start_attr without its blink bit.
// con_capture_tty collects what tty_print writes in *out instead of writing
// it to standard output (nullptr writes to standard output again).
void con_use_memory(MemScreen* screen);
void con_capture_tty(std::string* out);
// Forgets the current attribute, cursor and sink choice, as at program start
// (con_print bound to tty_print until con_select). Buffered output is
// written first; bindings made by the two calls above stay.
void con_reset();

// Key decoding, exposed for tests: reads one key press from a byte source.
// next(timeout_ms) returns the next byte, or -1 when none arrives in time
// (timeout_ms < 0 waits for ever).
struct KeySource {
    virtual ~KeySource() = default;
    virtual int next(int timeout_ms) = 0;
};
int decode_key(KeySource& src);
