// Entry ordering. The display order is defined by three insertion-sort
// passes (name, key, directory grouping), each keeping the order of the
// earlier ones among its ties. Where the build keeps the display order as
// references beside the records (records.h, sorts_references), the passes
// run as they are defined, over the references, with strict moves. Where
// the records themselves are ordered, the same order is built with stable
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
        int x, y;
        if (text_order_folds_case) {
            x = static_cast<signed char>(upper_ascii(*a));
            y = static_cast<signed char>(upper_ascii(*b));
        } else {
            x = static_cast<unsigned char>(*a);
            y = static_cast<unsigned char>(*b);
        }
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

namespace {

// Moves the records of table into the order given by order (pointers to
// the records), following the permutation's cycles.
template <typename Table>
void apply_order(Table& table, const std::vector<DirEntry*>& order) {
    DirEntry* base = &table.entries[0];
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
// are decided by compare_text itself. Unused where the build orders
// references (sorts_references), which clang would otherwise warn of.
[[maybe_unused]] uint64_t text_prefix(const char* s) {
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

// The stable sorts over the records (see the top of the file).
template <typename Table>
void sort_records(Table& table, const Settings& s) {
    const int dir = static_cast<int8_t>(s.sort_dir);
    const int key = s.sort_key;
    const bool keyed = (key == SORT_EXT || key == SORT_SIZE || key == SORT_DATE) && dir != 0;
    if (key == SORT_NONE && !s.group_dirs) return;
    std::vector<Keyed> order(size_t(table.count));
    for (int i = 0; i < table.count; ++i) order[size_t(i)] = {0, &table.entries[i]};
    auto first = order.begin(), last = order.end();
    if (key != SORT_NONE) {
        const bool descending = key == SORT_NAME && dir == -1;
        for (Keyed& k : order) k.prefix = text_prefix(entry_name(*k.entry));
        std::reverse(first, last);
        std::stable_sort(first, last, [descending](const Keyed& a, const Keyed& b) {
            int c = a.prefix != b.prefix ? (a.prefix < b.prefix ? -1 : 1)
                                         : compare_text(entry_name(*a.entry), entry_name(*b.entry));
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

// One insertion pass over the references: the entry at j goes before the
// one at j - 1 while before(j, j - 1).
template <typename Table, typename Before>
void reference_pass(Table& t, Before before) {
    for (int i = 1; i < t.count; ++i) {
        for (int j = i; j > 0; --j) {
            const DirEntry& a = t.entries[t.order[j]];
            const DirEntry& b = t.entries[t.order[j - 1]];
            if (!before(a, b)) break;
            auto hold = t.order[j];
            t.order[j] = t.order[j - 1];
            t.order[j - 1] = hold;
        }
    }
}

// The three passes as defined, over the references; the records stay where
// the scan put them. Quadratic in the worst case, which a table of at most
// 1,489 entries allows; no memory beyond one reference.
template <typename Table>
void sort_references(Table& table, const Settings& s) {
    const int dir = static_cast<int8_t>(s.sort_dir);
    const int key = s.sort_key;
    if (key != SORT_NONE) {
        if (key == SORT_NAME && dir == -1)
            reference_pass(table, [](const DirEntry& a, const DirEntry& b) {
                return compare_text(entry_name(a), entry_name(b)) > 0;
            });
        else
            reference_pass(table, [](const DirEntry& a, const DirEntry& b) {
                return compare_text(entry_name(a), entry_name(b)) < 0;
            });
    }
    if ((key == SORT_EXT || key == SORT_SIZE || key == SORT_DATE) && dir != 0)
        reference_pass(table, [dir, key](const DirEntry& a, const DirEntry& b) {
            return dir * compare_key(a, b, key) < 0;
        });
    if (s.group_dirs)
        reference_pass(table, [](const DirEntry& a, const DirEntry& b) {
            return entry_is_dir(a) && !entry_is_dir(b);
        });
}

template <typename Table>
void sort_table(Table& table, const Settings& s) {
    if (table.count < 2) return;
    if constexpr (sorts_references)
        sort_references(table, s);
    else
        sort_records(table, s);
}

}  // namespace

void sort_entries(EntryTable& table, const Settings& s) { sort_table(table, s); }
