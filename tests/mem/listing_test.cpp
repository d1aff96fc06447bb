// One directory listed from scan to summary, on the in-memory host: the
// entry table and its counts, the dot-name and /J rules, entry colours, the
// column count, the column-by-column layouts with their separators, pages
// and pauses on the in-memory screen, narrow and wide screens and resizes,
// teletype output, and a whole run ended at a pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cases/listing_text.h"
#include "lister/lister.h"
#include "mem/mem_tree.h"
#include "support/lister_reset.h"
#include "support/mem_host.h"
#include "support/mem_screen.h"

using namespace listing_text;
using mem_tree::make_dir;
using mem_tree::make_file;
using mem_tree::touch;

namespace {

const std::string& arrow = down;

// Files f000, f001, ... (names sort in index order) of size = index.
std::vector<std::string> make_numbered(const std::string& dir, int n, int digits = 3,
                                       bool sized = true) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        std::string name = format("f%0*d", digits, i);
        make_file(dir + "/" + name, sized ? i : 0);
        names.push_back(name);
    }
    return names;
}

// Drive D: of the in-memory host, its space known, an in-memory screen and
// the lister back at its built-in values.
class ListingTest : public ::testing::Test {
protected:
    mem_tree::DriveD dir;
    std::unique_ptr<MemScreen> scr;
    std::string tty;

    void SetUp() override {
        mem_host::reset();
        make_dir("D:");
        DiskSpace space;
        space.avail_units = 900000, space.total_units = 10485760, space.unit_sectors = space.sector_bytes = 1;
        mem_host::set_space('D', true, space);
        con_use_memory(nullptr);
        lister_reset();
    }
    void TearDown() override {
        con_use_memory(nullptr);
        con_capture_tty(nullptr);
        lister_reset();
        mem_host::reset();
    }
    // The screen the run starts on, and the start-up steps that read it.
    void screen(int rows = 25, int cols = 80, uint8_t attr = 7) {
        scr = std::make_unique<MemScreen>(rows, cols, attr);
        con_use_memory(scr.get());
        start_console();
    }
    // Teletype output collected in tty; the memory screen stays bound to
    // the keyboard, so that any pause would show in its snapshots.
    void teletype() {
        screen();
        con_capture_tty(&tty);
        con_select(1);
    }
    void words(std::initializer_list<const char*> list) {
        for (const char* w : list) {
            std::string m;
            ASSERT_EQ(apply_word(w, m), 0) << w << ": " << m;
        }
    }
    void no_summary() { cfg.show_path = cfg.show_info = 0; }
    void list(const std::string& mask = "*") {
        std::string m;
        ASSERT_EQ(apply_word("D:\\" + mask, m), 0) << m;
        ASSERT_TRUE(resolve_target());
        list_target();
    }
    std::vector<std::string> screen_lines() const { return lines_of(scr->all_text()); }
    // The on-screen row that holds text, or -1.
    int row_with(const std::string& text) const {
        for (int r = 0; r < scr->rows; ++r)
            if (scr->row_text(r).find(text) != std::string::npos) return r;
        return -1;
    }
    // Attribute of the first cell of the on-screen text.
    int attr_of(const std::string& text) const {
        for (int r = 0; r < scr->rows; ++r) {
            std::string row;
            std::vector<int> col_of_byte;
            for (int c = 0; c < scr->cols; ++c) {
                for (size_t k = 0; k < scr->at(r, c).ch.size(); ++k) col_of_byte.push_back(c);
                row += scr->at(r, c).ch;
            }
            size_t at = row.find(text);
            if (at != std::string::npos) return scr->at(r, col_of_byte[at]).attr;
        }
        return -1;
    }
};

// --- column count ------------------------------------------------------------

TEST_F(ListingTest, ColumnCountTable) {
    cfg.min_height = 4;
    cfg.layout = LAYOUT_WIDE;
    const int wide[][2] = {{0, 1}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {12, 3},
                           {13, 4}, {16, 4}, {17, 5}, {100, 5}, {3000, 5}};
    for (const auto& c : wide) EXPECT_EQ(column_count(c[0], cfg), c[1]) << "wide, " << c[0];
    cfg.layout = LAYOUT_NORMAL;
    const int normal[][2] = {{4, 1}, {5, 2}, {8, 2}, {9, 3}, {13, 3}, {100, 3}};
    for (const auto& c : normal) EXPECT_EQ(column_count(c[0], cfg), c[1]) << "normal, " << c[0];
    cfg.layout = LAYOUT_DETAIL;
    const int detail[][2] = {{4, 1}, {5, 2}, {9, 2}, {100, 2}};
    for (const auto& c : detail) EXPECT_EQ(column_count(c[0], cfg), c[1]) << "detail, " << c[0];
    cfg.layout = LAYOUT_LONG;
    for (int n : {0, 1, 5, 17, 100}) EXPECT_EQ(column_count(n, cfg), 1) << "long, " << n;
    cfg.min_height = 1;
    cfg.layout = LAYOUT_WIDE;
    EXPECT_EQ(column_count(0, cfg), 1);  // an empty table
    EXPECT_EQ(column_count(1, cfg), 1);
    EXPECT_EQ(column_count(2, cfg), 2);
    EXPECT_EQ(column_count(7, cfg), 5);
    cfg.min_height = 9;
    EXPECT_EQ(column_count(9, cfg), 1);
    EXPECT_EQ(column_count(10, cfg), 2);
    EXPECT_EQ(column_count(45, cfg), 5);
}

// --- the worked layouts --------------------------------------------------------

