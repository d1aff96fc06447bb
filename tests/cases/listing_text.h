// The text of a listing as the tests of each host expect it: lines, cells,
// the column separator, the pause line and whole pages filled column by
// column, built here once for the tests on real directories and those on
// the in-memory host.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "helpers.h"

namespace listing_text {

const std::string bar = "\u2502";    // the column separator's line
const std::string sep = " \u2502 ";  // the whole separator
const std::string down = "\u2193";   // a down arrow of the pause line
const std::string arrow = "\u2500\u2500>";  // of the counts and totals lines

inline std::string format(const char* fmt, ...) Q_PRINTF(1, 2);
inline std::string format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

inline std::string rtrim(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The lines of text (helpers.h).
using testing_helpers::lines_of;

// The pause line as the screen keeps it: blanks with arrows in the given
// columns, trailing blanks removed.
inline std::string arrow_line(const std::vector<int>& columns) {
    std::string s;
    int col = 0;
    for (int c : columns) {
        s.append(size_t(c - col), ' ');
        s += down;
        col = c + 1;
    }
    return s;
}

// The rows of one page, filled column by column: an entry's cell, then the
// separator when the next column of the page holds an entry.
inline std::vector<std::string> page_text(const std::vector<std::string>& cells, size_t first,
                                          size_t rows, size_t columns, bool trim = true) {
    std::vector<std::string> out;
    for (size_t row = 0; row < rows; ++row) {
        std::string s;
        for (size_t col = 0; col < columns; ++col) {
            size_t index = rows * col + row + first;
            if (index >= cells.size()) continue;
            s += cells[index];
            if (col + 1 < columns && rows * (col + 1) + first < cells.size()) s += sep;
        }
        out.push_back(trim ? rtrim(s) : s);
    }
    return out;
}

// A file's cell in the normal layout: its size and its shown name.
inline std::string normal_cell(long size, const std::string& shown) {
    return format(" %8ld  %-12s", size, shown.c_str());
}

}  // namespace listing_text
