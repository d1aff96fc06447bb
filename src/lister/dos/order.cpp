// Entry ordering of the DOS build: up to three insertion-sort passes (name,
// key, directory grouping) over the 16-bit references in order, each moving
// an entry toward the front only past a neighbour it strictly precedes, so
// that every pass keeps the order of the earlier ones among its ties. The
// records stay where the scan put them. Quadratic in the worst case, which a
// table of at most 1,489 entries allows; no memory beyond one reference.
#include "lister/lister.h"

int compare_text(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

namespace {

int compare_key(const DirEntry& a, const DirEntry& b, int key) {
    switch (key) {
    case SORT_EXT: return compare_text(entry_extension(a), entry_extension(b));
    case SORT_SIZE: return entry_size(a) < entry_size(b) ? -1 : entry_size(a) > entry_size(b);
    default: return entry_stamp(a) < entry_stamp(b) ? -1 : entry_stamp(a) > entry_stamp(b);
    }
}

// One pass: the entry at j goes before the one at j - 1 while before(j, j - 1).
template <typename Before>
void pass(EntryTable& t, Before before) {
    for (int i = 1; i < t.count; ++i) {
        for (int j = i; j > 0; --j) {
            const DirEntry& a = t.entries[t.order[j]];
            const DirEntry& b = t.entries[t.order[j - 1]];
            if (!before(a, b)) break;
            uint16_t hold = t.order[j];
            t.order[j] = t.order[j - 1];
            t.order[j - 1] = hold;
        }
    }
}

}  // namespace

void sort_entries(EntryTable& table, const Settings& s) {
    if (table.count < 2) return;
    const int dir = static_cast<int8_t>(s.sort_dir);
    const int key = s.sort_key;
    if (key != SORT_NONE) {
        if (key == SORT_NAME && dir == -1)
            pass(table, [](const DirEntry& a, const DirEntry& b) { return compare_text(a.name, b.name) > 0; });
        else
            pass(table, [](const DirEntry& a, const DirEntry& b) { return compare_text(a.name, b.name) < 0; });
    }
    if ((key == SORT_EXT || key == SORT_SIZE || key == SORT_DATE) && dir != 0)
        pass(table, [dir, key](const DirEntry& a, const DirEntry& b) { return dir * compare_key(a, b, key) < 0; });
    if (s.group_dirs)
        pass(table, [](const DirEntry& a, const DirEntry& b) { return entry_is_dir(a) && !entry_is_dir(b); });
}