// 100 entries, normal layout, 25 rows, no summary switch: 3 columns of 22
// on the first page, a pause, then 12 rows with a third column of 10 and
// no pause after them.
TEST_F(ListingTest, HundredEntriesNormalLayoutNoSummary) {
    auto names = make_numbered(dir.path, 100);
    screen();
    no_summary();
    list();
    std::vector<std::string> cells;
    for (int i = 0; i < 100; ++i) cells.push_back(normal_cell(i, names[size_t(i)]));

    ASSERT_EQ(scr->snapshots.size(), 1u) << "one pause, none after the last page";
    auto first = lines_of(scr->snapshots[0]);
    ASSERT_EQ(first.size(), 24u);
    EXPECT_EQ(first[0], "");  // the opening line
    auto page1 = page_text(cells, 0, 22, 3);
    for (size_t r = 0; r < 22; ++r) EXPECT_EQ(first[r + 1], page1[r]) << "page 1 row " << r;
    // Entries 0-21, 22-43 and 44-65 down the three columns.
    EXPECT_EQ(first[1], cells[0] + sep + cells[22] + sep + rtrim(cells[44]));
    EXPECT_EQ(first[22], cells[21] + sep + cells[43] + sep + rtrim(cells[65]));
    EXPECT_EQ(first[23], arrow_line({24, 50}));

    auto all = screen_lines();
    ASSERT_EQ(all.size(), 1u + 22 + 1 + 12);
    EXPECT_EQ(all[23], "") << "the arrow line is cleared and stays as a blank line";
    auto page2 = page_text(cells, 66, 12, 3);
    for (size_t r = 0; r < 12; ++r) EXPECT_EQ(all[24 + r], page2[r]) << "page 2 row " << r;
    // Entries 66-77, 78-89 and 90-99; the rows below the short third
    // column keep the separator after their second entry.
    EXPECT_EQ(all[24], cells[66] + sep + cells[78] + sep + rtrim(cells[90]));
    EXPECT_EQ(all[33], cells[75] + sep + cells[87] + sep + rtrim(cells[99]));
    EXPECT_EQ(all[34], cells[76] + sep + cells[88] + " " + bar);
    EXPECT_EQ(all[35], cells[77] + sep + cells[89] + " " + bar);
    EXPECT_EQ(st.abort_requested, 0);
    EXPECT_EQ(st.lines_used, 12);

    // The separators stand in the arrow columns, in the text colour.
    int r = row_with(rtrim(cells[77]));
    ASSERT_GE(r, 0);
    EXPECT_EQ(scr->at(r, 24).ch, bar);
    EXPECT_EQ(scr->at(r, 50).ch, bar);
    EXPECT_EQ(scr->at(r, 24).attr, colors.attr[COLOR_TEXT]);
    EXPECT_EQ(scr->at(r, 0).attr, colors.attr[COLOR_FILE]);
}

// The same listing with /I, /P, /F and /E: the reserve is 5 and 12 rows
// still fit, so the summary follows the last page without a pause.
TEST_F(ListingTest, HundredEntriesWithSummarySwitches) {
    auto names = make_numbered(dir.path, 100);
    screen();
    words({"/I", "/P", "/F", "/E"});
    list();
    ASSERT_EQ(scr->snapshots.size(), 1u);
    auto all = screen_lines();
    std::vector<std::string> cells;
    for (int i = 0; i < 100; ++i) cells.push_back(normal_cell(i, names[size_t(i)]));
    ASSERT_EQ(all.size(), 1u + 22 + 1 + 12 + 5);
    auto page2 = page_text(cells, 66, 12, 3);
    for (size_t r = 0; r < 12; ++r) EXPECT_EQ(all[24 + r], page2[r]);
    EXPECT_EQ(all[36], "");
    EXPECT_EQ(all[37], "D:\\*");
    EXPECT_EQ(all[38], "100 Files  \u2500\u2500>  4950 bytes  OR  0.004 Meg");
    EXPECT_EQ(all[39].substr(0, 2), "D:");
    EXPECT_NE(all[39].find("  \u2500\u2500>  "), std::string::npos);
    EXPECT_NE(all[39].find(" free  OUT OF  "), std::string::npos);
    EXPECT_EQ(all[40], "Extensions: COM EXE CMD INF TXT ZIP");
}

// A last page of 20 rows with the summary switches passes the reserve of 5
// and pauses before the summary; without them (reserve 1) it does not.
// 22 rows pass even the reserve of 1; 21 do not.
TEST_F(ListingTest, PauseAfterTheLastPageDependsOnTheReserve) {
    struct Case {
        int entries;
        bool switches;
        size_t pauses;
    } cases[] = {
        {124, true, 2},   // 42 rows: 22 + 20
        {124, false, 1},
        {129, false, 1},  // 43 rows: 22 + 21
        {132, false, 2},  // 44 rows: 22 + 22
        {117, true, 1},   // 39 rows: 22 + 17
        {120, true, 2},   // 40 rows: 22 + 18
    };
    for (const auto& c : cases) {
        std::string label = std::to_string(c.entries) + (c.switches ? "S" : "N");
        SCOPED_TRACE(label);
        make_dir(dir / label);
        make_numbered(dir / label, c.entries, 3, false);
        lister_reset();
        screen();
        if (c.switches)
            words({"/I", "/P", "/F", "/E"});
        else
            no_summary();
        list(label + "\\*");
        ASSERT_EQ(scr->snapshots.size(), c.pauses);
        long rows = (c.entries - 1) / 3 + 1;
        auto all = screen_lines();
        if (c.pauses == 2) {
            // The second pause stands right below the last row of the page.
            auto second = lines_of(scr->snapshots[1]);
            EXPECT_EQ(second.back(), arrow_line({24, 50}));
            EXPECT_EQ(second.size(), 1u + 22 + 1 + size_t(rows - 22) + 1);
            EXPECT_EQ(st.lines_used, 0);
        } else {
            EXPECT_EQ(st.lines_used, rows - 22);
        }
        // Either way one blank line separates the rows from the summary:
        // after a pause on the last page it is the cleared arrow line.
        size_t last_row = 1 + 22 + 1 + size_t(rows - 22) - 1;
        ASSERT_GE(all.size(), last_row + 1);
        EXPECT_NE(all[last_row], "");
        if (c.switches) {
            ASSERT_EQ(all.size(), last_row + 1 + 5);
            EXPECT_EQ(all[last_row + 1], "");
            EXPECT_EQ(all[last_row + 2], "D:\\" + label + "\\*");
            std::string files = std::to_string(c.entries) + " Files  ";
            EXPECT_EQ(all[last_row + 3].substr(0, files.size()), files);
        } else {
            EXPECT_EQ(all.size(), last_row + 1);
        }
    }
}

