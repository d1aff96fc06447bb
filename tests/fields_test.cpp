// Entry fields: attributes, date and time, size, the mark and the name,
// each of its fixed width in the entry's colour; the cut mark, the case
// rule, display widths of UTF-8 names and names with control characters.
// The same fields as a listing shows them are the in-memory host's tests
// (tests/mem/fields_test.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lister/lister.h"
#include "support/lister_reset.h"
#include "support/mem_screen.h"

namespace {

const std::string cut_mark = "\u00bb";

uint16_t fat_date(int year, int month, int day) {
    return uint16_t((year - 1980) << 9 | month << 5 | day);
}
uint16_t fat_time(int hour, int minute, int second) {
    return uint16_t(hour << 11 | minute << 5 | second / 2);
}

DirEntry entry(const std::string& name, uint32_t attributes = ATTR_ARCHIVE, int64_t size = 0,
               uint8_t color = 0x0A) {
    DirEntry e;
    e.name = name;
    e.attributes = attributes;
    e.size = size;
    e.color = color;
    e.write_date = fat_date(2001, 2, 3);
    e.write_time = fat_time(4, 5, 6);
    return e;
}

// What one cell looks like on the screen: its text (every cell, trailing
// blanks kept) and its width in columns.
struct Cell {
    std::string text;
    int width = 0;
    std::vector<uint8_t> attrs;  // one per column
    uint8_t attr_after = 0;      // the current attribute once printed
};

bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class FieldsTest : public ::testing::Test {
protected:
    std::unique_ptr<MemScreen> scr;
    void SetUp() override {
        con_use_memory(nullptr);
        lister_reset();
        fresh();
    }
    void TearDown() override {
        con_use_memory(nullptr);
        lister_reset();
    }
    void fresh(uint8_t attr = 7) {
        scr = std::make_unique<MemScreen>(3, 250, attr);
        con_use_memory(scr.get());
        con_select(0);
    }
    // Prints with print, then an end mark in another colour; the cell is
    // everything before the mark.
    template <class Print>
    Cell show(Print print) {
        fresh();
        print();
        Cell c;
        c.attr_after = con_attr();
        con_set_attr(0x70);
        con_write("|");
        for (int col = 0; col < scr->cols; ++col) {
            const MemCell& m = scr->at(0, col);
            if (m.ch == "|" && m.attr == 0x70) {
                c.width = col;
                break;
            }
            c.text += m.ch;
            c.attrs.push_back(m.attr);
        }
        return c;
    }
    Cell cell(const DirEntry& e) {
        return show([&] { print_entry(e, cfg); });
    }
    // One field, from the cell of the layout that shows it: the long cell is
    // the attributes (6 columns), the stamp with seconds (18), the size (10),
    // the mark and the uncut name; the detail cell the stamp without seconds
    // (15), the size, the mark and the cut name; the normal cell the size,
    // the mark and the cut name; the wide cell the mark and the cut name.
    Cell cell_in(const DirEntry& e, int layout, bool dir_sum = false) {
        Settings s = cfg;
        s.layout = uint8_t(layout);
        s.sum_dirs = dir_sum ? 1 : 0;
        return show([&] { print_entry(e, s); });
    }
    Cell name(const DirEntry& e, bool uncut = false) {
        if (!uncut) return cell_in(e, LAYOUT_WIDE);
        Cell c = cell_in(e, LAYOUT_LONG);
        const size_t before = 6 + 18 + 10;
        c.text.erase(0, before);
        c.attrs.erase(c.attrs.begin(), c.attrs.begin() + before);
        c.width -= int(before);
        return c;
    }
    std::string stamp(const DirEntry& e, bool seconds) {
        return seconds ? cell_in(e, LAYOUT_LONG).text.substr(6, 18) : cell_in(e, LAYOUT_DETAIL).text.substr(0, 15);
    }
    std::string size(const DirEntry& e, bool dir_sum) {
        return cell_in(e, LAYOUT_NORMAL, dir_sum).text.substr(0, 10);
    }
    std::string attributes(const DirEntry& e) { return cell_in(e, LAYOUT_LONG).text.substr(0, 6); }
};

// --- attributes ----------------------------------------------------------------

TEST_F(FieldsTest, Attributes) {
    auto text = [&](uint32_t a) { return attributes(entry("x", a)); };
    EXPECT_EQ(text(ATTR_ARCHIVE | ATTR_READONLY), " A  R ");
    EXPECT_EQ(text(ATTR_ARCHIVE | ATTR_SYSTEM | ATTR_HIDDEN | ATTR_READONLY), " ASHR ");
    EXPECT_EQ(text(0), "      ");
    EXPECT_EQ(text(ATTR_DIR), "      ");
    EXPECT_EQ(text(ATTR_HIDDEN | ATTR_DIR), "   H  ");
    EXPECT_EQ(text(ATTR_SYSTEM), "  S   ");
}

// --- date and time ---------------------------------------------------------------

TEST_F(FieldsTest, DateAndTime) {
    DirEntry e = entry("x");
    e.write_date = fat_date(1999, 12, 31);
    e.write_time = fat_time(23, 59, 58);
    EXPECT_EQ(stamp(e, false), "12-31-99 11:59p");
    EXPECT_EQ(stamp(e, true), "12-31-99 11:59:58p");
    // A blank before the month, none before the hour 12.
    e.write_date = fat_date(2000, 1, 5);
    e.write_time = fat_time(0, 7, 0);
    EXPECT_EQ(stamp(e, false), " 1-05-00 12:07a");
    EXPECT_EQ(stamp(e, true), " 1-05-00 12:07:00a");
    struct Case {
        int hour;
        const char* shown;
    } hours[] = {{0, "12:30a"}, {1, " 1:30a"}, {11, "11:30a"}, {12, "12:30p"},
                 {13, " 1:30p"}, {23, "11:30p"}};
    for (const auto& h : hours) {
        e.write_time = fat_time(h.hour, 30, 0);
        EXPECT_EQ(stamp(e, false).substr(9), h.shown) << h.hour;
    }
    // Odd seconds cannot be stored: 2-second steps.
    e.write_time = uint16_t(fat_time(10, 0, 0) | 29);
    EXPECT_EQ(stamp(e, true).substr(9), "10:00:58a");
    // Values as stored, without checks: month 0, day 0.
    e.write_date = uint16_t(20 << 9);
    e.write_time = 0;
    EXPECT_EQ(stamp(e, false), " 0-00-00 12:00a");
    // The last FAT year.
    e.write_date = fat_date(2107, 12, 31);
    EXPECT_EQ(stamp(e, false).substr(0, 8), "12-31-07");
    e.write_date = fat_date(2050, 6, 15);
    EXPECT_EQ(stamp(e, false).substr(0, 8), " 6-15-50");
}

// --- size ----------------------------------------------------------------------

TEST_F(FieldsTest, Sizes) {
    EXPECT_EQ(size(entry("f", ATTR_ARCHIVE, 0), false), "        0 ");
    EXPECT_EQ(size(entry("f", ATTR_ARCHIVE, 12345678), false), " 12345678 ");
    // Sizes that do not fit the field: whole kilobytes, then megabytes,
    // then gigabytes, in the same width.
    EXPECT_EQ(size(entry("f", ATTR_ARCHIVE, 99999999), false), " 99999999 ");
    EXPECT_EQ(size(entry("f", ATTR_ARCHIVE, 100000000), false), "   97656K ");
    EXPECT_EQ(size(entry("f", ATTR_ARCHIVE, 123456789), false), "  120563K ");
    EXPECT_EQ(size(entry("f", ATTR_ARCHIVE, 5000000000LL), false), " 4882812K ");
    EXPECT_EQ(size(entry("f", ATTR_ARCHIVE, 10240000000LL), false), "    9765M ");
    EXPECT_EQ(size(entry("f", ATTR_ARCHIVE, 20000000000000LL), false), "   18626G ");
    // Files keep the byte form under /Z.
    EXPECT_EQ(size(entry("f", ATTR_ARCHIVE, 1023), true), "     1023 ");
    EXPECT_EQ(size(entry("d", ATTR_DIR, 0), false), "    <dir> ");
    EXPECT_EQ(size(entry("d", ATTR_DIR, 5000000), false), "    <dir> ");
    // /Z: the sum in K, truncated, at the right end of the field.
    EXPECT_EQ(size(entry("d", ATTR_DIR, 1023), true), "       0K ");
    EXPECT_EQ(size(entry("d", ATTR_DIR, 1024), true), "       1K ");
    EXPECT_EQ(size(entry("d", ATTR_DIR, 5000000), true), "    4882K ");
    EXPECT_EQ(size(entry("d", ATTR_DIR, 0), true), "       0K ");
    EXPECT_EQ(size(entry("d", ATTR_DIR, 10239998976LL), true), " 9999999K ");
    EXPECT_EQ(size(entry("d", ATTR_DIR, 10240000000LL), true), "    9765M ");
}

// --- mark and name -----------------------------------------------------------------

TEST_F(FieldsTest, CaseRule) {
    EXPECT_EQ(name(entry("readme.txt", ATTR_ARCHIVE | ATTR_READONLY)).text, " README.TXT  ");
    EXPECT_EQ(name(entry("Src", ATTR_DIR)).text, " SRC         ");
    EXPECT_EQ(name(entry("Report.DOC")).text, " report.doc  ");
    EXPECT_EQ(name(entry("MiXeD_9-x")).text, " mixed_9-x   ");
    // Only ASCII letters change.
    EXPECT_EQ(name(entry("\u00c9t\u00e9.TXT")).text, " \u00c9t\u00e9.txt     ");
    EXPECT_EQ(name(entry("\u00c9t\u00e9.txt", ATTR_READONLY)).text, " \u00c9T\u00e9.TXT     ");
}

TEST_F(FieldsTest, HiddenAndSystemMark) {
    DirEntry e = entry(".hidden", ATTR_HIDDEN | ATTR_ARCHIVE, 0, 0x1E);
    Cell c = name(e);
    EXPECT_EQ(c.text, "*.hidden     ");
    ASSERT_EQ(c.width, 13);
    EXPECT_EQ(c.attrs[0], 15) << "white on black, not merged with any background";
    for (int i = 1; i < 13; ++i) EXPECT_EQ(c.attrs[size_t(i)], 0x1E) << i;
    EXPECT_EQ(c.attr_after, 0x1E) << "the entry's colour again after the mark";
    // A hidden directory: the mark and an upper-case name.
    EXPECT_EQ(name(entry(".Config", ATTR_HIDDEN | ATTR_DIR, 0, 0x16)).text, "*.CONFIG     ");
    // A system entry is marked too.
    c = name(entry("fifo", ATTR_SYSTEM, 0, 0x17));
    EXPECT_EQ(c.text, "*fifo        ");
    EXPECT_EQ(c.attrs[0], 15);
    EXPECT_EQ(c.attrs[1], 0x17);
    // No mark: a blank in the entry's colour.
    c = name(entry("plain", ATTR_ARCHIVE, 0, 0x1E));
    EXPECT_EQ(c.text, " plain       ");
    EXPECT_EQ(c.attrs[0], 0x1E);
}

TEST_F(FieldsTest, CutNames) {
    DirEntry e = entry("VeryLongFileName.txt");
    Cell c = name(e);
    EXPECT_EQ(c.text, " verylongfil" + cut_mark);
    EXPECT_EQ(c.width, 13);
    c = name(e, true);
    EXPECT_EQ(c.text, " verylongfilename.txt");
    EXPECT_EQ(c.width, 21);
    // Twelve characters are not touched; thirteen are cut.
    EXPECT_EQ(name(entry("twelve_chars")).text, " twelve_chars");
    EXPECT_EQ(name(entry("thirteen_char")).text, " thirteen_ch" + cut_mark);
    EXPECT_EQ(name(entry("Upper_Case_Dir", ATTR_DIR)).text, " UPPER_CASE_" + cut_mark);
    // Short names are padded, uncut or not.
    EXPECT_EQ(name(entry("a"), true).text, " a           ");
}

// Widths count display columns: wide characters take two, combining marks
// none; a cut keeps whole characters within 11 columns.
TEST_F(FieldsTest, Utf8NamesArePaddedByDisplayWidth) {
    Cell c = name(entry("\u65e5\u672c.txt"));  // 2 wide characters and ".txt": 8 columns
    EXPECT_EQ(c.width, 13);
    EXPECT_EQ(c.text, " \u65e5\u672c.txt    ");
    c = name(entry("cafe\u0301.txt"));  // e and a combining acute: 8 columns
    EXPECT_EQ(c.width, 13);
    EXPECT_EQ(c.text, " cafe\u0301.txt    ");
    c = name(entry("\u00fcber.txt"));
    EXPECT_EQ(c.width, 13);
    // Nine wide characters and ".txt": cut after five of them (10 columns),
    // a blank, then the cut mark in the twelfth column of the name.
    c = name(entry("\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb\u540d.txt"));
    EXPECT_EQ(c.width, 13);
    EXPECT_EQ(c.text, " \u65e5\u672c\u8a9e\u306e\u30d5 " + cut_mark);
    EXPECT_EQ(scr->at(0, 12).ch, cut_mark);
    // Uncut in the long layout: the whole name, 22 columns.
    c = name(entry("\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb\u540d.txt"), true);
    EXPECT_EQ(c.width, 23);
}

// Control characters and bytes that are not UTF-8 show as '?': a name can
// never move the cursor or clear the screen.
TEST_F(FieldsTest, ControlCharactersInNamesShowAsQuestionMarks) {
    Cell c = name(entry("a\x1b[2J.txt"));
    EXPECT_EQ(c.text, " a?[2j.txt   ");
    EXPECT_EQ(c.width, 13);
    EXPECT_EQ(scr->row, 0);
    c = name(entry("two\nlines"));
    EXPECT_EQ(c.text, " two?lines   ");
    EXPECT_EQ(scr->row, 0);
    c = name(entry("cr\rname"));
    EXPECT_EQ(c.text, " cr?name     ");
    c = name(entry("bad\xff\xfe.txt"));
    EXPECT_EQ(c.text, " bad??.txt   ");
    // A long one is cut after the replacement.
    c = name(entry("\x1b[31mredredred.txt"));
    EXPECT_EQ(c.text, " ?[31mredred" + cut_mark);
    // The same in teletype output.
    std::string out;
    con_capture_tty(&out);
    con_select(1);
    cfg.layout = LAYOUT_WIDE;
    print_entry(entry("a\x1b[2J\nb"), cfg);
    con_capture_tty(nullptr);
    EXPECT_EQ(out, " a?[2j?b     ");
}

// --- whole cells -----------------------------------------------------------------

TEST_F(FieldsTest, CellOfEachLayout) {
    DirEntry e = entry("Report.DOC", ATTR_ARCHIVE | ATTR_READONLY, 1234, 0x0B);
    e.write_date = fat_date(1999, 12, 31);
    e.write_time = fat_time(23, 59, 58);
    struct Case {
        uint8_t layout;
        std::string text;
    } cases[] = {
        {LAYOUT_WIDE, " REPORT.DOC  "},
        {LAYOUT_NORMAL, "     1234  REPORT.DOC  "},
        {LAYOUT_DETAIL, "12-31-99 11:59p     1234  REPORT.DOC  "},
        {LAYOUT_LONG, " A  R 12-31-99 11:59:58p     1234  REPORT.DOC  "},
    };
    const int widths[] = {13, 23, 38, 47};
    for (const auto& k : cases) {
        cfg.layout = k.layout;
        Cell c = cell(e);
        EXPECT_EQ(c.text, k.text) << int(k.layout);
        EXPECT_EQ(c.width, widths[k.layout]) << int(k.layout);
        for (uint8_t a : c.attrs) EXPECT_EQ(a, 0x0B) << int(k.layout);
        EXPECT_EQ(c.attr_after, 0x0B) << "the entry's colour is left current";
    }
    // The long layout shows long names whole and grows beyond 47 columns;
    // every other layout cuts them.
    DirEntry longname = entry("VeryLongFileName.txt", ATTR_ARCHIVE, 77);
    cfg.layout = LAYOUT_LONG;
    Cell c = cell(longname);
    EXPECT_EQ(c.width, 55);
    EXPECT_EQ(c.text.substr(34), " verylongfilename.txt");
    for (uint8_t layout : {LAYOUT_WIDE, LAYOUT_NORMAL, LAYOUT_DETAIL}) {
        cfg.layout = layout;
        c = cell(longname);
        EXPECT_EQ(c.width, widths[layout]);
        EXPECT_TRUE(ends_with(c.text, " verylongfil" + cut_mark)) << c.text;
    }
    // Nine digits take the short form: the cell keeps its width.
    cfg.layout = LAYOUT_NORMAL;
    EXPECT_EQ(cell(entry("big", ATTR_ARCHIVE, 123456789)).width, 23);
    // /Z directory sums in normal and long layouts.
    cfg.sum_dirs = 1;
    EXPECT_EQ(cell(entry("d", ATTR_DIR, 5000000)).text, "    4882K  D           ");
    cfg.layout = LAYOUT_LONG;
    EXPECT_EQ(cell(entry("d", ATTR_DIR, 1023)).text.substr(24), "       0K  D           ");
}

}  // namespace
