// Entry fields: one cell of the listing, each field of a fixed width in
// the entry's colour.
#include <algorithm>
#include <cstring>

#include "lister/lister.h"

namespace {

// A cell being built. Fields are written straight into a fixed buffer,
// without the cost of a format call or a string per field: a listing may
// hold a few hundred thousand rows. The longest cell (long layout: 6 + 18 +
// a 20-digit size + mark + a 255-byte name) fits with room to spare; a name
// that would not fit is written on its own.
struct Cell {
    char buf[512];
    size_t n = 0;
    void put(char c) { buf[n++] = c; }
    void put(const char* s, size_t len) {
        std::memcpy(buf + n, s, len);
        n += len;
    }
    void pad(size_t count) {
        std::memset(buf + n, ' ', count);
        n += count;
    }
    size_t room() const { return sizeof buf - n; }
    void flush() {
        if (n) con_write(buf, n);
        n = 0;
    }
};

// printf's "%<width>ld" (pad ' ') and "%0<width>ld" (pad '0').
void put_num(Cell& c, long long v, int width, char pad = ' ') {
    char digits[24];
    int n = 0;
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0 && pad == '0') c.put('-');
    int len = n + (v < 0 ? 1 : 0);
    for (int i = len; i < width; ++i) c.put(pad);
    if (v < 0 && pad != '0') c.put('-');
    while (n > 0) c.put(digits[--n]);
}

bool plain_ascii(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) < 0x20 || static_cast<unsigned char>(s[i]) >= 0x7F) return false;
    return true;
}

// " %c%c%c%c ": archive, system, hidden, read-only, or a blank for each.
void put_attributes(Cell& c, const DirEntry& e) {
    uint32_t a = e.attributes;
    c.put(' ');
    c.put((a & ATTR_ARCHIVE) ? 'A' : ' ');
    c.put((a & ATTR_SYSTEM) ? 'S' : ' ');
    c.put((a & ATTR_HIDDEN) ? 'H' : ' ');
    c.put((a & ATTR_READONLY) ? 'R' : ' ');
    c.put(' ');
}

// "%2d-%02d-%02d %2d:%02d", then ":%02d" with seconds, then 'a' or 'p';
// the values as stored, unchecked.
void put_stamp(Cell& c, const DirEntry& e, bool seconds) {
    int month = (e.write_date >> 5) & 0x0F;
    int day = e.write_date & 0x1F;
    int year = (e.write_date >> 9) + 1980;
    int hour = e.write_time >> 11;
    int minute = (e.write_time >> 5) & 0x3F;
    int second = 2 * (e.write_time & 0x1F);
    put_num(c, month, 2);
    c.put('-');
    put_num(c, day, 2, '0');
    c.put('-');
    put_num(c, year % 100, 2, '0');
    c.put(' ');
    put_num(c, ((hour + 11) % 12) + 1, 2);
    c.put(':');
    put_num(c, minute, 2, '0');
    if (seconds) {
        c.put(':');
        put_num(c, second, 2, '0');
    }
    c.put(char('a' + 15 * (hour / 12)));
}

// A byte count in a field of width characters: the digits when they fit,
// else whole kilobytes with a K, then megabytes with an M, then gigabytes
// with a G, whichever first fits. Today's sizes often pass the 8 digits the
// field was made for; a short form keeps the cells and separators in their
// columns.
// value kilobytes as digits in a field of width characters and a unit
// letter after it: K while the digits fit, then M, then G (and beyond).
void put_scaled(Cell& c, Bytes value, int width) {
    static const char units[] = "KMGTPE";
    Bytes limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    int u = 0;
    while (value >= limit && units[u + 1] != '\0') {
        value /= 1024;
        ++u;
    }
    put_num(c, static_cast<long long>(value), width);
    c.put(units[u]);
}

void put_bytes(Cell& c, Bytes bytes, int width) {
    Bytes limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    if (bytes < limit) {
        put_num(c, static_cast<long long>(bytes), width);
        return;
    }
    put_scaled(c, bytes / 1024, width - 1);
}

// " %8ld " for a file, " %7ldK " for a summed directory, else "    <dir> ".
// A sum that is short (a directory below could not be searched) is a
// lower bound: "+" in place of the closing blank, "38K+".
void put_size(Cell& c, const DirEntry& e, bool dir_sum) {
    if (!(e.attributes & ATTR_DIR)) {
        c.put(' ');
        put_bytes(c, entry_size(e), 8);
        c.put(' ');
    } else if (dir_sum) {
        c.put(' ');
        put_scaled(c, entry_size(e) / 1024, 7);
        c.put(entry_sum_short(e) ? '+' : ' ');
    } else {
        c.put("    <dir> ", 10);
    }
}

