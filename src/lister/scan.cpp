// Directory scan: two passes over one directory (count, then fill), the /J
// filter and /Z directory sums.
#include <cstring>
#include <utility>
#include <vector>

#include "lister/lister.h"
#include "shared/exit_codes.h"
#include "shared/switches.h"

namespace {

// What the heap must still hold once a table is there, for what the
// display formats (paths, the pause line, the summary's texts); the output
// and format buffers took their room at start. A directory that leaves less
// is refused before anything of it is shown (only a host with a small heap
// ever says there is not that much). A /Z walk needs no room here: it runs
// in the filling pass, so memory that runs short there ends the run before
// anything is shown as well.
constexpr size_t table_headroom = 768;

// The table of the directory being listed, for release_table.
EntryTable* current = nullptr;

[[noreturn]] void no_room(EntryTable& table) {
    // The message needs a little memory of its own.
    free_entries(table);
    die(EXIT_NO_MEMORY, no_memory_message);
}

bool is_dir(const FindRecord& rec) { return (rec.attributes & ATTR_DIR) != 0; }

}  // namespace

void fill_entry(DirEntry& entry, const FindRecord& rec, const ExtensionTable& ext,
                const ColorTable& table) {
    copy_record(entry, rec);
    entry.color = entry_color(entry_name(entry), rec.attributes, ext, table);
}

// A directory can be entered by a walk when it is a real directory (not a
// link to one, so a link cycle cannot make a walk loop) whose name can be
// written in a '\'-separated path.
bool walk_can_enter(const FindRecord& rec) {
    const char* name = record_name(rec);
    return is_dir(rec) && name[0] != '.' && !record_is_link(rec) && std::strchr(name, '\\') == nullptr;
}

void sum_directory(DirEntry& entry, const DirRef& dir, const FindRecord& match) {
    // Depth-first over everything below the directory, one open search per
    // level and nothing else: each level is entered from its parent's
    // search, never by a path, so no level keeps a path of its own and the
    // sum cannot be led out of the tree. Dot-names are added (they are 0 for
    // directories) and never entered.
    // A listed link to a directory keeps its own size (0): following it could
    // count a tree twice, or the whole file system.
    if (!walk_can_enter(match)) return;
    struct Level {
        DirRef dir;
        FindRecord rec;
        int status = 0;
    };
    std::vector<Level> stack;
    auto enter = [&](const DirRef& parent, const FindRecord& rec) {
        DirRef child;
        int r = enter_dir(parent, rec, child);
        if (r == ENTER_NO_FILES) walk_limit();
        if (r != ENTER_OK) return false;
        stack.emplace_back();
        Level& l = stack.back();
        l.dir = std::move(child);
        l.status = find_first_in(l.dir, "*.*", FIND_ALL, l.rec, FIND_SIZES);
        // A directory the host cannot search (DOS: past its path limit)
        // leaves the sum short, and the listing says so.
        if (l.status == FIND_OUT_OF_REACH) entry.sum_short = 1;
        return true;
    };
    if (!enter(dir, match)) return;
    while (!stack.empty()) {
        stop_on_break();
        Level& top = stack.back();
        if (top.status != 0) {
            stack.pop_back();
            if (!stack.empty()) stack.back().status = find_next(stack.back().rec);
            continue;
        }
        // top is not used again once a level is pushed: the stack may move.
        if (walk_can_enter(top.rec) && enter(top.dir, top.rec)) continue;
        // A link adds nothing: the data it names is counted where it lies
        // (or lies outside the tree), never twice.
        if (!record_is_link(top.rec) && !is_dir(top.rec)) add_entry_size(entry, Bytes(top.rec.size));
        top.status = find_next(top.rec);
    }
}

void list_directory(const DirRef& dir, const std::string& rel_path) {
    EntryTable table;
    FindRecord rec;
    long files = 0, dirs = 0;
    for (int r = find_first_in(dir, st.search_mask, FIND_ALL, rec, FIND_BRIEF); r == 0; r = find_next(rec)) {
        stop_on_break();
        if (is_dir(rec)) {
            if (record_name(rec)[0] != '.') ++dirs;
        } else {
            ++files;
        }
    }
    if (cfg.only == ONLY_FILES) dirs = 0;
    if (cfg.only == ONLY_DIRS) files = 0;
    const long count = files + dirs;
    if (count == 0 && walking(cfg)) return;  // the walk goes on below it
    if (!alloc_entries(table, count) || (count > 0 && !heap_has_room(table_headroom))) no_room(table);
    current = &table;
    // The counts are those of the entries the table holds: a directory that
    // changed between the passes, or entries that could not be looked at,
    // never give counts that disagree with what is listed.
    long n = 0;
    files = dirs = 0;
    for (int r = find_first_in(dir, st.search_mask, FIND_ALL, rec); r == 0 && n < count; r = find_next(rec)) {
        stop_on_break();
        if (is_dir(rec)) {
            if (record_name(rec)[0] == '.' || cfg.only == ONLY_FILES) continue;
            ++dirs;
        } else {
            if (cfg.only == ONLY_DIRS) continue;
            ++files;
        }
        DirEntry& e = table.entries[n++];
        fill_entry(e, rec, exts, colors);
        if (is_dir(rec) && cfg.sum_dirs && !walking(cfg)) sum_directory(e, dir, rec);
    }
    find_close(rec);
    table.count = Count(n);
    table.file_count = Count(files);
    table.dir_count = Count(dirs);
    if (usage_hints) st.listed += n;
    sort_entries(table, cfg);
    show_listing(table, column_count(table.count, cfg), rel_path);
    current = nullptr;
}

void release_table() {
    if (current != nullptr) free_entries(*current);
    current = nullptr;
}
