// Listing layout and paging: entries in up to five columns filled column by
// column, one screen page at a time, with a pause at every full page.
//
// The layouts were made for 80 columns, and at 80 columns they show as
// made. On a narrower screen the screen sink takes fewer columns, so that a
// whole row fits; where not even one cell fits, rows wrap and each counts
// the screen lines it takes, so that no row leaves the screen before the
// pause. On a wider screen the name field takes the room the screen has
// beside the layout's columns, as far as the directory's widest name needs
// it, so that fewer names are cut. The screen's size is read again at each
// pause, and the next page takes it. The teletype sink has no screen and
// never changes.
#include <algorithm>
#include <string>

#include "lister/lister.h"

namespace {

const char separator[] = " \u2502 ";  // blank, vertical line, blank
const char down_arrow[] = "\u2193";
constexpr int separator_width = 3;
// At this width the layouts show as they were made (a narrower screen
// takes fewer columns, a wider one gives the name field more room).
constexpr int full_width = 80;
// The arrow of the long layout, which has no separator.
constexpr int long_arrow = 33;

// What one page is laid out for: the screen as it was last read.
struct Geometry {
    int columns = 1;      // columns of the page
    long page = 1;        // screen lines of a page (page_rows)
    int cols = 80;        // the screen's width
    bool narrow = false;  // narrower than the layouts were made for
    int name = name_width;  // columns of the name field
    bool wide = false;    // wider, and the name field takes more columns
    bool by_lines = false;  // a row counts the screen lines it takes
    // Screen lines counted for one line of the summary or of a footer: on a
    // narrow screen, those of a line as wide as the layouts (it may wrap).
    int text_lines = 1;
};

// The most columns that fit in a row narrower than the screen (a row as
// wide as the screen would wrap), at least one.
int fitting_columns(int columns, int cols) {
    const int cell = cell_width(cfg);
    while (columns > 1 && columns * cell + (columns - 1) * separator_width > cols - 1) --columns;
    return columns;
}

// The widest name of the table in display columns, for a layout that cuts
// names (0 where none is cut, or none is longer than the name field).
int widest_name(const EntryTable& table) {
    if (cfg.layout == LAYOUT_LONG || names_uncut) return 0;
    int widest = 0;
    for (long i = 0; i < table.count; ++i) widest = std::max(widest, name_columns(entry_at(table, i)));
    return widest;
}

// widest: what widest_name gives, -1 while it is not known yet (it is
// looked for only on a screen wider than the layouts were made for).
Geometry geometry(int wanted, bool teletype, const EntryTable& table, int& widest) {
    Geometry g;
    g.columns = wanted;
    g.page = page_rows();
    g.cols = st.screen_info.cols;
    if (teletype || g.cols == full_width) return g;
    if (g.cols > full_width) {
        // The most a name field can have beside the columns' other fields
        // and separators in a row one column narrower than the screen.
        const int rest = cell_width(cfg) - name_width;
        const int room = (g.cols - 1 - (wanted - 1) * separator_width) / wanted - rest;
        if (room <= name_width) return g;
        if (widest < 0) widest = widest_name(table);
        if (widest <= name_width) return g;
        g.name = std::min(widest, room);
        g.wide = true;
        return g;
    }
    g.narrow = true;
    g.columns = fitting_columns(wanted, g.cols);
    g.by_lines = g.columns == 1;
    g.text_lines = (full_width - 1) / g.cols + 1;
    return g;
}

// The most columns the layout in force can have.
int most_columns() {
    static const int columns[] = {5, 3, 2, 1};
    return columns[cfg.layout <= LAYOUT_LONG ? cfg.layout : 0];
}

// The line written at a pause: as wide as the screen less one column (at
// most 79, unless the name field is wider), so that it never wraps (a
// wrapped arrow line could not be blanked in one piece), with down arrows
// in the separator columns: those of every column the layout can have, or
// on a narrow screen and where the name field is wider those of the
// columns in use. The long layout, and a page of one column, have no
// separator: their one arrow stands in column 33 (long), or right after
// the cell, or in the line's last column when the line ends before it.
std::string pause_line(const Geometry& g) {
    const int step = cell_width(cfg, g.name) + separator_width;
    const int columns = g.narrow || g.wide ? g.columns : most_columns();
    int width = g.cols - 1;
    if (width > full_width - 1 && !g.wide) width = full_width - 1;
    if (width < 1) width = 1;
    int single = cfg.layout == LAYOUT_LONG ? long_arrow : step - separator_width + 1;
    if (single >= width) single = width - 1;
    std::string line;
    for (int col = 0; col < width; ++col) {
        const bool arrow = columns == 1 ? col == single
                                        : (col + 2) % step == 0 && (col + 2) / step < columns;
        line += arrow ? down_arrow : " ";
    }
    return line;
}

// The pause at a full page: the pause line in the text colour, the cursor
// back at its start, then a key. Esc or Ctrl-C blanks the line and gives
// the screen its colours back: true, the caller ends. Any other key drops
// the keys typed after it, the screen's size is read again (the window may
// have been resized meanwhile) and the line is blanked, the cursor at its
// start: false. The pause is always on the screen, whatever sink is bound.
bool pause(const Geometry& g) {
    con_set_attr(colors.attr[COLOR_TEXT]);
    screen_print("%s\r", pause_line(g).c_str());
    int key = con_wait_key();
    if (key == KEY_ESC || key == KEY_CTRL_C) {
        con_clear_eol();
        restore_screen();
        return true;
    }
    while (con_key_waiting()) con_wait_key();
    con_update_size(st.screen_info);
    con_clear_eol();
    return false;
}

}  // namespace