// The name as shown: '?' for what cannot be shown, upper case for
// directories and read-only entries, lower case otherwise, cut to width - 1
// columns and the cut mark when longer than width (unless uncut), padded
// to width (12 as the layouts were made).
void put_name(Cell& c, const DirEntry& e, bool uncut, int width_wanted) {
    const size_t field = size_t(width_wanted);
    const bool upper = (e.attributes & (ATTR_DIR | ATTR_READONLY)) != 0;
    auto recase = [upper](char ch) {
        if (upper && ch >= 'a' && ch <= 'z') return char(ch - 32);
        if (!upper && ch >= 'A' && ch <= 'Z') return char(ch + 32);
        return ch;
    };
    static const char cut_mark[] = "\u00bb";
    const char* given = entry_name(e);
    const size_t n = entry_name_len(e);
    if (plain_ascii(given, n) && std::max(n, field) + 16 <= c.room()) {
        // The common case, written straight into the cell.
        const bool cut = !uncut && n > field;
        const size_t keep = cut ? field - 1 : n;
        for (size_t i = 0; i < keep; ++i) c.put(recase(given[i]));
        if (cut)
            c.put(cut_mark, sizeof cut_mark - 1);
        else if (n < field)
            c.pad(field - n);
        return;
    }
    std::string name = host_text(std::string(given, n));
    for (char& ch : name) ch = recase(ch);
    int width = text_width(name);
    if (!uncut && width > width_wanted) {
        // Keep whole characters up to width - 1 columns.
        std::string cut;
        int w = 0;
        size_t i = 0;
        while (i < name.size()) {
            size_t j = i + 1;
            while (j < name.size() && (static_cast<unsigned char>(name[j]) & 0xC0) == 0x80) ++j;
            int cw = text_width(name.substr(i, j - i));
            if (w + cw > width_wanted - 1) break;
            cut.append(name, i, j - i);
            w += cw;
            i = j;
        }
        cut.append(size_t(width_wanted - 1 - w), ' ');
        name.swap(cut);
        name += cut_mark;
        width = width_wanted;
    }
    if (width < width_wanted) name.append(size_t(width_wanted - width), ' ');
    if (name.size() <= c.room()) {
        c.put(name.data(), name.size());
    } else {
        c.flush();
        con_write(name);
    }
}

// The hidden-or-system mark is white on black whatever the entry's colour.
bool marked(const DirEntry& e) { return (e.attributes & (ATTR_HIDDEN | ATTR_SYSTEM)) != 0; }

void put_mark(Cell& c, const DirEntry& e) {
    if (!marked(e)) {
        c.put(' ');
        return;
    }
    c.flush();
    con_set_attr(PC_WHITE);
    con_write("*", 1);
    con_set_attr(e.color);
}

}  // namespace

void print_entry(const DirEntry& e, const Settings& s, int name_cols) {
    con_set_attr(e.color);
    Cell c;
    const bool dated = s.layout == LAYOUT_DETAIL || s.layout == LAYOUT_LONG;
    if (s.layout == LAYOUT_LONG) put_attributes(c, e);
    if (!name_first && dated) put_stamp(c, e, s.layout == LAYOUT_LONG);
    if (!name_first && s.layout != LAYOUT_WIDE) put_size(c, e, s.sum_dirs != 0);
    put_mark(c, e);
    put_name(c, e, s.layout == LAYOUT_LONG || names_uncut, s.layout == LAYOUT_LONG ? name_width : name_cols);
    if (name_first && s.layout != LAYOUT_WIDE) put_size(c, e, s.sum_dirs != 0);
    if (name_first && dated) put_stamp(c, e, s.layout == LAYOUT_LONG);
    c.flush();
}

int cell_width(const Settings& s, int name_cols) {
    static const int width[] = {13, 23, 38, 47};
    const int cell = width[s.layout <= LAYOUT_LONG ? int(s.layout) : int(LAYOUT_WIDE)];
    return s.layout == LAYOUT_LONG ? cell : cell - name_width + name_cols;
}

int name_columns(const DirEntry& e) {
    const char* given = entry_name(e);
    const size_t n = entry_name_len(e);
    return plain_ascii(given, n) ? int(n) : text_width(host_text(std::string(given, n)));
}

int entry_width(const DirEntry& e, const Settings& s) {
    const int width = cell_width(s);
    if (s.layout != LAYOUT_LONG && !names_uncut) return width;
    // An uncut name takes its own width where it is longer than 12 columns.
    const int name = name_columns(e);
    return name > name_width ? width + name - name_width : width;
}
