// Directory scan of the DOS build: the one target path, searched twice
// (count, then fill) with a find record of each pass's own; every match is
// kept whole, all 43 bytes, and given its colour. The records take one
// block and the display order a second one of 16-bit references; the /Z
// sum walks below a directory without recursion, so that no depth of
// directories can overrun the 4 KB stack.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dos/rt.h"
#include "lister/lister.h"
#include "shared/exit_codes.h"

namespace {

// One block cannot pass 65,535 bytes.
constexpr long max_entries = 65535 / long(sizeof(DirEntry));
// What the heap must still hold once the table is there: the /Z walk's
// levels, the formatted lines and the output buffer. A directory that
// leaves less is refused before anything of it is shown.
constexpr size_t headroom = 2048;

// The table of the directory being listed, for release_table.
EntryTable* current = nullptr;

void release(EntryTable& t) {
    free(t.order);
    free(t.entries);
    t.order = nullptr;
    t.entries = nullptr;
}

[[noreturn]] void no_room(EntryTable& t) {
    // The message needs a little heap of its own.
    release(t);
    die(EXIT_NO_MEMORY, no_memory_message);
}

bool is_dir(const FindRecord& rec) { return (rec.attr & ATTR_DIR) != 0; }

}  // namespace

void sum_directory(DirEntry& entry) {
    // The walk's pattern is the target path with its mask replaced by the
    // relative path and "*.*". Each level keeps its find record and the
    // length of its directory's path on the heap; the path is one string,
    // grown by a name on the way down and cut back on the way up. A match
    // that is not entered (a file, or any dot-name) adds its size.
    std::string path(st.target, 0, st.target.rfind('\\') + 1);
    path += entry.name;
    path += '\\';
    struct Level {
        FindRecord rec;
        size_t len;
        int status;
    };
    std::vector<Level> stack;
    auto start = [&] {
        stack.push_back(Level());
        Level& l = stack.back();
        l.len = path.size();
        l.status = find_first(path + "*.*", FIND_ALL, l.rec);
    };
    start();
    while (!stack.empty()) {
        Level& l = stack.back();
        if (l.status != 0) {
            stack.pop_back();
            if (stack.empty()) break;
            path.resize(stack.back().len);
            stack.back().status = find_next(stack.back().rec);
            continue;
        }
        if (is_dir(l.rec) && l.rec.name[0] != '.') {
            path.resize(l.len);
            path += l.rec.name;
            path += '\\';
            start();  // l is not used again: the stack may have moved
            continue;
        }
        entry.size = int32_t(uint32_t(entry.size) + l.rec.size);
        l.status = find_next(l.rec);
    }
}

void list_directory() {
    FindRecord rec;
    long files = 0, dirs = 0;
    for (int r = find_first(st.target, FIND_ALL, rec); r == 0; r = find_next(rec)) {
        if (is_dir(rec)) {
            if (rec.name[0] != '.') ++dirs;
        } else {
            ++files;
        }
    }
    if (cfg.only == ONLY_FILES) dirs = 0;
    if (cfg.only == ONLY_DIRS) files = 0;
    const long count = files + dirs;
    EntryTable table;
    if (count > 0) {
        if (count > max_entries) no_room(table);
        table.entries = static_cast<DirEntry*>(malloc(size_t(count) * sizeof(DirEntry)));
        if (table.entries == nullptr) no_room(table);
        table.order = static_cast<uint16_t*>(malloc(size_t(count) * sizeof(uint16_t)));
        if (table.order == nullptr || rt_heap_largest() < headroom) no_room(table);
    }
    current = &table;
    // The counts are those of the records the table holds: a directory that
    // changed between the passes gives no counts that disagree with the list.
    long n = 0;
    files = dirs = 0;
    for (int r = find_first(st.target, FIND_ALL, rec); r == 0 && n < count; r = find_next(rec)) {
        if (is_dir(rec)) {
            if (rec.name[0] == '.' || cfg.only == ONLY_FILES) continue;
            ++dirs;
        } else {
            if (cfg.only == ONLY_DIRS) continue;
            ++files;
        }
        DirEntry& e = table.entries[n];
        memcpy(&e, &rec, sizeof rec);
        e.name[sizeof e.name - 1] = '\0';
        e.color = entry_color(e.name, e.attributes, exts, colors);
        if (is_dir(rec) && cfg.sum_dirs) sum_directory(e);
        table.order[n] = uint16_t(n);
        ++n;
    }
    table.count = Count(n);
    table.file_count = Count(files);
    table.dir_count = Count(dirs);
    sort_entries(table, cfg);
    show_listing(table, column_count(table.count, cfg), std::string());
    current = nullptr;
}

void release_table() {
    if (current != nullptr) release(*current);
    current = nullptr;
}

void list_target() { list_directory(); }
