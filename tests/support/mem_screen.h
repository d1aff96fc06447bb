// The tests' screen: an in-memory screen back end with cells, characters and
// attributes, a cursor, scrolling and a scripted keyboard, and the seam that
// collects the teletype sink's text in a string.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"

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
    // A window resized to r rows of c columns, as a terminal does it: rows
    // above the cursor that no longer fit leave at the top (into history),
    // the rest keep their cells from the left, cut or filled with blanks.
    // The console reads the new size when it next asks (at a pause).
    void resize(int r, int c);
};

// The tests' programs have this screen in place of the terminal: their
// screen back end (host/screen.h's host_screen, mem_screen.cpp) is the
// MemScreen bound now, and without one there is no screen at all, as for a
// program without a terminal.
//
// con_use_memory binds the screen sink, the screen information and the
// keyboard to screen (nullptr: no screen). What was buffered is written
// first, to the screen bound before; the cursor starts where screen has it
// and the current attribute becomes its start_attr without the blink bit;
// the model reads the size again, so binding a screen anew after changing
// it is enough; the sink choice stays. Until the screen is unbound it must
// stay where it is.
// con_capture_tty collects what tty_print writes in *out instead of writing
// it to standard output (nullptr writes to standard output again).
void con_use_memory(MemScreen* screen);
void con_capture_tty(std::string* out);
