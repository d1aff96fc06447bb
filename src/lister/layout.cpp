// Listing layout and paging: entries in up to five columns filled column by
// column, one screen page at a time, with a pause at every full page.
#include "lister/lister.h"

namespace {

const char separator[] = " \u2502 ";  // blank, vertical line, blank
const char down_arrow[] = "\u2193";

// 79 blanks with down arrows in the separator columns of the layout. On a
// screen narrower than 80 columns the line is as wide as the screen less one
// column, so that it never wraps (a wrapped arrow line could not be blanked
// in one piece).
std::string pause_line() {
    static const int wide[] = {14, 30, 46, 62, -1};
    static const int normal[] = {24, 50, -1};
    static const int detail[] = {39, -1};
    static const int longer[] = {33, -1};
    static const int none[] = {-1};
    const int* arrow = cfg.layout == LAYOUT_WIDE     ? wide
                       : cfg.layout == LAYOUT_NORMAL ? normal
                       : cfg.layout == LAYOUT_DETAIL ? detail
                       : cfg.layout == LAYOUT_LONG   ? longer
                                                     : none;
    int width = st.screen_info.cols - 1;
    if (width > 79) width = 79;
    if (width < 1) width = 1;
    std::string line;
    for (int col = 0; col < width; ++col) {
        if (*arrow == col) {
            line += down_arrow;
            ++arrow;
        } else {
            line += ' ';
        }
    }
    return line;
}

}  // namespace

int page_rows() {
    // Screens of fewer than 4 rows still page, one row at a time.
    int rows = st.screen_info.rows - 3;
    return rows < 1 ? 1 : rows;
}

void show_listing(const EntryTable& table, int columns, const std::string& rel_path) {
    const uint8_t text = colors.attr[COLOR_TEXT];
    const int count = table.count;
    const bool teletype = con_teletype();
    const long pr = page_rows();
    std::string arrows = pause_line();

    con_print("\n\r");
    con_set_attr(text);
    if (count == 0) con_print("There are no entries matching your description!\r\n");

    long rows_total = (count - 1) / columns + 1;
    long pages, last_rows;
    if (teletype || !has_walk) st.lines_used = 0;
    if (teletype) {
        pages = 1;
        last_rows = rows_total;
    } else {
        pages = (rows_total + st.lines_used - 1) / pr + 1;
        last_rows = ((rows_total + st.lines_used - 1) % pr) + 1;
    }
    // Room kept on the last page for what follows the rows: the pause line,
    // and the directory's footer and the next directory's opening line
    // under /S, or else the summary block.
    const bool walk = walking(cfg);
    const int closing = walk ? footer_lines(cfg) + 1 : summary_lines(cfg);
    const int reserve = 1 + closing;
    Bytes file_bytes = 0, dir_bytes = 0;
    long first = 0;
    long rows_this = 0;
    for (long p = 0; p < pages; ++p) {
        const bool last = p == pages - 1;
        rows_this = (last ? last_rows : pr) - st.lines_used;
        for (long row = 0; row < rows_this; ++row) {
            for (long col = 0; col < columns; ++col) {
                long index = rows_this * col + row + first;
                if (index >= count) continue;
                const DirEntry& e = entry_at(table, index);
                print_entry(e, cfg);
                // A link adds nothing to the byte totals, whatever its row
                // shows: the data it names is counted where it lies, so a
                // directory measures the same from its parent and on its own.
                if (entry_is_link(e)) {
                } else if (entry_is_dir(e)) {
                    dir_bytes += entry_size(e);
                } else {
                    file_bytes += entry_size(e);
                }
                con_set_attr(text);
                if (col < columns - 1 && rows_this * (col + 1) + first < count) con_write(separator);
            }
            con_write("\n\r");
            stop_on_break();
        }
        first += rows_this * columns;
        if (last && walking(cfg)) print_footer(table, file_bytes, rel_path);
        if (!teletype && (!last || last_rows > pr - reserve)) {
            con_set_attr(text);
            con_write(arrows);
            con_print("\r");
            int key = con_wait_key();
            if (key == KEY_ESC || key == KEY_CTRL_C) {
                con_clear_eol();
                restore_screen();
                // The walk and the tree totals end with the listing; a build
                // without them simply returns.
                if (has_walk) st.abort_requested = 1;
                return;
            }
            while (con_key_waiting()) con_wait_key();
            con_clear_eol();
            if (!last && cfg.layout != LAYOUT_LONG) con_print("\n");
            st.lines_used = 0;
            rows_this = 0;
        }
    }
    st.lines_used += rows_this + (walk ? closing : 0);
    if (walking(cfg)) return;
    show_summary(table, file_bytes, dir_bytes, rel_path);
}
