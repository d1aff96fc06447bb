// Entry fields: one cell of the listing, each field of a fixed width in
// the entry's colour.
#include "lister/lister.h"

void print_attributes(const DirEntry& e) {
    uint32_t a = e.attributes;
    con_print(" %c%c%c%c ", (a & ATTR_ARCHIVE) ? 'A' : ' ', (a & ATTR_SYSTEM) ? 'S' : ' ',
              (a & ATTR_HIDDEN) ? 'H' : ' ', (a & ATTR_READONLY) ? 'R' : ' ');
}

void print_stamp(const DirEntry& e, bool seconds) {
    int month = (e.write_date >> 5) & 0x0F;
    int day = e.write_date & 0x1F;
    int year = (e.write_date >> 9) + 1980;
    int hour = e.write_time >> 11;
    int minute = (e.write_time >> 5) & 0x3F;
    int second = 2 * (e.write_time & 0x1F);
    con_print("%2d-%02d-%02d %2d:%02d", month, day, year % 100, ((hour + 11) % 12) + 1, minute);
    if (seconds) con_print(":%02d", second);
    con_print("%c", 'a' + 15 * (hour / 12));
}

void print_size(const DirEntry& e, bool dir_sum) {
    if (!(e.attributes & ATTR_DIR))
        con_print(" %8ld ", long(e.size));
    else if (dir_sum)
        con_print(" %7ldK ", long(e.size / 1024));
    else
        con_print("    <dir> ");
}

void print_name(const DirEntry& e, bool uncut) {
    if (e.attributes & (ATTR_HIDDEN | ATTR_SYSTEM)) {
        con_set_attr(15);
        con_print("*");
        con_set_attr(e.color);
    } else {
        con_print(" ");
    }
    std::string name = display_text(e.name);
    bool upper = (e.attributes & (ATTR_DIR | ATTR_READONLY)) != 0;
    for (char& c : name) {
        if (upper && c >= 'a' && c <= 'z') c = char(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    int width = text_width(name);
    if (!uncut && width > 12) {
        // Keep whole characters up to 11 columns, then the cut mark.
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
        name = cut + "\u00bb";
        width = 12;
    }
    if (width < 12) name.append(size_t(12 - width), ' ');
    con_write(name);
}

void print_entry(const DirEntry& e) {
    con_set_attr(e.color);
    if (cfg.layout == LAYOUT_LONG) print_attributes(e);
    if (cfg.layout == LAYOUT_DETAIL || cfg.layout == LAYOUT_LONG)
        print_stamp(e, cfg.layout == LAYOUT_LONG);
    if (cfg.layout != LAYOUT_WIDE) print_size(e, cfg.sum_dirs != 0);
    print_name(e, cfg.layout == LAYOUT_LONG);
}
