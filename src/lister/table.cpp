// What the scans of both builds share: the memory message, entry colours,
// extensions and the column count.
#include <cstring>

#include "lister/lister.h"
#include "shared/switches.h"

const char no_memory_message[] =
    "There is not enough memory to load up all of the directory's information.";

const char* entry_extension(const DirEntry& e) {
    const char* name = entry_name(e);
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name + entry_name_len(e);
}

// The text after a name's last dot equals a slot's text, letter case aside.
static bool same_extension(const char* a, const char* slot) {
    // A slot holds at most 3 characters and a NUL; never read past its 4 bytes.
    for (int i = 0;; ++a, ++slot, ++i) {
        if (i == ext_slot_len) return *a == '\0';
        char x = upper_ascii(*a), y = upper_ascii(*slot);
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

uint8_t entry_color(const char* name, uint32_t attributes, const ExtensionTable& ext,
                    const ColorTable& table) {
    if (attributes & ATTR_DIR) return table.attr[COLOR_DIR];
    // The text after the name's last dot against each slot, the dot found once.
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return table.attr[COLOR_FILE];
    // The last slot ends the list whatever it holds (a hand-patched block).
    for (int k = 0; k < ext_slots - 1 && ext.slot[k][0] != 0; ++k)
        if (same_extension(dot + 1, ext.slot[k])) return table.attr[COLOR_EXT1 + k];
    return table.attr[COLOR_FILE];
}

int column_count(int n, const Settings& s) {
    int h = s.min_height;
    int layout = s.layout;
    if (h >= n || layout == LAYOUT_LONG) return 1;
    if (2 * h >= n || layout == LAYOUT_DETAIL) return 2;
    if (3 * h >= n || layout == LAYOUT_NORMAL) return 3;
    if (4 * h >= n) return 4;
    return 5;
}
