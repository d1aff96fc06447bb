// The Windows console back end: character cells with PC text attributes
// written through the console API, the cursor, scrolling, blanking to the
// end of a line, keys read one press at a time, and the teletype sink.
//
// Screen. The screen is the console window: rows and columns are counted
// from the window's top left corner, and its height is the window's height,
// not the buffer's. Cells are written with WriteConsoleOutputW from UTF-16
// text, so the lister's box-drawing and arrow characters show as their
// Unicode forms (U+2500, U+2502, U+00BB, U+2193) whatever the console's
// code page. Attributes are the PC text-mode form (bits 0-3 foreground, 4-6
// background, 7 blink), which the console takes as it is (bit 7 shows as a
// bright background).
//
// Scrolling. Where the console's buffer has rows below the window, a scroll
// moves the window down over them, as the console does with its own output:
// the rows that leave the window's top stay in the buffer, to be scrolled
// back to. Only a window at the buffer's bottom has its contents moved up,
// its top row then lost.
//
// Keys. While the keyboard is open, the console's input has processed input
// off, so Ctrl-C arrives as a key (3) rather than as a break; the mode found
// is given back by wcon_close, at exit, and when the process is ended by a
// console break event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct WinScreenInfo {
    int rows = 25, cols = 80;  // window height and width
    int cur_col = 0, cur_row = 0;  // cursor, window-relative (clamped into the window)
    uint8_t attr = 7;          // the console's text attribute (GetConsoleScreenBufferInfo),
                               // low 8 bits as they are (bit 7: bright background)
    uint8_t cell_attr = 7;     // attribute of the cell under the cursor, 8 bits
    int buffer_rows = 25, buffer_cols = 80;
    int window_left = 0, window_top = 0;  // the window's corner in the buffer
};

// Opens the screen: standard output when it is a console, else the
// console itself (CONOUT$). Reads the window, the cursor and the attribute
// under the cursor. Returns false when the process has no console; the
// other screen calls then do nothing. Safe to call again (reads afresh).
bool wcon_open_screen();
// Reads the window, its size and the cursor again, after writing what was
// gathered (a user may have resized or moved the window meanwhile). False
// without a screen.
bool wcon_refresh();
// The state read at open (the cursor as it is now, flushed output
// included). Without a console: 25 rows of 80 columns, attribute 7.
void wcon_info(WinScreenInfo& info);

// Writes UTF-8 text as cells from column col of row row in attr: one cell a
// character, two for a wide one, none for a combining mark (a console cell
// cannot hold one); control characters and bytes that are not UTF-8 show
// as '?'. A character beyond U+FFFF (an emoji), which no cell of the
// console API holds, is written as its surrogate pair through the
// console's text output (WriteConsoleW) at its place, in attr, taking its
// display width in cells. No wrapping or scrolling: cells that would pass
// the right edge are left out, and a wide character that does not fit
// shows as '?'. The cursor ends after the last cell written (col may then
// equal the width); a row outside the window writes nothing.
void wcon_put(int col, int row, const char* text, size_t len, uint8_t attr);
// Writes blanks in attr from the cursor to the right edge; the cursor stays.
void wcon_clear_eol(uint8_t attr);
// The cursor, window-relative; set clamps it into the window.
void wcon_get_cursor(int& col, int& row);
void wcon_set_cursor(int col, int row);
// Scrolls up by lines rows (1 or more; see Scrolling), the rows that come
// free at the bottom blank in attr; the cursor keeps its window position.
void wcon_scroll_up(int lines, uint8_t attr);
// Writes the gathered cells and places the console's cursor at the cursor.
void wcon_flush();

// Opens the keyboard: standard input when it is a console, else CONIN$;
// turns processed input (and line input and echo) off. Returns false
// without a console keyboard; the key calls then report a failed read.
bool wcon_open_keys();
// One key press, without echo: 27 for Esc (whatever character the console
// gives it), 3 for Ctrl-C, 13 for Enter, the character of a printable key
// (a surrogate pair is one code point), 0 for a key without a character
// (cursor and function keys). Key releases, the modifier keys on their own
// (Shift, Ctrl, Alt, the Windows and lock keys) and records other than keys
// are skipped. A record repeated n times counts as n presses. -1 when the
// read fails. Flushes the screen first.
int wcon_read_key();
// True when a key press is waiting; records that are no key press are taken
// out of the input on the way, key presses are left for wcon_read_key.
bool wcon_key_waiting();

// Gives the keyboard its mode back and writes what the screen and the
// teletype sink have gathered. Safe to call more than once; run at exit.
void wcon_close();

// The teletype sink: UTF-8 text to standard output. Line ends "\n\r",
// "\r\n" and a lone "\n" leave as one CR LF; a lone "\r" is dropped. A
// standard output that is a console is written with WriteConsoleW (as
// UTF-16), anything else (a file, a pipe) with WriteFile in the code page
// of files and pipes (win32::output_code_page, win32::to_code_page: the
// console's, UTF-8 only where the console is set to 65001). Buffered:
// written when 32 KB have gathered, before a key is read, at wtty_flush and
// at exit. wtty_flush returns false once a write has failed (later output
// is dropped), the failed write's Windows error then the last error.
void wtty_write(const char* text, size_t len);
void wtty_write(const std::string& text);
bool wtty_flush();
// Writes UTF-8 text whole to the handle h (a winapi::HANDLE), unbuffered:
// to a console as UTF-16 with WriteConsoleW, to anything else with
// WriteFile in the code page page (win32::to_code_page), at most 64 KB a
// call. False when a write fails or takes nothing, the failed write's
// Windows error then the last error.
bool wtext_write(void* h, bool console, const std::string& utf8, unsigned page);
// True when standard output is a console.
bool wtty_is_console();