// Wide layout, 7 entries, min_height 1: 5 columns of 2 rows. Row 0 holds
// entries 0, 2, 4, 6 with separators after 0, 2 and 4; row 1 holds 1, 3, 5
// with separators after each, as the fourth column is not empty.
TEST_F(ListingTest, WideLayoutSevenEntriesMinHeightOne) {
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g"};
    for (const char* n : names) touch(dir / n);
    screen();
    words({"/W", "/H1"});
    no_summary();
    list();
    std::vector<std::string> cells;
    for (const char* n : names) cells.push_back(format(" %-12s", n));
    auto all = screen_lines();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1], cells[0] + sep + cells[2] + sep + cells[4] + sep + " g");
    EXPECT_EQ(all[2], cells[1] + sep + cells[3] + sep + cells[5] + " " + bar);
    EXPECT_TRUE(scr->snapshots.empty());
    // Separators in columns 14, 30 and 46; nothing at all after entry 6.
    for (int c : {14, 30, 46}) {
        EXPECT_EQ(scr->at(1, c).ch, bar) << c;
        EXPECT_EQ(scr->at(2, c).ch, bar) << c;
    }
    EXPECT_EQ(scr->at(1, 62).ch, " ");
    EXPECT_EQ(scr->at(1, 62).attr, 7) << "never written";
    EXPECT_EQ(scr->at(2, 47).attr, colors.attr[COLOR_TEXT]) << "the separator's last blank";
    EXPECT_EQ(scr->at(2, 48).attr, 7) << "never written";
}

// The pause arrows stand in each layout's separator columns; the long
// layout has no separator and starts its next page on the arrow line.
TEST_F(ListingTest, PausesAndSeparatorsOfEveryLayout) {
    struct Case {
        const char* word;
        int entries;
        int columns;
        std::vector<int> arrows;
    } cases[] = {
        {"/W", 115, 5, {14, 30, 46, 62}},
        {"/N", 69, 3, {24, 50}},
        {"/D", 46, 2, {39}},
        {"/L", 23, 1, {33}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::string sub = std::string("L") + (c.word + 1);
        make_dir(dir / sub);
        std::vector<std::string> cells;
        for (int i = 0; i < c.entries; ++i) {
            std::string name = format("e%03d.dat", i);
            make_file(dir / sub + "/" + name, i, 2001, 2, 3, 4, 5, 6);
            switch (c.columns) {
            case 5: cells.push_back(format(" %-12s", name.c_str())); break;
            case 3: cells.push_back(normal_cell(i, name)); break;
            case 2: cells.push_back(format(" 2-03-01  4:05a %8d  %-12s", i, name.c_str())); break;
            default: cells.push_back(format(" A     2-03-01  4:05:06a %8d  %-12s", i, name.c_str()));
            }
        }
        lister_reset();
        screen();
        words({c.word, "/H1"});
        no_summary();
        list(sub + "\\*");
        long rows = (c.entries - 1) / c.columns + 1;
        ASSERT_EQ(rows, 23);
        ASSERT_EQ(scr->snapshots.size(), 1u);
        auto first = lines_of(scr->snapshots[0]);
        ASSERT_EQ(first.size(), 24u);
        auto page1 = page_text(cells, 0, 22, size_t(c.columns));
        for (size_t r = 0; r < 22; ++r) EXPECT_EQ(first[r + 1], page1[r]) << "row " << r;
        EXPECT_EQ(first[23], arrow_line(c.arrows));

        auto all = screen_lines();
        auto page2 = page_text(cells, size_t(22 * c.columns), 1, size_t(c.columns));
        if (c.columns == 1) {
            // Long layout: no blank line; the next page starts on the arrow line.
            ASSERT_EQ(all.size(), 24u);
            EXPECT_EQ(all[23], page2[0]);
        } else {
            ASSERT_EQ(all.size(), 25u);
            EXPECT_EQ(all[23], "");
            EXPECT_EQ(all[24], page2[0]);
        }
        // The separators of the last row stand in the arrow columns.
        int r = scr->row;
        ASSERT_GT(r, 0);
        if (c.columns > 1) {
            for (int a : c.arrows) EXPECT_EQ(scr->at(r - 1, a).ch, bar) << a;
        } else {
            EXPECT_EQ(all[23].find(bar), std::string::npos);
        }
    }
}

// --- narrow screens and resizes ------------------------------------------------

// The screen's rows as text, each padded to the full width and joined, so
// that a name a row wrapped reads whole.
std::string screen_run(const MemScreen& s) {
    std::string run;
    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.cols; ++c) run += s.at(r, c).ch.empty() ? "" : s.at(r, c).ch;
    return run;
}

// The on-screen rows (no history) at each pause, kept by the memory
// screen's hook.
void keep_rows(MemScreen& s, std::vector<std::vector<std::string>>& pauses) {
    s.at_wait = [&s, &pauses] {
        std::vector<std::string> rows;
        for (int r = 0; r < s.rows; ++r) rows.push_back(s.row_text(r));
        pauses.push_back(rows);
    };
}

// Narrower than 80 columns, a row takes the columns that fit in one column
// less than the screen (a row as wide as the screen would wrap); the pause
// line, one column narrower than the screen, has the arrows of the columns
// in use, or with one column one arrow after the cell (in its last column
// when the line ends first). At 79 columns the wide layout still has five.
TEST_F(ListingTest, NarrowScreensTakeTheColumnsThatFit) {
    struct Case {
        const char* word;
        int cols;
        int columns;
        std::vector<int> arrows;
    } cases[] = {
        {"/W", 79, 5, {14, 30, 46, 62}},
        {"/W", 60, 3, {14, 30}},
        {"/W", 40, 2, {14}},
        {"/W", 20, 1, {14}},
        {"/N", 60, 2, {24}},
        {"/N", 40, 1, {24}},
        {"/D", 79, 1, {39}},
        {"/D", 40, 1, {38}},
    };
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) {
        names.push_back(format("e%03d.dat", i));
        touch(dir / names.back());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " at " + std::to_string(c.cols));
        lister_reset();
        screen(25, c.cols);
        scr->keys = {KEY_ESC};
        size_t gone = 99;
        int last_attr = -1;
        scr->at_wait = [&] {
            gone = scr->history.size();
            last_attr = scr->at(23, c.cols - 1).attr;
        };
        words({c.word, "/H1"});
        no_summary();
        list();
        std::vector<std::string> cells;
        for (int i = 0; i < 120; ++i) {
            const std::string& n = names[size_t(i)];
            if (c.word[1] == 'W') cells.push_back(format(" %-12s", n.c_str()));
            if (c.word[1] == 'N') cells.push_back(normal_cell(0, n));
        }
        ASSERT_EQ(scr->snapshots.size(), 1u);
        EXPECT_EQ(gone, 0u) << "nothing left the screen before the first pause";
        auto first = lines_of(scr->snapshots[0]);
        ASSERT_EQ(first.size(), 24u);
        EXPECT_EQ(first[0], "");
        if (!cells.empty()) {
            auto page = page_text(cells, 0, 22, size_t(c.columns));
            for (size_t r = 0; r < 22; ++r) EXPECT_EQ(first[r + 1], page[r]) << "row " << r;
        }
        for (size_t r = 1; r <= 22; ++r) EXPECT_LT(text_width(first[r]), c.cols) << "row " << r;
        EXPECT_NE(first[22].find(names[size_t(22 * c.columns - 1)]), std::string::npos);
        EXPECT_EQ(first[23], arrow_line(c.arrows));
        EXPECT_EQ(last_attr, 7) << "the pause line leaves the last column alone";
    }
}

