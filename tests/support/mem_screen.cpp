// The in-memory screen as the screen back end of the tests' programs: their
// host_screen, in place of the terminal's, over the MemScreen bound now.
#include "support/mem_screen.h"

#include "host/screen.h"

namespace {

MemScreen* mem = nullptr;
// The screen whose size the model read last: another one bound since is a
// resize to the model, which then reads the size again.
const MemScreen* sized = nullptr;

MemCell& cell(int r, int c) { return mem->cells[size_t(r) * size_t(mem->cols) + size_t(c)]; }

// Before cell c of row r is written: a wide character that covers it loses
// its other half.
void mem_break(int r, int c) {
    if (cell(r, c).ch.empty() && c > 0)
        cell(r, c - 1).ch = " ";
    else if (c + 1 < mem->cols && cell(r, c + 1).ch.empty())
        cell(r, c + 1).ch = " ";
}

// Without a MemScreen there is no screen at all, as for a program without
// a terminal: the model writes plain text then and asks nothing else.
bool present() { return mem != nullptr; }

void size(int& rows, int& cols) {
    sized = mem;
    rows = mem ? mem->rows : 25, cols = mem ? mem->cols : 80;
}

bool resized() { return mem != sized; }

void state(int& col, int& row, uint8_t& attr) {
    col = mem ? mem->col : 0, row = mem ? mem->row : 0;
    attr = mem ? mem->start_attr : 7;
}

void begin() {}

void put(int r, int c, const char* text, size_t len, int width, uint8_t attr) {
    if (width == 0) {
        if (c > 1 && cell(r, c - 1).ch.empty()) --c;
        cell(r, c - 1).ch.append(text, len);
    } else if (static_cast<unsigned char>(text[0]) < 0x80) {
        for (size_t k = 0; k < len; ++k, ++c) {
            mem_break(r, c);
            cell(r, c) = MemCell{std::string(1, text[k]), attr};
        }
    } else {
        mem_break(r, c);
        if (width == 2) mem_break(r, c + 1);
        cell(r, c) = MemCell{std::string(text, len), attr};
        if (width == 2) cell(r, c + 1) = MemCell{"", attr};
    }
}

void carriage_return() {}

void line_feed(bool scroll, uint8_t attr) {
    if (!scroll) return;
    mem->history.push_back(mem->row_text(0));
    mem->cells.erase(mem->cells.begin(), mem->cells.begin() + mem->cols);
    mem->cells.insert(mem->cells.end(), size_t(mem->cols), MemCell{" ", attr});
    ++mem->scrolled;
}

void clear_eol(int r, int c, uint8_t attr) {
    mem_break(r, c);
    for (; c < mem->cols; ++c) cell(r, c) = MemCell{" ", attr};
}

void end(int r, int c) { mem->col = c, mem->row = r; }

int read_key() {
    if (!mem) return KEY_FAILED;
    mem->snapshots.push_back(mem->all_text());
    if (mem->at_wait) mem->at_wait();
    if (mem->keys.empty()) return KEY_FAILED;
    int key = mem->keys.front();
    mem->keys.pop_front();
    return key;
}

bool key_waiting() { return mem && !mem->keys.empty(); }

void plain_text_follows() {}

void finish(int&) {}

}  // namespace

// In the order of ScreenOps.
const ScreenOps host_screen = {
    present,   size,      resized,  state,
    begin,     put,       carriage_return, line_feed,
    clear_eol, end,       read_key, key_waiting,
    plain_text_follows, finish,
};

MemScreen::MemScreen(int r, int c, uint8_t attr)
    : rows(r < 1 ? 1 : r), cols(c < 1 ? 1 : c), start_attr(attr),
      cells(size_t(rows) * size_t(cols), MemCell{" ", attr}) {}

std::string MemScreen::row_text(int r) const {
    std::string s;
    for (int c = 0; c < cols; ++c) s += at(r, c).ch;
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

void MemScreen::resize(int r, int c) {
    r = r < 1 ? 1 : r;
    c = c < 1 ? 1 : c;
    int drop = row + 1 > r ? row + 1 - r : 0;
    for (int k = 0; k < drop; ++k) history.push_back(row_text(k));
    std::vector<MemCell> grown(size_t(r) * size_t(c), MemCell{" ", start_attr});
    for (int y = 0; y < r && y + drop < rows; ++y)
        for (int x = 0; x < c && x < cols; ++x) grown[size_t(y) * size_t(c) + size_t(x)] = at(y + drop, x);
    cells.swap(grown);
    rows = r, cols = c;
    row -= drop;
    if (col >= cols) col = cols - 1;
}

std::string MemScreen::all_text() const {
    std::vector<std::string> lines = history;
    for (int r = 0; r < rows; ++r) lines.push_back(row_text(r));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string s;
    for (const auto& line : lines) s += line + "\n";
    return s;
}

void con_use_memory(MemScreen* screen) {
    con_flush();  // what is buffered belongs to the screen bound so far
    const bool teletype = con_teletype();
    const uint8_t attr = con_attr();
    mem = screen;
    // The model starts again from the new screen's cursor (and, at its next
    // output, its size); the sink choice stays, and the attribute unless a
    // screen is bound.
    con_reset();
    con_select(teletype ? 1 : 0);
    con_set_attr(mem ? uint8_t(mem->start_attr & 0x7F) : attr);
}

void con_capture_tty(std::string* out) { con_divert_tty(out); }
