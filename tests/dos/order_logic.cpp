// The DOS build's ordering (src/lister/dos/order.cpp), compiled for the host
// with the DOS build's records: names compare as case-sensitive unsigned
// bytes, and only a strict difference moves an entry, so entries whose
// names compare equal keep their find order. DOS gives its names in upper
// case and DOSBox has no names that differ in letter case alone, so these
// cases are made here rather than in DOSBox.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lister/lister.h"

namespace {

// A table of the names in find order; a name's sizes and dates from its
// position, unless given.
struct Table {
    std::vector<DirEntry> records;
    std::vector<uint16_t> order;
    EntryTable t;
    Table(const std::vector<std::string>& names, const std::vector<int32_t>& sizes = {}) {
        records.resize(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            DirEntry& e = records[i];
            std::memset(&e, 0, sizeof e);
            std::strncpy(e.name, names[i].c_str(), sizeof e.name - 1);
            e.attributes = names[i][0] == '[' ? ATTR_DIR : ATTR_ARCHIVE;
            e.size = sizes.empty() ? 0 : sizes[i];
            e.reserved[0] = uint8_t(i);  // the find position, to tell equal names apart
            order.push_back(uint16_t(i));
        }
        t.entries = records.data();
        t.order = order.data();
        t.count = Count(names.size());
    }
    ~Table() {
        t.entries = nullptr;  // the vectors own the blocks here
        t.order = nullptr;
    }
    std::string shown() const {
        std::string s;
        for (int i = 0; i < t.count; ++i) {
            const DirEntry& e = entry_at(t, i);
            if (!s.empty()) s += ' ';
            s += e.name;
            s += char('0' + e.reserved[0]);
        }
        return s;
    }
};

Settings with(uint8_t key, uint8_t dir, uint8_t group) {
    Settings s = factory_defaults.settings;
    s.sort_key = key;
    s.sort_dir = dir;
    s.group_dirs = group;
    return s;
}

TEST(DosOrder, TextComparesCaseSensitiveUnsignedBytes) {
    EXPECT_LT(compare_text("Z", "a"), 0);         // every upper-case letter first
    EXPECT_LT(compare_text("A", "_"), 0);
    EXPECT_LT(compare_text("~", "\x80"), 0);      // 0x80 and above after ASCII
    EXPECT_LT(compare_text("AB", "ABC"), 0);      // a prefix first
    EXPECT_GT(compare_text("b", "B"), 0);
    EXPECT_EQ(compare_text("README", "README"), 0);
}

TEST(DosOrder, PassesMoveOnlyOnStrictDifferences) {
    struct Case {
        std::vector<std::string> names;
        std::vector<int32_t> sizes;
        Settings s;
        const char* shown;
    };
    const Case cases[] = {
        // Equal names keep their find order, ascending or descending.
        {{"B", "A", "B", "A"}, {}, with(SORT_NAME, 1, 0), "A1 A3 B0 B2"},
        {{"B", "A", "B", "A"}, {}, with(SORT_NAME, 0xFF, 0), "B0 B2 A1 A3"},
        {{"b", "B", "\x81X", "a"}, {}, with(SORT_NAME, 1, 0), "B1 a3 b0 \x81X2"},
        // Equal keys keep the ascending names of the name pass.
        {{"C", "A", "B"}, {5, 7, 5}, with(SORT_SIZE, 1, 0), "B2 C0 A1"},
        {{"C", "A", "B"}, {5, 7, 5}, with(SORT_SIZE, 0xFF, 0), "A1 B2 C0"},
        {{"X.b", "Y.B", "Z"}, {}, with(SORT_EXT, 1, 0), "Z2 Y.B1 X.b0"},
        // Unsorted: the find order, directories grouped first when asked.
        {{"F", "[D", "E", "[C"}, {}, with(SORT_NONE, 1, 1), "[D1 [C3 F0 E2"},
        {{"F", "[D", "E", "[C"}, {}, with(SORT_NONE, 1, 0), "F0 [D1 E2 [C3"},
    };
    for (const Case& c : cases) {
        Table t(c.names, c.sizes);
        sort_entries(t.t, c.s);
        EXPECT_EQ(t.shown(), c.shown) << c.shown;
        // The records stay where the scan put them.
        for (size_t i = 0; i < t.records.size(); ++i) EXPECT_EQ(t.records[i].reserved[0], i);
    }
}

}  // namespace
