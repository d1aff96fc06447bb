// The DOS build's ordering (the reference sort of src/lister/order.cpp),
// compiled for the host with the DOS build's records: names compare as
// case-sensitive unsigned bytes, and only a strict difference moves an
// entry, so entries whose names compare equal keep their find order. DOS
// gives its names in upper case and DOSBox has no names that differ in
// letter case alone, so these cases are made here rather than in DOSBox.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lister/lister.h"

// The ordering's break check: nothing asks these tables to stop.
void stop_on_break() {}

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

// The passes as they are defined: insertion by adjacent exchanges, the
// entry at j going before the one at j - 1 while it strictly precedes it.
template <typename Before>
void exchange_pass(const std::vector<DirEntry>& r, std::vector<uint16_t>& order, Before before) {
    for (size_t i = 1; i < order.size(); ++i)
        for (size_t j = i; j > 0 && before(r[order[j]], r[order[j - 1]]); --j) std::swap(order[j], order[j - 1]);
}

std::vector<uint16_t> defined_order(const std::vector<DirEntry>& r, const Settings& s) {
    std::vector<uint16_t> order;
    for (size_t i = 0; i < r.size(); ++i) order.push_back(uint16_t(i));
    const int dir = static_cast<int8_t>(s.sort_dir);
    const int key = s.sort_key;
    auto cmp = [key](const DirEntry& a, const DirEntry& b) {
        if (key == SORT_EXT) return compare_text(entry_extension(a), entry_extension(b));
        if (key == SORT_SIZE) return entry_size(a) < entry_size(b) ? -1 : entry_size(a) > entry_size(b);
        return entry_stamp(a) < entry_stamp(b) ? -1 : entry_stamp(a) > entry_stamp(b);
    };
    if (key != SORT_NONE)
        exchange_pass(r, order, [dir, key](const DirEntry& a, const DirEntry& b) {
            const int c = compare_text(a.name, b.name);
            return key == SORT_NAME && dir == -1 ? c > 0 : c < 0;
        });
    if (key != SORT_NONE && key != SORT_NAME)
        exchange_pass(r, order, [&](const DirEntry& a, const DirEntry& b) { return dir * cmp(a, b) < 0; });
    if (s.group_dirs)
        exchange_pass(r, order, [](const DirEntry& a, const DirEntry& b) { return entry_is_dir(a) && !entry_is_dir(b); });
    return order;
}

// The sort gives exactly the order of the defined passes, for every key,
// direction and grouping, on tables full of ties (few distinct names,
// extensions, sizes and dates; sizes past 2 GB among them), already
// ordered, reversed and random, up to the largest table a DOS directory
// can have.
TEST(DosOrder, SameOrderAsTheDefinedPasses) {
    std::mt19937 rng(16);
    const char* const stems[] = {"A", "B", "a", "AB", "_", "Z", "\x81", "README"};
    const char* const exts[] = {"", ".TXT", ".txt", ".C", ".DOC", "."};
    const uint32_t sizes[] = {0, 1, 4096, 2147483648u, 3000000000u, 4294967295u};
    for (int round = 0; round < 60; ++round) {
        const size_t n = round < 50 ? size_t(rng() % 40) : size_t(1 + rng() % 1489);
        std::vector<DirEntry> records(n);
        for (size_t i = 0; i < n; ++i) {
            DirEntry& e = records[i];
            std::memset(&e, 0, sizeof e);
            std::string name = std::string(stems[rng() % 8]) + exts[rng() % 6];
            std::strncpy(e.name, name.c_str(), sizeof e.name - 1);
            e.attributes = rng() % 4 == 0 ? ATTR_DIR : ATTR_ARCHIVE;
            e.size = sizes[rng() % 6];
            e.write_date = uint16_t(rng() % 3);
            e.write_time = uint16_t(rng() % 3);
        }
        // Some tables in order or reversed: the best and worst cases of an
        // insertion.
        if (round % 5 == 1 || round % 5 == 2) {
            std::sort(records.begin(), records.end(),
                      [](const DirEntry& a, const DirEntry& b) { return compare_text(a.name, b.name) < 0; });
            if (round % 5 == 2) std::reverse(records.begin(), records.end());
        }
        for (uint8_t key : {SORT_NONE, SORT_NAME, SORT_EXT, SORT_SIZE, SORT_DATE})
            for (uint8_t dir : {uint8_t(1), uint8_t(0xFF)})
                for (uint8_t group : {0, 1}) {
                    const Settings s = with(key, dir, group);
                    std::vector<uint16_t> order(n);
                    for (size_t i = 0; i < n; ++i) order[i] = uint16_t(i);
                    EntryTable t;
                    t.entries = records.data();
                    t.order = order.data();
                    t.count = Count(n);
                    sort_entries(t, s);
                    t.entries = nullptr;
                    t.order = nullptr;
                    ASSERT_EQ(order, defined_order(records, s))
                        << "round " << round << " key " << int(key) << " dir " << int(dir) << " group " << int(group);
                }
    }
}

}  // namespace