// Where not even one cell fits (the long layout is 47 columns wide, longer
// with a long name), a row wraps, counts the screen lines it takes, and a
// page holds as many rows as its lines allow: nothing leaves the screen
// before the pause. A row exactly as wide as the screen wraps once more.
TEST_F(ListingTest, RowsThatWrapCountTheirScreenLines) {
    // Rows of 47 + 20 = 67 columns, 47 + 1 = 48 and 47, in turn.
    for (int i = 0; i < 30; ++i) {
        std::string name = format("%03d", i) + (i % 3 == 0 ? "-" + std::string(28, 'x')
                                                : i % 3 == 1 ? "-ninechars" : ".dat");
        touch(dir / name);
    }
    struct Case {
        int cols;
        std::vector<int> rows_per_page;  // until the listing has ended
    } cases[] = {
        // 2, 2 and 1 lines: 22 lines hold 13 rows, then 13, then 4.
        {48, {13, 13, 4}},
        // At 47 every row wraps, even the one exactly as wide: 2 lines each.
        {47, {11, 11, 8}},
        // 3, 2 and 2 lines.
        {33, {9, 9, 9, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cols);
        lister_reset();
        screen(25, c.cols);
        std::vector<std::vector<std::string>> pauses;
        keep_rows(*scr, pauses);
        words({"/L"});
        no_summary();
        list();
        // The first page: the opening line, then its rows from the top, so
        // the first entry is still on the screen at the pause.
        ASSERT_FALSE(pauses.empty());
        EXPECT_TRUE(scr->snapshots[0].find("000-x") != std::string::npos);
        EXPECT_LE(lines_of(scr->snapshots[0]).size(), 24u) << scr->snapshots[0];
        // Rows per page from the names on the screen at each pause (and at
        // the end): each page's entries, and not the next one.
        size_t seen = 0;
        for (size_t p = 0; p < c.rows_per_page.size(); ++p) {
            std::string shown;
            if (p < pauses.size()) {
                for (const auto& r : pauses[p]) shown += r + "\n";
            } else {
                for (int r = 0; r < scr->rows; ++r) shown += scr->row_text(r) + "\n";
            }
            for (int k = 0; k < c.rows_per_page[p]; ++k, ++seen)
                EXPECT_NE(shown.find(format(" %03zu", seen)), std::string::npos) << "page " << p << ", entry " << seen;
            if (seen < 30) {
                EXPECT_EQ(shown.find(format(" %03zu", seen)), std::string::npos) << "page " << p;
            }
        }
        EXPECT_EQ(seen, 30u);
        EXPECT_EQ(pauses.size(), c.rows_per_page.size() - 1) << "no pause after the last page";
    }
}

// Every entry is on the screen at some pause or at the end, whatever the
// width, the layout and a walk's footers: nothing scrolls away unseen.
TEST_F(ListingTest, EveryEntryIsSeenOnANarrowScreen) {
    std::vector<std::string> names;
    for (int d = 0; d < 3; ++d) {
        std::string sub = format("d%d", d);
        make_dir(dir / sub);
        names.push_back(sub);
        for (int i = 0; i < 40; ++i) {
            names.push_back(format("n%d%02dq%s.t", d, i, std::string(size_t(i % 7) * 4, 'y').c_str()));
            touch(dir / sub + "/" + names.back());
        }
    }
    for (const char* word : {"/W", "/N", "/D", "/L"}) {
        for (int cols : {60, 40, 24}) {
            for (bool walk : {false, true}) {
                SCOPED_TRACE(std::string(word) + " at " + std::to_string(cols) + (walk ? " /S" : ""));
                // The screen at each pause and at the end of each run.
                std::vector<std::string> shown;
                auto run = [&](const std::string& target) {
                    lister_reset();
                    screen(20, cols);
                    scr->at_wait = [this, &shown] { shown.push_back(screen_run(*scr)); };
                    words({word, "/H1", walk ? "/S" : "/-S"});
                    list(target);
                    shown.push_back(screen_run(*scr));
                };
                if (walk) {
                    run("*");
                } else {
                    for (int d = 0; d < 3; ++d) run(format("d%d\\*", d));
                }
                for (const auto& n : names) {
                    if (n[0] == 'd') continue;
                    // The wide, normal and detail layouts cut names to 11 columns.
                    std::string visible = std::string(word) == "/L" ? n : n.substr(0, 11);
                    bool found = false;
                    for (const auto& s : shown) found = found || s.find(visible) != std::string::npos;
                    EXPECT_TRUE(found) << visible;
                }
            }
        }
    }
}

// A resize at a pause: the next page takes the new height and the width
// rule; the page before it kept the old size.
TEST_F(ListingTest, ResizeAtAPauseTakesEffectFromTheNextPage) {
    auto names = make_numbered(dir.path, 150);
    struct Case {
        const char* word;
        int rows, cols, new_rows, new_cols;
        int page1, page2;    // rows of the two pages
        int columns2;        // columns of the second page
    } cases[] = {
        {"/L", 40, 80, 15, 80, 37, 12, 1},
        {"/L", 24, 80, 40, 80, 21, 37, 1},
        {"/W", 12, 80, 12, 40, 9, 9, 2},
        {"/W", 12, 40, 12, 80, 9, 9, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + std::to_string(c.rows) + "x" + std::to_string(c.cols) +
                     " -> " + std::to_string(c.new_rows) + "x" + std::to_string(c.new_cols));
        lister_reset();
        screen(c.rows, c.cols);
        std::vector<std::vector<std::string>> pauses;
        bool resized = false;
        scr->at_wait = [&] {
            std::vector<std::string> rows;
            for (int r = 0; r < scr->rows; ++r) rows.push_back(scr->row_text(r));
            pauses.push_back(rows);
            if (!resized) scr->resize(c.new_rows, c.new_cols), resized = true;
        };
        words({c.word, "/H1"});
        no_summary();
        list();
        ASSERT_GE(pauses.size(), 2u);
        const bool wide = c.word[1] == 'W';
        const int columns1 = wide ? (c.cols >= 80 ? 5 : 2) : 1;
        std::vector<std::string> cells;
        for (int i = 0; i < 150; ++i)
            cells.push_back(wide ? format(" %-12s", names[size_t(i)].c_str())
                                 : format(" A     %s %8d  %-12s", "", i, names[size_t(i)].c_str()));
        // The second pause: the page's rows right above the arrow line.
        const auto& at2 = pauses[1];
        ASSERT_EQ(int(at2.size()), c.new_rows);
        const size_t first2 = size_t(c.page1 * columns1);
        for (int r = 0; r < c.page2; ++r) {
            const std::string& row = at2[size_t(c.new_rows - 1 - c.page2 + r)];
            for (int col = 0; col < c.columns2; ++col) {
                const std::string& name = names[first2 + size_t(col * c.page2 + r)];
                EXPECT_NE(row.find(" " + name), std::string::npos) << "row " << r << ": " << row;
            }
        }
        // The row above the page holds the first page's last entry (long
        // layout) or the blank line kept after the pause.
        const std::string& above = at2[size_t(c.new_rows - 2 - c.page2)];
        if (wide)
            EXPECT_EQ(above, "");
        else
            EXPECT_NE(above.find(names[first2 - 1]), std::string::npos) << above;
        EXPECT_EQ(st.screen_info.rows, c.new_rows);
        EXPECT_EQ(st.screen_info.cols, c.new_cols);
    }
}

// Wider than 80 columns, the name field takes the room the row has beside
// the layout's columns and their other fields (a row one column narrower
// than the screen), as far as the widest name needs it; the separators and
// the pause line's arrows follow the wider cells. At 80 columns, and where
// no name is longer than 12 columns, the layouts are as made.
TEST_F(ListingTest, WideScreensGiveTheNameFieldTheRoom) {
    make_dir(dir / "long");
    make_dir(dir / "short");
    std::vector<std::string> long_names, short_names;
    for (int i = 0; i < 120; ++i) {
        // Names of 4 to 30 characters; the widest is 30.
        long_names.push_back(format("e%03d", i) + std::string(size_t(i % 27), 'x'));
        touch(dir / "long/" + long_names.back());
        short_names.push_back(format("s%03d.dat", i));
        touch(dir / "short/" + short_names.back());
    }
    // The display columns of the separators' lines in a row.
    auto bars = [](const std::string& row) {
        std::vector<int> at;
        int col = 0;
        for (size_t i = 0; i < row.size(); ++col) {
            if (row.compare(i, bar.size(), bar) == 0) at.push_back(col);
            i += (static_cast<unsigned char>(row[i]) >= 0xE0) ? 3 : (static_cast<unsigned char>(row[i]) >= 0xC0) ? 2 : 1;
        }
        return at;
    };
    struct Case {
        const char* word;
        const char* sub;
        int cols;
        int columns;
        int name;  // columns of the name field
        std::vector<int> arrows;
    } cases[] = {
        {"/W", "long", 80, 5, 12, {14, 30, 46, 62}},
        {"/W", "long", 120, 5, 20, {22, 46, 70, 94}},    // 5 x 21 + 4 x 3 = 117
        {"/W", "long", 200, 5, 30, {32, 66, 100, 134}},  // room for 36, 30 needed
        {"/N", "long", 80, 3, 12, {24, 50}},
        {"/N", "long", 120, 3, 26, {38, 78}},            // 3 x 37 + 2 x 3 = 117
        {"/N", "long", 200, 3, 30, {42, 86}},
        {"/D", "long", 80, 2, 12, {39}},
        {"/D", "long", 120, 2, 30, {57}},                // room for 32
        {"/D", "long", 200, 2, 30, {57}},
        {"/W", "short", 200, 5, 12, {14, 30, 46, 62}},   // nothing to widen
        {"/N", "short", 120, 3, 12, {24, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.sub + " at " + std::to_string(c.cols));
        lister_reset();
        screen(25, c.cols);
        scr->keys = {KEY_ESC};
        words({c.word, "/H1"});
        no_summary();
        list(std::string(c.sub) + "\\*");
        const auto& names = std::string(c.sub) == "long" ? long_names : short_names;
        std::vector<std::string> cells;
        for (const std::string& n : names) {
            const std::string shown = int(n.size()) > c.name ? n.substr(0, size_t(c.name - 1)) + "\u00bb"
                                                              : n + std::string(size_t(c.name) - n.size(), ' ');
            cells.push_back(c.word[1] == 'W' ? " " + shown : "        0  " + shown);
        }
        ASSERT_EQ(scr->snapshots.size(), 1u);
        auto first = lines_of(scr->snapshots[0]);
        ASSERT_EQ(first.size(), 24u);
        const auto page = page_text(cells, 0, 22, size_t(c.columns));
        for (size_t r = 0; r < 22; ++r) {
            const std::string& row = first[r + 1];
            EXPECT_LT(text_width(row), c.cols) << "row " << r;
            std::vector<int> arrows(c.arrows.begin(), c.arrows.begin() + (c.columns - 1));
            EXPECT_EQ(bars(row), arrows) << row;
            // The detail layout's dates are today's: its names are checked.
            if (c.word[1] != 'D')
                EXPECT_EQ(row, page[r]) << "row " << r;
            else
                EXPECT_EQ(row.substr(26, cells[r].size() - 11), cells[r].substr(11)) << row;
        }
        EXPECT_EQ(first[23], arrow_line(c.arrows));
    }
}

// The teletype sink has no screen: its text is the same at any width.
TEST_F(ListingTest, TeletypeIgnoresTheScreenWidth) {
    make_numbered(dir.path, 40);
    touch(dir / "the-longest-name.txt");
    std::string at[3];
    int widths[3] = {80, 30, 200};
    for (int k = 0; k < 3; ++k) {
        lister_reset();
        screen(25, widths[k]);
        con_capture_tty(&at[k]);
        con_select(1);
        words({"/W", "/H1"});
        list();
        con_capture_tty(nullptr);
    }
    EXPECT_EQ(at[0], at[1]);
    EXPECT_EQ(at[0], at[2]);
    EXPECT_NE(at[1].find(" f000         \u2502  f009 "), std::string::npos) << at[1];
    EXPECT_NE(at[2].find(" the-longest\u00bb\n"), std::string::npos) << at[2];
}

// Esc at the first pause: the arrow line is blanked in the text colour, the
// screen's own attribute is back, nothing else is printed and the abort
// flag is set. Ctrl-C does the same.
TEST_F(ListingTest, EscOrCtrlCAtTheFirstPause) {
    make_numbered(dir.path, 100);
    for (int key : {int(KEY_ESC), int(KEY_CTRL_C)}) {
        SCOPED_TRACE(key);
        lister_reset();
        screen(25, 80, 0x17);
        scr->keys = {key, 'x'};
        list();
        ASSERT_EQ(scr->snapshots.size(), 1u);
        EXPECT_EQ(st.abort_requested, 1);
        auto first = lines_of(scr->snapshots[0]);
        first.pop_back();  // the arrow line
        std::string expected;
        for (const auto& l : first) expected += l + "\n";
        EXPECT_EQ(scr->all_text(), expected) << "nothing but the page, no summary";
        EXPECT_EQ(scr->row, 23);
        EXPECT_EQ(scr->col, 0);
        for (int c = 0; c < 80; ++c) {
            EXPECT_EQ(scr->at(23, c).ch, " ");
            EXPECT_EQ(scr->at(23, c).attr, colors.attr[COLOR_TEXT]) << c;
        }
        EXPECT_EQ(con_attr(), 0x17);
        EXPECT_EQ(scr->keys.size(), 1u) << "keys after Esc are left alone";
        // The first page's separators in the arrow columns.
        for (int r = 1; r <= 22; ++r) {
            EXPECT_EQ(scr->at(r, 24).ch, bar);
            EXPECT_EQ(scr->at(r, 50).ch, bar);
        }
    }
}

// The child of the test below: a whole run on a memory screen with Esc
// waiting, reporting on standard error whether the screen is as expected.
void run_with_esc() {
    lister_reset();
    MemScreen s(25, 80, 0x17);
    s.keys = {KEY_ESC};
    con_use_memory(&s);
    char prog[] = "q", target[] = "D:\\*";
    char* argv[] = {prog, target, nullptr};
    int code = q_main(2, argv);
    std::string text = s.all_text();
    bool ok = s.snapshots.size() == 1 && text + arrow_line({24, 50}) + "\n" == s.snapshots[0] &&
              con_attr() == 0x17 && st.abort_requested == 1;
    std::fprintf(stderr, ok ? "SCREEN-OK\n" : "SCREEN-WRONG\n%s", text.c_str());
    std::exit(code);
}

// The whole run: after Esc at the first pause the program ends with code 0
// and prints nothing more (no summary, the screen's colours back). The run
// ends the process, so it runs in a child forked from this test ("fast"
// style), which holds the tree this test made.
TEST_F(ListingTest, EscAtThePauseEndsTheRunWithCodeZero) {
    make_numbered(dir.path, 100);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(run_with_esc(), ::testing::ExitedWithCode(0), "SCREEN-OK");
}

// A cursor key (0) or a failed read (-1) at a pause is one ordinary key:
// the next page follows and the next pause waits again.
TEST_F(ListingTest, CursorKeyOrFailedReadGoesOn) {
    make_numbered(dir.path, 150);  // 50 rows: pages of 22, 22 and 6
    for (int key : {int(KEY_NONE), int(KEY_FAILED), int(KEY_ENTER), int(' ')}) {
        SCOPED_TRACE(key);
        lister_reset();
        screen();
        no_summary();
        scr->keys = {key};
        list();
        EXPECT_EQ(scr->snapshots.size(), 2u);
        EXPECT_EQ(st.abort_requested, 0);
        auto all = screen_lines();
        ASSERT_EQ(all.size(), 1u + 22 + 1 + 22 + 1 + 6);
        EXPECT_EQ(all[23], "");
        EXPECT_EQ(all[46], "");
        EXPECT_EQ(all.back().substr(0, 23), normal_cell(137, "f137"));
    }
}

// Keys typed ahead: the first answers the next pause at once, every other
// key waiting then is discarded (an Esc among them ends nothing), and the
// pause after that waits for a new key.
TEST_F(ListingTest, TypedAheadKeyAnswersThePauseAndTheRestAreDiscarded) {
    make_numbered(dir.path, 150);
    screen();
    no_summary();
    scr->keys = {'x', KEY_ESC, KEY_CTRL_C, 'y'};
    list();
    EXPECT_TRUE(scr->keys.empty());
    // The memory screen takes a snapshot at every key read: the first pause,
    // the three discarded keys, and the second pause (a failed read).
    EXPECT_EQ(scr->snapshots.size(), 5u);
    EXPECT_EQ(st.abort_requested, 0);
    EXPECT_EQ(screen_lines().size(), 1u + 22 + 1 + 22 + 1 + 6);
}

// Teletype: 3000 entries in the wide layout are 600 rows in one page,
// without a pause or an arrow line, then the summary.
TEST_F(ListingTest, TeletypeWritesThousandsOfEntriesWithoutPausing) {
    auto names = make_numbered(dir.path, 3000, 4, false);
    teletype();
    words({"/W"});
    list();
    EXPECT_TRUE(scr->snapshots.empty());
    EXPECT_EQ(scr->all_text(), "");
    EXPECT_EQ(tty.find(arrow), std::string::npos);
    EXPECT_EQ(tty.find('\r'), std::string::npos);
    std::vector<std::string> cells;
    for (const auto& n : names) cells.push_back(format(" %-12s", n.c_str()));
    auto rows = page_text(cells, 0, 600, 5, false);
    auto lines = lines_of(tty);
    ASSERT_EQ(lines.size(), 1u + 600 + 3);
    EXPECT_EQ(lines[0], "");
    for (size_t r = 0; r < 600; ++r) ASSERT_EQ(lines[r + 1], rows[r]) << "row " << r;
    EXPECT_EQ(lines[1].substr(0, 14), " f0000       " + std::string(" "));
    EXPECT_NE(lines[1].find("f0600"), std::string::npos);
    EXPECT_NE(lines[600].find("f2999"), std::string::npos);
    EXPECT_EQ(lines[601], "");
    EXPECT_EQ(lines[602], "D:\\*");
    EXPECT_EQ(lines[603], "3000 Files  \u2500\u2500>  0 bytes  OR  0.000 Meg        ");
    EXPECT_EQ(st.lines_used, 600);
}
// An empty directory, a mask that matches nothing, and a directory whose
// only entry is a dot-directory: the empty line, the message, no rows, no
// pause, then the summary (the counts line is left out).
TEST_F(ListingTest, EmptyDirectoryMessage) {
    make_dir(dir / "empty");
    make_dir(dir / "dotonly");
    make_dir(dir / "dotonly/.cache");
    make_file(dir / "dotonly/.cache/inside", 10);
    for (const char* target : {"EMPTY\\*", "dotonly\\*", "*.nothing"}) {
        SCOPED_TRACE(target);
        lister_reset();
        screen();
        list(target);
        EXPECT_TRUE(scr->snapshots.empty());
        auto all = screen_lines();
        ASSERT_EQ(all.size(), 4u);
        EXPECT_EQ(all[0], "");
        EXPECT_EQ(all[1], "There are no entries matching your description!");
        EXPECT_EQ(all[2], "");
        std::string upper = target;
        for (char& ch : upper) ch = char(toupper(ch));
        EXPECT_EQ(all[3], "D:\\" + upper) << "the mask as the parser upper-cased it";
        EXPECT_EQ(st.lines_used, 0);
    }
    // With every summary switch off nothing follows the message.
    lister_reset();
    screen();
    words({"/B"});
    list("empty\\*");
    EXPECT_EQ(scr->all_text(), "\nThere are no entries matching your description!\n");
}

// Screens of fewer than 4 rows page one row at a time.
TEST_F(ListingTest, TinyScreensPageOneRowAtATime) {
    for (int rows : {1, 2, 3, 4}) {
        st.screen_info.rows = rows;
        EXPECT_EQ(page_rows(), 1) << rows;
    }
    st.screen_info.rows = 25;
    EXPECT_EQ(page_rows(), 22);
    st.screen_info.rows = 50;
    EXPECT_EQ(page_rows(), 47);
    for (const char* n : {"a", "b", "c"}) touch(dir / n);
    lister_reset();
    screen(3, 80);
    words({"/B", "/L"});
    list();
    EXPECT_EQ(scr->snapshots.size(), 3u) << "a pause after each row (reserve 1 leaves 0)";
}

// A walk on a screen of 4 rows: the lines one directory's footer leaves
// (its path line and the next opening line) fill the one-row page, and each
// page still shows a row of entries; every entry is on the screen at some
// pause.
TEST_F(ListingTest, TinyScreenUnderAWalk) {
    std::vector<std::string> names;
    for (const char* d : {"a", "b", "c", "d"}) {
        make_dir(dir / d);
        for (const char* f : {"x1", "x2"}) {
            names.push_back(std::string(d) + f);
            touch(dir / d + "/" + names.back());
        }
    }
    screen(4, 80);
    std::vector<std::string> shown;
    scr->at_wait = [this, &shown] { shown.push_back(screen_run(*scr)); };
    words({"/S"});
    list();
    shown.push_back(screen_run(*scr));
    for (const auto& n : names) {
        bool found = false;
        for (const auto& s : shown) found = found || s.find(" " + n + " ") != std::string::npos;
        EXPECT_TRUE(found) << n;
    }
    EXPECT_EQ(st.abort_requested, 0);
}

// --- scan --------------------------------------------------------------------

// Directories whose names begin with '.' are never listed or counted;
// files are never skipped by name (.profile is listed, hidden, in the file
// colour: "profile" is no 1-3 letter extension).
TEST_F(ListingTest, DotDirectoriesAreLeftOutDotFilesAreListed) {
    make_dir(dir / ".cache");
    make_file(dir / ".cache/big", 5000);
    make_dir(dir / "..more");
    make_file(dir / ".profile", 10);
    make_file(dir / "normal.txt", 20);
    make_dir(dir / "Sub");
    screen();
    list();
    auto all = screen_lines();
    EXPECT_EQ(scr->all_text().find("cache"), std::string::npos);
    EXPECT_EQ(scr->all_text().find("more"), std::string::npos);
    EXPECT_NE(scr->all_text().find("*.profile"), std::string::npos);
    EXPECT_EQ(attr_of(".profile"), colors.attr[COLOR_FILE]);
    EXPECT_EQ(attr_of("*.profile"), 15);
    EXPECT_EQ(attr_of("SUB"), colors.attr[COLOR_DIR]);
    ASSERT_EQ(all.size(), 7u);  // 3 entries: one column
    EXPECT_EQ(all[1], "    <dir>  SUB");
    EXPECT_EQ(all[2], "       10 *.profile");
    EXPECT_EQ(all[3], "       20  normal.txt");
    EXPECT_EQ(all[6], "2 Files  \u2500\u2500>  30 bytes  OR  0.000 Meg        1 Subdirectories");
}

// /J F lists no directory and counts none; /J D lists no file and counts none.
TEST_F(ListingTest, OnlyFilesOrOnlyDirectories) {
    make_file(dir / "one.txt", 100);
    make_file(dir / "two.txt", 200);
    make_file(dir / ".dot", 300);
    make_dir(dir / "Alpha");
    make_dir(dir / "beta");
    make_dir(dir / ".gamma");
    screen();
    words({"/JF"});
    list();
    std::string text = scr->all_text();
    EXPECT_EQ(text.find("ALPHA"), std::string::npos);
    EXPECT_EQ(text.find("<dir>"), std::string::npos);
    EXPECT_NE(text.find("one.txt"), std::string::npos);
    EXPECT_NE(text.find("\n3 Files  \u2500\u2500>  600 bytes  OR  0.000 Meg\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Subdirectories"), std::string::npos);

    lister_reset();
    screen();
    words({"/JD"});
    list();
    text = scr->all_text();
    EXPECT_EQ(text.find(".txt"), std::string::npos);
    EXPECT_NE(text.find("ALPHA"), std::string::npos);
    EXPECT_NE(text.find("BETA"), std::string::npos);
    EXPECT_NE(text.find("\nD:\\*\n2 Subdirectories\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Files"), std::string::npos);
}

// Colours: every directory in the directory colour; a file in the colour
// of the first slot whose text equals its extension (after the last '.',
// letter case ignored), else in the file colour.
TEST_F(ListingTest, ExtensionColours) {
    auto slot = [](int k, const char* text) {
        std::memset(exts.slot[k], 0, ext_slot_len);
        std::memcpy(exts.slot[k], text, std::min<size_t>(std::strlen(text), ext_slot_len - 1));
    };
    slot(0, "TXT");
    slot(1, "ZIP");
    slot(2, "c");
    slot(3, "DOC");
    slot(4, "ZIP");
    exts.slot[5][0] = 0;
    slot(6, "DAT");  // after the end of the list: never tried
    for (int i = 0; i < color_count; ++i) colors.attr[i] = uint8_t(0x20 + i);

    auto colour_of = [](const char* name, uint32_t attributes) {
        FindRecord rec;
        rec.name = name;
        rec.attributes = attributes;
        rec.size = 42;
        rec.write_time = 0x1234;
        rec.write_date = 0x5678;
        DirEntry e;
        fill_entry(e, rec, exts, colors);
        EXPECT_EQ(e.name, name);
        EXPECT_EQ(e.size, 42);
        EXPECT_EQ(e.attributes, attributes);
        EXPECT_EQ(entry_stamp(e), 0x56781234u);
        return int(e.color);
    };
    const int ext1 = 0x20 + COLOR_EXT1, file = 0x20 + COLOR_FILE, dir_colour = 0x20 + COLOR_DIR;
    EXPECT_EQ(colour_of("notes.txt", ATTR_ARCHIVE), ext1);
    EXPECT_EQ(colour_of("file.zip", ATTR_ARCHIVE), ext1 + 1);
    EXPECT_EQ(colour_of("FILE.ZIP", ATTR_ARCHIVE), ext1 + 1) << "slot 2 wins over slot 5";
    EXPECT_EQ(colour_of("File.Zip", ATTR_ARCHIVE), ext1 + 1);
    EXPECT_EQ(colour_of("arc.tar.zip", ATTR_ARCHIVE), ext1 + 1);
    EXPECT_EQ(colour_of("x.C", ATTR_ARCHIVE), ext1 + 2);
    EXPECT_EQ(colour_of("file.zi", ATTR_ARCHIVE), file);
    EXPECT_EQ(colour_of("file.zipx", ATTR_ARCHIVE), file);
    EXPECT_EQ(colour_of("zip", ATTR_ARCHIVE), file);
    EXPECT_EQ(colour_of("README", ATTR_ARCHIVE), file);
    EXPECT_EQ(colour_of("x.", ATTR_ARCHIVE), file);
    EXPECT_EQ(colour_of(".profile", ATTR_HIDDEN | ATTR_ARCHIVE), file);
    EXPECT_EQ(colour_of(".txt", ATTR_HIDDEN | ATTR_ARCHIVE), ext1) << "the text after the last dot";
    EXPECT_EQ(colour_of("table.dat", ATTR_ARCHIVE), file) << "slots after the end are not tried";
    EXPECT_EQ(colour_of("DATA.TXT", ATTR_DIR), dir_colour);
    EXPECT_EQ(colour_of("src", ATTR_DIR), dir_colour);
    EXPECT_EQ(colour_of("dev.c", ATTR_SYSTEM), ext1 + 2);

    // The same on a real directory, on the screen.
    make_dir(dir / "DATA.TXT");
    for (const char* n : {"notes.txt", "file.zip", "arc.tar.zip", "x.c", "file.zi", "README"})
        make_file(dir / n, 1);
    make_file(dir / "Other.ZIP", 1);
    make_file(dir / ".profile", 1);
    screen();
    list();
    EXPECT_EQ(attr_of("DATA.TXT"), dir_colour);
    EXPECT_EQ(attr_of("notes.txt"), ext1);
    EXPECT_EQ(attr_of("file.zip"), ext1 + 1);
    EXPECT_EQ(attr_of("other.zip"), ext1 + 1);
    EXPECT_EQ(attr_of("arc.tar.zip"), ext1 + 1);
    EXPECT_EQ(attr_of("x.c "), ext1 + 2);
    EXPECT_EQ(attr_of("file.zi "), file);
    EXPECT_EQ(attr_of("readme"), file);
    EXPECT_EQ(attr_of(".profile"), file);
}
// Counts come from the counting pass and the table holds exactly what the
// filling pass stored.
TEST_F(ListingTest, CountsAndBytesOfTheTable) {
    make_file(dir / "a.bin", 1000000);
    make_file(dir / "b.bin", 1621440);
    make_file(dir / "c.bin", 1000000);
    make_dir(dir / "d1");
    make_dir(dir / "d2");
    screen();
    list();
    auto all = screen_lines();
    ASSERT_EQ(all.size(), 1u + 3 + 3);  // 5 entries: two columns of 3
    EXPECT_EQ(all[1], "    <dir>  D1           \u2502   1621440  b.bin");
    EXPECT_EQ(all[6], "3 Files  \u2500\u2500>  3621440 bytes  OR  3.453 Meg        2 Subdirectories");
}
}  // namespace
