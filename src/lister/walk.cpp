// The /S walk: every directory below the target, each listed on its own,
// depth-first and pre-order in find order, with a footer per directory and
// totals for the whole tree.
#include "lister/lister.h"

void list_tree(const DirRef& top) {
    // The walk keeps, per level, one open search of that level's directory
    // and the length of its path below search_dir; the path itself is one
    // string, grown by a name on the way down and cut back on the way up.
    // Each subdirectory is entered from its parent's search (never through a
    // link, and only if it is still the directory the search listed), so
    // nothing done to the tree meanwhile can lead the walk out of it.
    std::string rel;
    list_directory(top, rel);
    if (st.abort_requested || !walking(cfg)) return;
    struct Level {
        DirRef dir;
        FindRecord rec;
        int status = 0;
        size_t rel_len = 0;
    };
    std::vector<Level> stack;
    auto start = [&](const DirRef& dir) {
        stack.emplace_back();
        Level& l = stack.back();
        l.dir = dir;
        l.rel_len = rel.size();
        l.status = find_first_in(l.dir, "*.*", FIND_ALL, l.rec, FIND_WALK);
    };
    start(top);
    while (!stack.empty()) {
        Level& l = stack.back();
        if (l.status != 0) {
            stack.pop_back();
            if (stack.empty()) break;
            rel.resize(stack.back().rel_len);
            stack.back().status = find_next(stack.back().rec);
            continue;
        }
        if (walk_can_enter(l.rec)) {
            DirRef child;
            int r = enter_dir(l.dir, l.rec, child);
            if (r == ENTER_NO_FILES) walk_limit();
            if (r == ENTER_OK) {
                rel += l.rec.name;
                rel += '\\';
                list_directory(child, rel);
                if (st.abort_requested) return;
                start(child);
                continue;
            }
        }
        l.status = find_next(l.rec);
    }
}

// A target on no drive is searched nowhere (a null directory finds nothing).
void list_target() { list_tree(st.off_drives ? DirRef() : open_dir(st.search_dir)); }

int footer_lines(const Settings& s) { return 1 + (s.sum_dirs ? 1 : 0); }

void print_footer(const EntryTable& table, Bytes file_bytes, const std::string& rel_path) {
    // The path line, then with /Z the counts line: footer_lines(cfg) lines.
    con_set_attr(colors.attr[COLOR_TEXT]);
    con_print("%s%s%s\n\r", host_text(st.search_dir).c_str(), host_text(rel_path).c_str(),
              host_text(st.search_mask).c_str());
    st.tree_files += table.file_count;
    st.tree_dirs += table.dir_count;
    if (footer_lines(cfg) > 1) {
        print_counts(table.file_count, file_bytes, table.dir_count);
        con_print("\n\r");
        st.tree_bytes += file_bytes;
    }
}

void print_tree_totals() {
    if (!walking(cfg)) return;
    con_set_attr(colors.attr[COLOR_TEXT]);
    if (st.tree_files + st.tree_dirs == 0) {
        con_print("\n\rThere are no entries in this directory tree matching that description!\n\r");
        return;
    }
    if (!cfg.sum_dirs) return;
    if (st.tree_files != 0)
        con_print("\n\r%lld Total Files  \u2500\u2500>  %lld bytes  OR  %s Meg     ",
                  static_cast<long long>(st.tree_files), static_cast<long long>(st.tree_bytes),
                  megabytes(st.tree_bytes).c_str());
    if (st.tree_dirs != 0) con_print("%lld Total Subdirectories", static_cast<long long>(st.tree_dirs));
    con_print("\n\r");
}
