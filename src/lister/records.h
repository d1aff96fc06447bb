// The records the lister exchanges with its host, chosen by the build: the
// find record a search fills, the entry the scan keeps for each match, the
// table of one directory, and the widths of counts and byte totals. The
// routines reach names, links and table positions through the accessors
// below, so that they read the same for both builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "console/console.h"
#include "shared/block.h"

#if Q_BUILD_DOS

#include <string.h>

#include "console/dos/cp437.h"
#include "platform/dos/host.h"

// Counts and every value printed with "%d" are 16 bits wide; sizes and
// byte totals are signed 32 bits.
using Count = int16_t;
using Bytes = int32_t;

// The 43-byte find record of the search that found the entry, then its
// colour: 44 bytes. The time and date words lie side by side.
struct __attribute__((packed)) DirEntry {
    uint8_t reserved[21];  // the search state, as the search left it
    uint8_t attributes;
    uint16_t write_time;
    uint16_t write_date;
    int32_t size;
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

// The entry at display position i.
inline const DirEntry& entry_at(const EntryTable& t, long i) { return t.entries[t.order[i]]; }
inline const char* entry_name(const DirEntry& e) { return e.name; }
inline size_t entry_name_len(const DirEntry& e) { return strnlen(e.name, sizeof e.name); }
inline bool entry_is_link(const DirEntry&) { return false; }
inline uint32_t find_attributes(const FindRecord& rec) { return rec.attr; }
// A name or path as the console shows it: DOS names are code page 437.
inline std::string host_text(const std::string& text) { return cp437_text(text); }

// The scan of the one target path (st.target), without a walk: count,
// fill, order, show, free.
void list_directory();
// Adds the sizes of every file below the directory entry names, which
// lies in the directory of the target path, into entry.size.
void sum_directory(DirEntry& entry);
// Frees the table of the directory being listed, if any, so that the
// memory message can be written when the heap ran out meanwhile.
void release_table();

#else

#include "platform/platform.h"

using Count = int;
using Bytes = int64_t;

struct DirEntry {
    int64_t size = 0;
    uint32_t attributes = 0;
    uint16_t write_time = 0;
    uint16_t write_date = 0;
    bool is_link = false;
    uint8_t color = 7;
    std::string name;
};

struct EntryTable {
    std::unique_ptr<DirEntry[]> entries;
    int count = 0;
    int file_count = 0;
    int dir_count = 0;
};

inline const DirEntry& entry_at(const EntryTable& t, long i) { return t.entries[i]; }
inline const char* entry_name(const DirEntry& e) { return e.name.c_str(); }
inline size_t entry_name_len(const DirEntry& e) { return e.name.size(); }
inline bool entry_is_link(const DirEntry& e) { return e.is_link; }
inline uint32_t find_attributes(const FindRecord& rec) { return rec.attributes; }
// A name or path as the console shows it: host names are UTF-8.
inline std::string host_text(const std::string& text) { return display_text(text); }

// Lists the directory dir, which is search_dir followed by rel_path: scan,
// order, show, free. The walk below it is list_tree's.
void list_directory(const DirRef& dir, const std::string& rel_path);
// Allocates count records without throwing; false when memory is short.
bool alloc_entries(EntryTable& table, int count);
void fill_entry(DirEntry& entry, const FindRecord& rec, const ExtensionTable& ext,
                const ColorTable& colors);
// Adds the sizes of everything below the directory that match (the filling
// pass's current match, which entry was filled from) names into entry.size.
void sum_directory(DirEntry& entry, const FindRecord& match);
// Lists top (search_dir) and, with /S, every directory below it, depth-first
// and pre-order in find order, without recursion.
void list_tree(const DirRef& top);
// True for a directory that a walk may enter: not a dot-name, not a link.
bool walk_can_enter(const FindRecord& rec);

#endif
