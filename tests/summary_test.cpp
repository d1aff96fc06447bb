// The summary block under a listing: the megabyte form, the path, counts,
// total size, free-space and legend lines, and the same block at the end of
// a real listing through the built program. The free-space line's forms and
// the block's order, for chosen space and labels, are the in-memory host's
// tests (tests/mem).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "helpers.h"
#include "lister/lister.h"
#include "support/lister_reset.h"
#include "support/mem_screen.h"

using namespace testing_helpers;

namespace {

const std::string arrow = "\u2500\u2500>";  // "──>"

TEST(SummaryMegabytes, Table) {
    struct Case {
        int64_t bytes;
        const char* shown;
    } cases[] = {
        {0, "0.000"},
        {1047, "0.000"},
        {1048, "0.001"},
        {1000000, "0.954"},
        {1048576, "1.000"},
        {2621440, "2.500"},
        {10485760, "10.000"},
        {1048575, "0.999"},             // 1000 thousandths: capped at 999
        {1048000, "0.999"},             // the first remainder that gives 1000
        {1047999, "0.999"},
        {1048576 + 1048000, "1.999"},
        {2147483647, "2047.999"},
        {4294967296LL, "4096.000"},     // 64-bit counts on this host
        {5LL << 40, "5242880.000"},
        {3670016, "3.500"},
    };
    for (const auto& c : cases) EXPECT_EQ(megabytes(c.bytes), c.shown) << c.bytes;
}

// show_summary on its own, its output collected as teletype text or on an
// in-memory screen.
class SummaryTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string out;
    std::unique_ptr<MemScreen> scr;
    std::unique_ptr<DriveMapping> drives;

    void SetUp() override {
        drives.reset(new DriveMapping('D', dir.path));
        con_use_memory(nullptr);
        lister_reset();
        st.search_dir = "D:\\";
        st.search_mask = "*";
        cfg.show_path = cfg.show_info = 0;
    }
    void TearDown() override {
        con_use_memory(nullptr);
        con_capture_tty(nullptr);
        lister_reset();
        drives.reset();
    }
    std::string summary(int files, int dirs, int64_t file_bytes, int64_t dir_bytes) {
        out.clear();
        con_capture_tty(&out);
        con_select(1);
        EntryTable table;
        table.file_count = files;
        table.dir_count = dirs;
        table.count = files + dirs;
        show_summary(table, file_bytes, dir_bytes, "");
        con_capture_tty(nullptr);
        return out;
    }
    void screen(uint8_t attr) {
        scr = std::make_unique<MemScreen>(25, 80, attr);
        con_use_memory(scr.get());
        start_console();
    }
    // The label part of the /F line for drive D:, as the search reports it.
    std::string label() {
        std::string found;
        if (!volume_label("D:\\", found)) return "";
        std::string name;
        for (char c : found)
            if (c != '.') name += c;
        return "(" + name.substr(0, 12) + ")";
    }
};

TEST_F(SummaryTest, NothingWithoutASwitch) {
    EXPECT_EQ(summary(3, 2, 2621440, 0), "");
}

TEST_F(SummaryTest, PathLine) {
    cfg.show_path = 1;
    st.search_dir = "D:\\WORK\\";
    st.search_mask = "*.TXT";
    EXPECT_EQ(summary(0, 0, 0, 0), "\nD:\\WORK\\*.TXT\n");
}

TEST_F(SummaryTest, CountsLine) {
    cfg.show_info = 1;
    // 3 files of 2,621,440 bytes together and 2 subdirectories: one line,
    // the files part with its eight trailing blanks, then the subdirectories.
    EXPECT_EQ(summary(3, 2, 2621440, 0),
              "\n3 Files  " + arrow + "  2621440 bytes  OR  2.500 Meg        2 Subdirectories\n");
    EXPECT_EQ(summary(3, 0, 2621440, 0), "\n3 Files  " + arrow + "  2621440 bytes  OR  2.500 Meg        \n");
    EXPECT_EQ(summary(0, 2, 0, 0), "\n2 Subdirectories\n");
    EXPECT_EQ(summary(1, 1, 0, 123), "\n1 Files  " + arrow + "  0 bytes  OR  0.000 Meg        1 Subdirectories\n");
    // Both counts 0: no counts line, only the empty line.
    EXPECT_EQ(summary(0, 0, 0, 0), "\n");
    // Byte counts past 32 bits.
    EXPECT_EQ(summary(2, 0, 6442450944LL, 0),
              "\n2 Files  " + arrow + "  6442450944 bytes  OR  6144.000 Meg        \n");
}

TEST_F(SummaryTest, TotalSizeLine) {
    cfg.sum_dirs = 1;
    EXPECT_EQ(summary(3, 2, 2621440, 1048576),
              "\nTotal Directory Size  " + arrow + "  3670016 bytes  OR  3.500 Meg\n");
    EXPECT_EQ(summary(0, 0, 0, 0), "\nTotal Directory Size  " + arrow + "  0 bytes  OR  0.000 Meg\n");
}

