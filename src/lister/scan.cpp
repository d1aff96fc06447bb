// Directory scan: two passes over one directory (count, then fill), the /J
// filter, entry colours, /Z directory sums and the column count.
#include <cstring>
#include <new>
#include <vector>

#include "lister/lister.h"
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

bool extension_matches(const DirEntry& entry, const char* slot) {
    const char* dot = std::strrchr(entry.name.c_str(), '.');
    return dot != nullptr && same_extension(dot + 1, slot);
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
    // The same test as extension_matches, with the name's last dot found once.
    const char* dot = std::strrchr(entry.name.c_str(), '.');
    if (dot == nullptr) return;
    for (int k = 0; k < ext_slots && ext.slot[k][0] != 0; ++k) {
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

void sum_directory(DirEntry& entry) {
    // Depth-first over everything below the directory, one open search per
    // level; dot-names are added (they are 0 for directories) and never entered.
    struct Level {
        std::string rel;
        FindRecord rec;
        int status;
    };
    std::vector<Level> stack;
    auto enter = [&stack](std::string rel) {
        stack.push_back(Level{std::move(rel), FindRecord(), 0});
        Level& top = stack.back();
        top.status = find_first(st.search_dir + top.rel + "*.*", FIND_ALL, top.rec, FIND_SIZES);
    };
    // A listed link to a directory keeps its own size (0): following it could
    // count a tree twice, or the whole file system.
    if (entry.is_link || entry.name.find('\\') != std::string::npos) return;
    enter(entry.name + "\\");
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.status != 0) {
            stack.pop_back();
            if (!stack.empty()) stack.back().status = find_next(stack.back().rec);
            continue;
        }
        if (walk_can_enter(top.rec)) {
            enter(top.rel + top.rec.name + "\\");
            continue;
        }
        // A link adds nothing: the data it names is counted where it lies
        // (or lies outside the tree), never twice.
        if (!top.rec.is_link) entry.size += top.rec.size;
        top.status = find_next(top.rec);
    }
}

int column_count(int n) {
    int h = cfg.min_height;
    int layout = cfg.layout;
    if (h >= n || layout == LAYOUT_LONG) return 1;
    if (2 * h >= n || layout == LAYOUT_DETAIL) return 2;
    if (3 * h >= n || layout == LAYOUT_NORMAL) return 3;
    if (4 * h >= n) return 4;
    return 5;
}

void list_directory(const std::string& rel_path) {
    std::string pattern = st.search_dir + rel_path + st.search_mask;
    EntryTable table;
    FindRecord rec;
    int files = 0, dirs = 0;
    for (int r = find_first(pattern, FIND_ALL, rec, FIND_BRIEF); r == 0; r = find_next(rec)) {
        if (rec.attributes & ATTR_DIR) {
            if (rec.name[0] != '.') ++dirs;
        } else {
            ++files;
        }
    }
    if (cfg.only == ONLY_FILES) dirs = 0;
    if (cfg.only == ONLY_DIRS) files = 0;
    table.file_count = files;
    table.dir_count = dirs;
    int count = files + dirs;
    if (count != 0 || !cfg.recurse || dos_build) {
        if (!alloc_entries(table, count) && count != 0)
            die(5, no_memory_message);
        int n = 0;
        for (int r = find_first(pattern, FIND_ALL, rec); r == 0 && n < count; r = find_next(rec)) {
            if (rec.attributes & ATTR_DIR) {
                if (rec.name[0] == '.' || cfg.only == ONLY_FILES) continue;
                fill_entry(table.entries[n], rec, exts, colors);
                if (cfg.sum_dirs && (!cfg.recurse || dos_build)) sum_directory(table.entries[n]);
                ++n;
            } else {
                if (cfg.only == ONLY_DIRS) continue;
                fill_entry(table.entries[n++], rec, exts, colors);
            }
        }
        find_close(rec);
        table.count = n;
        sort_entries(table);
        show_listing(table, column_count(table.count), rel_path);
        table.entries.reset();
        if (st.abort_requested) return;
    }
    if (cfg.recurse && !dos_build) descend(rel_path);
}

