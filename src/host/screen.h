// The screen back ends: what the screen model (screen_model.cpp) needs from
// a screen, as a table of plain functions. The model decides everything a
// screen shows: where the cursor is, when a row is full and wraps, when the
// bottom row scrolls, how wide a character is and where a wide one goes. A
// back end only carries out those decisions on its screen: the terminal
// (terminal_screen.cpp) as a byte stream of text and SGR colours, a PC text
// screen or a console window as cells, the tests' screen in memory.
//
// Positions are the model's: rows 0..rows-1 from the top, columns
// 0..cols-1 from the left, both within the size the back end reported. The
// model calls put, carriage_return and line_feed in the order the text asks
// for them, each starting where the previous one left the cursor, so a back
// end that writes a stream may ignore the positions; one that writes cells
// uses them and may place its cursor only once, at end.
//
// Between begin and end the model may call put, carriage_return, line_feed
// and clear_eol any number of times; the other calls come outside such a
// batch. A batch never begins unless present() is true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ScreenOps {
    // True when there is a screen to write to. Without one, screen_print
    // writes as the teletype sink and the screen sink is never chosen.
    bool (*present)();
    // The text rows and columns, each 1..255, as they are now: called at
    // start and again at each pause (con_update_size), where a window that
    // was resized meanwhile gives its new size.
    void (*size)(int& rows, int& cols);
    // True once after the size changed; the model then reads size again.
    bool (*resized)();
    // The cursor as the screen has it and the attribute under it (the
    // screen's own colours). A back end that cannot read them gives 0, 0 and
    // 7. The model starts from this cursor at con_get_info (the program's
    // start), at con_reset and when the size is read again at a pause.
    void (*state)(int& col, int& row, uint8_t& attr);

    // A batch of output begins (the terminal takes its modes here).
    void (*begin)();
    // Cells from (row, col) in attr, width of them: either width bytes of
    // printable ASCII, one a cell, or one character in UTF-8 (len bytes)
    // that is width 1 or 2 cells wide; a wide one always fits in the row.
    // Width 0: one zero-width character (a combining mark) that joins the
    // character left of (row, col); col is then at least 1. The cursor is
    // at (row, col + width) afterwards, which may be col == cols: the model
    // wraps at once (carriage_return and line_feed follow).
    void (*put)(int row, int col, const char* text, size_t len, int width, uint8_t attr);
    // The cursor goes to column 0 of its row.
    void (*carriage_return)();
    // The cursor goes down one row keeping its column. With scroll it was on
    // the bottom row, which it stays on: everything moves up one row, the
    // top row leaves the screen and the new bottom row is blank in attr.
    // attr is the current attribute in either case.
    void (*line_feed)(bool scroll, uint8_t attr);
    // Cells from (row, col) to the right edge become blank in attr; the
    // cursor stays.
    void (*clear_eol)(int row, int col, uint8_t attr);
    // The batch is over and the cursor is at (row, col), col < cols: a back
    // end that has a cursor of its own puts it there, one that buffers
    // passes its output on.
    void (*end)(int row, int col);

    // One key press, without echo, in the codes of con_wait_key; KEY_FAILED
    // without a keyboard. Output has been flushed.
    int (*read_key)();
    // True when a key press is waiting; consumes nothing.
    bool (*key_waiting)();
    // The teletype sink is about to write to standard output: a back end
    // that shares standard output gives it its own colours first.
    void (*plain_text_follows)();
    // The program is done with the screen (con_shutdown, once): the back end
    // gives the screen its own colours back, may take the cursor to the left
    // edge (updating col) and gives back whatever else it took. It may
    // flush; the layer flushes after it in any case.
    void (*finish)(int& col);
};

// --- what the console layer gives the back ends ----------------------------

// The terminal's own colours: what a terminal shows before any SGR, and the
// attribute con_get_info reports for a screen whose colours cannot be read.
constexpr uint8_t terminal_attr = 7;
// Appends text for fd to the console layer's output buffer (nothing at all
// when text is empty), so that it keeps its place among the sinks' output,
// and writes the buffer out once it is full.
void emit(int fd, const std::string& text);
// Registers con_shutdown with atexit, once: a back end that takes
// something of the screen (a terminal's modes) calls it first.
void console_exit_hook();

// The screen back end of a program: exactly one source file of the program
// defines it (on POSIX hosts terminal_screen.cpp, the terminal; the tests'
// programs have the in-memory screen of tests/support/mem_screen.cpp).
extern const ScreenOps host_screen;
// The teletype sink writes into *text instead of standard output, at once
// and unbuffered (nullptr: standard output again). Buffered output is
// written first.
void con_divert_tty(std::string* text);
