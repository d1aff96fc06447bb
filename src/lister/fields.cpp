// Entry fields: one cell of the listing, each field of a fixed width in
// the entry's colour.
#include "lister/lister.h"

namespace {

// printf's "%<width>ld" and "%0<width>d" for the fields, without the cost
// of a format call per field (a listing may hold a hundred thousand rows).
void append_num(std::string& s, long v, int width, char pad = ' ') {
    char digits[24];
    int n = 0;
    unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0 && pad == '0') s += '-';
    int len = n + (v < 0 ? 1 : 0);
    for (int i = len; i < width; ++i) s += pad;
    if (v < 0 && pad != '0') s += '-';
    while (n > 0) s += digits[--n];
}

bool plain_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

}  // namespace

void print_attributes(const DirEntry& e) {
    uint32_t a = e.attributes;
    con_print(" %c%c%c%c ", (a & ATTR_ARCHIVE) ? 'A' : ' ', (a & ATTR_SYSTEM) ? 'S' : ' ',
              (a & ATTR_HIDDEN) ? 'H' : ' ', (a & ATTR_READONLY) ? 'R' : ' ');
}

// "%2d-%02d-%02d %2d:%02d", then ":%02d" with seconds, then 'a' or 'p'.
static void append_stamp(std::string& s, const DirEntry& e, bool seconds) {
    int month = (e.write_date >> 5) & 0x0F;
    int day = e.write_date & 0x1F;
    int year = (e.write_date >> 9) + 1980;
    int hour = e.write_time >> 11;
    int minute = (e.write_time >> 5) & 0x3F;
    int second = 2 * (e.write_time & 0x1F);
    append_num(s, month, 2);
    s += '-';
    append_num(s, day, 2, '0');
    s += '-';
    append_num(s, year % 100, 2, '0');
    s += ' ';
    append_num(s, ((hour + 11) % 12) + 1, 2);
    s += ':';
    append_num(s, minute, 2, '0');
    if (seconds) {
        s += ':';
        append_num(s, second, 2, '0');
    }
    s += char('a' + 15 * (hour / 12));
}

// " %8ld " for a file, " %7ldK " for a summed directory, else "    <dir> ".
static void append_size(std::string& s, const DirEntry& e, bool dir_sum) {
    if (!(e.attributes & ATTR_DIR)) {
        s += ' ';
        append_num(s, long(e.size), 8);
        s += ' ';
    } else if (dir_sum) {
        s += ' ';
        append_num(s, long(e.size / 1024), 7);
        s += "K ";
    } else {
        s += "    <dir> ";
    }
}

void print_stamp(const DirEntry& e, bool seconds) {
    std::string s;
    append_stamp(s, e, seconds);
    con_write(s);
}

void print_size(const DirEntry& e, bool dir_sum) {
    std::string s;
    append_size(s, e, dir_sum);
    con_write(s);
}

// The name as shown: '?' for what cannot be shown, upper case for
// directories and read-only entries, lower case otherwise, cut to 11
// columns and the cut mark when longer than 12 (unless uncut), padded to 12.
static void append_name(std::string& s, const DirEntry& e, bool uncut) {
    const bool upper = (e.attributes & (ATTR_DIR | ATTR_READONLY)) != 0;
    auto recase = [upper](char c) {
        if (upper && c >= 'a' && c <= 'z') return char(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') return char(c + 32);
        return c;
    };
    if (plain_ascii(e.name)) {
        // The common case, written straight into the cell.
        const size_t n = e.name.size();
        const bool cut = !uncut && n > 12;
        const size_t keep = cut ? 11 : n;
        for (size_t i = 0; i < keep; ++i) s += recase(e.name[i]);
        if (cut)
            s += "\u00bb";
        else if (n < 12)
            s.append(12 - n, ' ');
        return;
    }
    std::string name = display_text(e.name);
    for (char& c : name) c = recase(c);
    int width = text_width(name);
    if (!uncut && width > 12) {
        // Keep whole characters up to 11 columns.
        std::string cut;
        int w = 0;
        size_t i = 0;
        while (i < name.size()) {
            size_t j = i + 1;
            while (j < name.size() && (static_cast<unsigned char>(name[j]) & 0xC0) == 0x80) ++j;
            std::string ch = name.substr(i, j - i);
            int cw = text_width(ch);
            if (w + cw > 11) break;
            cut += ch;
            w += cw;
            i = j;
        }
        cut.append(size_t(11 - w), ' ');
        name.swap(cut);
        name += "\u00bb";
        width = 12;
    }
    s += name;
    if (width < 12) s.append(size_t(12 - width), ' ');
}

// The hidden-or-system mark is white on black whatever the entry's colour.
static bool marked(const DirEntry& e) { return (e.attributes & (ATTR_HIDDEN | ATTR_SYSTEM)) != 0; }

static void write_mark(const DirEntry& e) {
    con_set_attr(15);
    con_write("*");
    con_set_attr(e.color);
}

void print_name(const DirEntry& e, bool uncut) {
    std::string s;
    if (marked(e))
        write_mark(e);
    else
        s += ' ';
    append_name(s, e, uncut);
    con_write(s);
}

void print_entry(const DirEntry& e) {
    con_set_attr(e.color);
    static std::string s;  // reused: one cell per entry of a large listing
    s.clear();
    if (cfg.layout == LAYOUT_LONG) {
        uint32_t a = e.attributes;
        s += ' ';
        s += (a & ATTR_ARCHIVE) ? 'A' : ' ';
        s += (a & ATTR_SYSTEM) ? 'S' : ' ';
        s += (a & ATTR_HIDDEN) ? 'H' : ' ';
        s += (a & ATTR_READONLY) ? 'R' : ' ';
        s += ' ';
    }
    if (cfg.layout == LAYOUT_DETAIL || cfg.layout == LAYOUT_LONG)
        append_stamp(s, e, cfg.layout == LAYOUT_LONG);
    if (cfg.layout != LAYOUT_WIDE) append_size(s, e, cfg.sum_dirs != 0);
    if (marked(e)) {
        con_write(s);
        write_mark(e);
        s.clear();
    } else {
        s += ' ';
    }
    append_name(s, e, cfg.layout == LAYOUT_LONG);
    con_write(s);
}