bool pause_page() {
    // No names to give room to: the layout's own cells.
    const EntryTable none;
    int widest = 0;
    return pause(geometry(most_columns(), false, none, widest));
}

int page_rows() {
    // Screens of fewer than 4 rows still page, one row at a time.
    int rows = st.screen_info.rows - 3;
    return rows < 1 ? 1 : rows;
}

namespace {

// The rows of one page: how many, the screen lines they take, and whether
// they are the table's last.
struct PageRows {
    long rows = 0;
    long lines = 0;
    bool last = true;
};

// The rows of the page that begins at entry first, in room screen lines:
// all that are left for the teletype sink; else as many as fit, at least
// one, each row of one wrapping column as many lines as it wraps onto (a
// row exactly as wide as the screen wraps once more).
PageRows page_of(const EntryTable& table, const Geometry& g, long first, long room, bool teletype) {
    PageRows p;
    const long left = table.count - first;
    const long rows_left = left > 0 ? (left - 1) / g.columns + 1 : 0;
    if (teletype) {
        p.rows = p.lines = rows_left;
    } else if (!g.by_lines) {
        p.last = rows_left <= room;
        p.rows = p.lines = p.last ? rows_left : room;
    } else {
        while (p.rows < rows_left) {
            const long taken = entry_width(entry_at(table, first + p.rows), cfg) / g.cols + 1;
            if (p.rows > 0 && p.lines + taken > room) break;
            p.lines += taken;
            ++p.rows;
        }
        p.last = p.rows == rows_left;
    }
    return p;
}

// The byte totals of the entries shown so far.
struct Shown {
    Bytes file_bytes = 0, dir_bytes = 0;
    bool dir_bytes_short = false;  // a /Z sum among them could not search everything
};

// Prints rows rows of the page that begins at entry first, its columns
// filled column by column, and adds what they show to shown.
void print_rows(const EntryTable& table, const Geometry& g, long first, long rows, Shown& shown) {
    const uint8_t text = colors.attr[COLOR_TEXT];
    const long count = table.count;
    for (long row = 0; row < rows; ++row) {
        for (long col = 0; col < g.columns; ++col) {
            const long index = rows * col + row + first;
            if (index >= count) continue;
            const DirEntry& e = entry_at(table, index);
            print_entry(e, cfg, g.name);
            // A link adds nothing to the byte totals, whatever its row
            // shows: the data it names is counted where it lies, so a
            // directory measures the same from its parent and on its own.
            if (entry_is_link(e)) {
            } else if (entry_is_dir(e)) {
                shown.dir_bytes += entry_size(e);
                shown.dir_bytes_short = shown.dir_bytes_short || entry_sum_short(e);
            } else {
                shown.file_bytes += entry_size(e);
            }
            con_set_attr(text);
            if (col < g.columns - 1 && rows * (col + 1) + first < count) con_write(separator);
        }
        con_write("\n\r");
        stop_on_break();
    }
}

}  // namespace

void show_listing(const EntryTable& table, int wanted, const std::string& rel_path) {
    const bool teletype = con_teletype();

    con_print("\n\r");
    con_set_attr(colors.attr[COLOR_TEXT]);
    if (table.count == 0) con_print("There are no entries matching your description!\r\n");

    if (teletype || !has_walk) st.lines_used = 0;
    // Room kept on the last page for what follows the rows: the pause line,
    // and the directory's footer and the next directory's opening line
    // under /S, or else the summary block.
    const bool walk = walking(cfg);
    const int closing = walk ? footer_lines(cfg) + 1 : summary_lines(cfg);
    Shown shown;
    long first = 0;      // index of the page's first entry
    long lines = 0;      // screen lines taken by the page's rows
    int text_lines = 1;  // of the last page's geometry
    int widest = -1;     // the widest name, once a wide screen asked for it
    for (;;) {
        const Geometry g = geometry(wanted, teletype, table, widest);
        text_lines = g.text_lines;
        // Lines still free on this screen; at least one row goes on each
        // page, even where a walk's carried lines fill a tiny screen.
        long room = g.page - st.lines_used;
        if (room < 1) room = 1;
        const PageRows p = page_of(table, g, first, room, teletype);
        lines = p.lines;
        print_rows(table, g, first, p.rows, shown);
        first += p.rows * g.columns;
        if (p.last && walk) print_footer(table, shown.file_bytes, rel_path);
        const long reserve = 1 + long(closing) * g.text_lines;
        if (!teletype && (!p.last || st.lines_used + lines > g.page - reserve)) {
            if (pause(g)) {
                // The walk and the tree totals end with the listing; a build
                // without them simply returns.
                if (has_walk) st.abort_requested = 1;
                return;
            }
            // The next page takes the size the screen has now.
            if (!p.last && cfg.layout != LAYOUT_LONG) con_print("\n");
            st.lines_used = 0;
            lines = 0;
        }
        if (p.last) break;
    }
    st.lines_used += lines + (walk ? long(closing) * text_lines : 0);
    if (walk) return;
    show_summary(table, shown.file_bytes, shown.dir_bytes, rel_path, shown.dir_bytes_short);
}
