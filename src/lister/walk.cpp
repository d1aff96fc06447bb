// The /S walk: every directory below the target, each listed on its own,
// depth-first and pre-order in find order, with a footer per directory and
// totals for the whole tree.
#include "lister/lister.h"

void descend(const std::string& rel_path) {
    FindRecord rec;
    for (int r = find_first(st.search_dir + rel_path + "*.*", FIND_ALL, rec, FIND_BRIEF); r == 0;
         r = find_next(rec)) {
        if (walk_can_enter(rec)) list_directory(rel_path + rec.name + "\\");
        if (st.abort_requested) return;
    }
}

void print_footer(const EntryTable& table, int64_t file_bytes, const std::string& rel_path) {
    con_set_attr(colors.attr[COLOR_TEXT]);
    con_print("%s%s%s\n\r", display_text(st.search_dir).c_str(), display_text(rel_path).c_str(),
              display_text(st.search_mask).c_str());
    st.tree_files += table.file_count;
    st.tree_dirs += table.dir_count;
    if (cfg.sum_dirs) {
        print_counts(table.file_count, file_bytes, table.dir_count);
        con_print("\n\r");
        st.tree_bytes += file_bytes;
    }
}

void print_tree_totals() {
    if (!cfg.recurse || dos_build) return;
    con_set_attr(colors.attr[COLOR_TEXT]);
    if (st.tree_files + st.tree_dirs == 0) {
        con_print("\n\rThere are no entries in this directory tree matching that description!\n\r");
        return;
    }
    if (!cfg.sum_dirs) return;
    if (st.tree_files != 0)
        con_print("\n\r%li Total Files  \u2500\u2500>  %li bytes  OR  %s Meg     ", long(st.tree_files),
                  long(st.tree_bytes), megabytes(st.tree_bytes).c_str());
    if (st.tree_dirs != 0) con_print("%li Total Subdirectories", long(st.tree_dirs));
    con_print("\n\r");
}