// The free-space line for the real file system that holds the directory.
// Other programs (and other tests) change the free space meanwhile, so the
// free part must lie between what the host reports before and after, give
// or take 64 MB; the total must be exact.
TEST_F(SummaryTest, FreeSpaceOfTheListedFileSystem) {
    struct Space {
        int64_t free_bytes, total;
    };
    auto query = [&] {
        struct statvfs v;
        EXPECT_EQ(statvfs(dir.path.c_str(), &v), 0);
        int64_t unit = int64_t(v.f_frsize);
        return Space{int64_t(v.f_bavail) * unit, int64_t(v.f_blocks) * unit};
    };
    Space before = query();
    cfg.show_free = 1;
    auto lines = lines_of(summary(0, 0, 0, 0));
    Space after = query();
    ASSERT_EQ(lines.size(), 2u);
    std::regex shape("D:(\\([^)]{0,12}\\))?  \u2500\u2500>  (([0-9]+)\\.([0-9]{3}) Meg|([0-9]+) KB) free  "
                     "OUT OF  ([0-9]+\\.[0-9]{3}) Meg");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, shape)) << lines[1];
    EXPECT_EQ(lines[1].substr(0, 2 + label().size()), "D:" + label());
    ASSERT_EQ(before.total, after.total);
    EXPECT_EQ(m[6].str(), megabytes(before.total));
    const int64_t slack = 64 << 20;
    int64_t lo = std::min(before.free_bytes, after.free_bytes) - slack;
    int64_t hi = std::max(before.free_bytes, after.free_bytes) + slack;
    int64_t shown = m[3].matched ? std::stoll(m[3].str()) * 1048576 + std::stoll(m[4].str()) * 1048
                                 : std::stoll(m[5].str()) * 1024;
    EXPECT_GE(shown, lo) << lines[1];
    EXPECT_LE(shown, hi) << lines[1];
    if (lo >= 1048576) {
        EXPECT_TRUE(m[3].matched) << "megabytes from 1,048,576 bytes free on";
    }
}

// The legend: "Extensions:" in the text colour, each extension after one
// blank, each in its own colour, the blanks in the screen's background.
TEST_F(SummaryTest, ExtensionLegendColours) {
    screen(0x17);
    cfg.show_ext = 1;
    EntryTable table;
    show_summary(table, 0, 0, "");
    EXPECT_EQ(scr->row_text(1), "Extensions: COM EXE CMD INF TXT ZIP");
    EXPECT_EQ(st.screen_bg, 0x10);
    for (int c = 0; c < 11; ++c) EXPECT_EQ(scr->at(1, c).attr, colors.attr[COLOR_TEXT]) << c;
    for (int k = 0; k < 6; ++k) {
        int blank = 11 + 4 * k;
        EXPECT_EQ(scr->at(1, blank).attr, 0x10) << k;
        for (int c = blank + 1; c <= blank + 3; ++c)
            EXPECT_EQ(scr->at(1, c).attr, colors.attr[COLOR_EXT1 + k]) << k;
    }
    EXPECT_EQ(colors.attr[COLOR_EXT1], 0x1A) << "merged with the background";

    // Sixteen extensions of 1 to 3 letters, the last ones in colours that
    // are not merged with the background.
    lister_reset();
    const char* list[] = {"A", "BB", "CCC", "D", "E", "F", "G", "H",
                          "I", "J", "K", "L", "M", "N", "O", "PPP"};
    for (int k = 0; k < 16; ++k) {
        std::memset(exts.slot[k], 0, ext_slot_len);
        std::strcpy(exts.slot[k], list[k]);
    }
    screen(0x17);
    cfg.show_path = cfg.show_info = 0;
    cfg.show_ext = 1;
    show_summary(table, 0, 0, "");
    EXPECT_EQ(scr->row_text(1), "Extensions: A BB CCC D E F G H I J K L M N O PPP");
    int col = 11;
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(scr->at(1, col).attr, 0x10) << k;
        col += 1;
        for (size_t i = 0; i < std::strlen(list[k]); ++i, ++col)
            EXPECT_EQ(scr->at(1, col).attr, colors.attr[COLOR_EXT1 + k]) << k;
    }
    EXPECT_EQ(colors.attr[COLOR_EXT1 + 15], factory_defaults.colors.attr[COLOR_EXT1 + 15]);

    // An empty extension list: the word alone.
    lister_reset();
    exts.slot[0][0] = 0;
    screen(7);
    cfg.show_path = cfg.show_info = 0;
    cfg.show_ext = 1;
    show_summary(table, 0, 0, "");
    EXPECT_EQ(scr->row_text(1), "Extensions:");
}

// A real directory through the built program: 3 files of 2,621,440 bytes
// together, 2 subdirectories, one of them holding 1 MB.
TEST_F(SummaryTest, BuiltProgramClosesTheListingWithTheBlock) {
    make_file(dir / "a.txt", 1000000);
    make_file(dir / "b.zip", 1000000);
    make_file(dir / "c.doc", 621440);
    make_dir(dir / "one");
    make_dir(dir / "two");
    make_file(dir / "two/inside", 1048576);
    RunResult r = run_program(Q_BINARY, {"/P", "/I", "/Z", "/F", "/E", "/H9", "D:\\*"},
                              {"QDRIVES=D=" + dir.path});
    ASSERT_EQ(r.code, 0) << r.err;
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 1u + 5 + 6) << r.out;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "       0K  ONE         ");
    EXPECT_EQ(lines[2], "    1024K  TWO         ");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "D:\\*");
    EXPECT_EQ(lines[8], "3 Files  " + arrow + "  2621440 bytes  OR  2.500 Meg        2 Subdirectories");
    EXPECT_EQ(lines[9], "Total Directory Size  " + arrow + "  3670016 bytes  OR  3.500 Meg");
    std::regex shape("D:(\\([^)]{0,12}\\))?  \u2500\u2500>  ([0-9]+\\.[0-9]{3} Meg|[0-9]+ KB) free  OUT OF  "
                     "[0-9]+\\.[0-9]{3} Meg");
    EXPECT_TRUE(std::regex_match(lines[10], shape)) << lines[10];
    EXPECT_EQ(lines[11], "Extensions: COM EXE CMD INF TXT ZIP");
}

}  // namespace
