// Directory scan: two passes over one directory (count, then fill), the /J
// filter, entry colours, /Z directory sums and the column count.
#include <cstring>
#include <new>
#include <vector>

#include "lister/lister.h"
#include "shared/exit_codes.h"
#include "shared/switches.h"

const char no_memory_message[] =
    "There is not enough memory to load up all of the directory's information.";

bool alloc_entries(EntryTable& table, int count) {
    table.entries.reset(new (std::nothrow) DirEntry[size_t(count > 0 ? count : 0)]);
    return table.entries != nullptr;
}

const char* entry_extension(const DirEntry& e) {
    const char* name = e.name.c_str();
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name + e.name.size();
}

// The text after a name's last dot equals a slot's text, letter case aside.
static bool same_extension(const char* a, const char* slot) {
    // A slot holds at most 3 characters and a NUL; never read past its 4 bytes.
    for (int i = 0;; ++a, ++slot, ++i) {
        if (i == ext_slot_len) return *a == '\0';
        char x = upper_ascii(*a), y = upper_ascii(*slot);
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

void fill_entry(DirEntry& entry, const FindRecord& rec, const ExtensionTable& ext,
                const ColorTable& table) {
    entry.size = rec.size;
    entry.attributes = rec.attributes;
    entry.write_time = rec.write_time;
    entry.write_date = rec.write_date;
    entry.is_link = rec.is_link;
    entry.name = rec.name;
    if (rec.attributes & ATTR_DIR) {
        entry.color = table.attr[COLOR_DIR];
        return;
    }
    entry.color = table.attr[COLOR_FILE];
    // The text after the name's last dot against each slot, the dot found once.
    const char* dot = std::strrchr(entry.name.c_str(), '.');
    if (dot == nullptr) return;
    // The last slot ends the list whatever it holds (a hand-patched block).
    for (int k = 0; k < ext_slots - 1 && ext.slot[k][0] != 0; ++k) {
        if (same_extension(dot + 1, ext.slot[k])) {
            entry.color = table.attr[COLOR_EXT1 + k];
            return;
        }
    }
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

int column_count(int n, const Settings& s) {
    int h = s.min_height;
    int layout = s.layout;
    if (h >= n || layout == LAYOUT_LONG) return 1;
    if (2 * h >= n || layout == LAYOUT_DETAIL) return 2;
    if (3 * h >= n || layout == LAYOUT_NORMAL) return 3;
    if (4 * h >= n) return 4;
    return 5;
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
