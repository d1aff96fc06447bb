// Entry ordering: the fast sort must give exactly the order of the three
// insertion-sort passes, ties included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lister/lister.h"
#include "support/lister_reset.h"

namespace {

// The passes as written: insertion sorts by adjacent exchanges.
template <class MovesBefore>
void insertion_pass(std::vector<DirEntry>& v, MovesBefore moves) {
    for (size_t i = 1; i < v.size(); ++i)
        for (size_t j = i; j > 0 && moves(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
}

int sign(int64_t a, int64_t b) { return a < b ? -1 : a > b; }

void reference_sort(std::vector<DirEntry>& v) {
    int dir = static_cast<int8_t>(cfg.sort_dir);
    int key = cfg.sort_key;
    if (key != 0) {
        bool desc = key == 1 && dir == -1;
        insertion_pass(v, [desc](const DirEntry& a, const DirEntry& b) {
            int c = compare_text(a.name.c_str(), b.name.c_str());
            return desc ? c >= 0 : c <= 0;
        });
    }
    if (key >= 2 && key <= 4) {
        insertion_pass(v, [dir, key](const DirEntry& a, const DirEntry& b) {
            int c = key == 2   ? compare_text(entry_extension(a), entry_extension(b))
                    : key == 3 ? sign(a.size, b.size)
                               : sign(entry_stamp(a), entry_stamp(b));
            return dir * c < 0;
        });
    }
    if (cfg.group_dirs)
        insertion_pass(v, [](const DirEntry& a, const DirEntry& b) {
            return entry_is_dir(a) && !entry_is_dir(b);
        });
}

TEST(Order, TextComparison) {
    EXPECT_EQ(compare_text("readme.txt", "README.TXT"), 0);
    EXPECT_LT(compare_text("README.DOC", "readme.txt"), 0);
    EXPECT_GT(compare_text("A_", "AZ"), 0);           // '_' after 'Z'
    EXPECT_LT(compare_text("AB\xc3\xa9", "AB"), 0);   // high bytes before the end
    EXPECT_LT(compare_text("A\x80", "AA"), 0);        // and before ASCII
    EXPECT_LT(compare_text("AB", "ABC"), 0);
}

TEST(Order, MatchesInsertionPassesOnRandomTables) {
    std::mt19937 rng(12345);
    const char* names[] = {"a", "A", "b.txt", "B.TXT", "b.doc", "c", "c.", ".x", "zz.TXT",
                           "Zz.txt", "_u", "\xc3\xa9t\xc3\xa9", "m.tar.gz", "M.TAR.GZ", "longname",
                           "LONGNAME.a", "longname\xc3", "longnamez", "abcdefg", "abcdefg\x80"};
    for (int round = 0; round < 3000; ++round) {
        lister_reset();
        cfg.sort_key = uint8_t(rng() % 6);  // 5 is out of range: names only
        static const uint8_t dirs[] = {1, 0xFF, 0, 2, 0x80};
        cfg.sort_dir = dirs[rng() % 5];
        cfg.group_dirs = uint8_t(rng() % 2);
        int n = int(rng() % 40);
        std::vector<DirEntry> v{size_t(n)};
        for (int i = 0; i < n; ++i) {
            v[size_t(i)].name = names[rng() % (sizeof names / sizeof *names)];
            v[size_t(i)].size = int64_t(rng() % 4) - 1;
            v[size_t(i)].write_date = uint16_t(rng() % 3 ? 0x2000 : 0xF000);
            v[size_t(i)].write_time = uint16_t(rng() % 3);
            v[size_t(i)].attributes = rng() % 3 == 0 ? uint32_t(ATTR_DIR) : 0u;
            v[size_t(i)].color = uint8_t(i);  // identifies the entry
        }
        std::vector<DirEntry> expected = v;
        reference_sort(expected);
        EntryTable table;
        ASSERT_TRUE(alloc_entries(table, n));
        for (int i = 0; i < n; ++i) table.entries[i] = v[size_t(i)];
        table.count = n;
        sort_entries(table, cfg);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(table.entries[i].color, expected[size_t(i)].color)
                << "round " << round << " key " << int(cfg.sort_key) << " dir "
                << int(cfg.sort_dir) << " group " << int(cfg.group_dirs) << " at " << i;
    }
}

TEST(Order, LargeTableSortsByName) {
    lister_reset();
    const int n = 100000;
    EntryTable table;
    ASSERT_TRUE(alloc_entries(table, n));
    table.count = n;
    for (int i = 0; i < n; ++i) table.entries[i].name = "f" + std::to_string((i * 7919) % n);
    sort_entries(table, cfg);
    for (int i = 1; i < n; ++i)
        ASSERT_LE(compare_text(table.entries[i - 1].name.c_str(), table.entries[i].name.c_str()), 0);
}

}  // namespace
