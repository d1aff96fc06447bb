// The walk of a listing: the target and, with /S, every directory below
// it, each listed on its own, with a footer per directory and totals for
// the whole tree.
#include "lister/lister.h"

void list_target() {
    // A target on no drive is searched nowhere: an empty directory.
    if (st.off_drives) {
        list_directory(nullptr, WalkDir());
        return;
    }
    WalkPtr walk = open_walk(st.search_dir, listing_plan());
    WalkDir dir;
    for (;;) {
        const int r = next_dir(*walk, dir);
        stop_on_break();
        if (r == WALK_NO_FILES) walk_limit();
        if (r != WALK_OK) break;
        list_directory(walk.get(), dir);
        if (st.abort_requested) break;
    }
    if constexpr (usage_hints) walk_failure(*walk, st.failed_where, st.failed_reason);
}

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
