// Directory scan on the host's directories: two passes over one directory
// (count, then fill), the /J filter and /Z directory sums.
#include <cstring>
#include <new>
#include <vector>

#include "lister/lister.h"
#include "shared/exit_codes.h"
#include "shared/switches.h"

bool alloc_entries(EntryTable& table, int count) {
    table.entries.reset(new (std::nothrow) DirEntry[size_t(count > 0 ? count : 0)]);
    return table.entries != nullptr;
}

void fill_entry(DirEntry& entry, const FindRecord& rec, const ExtensionTable& ext,
                const ColorTable& table) {
    entry.size = rec.size;
    entry.attributes = rec.attributes;
    entry.write_time = rec.write_time;
    entry.write_date = rec.write_date;
    entry.is_link = rec.is_link;
    entry.name = rec.name;
    entry.color = entry_color(entry.name.c_str(), rec.attributes, ext, table);
}

// A directory can be entered by a walk when it is a real directory (not a
// link to one, so a link cycle cannot make a walk loop) whose name can be
// written in a '\'-separated path.
bool walk_can_enter(const FindRecord& rec) {
    return (rec.attributes & ATTR_DIR) && rec.name[0] != '.' && !rec.is_link &&
           rec.name.find('\\') == std::string::npos;
}

void sum_directory(DirEntry& entry, const FindRecord& match) {
    // Depth-first over everything below the directory, one open search per
    // level and nothing else: each level is entered from its parent's
    // search, never by a path, so no level keeps a path of its own and the
    // sum cannot be led out of the tree. Dot-names are added (they are 0 for
    // directories) and never entered.
    // A listed link to a directory keeps its own size (0): following it could
    // count a tree twice, or the whole file system.
    if (!walk_can_enter(match)) return;
    std::vector<FindRecord> stack;
    std::vector<int> status;
    auto enter = [&](const FindRecord& rec) {
        DirRef dir;
        int r = enter_dir(rec, dir);
        if (r == ENTER_NO_FILES) walk_limit();
        if (r != ENTER_OK) return false;
        stack.emplace_back();
        status.push_back(find_first_in(dir, "*.*", FIND_ALL, stack.back(), FIND_SIZES));
        return true;
    };
    if (!enter(match)) return;
    while (!stack.empty()) {
        FindRecord& top = stack.back();
        if (status.back() != 0) {
            stack.pop_back();
            status.pop_back();
            if (!stack.empty()) status.back() = find_next(stack.back());
            continue;
        }
        if (walk_can_enter(top) && enter(top)) continue;
        // A link adds nothing: the data it names is counted where it lies
        // (or lies outside the tree), never twice.
        if (!top.is_link && !(top.attributes & ATTR_DIR)) entry.size += top.size;
        status.back() = find_next(top);
    }
}

void list_directory(const DirRef& dir, const std::string& rel_path) {
    EntryTable table;
    FindRecord rec;
    int files = 0, dirs = 0;
    for (int r = find_first_in(dir, st.search_mask, FIND_ALL, rec, FIND_BRIEF); r == 0; r = find_next(rec)) {
        if (rec.attributes & ATTR_DIR) {
            if (rec.name[0] != '.') ++dirs;
        } else {
            ++files;
        }
    }
    if (cfg.only == ONLY_FILES) dirs = 0;
    if (cfg.only == ONLY_DIRS) files = 0;
    int count = files + dirs;
    if (count == 0 && walking(cfg)) return;  // the walk goes on below it
    if (!alloc_entries(table, count) && count != 0) die(EXIT_NO_MEMORY, no_memory_message);
    // The counts are those of the entries the table holds: a directory that
    // changed between the passes, or entries that could not be looked at,
    // never give counts that disagree with what is listed.
    int n = 0;
    files = dirs = 0;
    for (int r = find_first_in(dir, st.search_mask, FIND_ALL, rec); r == 0 && n < count; r = find_next(rec)) {
        if (rec.attributes & ATTR_DIR) {
            if (rec.name[0] == '.' || cfg.only == ONLY_FILES) continue;
            fill_entry(table.entries[n], rec, exts, colors);
            if (cfg.sum_dirs && !walking(cfg)) sum_directory(table.entries[n], rec);
            ++n, ++dirs;
        } else {
            if (cfg.only == ONLY_DIRS) continue;
            fill_entry(table.entries[n++], rec, exts, colors);
            ++files;
        }
    }
    find_close(rec);
    table.count = n;
    table.file_count = files;
    table.dir_count = dirs;
    sort_entries(table, cfg);
    show_listing(table, column_count(table.count, cfg), rel_path);
}
