// Entry fields as a listing shows them, on the in-memory host: each
// layout's cells for entries of chosen sizes, attributes and stamps, their
// colours on the screen, and the separators beside a size of nine digits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cases/listing_text.h"
#include "lister/lister.h"
#include "mem/mem_tree.h"
#include "support/lister_reset.h"
#include "support/mem_host.h"
#include "support/mem_screen.h"

using mem_tree::make_dir;
using mem_tree::make_file;

namespace {

const std::string cut_mark = "\u00bb";
using listing_text::bar;

// A directory with chosen sizes, attributes and stamps (a read-only file,
// a hidden one, a directory of its own time), listed as the program lists
// it.
class FieldsListed : public ::testing::Test {
protected:
    mem_tree::DriveD dir;
    std::unique_ptr<MemScreen> scr;

    void SetUp() override {
        mem_host::reset();
        make_file(dir / "readme.txt", 1000, 1999, 12, 31, 23, 59, 58).attributes |= ATTR_READONLY;
        make_file(dir / "Report.DOC", 2000, 2000, 1, 5, 0, 7, 0);
        make_file(dir / "VeryLongFileName.txt", 3000, 2000, 1, 5, 13, 0, 0);
        make_file(dir / ".hidden", 4000, 2000, 1, 5, 12, 30, 0);
        make_file(dir / "huge.bin", 123456789, 2000, 1, 5, 12, 0, 0);
        make_dir(dir / "Src", 2010, 7, 14, 9, 8, 7);
        con_use_memory(nullptr);
        lister_reset();
    }
    void TearDown() override {
        con_use_memory(nullptr);
        lister_reset();
        mem_host::reset();
    }
    std::vector<std::string> list(std::initializer_list<const char*> words) {
        scr = std::make_unique<MemScreen>(25, 80, 0x17);
        con_use_memory(scr.get());
        start_console();
        for (const char* w : words) {
            std::string m;
            EXPECT_EQ(apply_word(w, m), 0) << w;
        }
        std::string m;
        EXPECT_EQ(apply_word("D:\\*", m), 0);
        EXPECT_TRUE(resolve_target());
        list_target();
        std::vector<std::string> rows;
        for (int r = 1; r < scr->rows && !scr->row_text(r).empty(); ++r) rows.push_back(scr->row_text(r));
        return rows;
    }
};

TEST_F(FieldsListed, LongLayout) {
    auto rows = list({"/L", "/B"});
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], "       7-14-10  9:08:06a    <dir>  SRC");
    EXPECT_EQ(rows[1], " A H   1-05-00 12:30:00p     4000 *.hidden");
    EXPECT_EQ(rows[2], " A     1-05-00 12:00:00p  120563K  huge.bin");
    EXPECT_EQ(rows[3], " A  R 12-31-99 11:59:58p     1000  README.TXT");
    EXPECT_EQ(rows[4], " A     1-05-00 12:07:00a     2000  report.doc");
    EXPECT_EQ(rows[5], " A     1-05-00  1:00:00p     3000  verylongfilename.txt");
    // The hidden mark in white on black, the name in the file colour.
    EXPECT_EQ(scr->at(2, 34).ch, "*");
    EXPECT_EQ(scr->at(2, 34).attr, 15);
    EXPECT_EQ(scr->at(2, 35).attr, colors.attr[COLOR_FILE]);
    EXPECT_EQ(scr->at(2, 0).attr, colors.attr[COLOR_FILE]);
    EXPECT_EQ(scr->at(1, 35).attr, colors.attr[COLOR_DIR]);
    EXPECT_EQ(colors.attr[COLOR_FILE], 0x17) << "merged with the screen background";
}

TEST_F(FieldsListed, DetailLayout) {
    auto rows = list({"/D", "/B", "/H9"});
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], " 7-14-10  9:08a    <dir>  SRC");
    EXPECT_EQ(rows[3], "12-31-99 11:59p     1000  README.TXT");
    EXPECT_EQ(rows[4], " 1-05-00 12:07a     2000  report.doc");
    EXPECT_EQ(rows[5], " 1-05-00  1:00p     3000  verylongfil" + cut_mark);
}

TEST_F(FieldsListed, NineDigitsKeepTheSeparatorsInTheirColumns) {
    // Two columns: SRC, *.hidden, huge.bin down the first, the rest down
    // the second. The row of huge.bin has its separator where the others do.
    auto rows = list({"/N", "/B", "/H3"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "    <dir>  SRC          " + bar + "      1000  README.TXT");
    EXPECT_EQ(rows[2], "  120563K  huge.bin     " + bar + "      3000  verylongfil" + cut_mark);
    EXPECT_EQ(scr->at(1, 24).ch, bar);
    EXPECT_EQ(scr->at(3, 24).ch, bar);
}

TEST_F(FieldsListed, WideLayoutCutsLongNames) {
    auto rows = list({"/W", "/B", "/H9"});
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[5], " verylongfil" + cut_mark);
    EXPECT_EQ(rows[3], " README.TXT");
}

}  // namespace
