// Entry ordering. The display order is defined by three insertion-sort
// passes (name, key, directory grouping), each keeping the order of the
// earlier ones among its ties. The same order is built here with stable
// O(n log n) sorts:
// - the name pass moves an entry past neighbours that compare less or equal,
//   so equal names end in the reverse of their find order: a stable sort of
//   the reversed table;
// - the key pass moves only on a strict difference: a stable sort;
// - the grouping pass: a stable partition, directories first.
#include <algorithm>

#include "lister/lister.h"
#include "shared/switches.h"

int compare_text(const char* a, const char* b) {
    for (;; ++a, ++b) {
        signed char x = static_cast<signed char>(upper_ascii(*a));
        signed char y = static_cast<signed char>(upper_ascii(*b));
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

static int compare_key(const DirEntry& a, const DirEntry& b, int key) {
    switch (key) {
    case SORT_EXT: return compare_text(entry_extension(a), entry_extension(b));
    case SORT_SIZE: return entry_size(a) < entry_size(b) ? -1 : entry_size(a) > entry_size(b);
    default: return entry_stamp(a) < entry_stamp(b) ? -1 : entry_stamp(a) > entry_stamp(b);
    }
}

// Moves the records of table into the order given by order (pointers to
// the records), following the permutation's cycles.
static void apply_order(EntryTable& table, const std::vector<DirEntry*>& order) {
    DirEntry* base = table.entries.get();
    const size_t n = order.size();
    std::vector<bool> done(n, false);
    for (size_t i = 0; i < n; ++i) {
        if (done[i] || size_t(order[i] - base) == i) continue;
        DirEntry hold = std::move(base[i]);
        size_t j = i;
        for (;;) {
            done[j] = true;
            size_t from = size_t(order[j] - base);
            if (from == i) {
                base[j] = std::move(hold);
                break;
            }
            base[j] = std::move(base[from]);
            j = from;
        }
    }
}

// The first eight bytes of a text as a number that orders as compare_text
// does: a-z folded, each byte's sign bit flipped (so signed order becomes
// unsigned order), the end of the text as 0x80, big-endian. Equal prefixes
// are decided by compare_text itself.
static uint64_t text_prefix(const char* s) {
    uint64_t key = 0;
    int i = 0;
    for (; i < 8 && s[i] != '\0'; ++i)
        key = key << 8 | uint8_t(static_cast<uint8_t>(upper_ascii(s[i])) ^ 0x80);
    if (i < 8) {
        key = key << 8 | 0x80;
        ++i;
    }
    return key << (8 * (8 - i));
}

struct Keyed {
    uint64_t prefix;
    DirEntry* entry;
};

void sort_entries(EntryTable& table, const Settings& s) {
    if (table.count < 2) return;
    const int dir = static_cast<int8_t>(s.sort_dir);
    const int key = s.sort_key;
    const bool keyed = (key == SORT_EXT || key == SORT_SIZE || key == SORT_DATE) && dir != 0;
    if (key == SORT_NONE && !s.group_dirs) return;
    std::vector<Keyed> order(size_t(table.count));
    for (int i = 0; i < table.count; ++i) order[size_t(i)] = {0, &table.entries[i]};
    auto first = order.begin(), last = order.end();
    if (key != SORT_NONE) {
        const bool descending = key == SORT_NAME && dir == -1;
        for (Keyed& k : order) k.prefix = text_prefix(k.entry->name.c_str());
        std::reverse(first, last);
        std::stable_sort(first, last, [descending](const Keyed& a, const Keyed& b) {
            int c = a.prefix != b.prefix ? (a.prefix < b.prefix ? -1 : 1)
                                         : compare_text(a.entry->name.c_str(), b.entry->name.c_str());
            return descending ? c > 0 : c < 0;
        });
    }
    if (keyed) {
        std::stable_sort(first, last, [dir, key](const Keyed& a, const Keyed& b) {
            return dir * compare_key(*a.entry, *b.entry, key) < 0;
        });
    }
    if (s.group_dirs)
        std::stable_partition(first, last, [](const Keyed& k) { return entry_is_dir(*k.entry) != 0; });
    std::vector<DirEntry*> moves(order.size());
    for (size_t i = 0; i < order.size(); ++i) moves[i] = order[i].entry;
    apply_order(table, moves);
}
