// The records the lister keeps, chosen by the build: the entry the scan
// keeps for each match, the table of one directory with its allocation,
// and the widths of counts and byte totals. The routines reach names,
// links and table positions through the accessors below, so that they read
// the same for both builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "console/console.h"
#include "host/host.h"
#include "shared/block.h"

// Sizes, byte totals, /Z sums and disk space: 64 bits in every build (a
// DOS record's size is an unsigned 32-bit number, and totals pass 4 GB).
using Bytes = int64_t;

#if Q_BUILD_DOS

// Counts and every value printed with "%d" are 16 bits wide.
using Count = int16_t;

// The 43-byte find record of the search that found the entry, then its
// colour: 44 bytes. The time and date words lie side by side. The search
// state is of no use in the table's copy: its last four bytes carry the
// high half of a /Z sum, whose low half is the record's size field, and the
// byte before them whether the sum is short.
struct __attribute__((packed)) DirEntry {
    uint8_t reserved[16];  // the search state, as the search left it
    uint8_t sum_short;     // 1: the /Z sum missed a directory
    uint32_t size_high;    // the high half of a /Z sum
    uint8_t attributes;
    uint16_t write_time;
    uint16_t write_date;
    uint32_t size;
    char name[13];         // an 8.3 name and its NUL
    uint8_t color;
};
static_assert(sizeof(DirEntry) == 44, "DOS directory entry");

// The records of one directory in one block, in find order, and the
// display order as 16-bit references to them in a second block; the
// ordering permutes only the references. Both blocks belong to the table.
struct EntryTable {
    DirEntry* entries = nullptr;
    uint16_t* order = nullptr;
    Count count = 0;
    Count file_count = 0;
    Count dir_count = 0;

    EntryTable() = default;
    EntryTable(const EntryTable&) = delete;
    EntryTable& operator=(const EntryTable&) = delete;
    ~EntryTable() {
        ::free(order);
        ::free(entries);
    }
};

// The display order is kept apart from the records: the ordering permutes
// the references with strict moves.
constexpr bool sorts_references = true;

// The two blocks for count records, the references in find order. False
// when either cannot be had, or one block would pass 65,535 bytes.
inline bool alloc_entries(EntryTable& t, long count) {
    if (count <= 0) return true;
    if (count > 65535 / long(sizeof(DirEntry))) return false;
    t.entries = static_cast<DirEntry*>(::malloc(size_t(count) * sizeof(DirEntry)));
    if (t.entries == nullptr) return false;
    t.order = static_cast<uint16_t*>(::malloc(size_t(count) * sizeof(uint16_t)));
    if (t.order == nullptr) return false;
    for (long i = 0; i < count; ++i) t.order[i] = uint16_t(i);
    return true;
}
inline void free_entries(EntryTable& t) {
    ::free(t.order);
    ::free(t.entries);
    t.order = nullptr;
    t.entries = nullptr;
}
// The record kept whole, all 43 bytes, as the walk handed it over (the
// high half of a /Z sum among them).
inline void copy_record(DirEntry& e, const FindRecord& rec) {
    std::memcpy(&e, &rec, sizeof rec);
    e.name[sizeof e.name - 1] = '\0';
}
inline const char* record_name(const FindRecord& rec) { return rec.name; }

inline Bytes entry_size(const DirEntry& e) { return Bytes(uint64_t(e.size_high) << 32 | e.size); }

// The entry at display position i.
inline const DirEntry& entry_at(const EntryTable& t, long i) { return t.entries[t.order[i]]; }
inline const char* entry_name(const DirEntry& e) { return e.name; }
inline size_t entry_name_len(const DirEntry& e) { return strnlen(e.name, sizeof e.name); }
inline bool entry_is_link(const DirEntry&) { return false; }

#else

using Count = int;

struct DirEntry {
    int64_t size = 0;
    uint32_t attributes = 0;
    uint16_t write_time = 0;
    uint16_t write_date = 0;
    bool is_link = false;
    bool sum_short = false;  // the /Z sum missed a directory it could not search
    uint8_t color = 7;
    std::string name;
};

struct EntryTable {
    std::unique_ptr<DirEntry[]> entries;
    int count = 0;
    int file_count = 0;
    int dir_count = 0;
};

// The records themselves are put in display order.
constexpr bool sorts_references = false;

// Allocates count records without throwing; false when memory is short.
inline bool alloc_entries(EntryTable& t, long count) {
    t.entries.reset(new (std::nothrow) DirEntry[size_t(count > 0 ? count : 0)]);
    return t.entries != nullptr || count <= 0;
}
inline void free_entries(EntryTable& t) { t.entries.reset(); }
// The record's fields; its name is taken, not copied.
inline void copy_record(DirEntry& e, FindRecord& rec) {
    e.size = rec.size;
    e.attributes = rec.attributes;
    e.write_time = rec.write_time;
    e.write_date = rec.write_date;
    e.is_link = rec.is_link;
    e.sum_short = rec.sum_short;
    e.name.swap(rec.name);
}
inline const char* record_name(const FindRecord& rec) { return rec.name.c_str(); }

inline Bytes entry_size(const DirEntry& e) { return e.size; }

inline const DirEntry& entry_at(const EntryTable& t, long i) { return t.entries[i]; }
inline const char* entry_name(const DirEntry& e) { return e.name.c_str(); }
inline size_t entry_name_len(const DirEntry& e) { return e.name.size(); }
inline bool entry_is_link(const DirEntry& e) { return e.is_link; }

#endif

// A /Z sum that could not search some directory below it (out of the
// host's reach) is short, and says so where it is shown.
inline bool entry_sum_short(const DirEntry& e) { return e.sum_short != 0; }

// What the listing's walk reads (host.h), from the settings.
Plan listing_plan();
// Lists the directory of the walk that next_dir gave (walk null: an empty
// directory): its table, made at the size the walk counted and filled
// from it, ordered and shown, then freed.
void list_directory(Walk* walk, const WalkDir& dir);
// The record and its colour (the record's name may be taken).
void fill_entry(DirEntry& entry, FindRecord& rec, const ExtensionTable& ext,
                const ColorTable& colors);
// Frees the table of the directory being listed, if any, so that the
// memory message can be written when the heap ran out meanwhile.
void release_table();
