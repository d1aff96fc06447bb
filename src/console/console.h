// The console output layer: one formatted print bound to one of two sinks,
// the current text attribute, the screen's state and the keyboard.
//
// The teletype sink (tty_write, and con_print bound to it) writes plain text
// to standard output in the host's plain form (host.h, plain_text):
// attributes play no part. On POSIX and Windows the lister's two-motion line
// ends "\n\r" and "\r\n" (and a lone "\n") leave as one "\n", a lone "\r"
// is dropped, and other control characters (ESC among them) are written as
// '?', so no colour code ever reaches it; DOS writes CR LF and code page 437.
//
// screen_print writes onto the screen at the cursor: "\n" moves down one row
// keeping the column (scrolling at the bottom), "\r" to the left edge, any
// other character is a cell in the current attribute; passing the right
// edge wraps to the next row. The layer keeps that screen model itself and
// drives a screen back end with it (host/screen.h): in this build the
// terminal, written to on standard output when that is a terminal, otherwise
// on /dev/tty, as SGR colours. With no screen at all, screen_print behaves
// as the teletype sink and the lister runs as if /T were given. con_get_info, the
// keys and con_has_terminal are the back end's as well.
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
// Output is buffered: it is written when the buffer passes its size (the
// host's out_flush_at), before a key is read, when con_select changes the
// sink, and at con_shutdown (run at exit as well).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
// Not used here: the lister's sources take std::vector from this header.
#include <vector>

#include "shared/notes.h"

#define Q_PRINTF(a, b) __attribute__((format(printf, a, b)))

enum : int { KEY_NONE = 0, KEY_CTRL_C = 3, KEY_ENTER = 13, KEY_ESC = 27, KEY_FAILED = -1 };

struct ScreenInfo {
    int rows = 25, cols = 80;      // text rows and columns, each 1..255
    int right = 79, bottom = 24;   // the last column and row: cols - 1, rows - 1
    uint8_t attr = 7;              // attribute under the cursor at start, without blink (7 when unreadable)
    int cur_col = 0, cur_row = 0;  // the cursor as the screen tells it (0, 0 on a terminal)
};

// Binds con_print: the teletype sink when teletype is set, screen_print otherwise.
// Without any terminal the screen sink is never chosen.
void con_select(int teletype);
bool con_teletype();          // true when con_print is bound to the teletype sink
bool con_has_terminal();      // the screen back end has a screen (a terminal is there)
// True once the screen sink has written to the screen (whatever standard
// output is: a file or a pipe then stays empty of what it wrote).
bool con_screen_written();

void con_print(const char* fmt, ...) Q_PRINTF(1, 2);
void screen_print(const char* fmt, ...) Q_PRINTF(1, 2);
// The teletype sink, whichever sink con_print is bound to.
void tty_print(const char* fmt, ...) Q_PRINTF(1, 2);
// Unformatted forms of the same sinks (no '%' processing).
void con_write(const std::string& text);
void con_write(const char* text, size_t len);
void tty_write(const std::string& text);

void con_set_attr(uint8_t attr);
uint8_t con_attr();
// The back end's size, cursor and start attribute; the screen model
// takes the size from here too.
void con_get_info(ScreenInfo& info);
// The screen's size read again, for a window that may have changed its size
// since start: rows, cols, right and bottom of info as con_get_info gives
// them, and the model's size and cursor taken from the back end anew (at a
// pause, where nothing is buffered and the cursor stands at the left edge).
// The attribute in info stays.
void con_update_size(ScreenInfo& info);
// Blanks the row from the cursor to the right edge in the current attribute;
// the cursor stays. Nothing without a screen.
void con_clear_eol();

// One key press, without echo: 27 Esc, 3 Ctrl-C (no signal), 13 Enter, the
// character for a printable key, 0 for a cursor or function key (the whole
// escape sequence is consumed), -1 when the read fails. Flushes output first.
int con_wait_key();
// True when a key press is waiting; consumes nothing.
bool con_key_waiting();
// How often the program has waited for a key or been stopped: the count
// moves on by one when a key wait begins and again when it ends, and by two
// when the process goes on after a stop, so it is odd while a key wait
// lasts. What was read of the host before the count last moved may have
// been changed by the user since. Safe on any thread.
unsigned con_input_epoch();
// The process goes on after a stop (async-signal-safe; the screen back end
// calls it).
void con_resumed();

// Writes out everything buffered. Returns false, with errno telling why,
// when standard output could not be written (a full disk, a closed pipe);
// once that happened, later output to it is dropped and it keeps failing.
bool con_flush();
// Flushes and gives the screen back as it was found (the back end's finish:
// a terminal gets its modes and colours back). Safe to call more than once; also run at exit, and the fatal signals and
// Ctrl-Z give the terminal back the same way. Output after it is written
// at once, and the terminal's modes are not taken again.
void con_shutdown();

// Display width of a UTF-8 text in columns (0 for combining marks, 2 for
// wide characters, invalid bytes count 1).
int text_width(const std::string& text);
// The text made safe to show: control characters, and bytes that do not
// form valid UTF-8, become '?'.
std::string display_text(const std::string& text);

// Forgets the current attribute, cursor, sink choice and whether the screen
// was written to, as at program start (con_print bound to the teletype sink
// until con_select; the cursor and attribute as the back end reports them). Buffered output is written first; the
// teletype destination (host/screen.h) stays.
void con_reset();

// Standard error. The program's name as it was invoked begins every note
// (shared/notes.h: set_invoked_name, invoked_name), so that every line a
// program writes there names it the same way.
// Writes head, text and tail to standard error at once, in the host's
// plain form, after what was buffered for standard output.
void con_error_line(const char* head, const std::string& text, const char* tail);
// One note on standard error: "<name>: " + text + more + a line end.
void con_note(const std::string& text, const char* more = "");
