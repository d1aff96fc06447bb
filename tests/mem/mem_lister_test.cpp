// The lister over the in-memory host: trees with chosen names, attributes,
// sizes and stamps, labels and disk space that a real file system cannot
// be made to have, listed from the target to the tree totals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"
#include "lister/lister.h"
#include "support/lister_reset.h"
#include "support/mem_host.h"
#include "support/mem_screen.h"

namespace {

using mem_host::add;
using mem_host::Node;
using mem_host::fat_date;
using mem_host::fat_time;
using testing_helpers::lines_of;

const std::string arrow = "\u2500\u2500>";

class MemLister : public ::testing::Test {
protected:
    std::string out;
    void SetUp() override {
        mem_host::reset();
        lister_reset();
        con_capture_tty(&out);
        con_select(1);
    }
    void TearDown() override {
        con_capture_tty(nullptr);
        lister_reset();
        mem_host::reset();
    }
    // The words as the command line gives them, then the listing and the
    // tree totals, as a run does; the plain text it wrote.
    std::string list(const std::vector<std::string>& words) {
        out.clear();
        parse_arg("");
        for (const std::string& w : words) {
            std::string message;
            EXPECT_EQ(apply_word(w, message), 0) << w << ": " << message;
        }
        EXPECT_TRUE(resolve_target());
        list_target();
        if (!st.abort_requested) print_tree_totals();
        con_flush();
        return out;
    }
};

// The free-space line from the drive's label and space: megabytes from
// 1,048,576 bytes free on, KB below, 64-bit products, and "free space
// unknown" when the host cannot tell or the file system has no blocks.
TEST_F(MemLister, FreeSpaceLineForms) {
    mem_host::set_label('C', "DATA.DISK");
    struct Case {
        DiskCount avail, total, unit;
        const char* shown;
    } cases[] = {
        {900000, 10485760, 1, "878 KB free  OUT OF  10.000 Meg"},
        {225000, 2621440, 4, "878 KB free  OUT OF  10.000 Meg"},
        {1048576, 10485760, 1, "1.000 Meg free  OUT OF  10.000 Meg"},
        {1048575, 10485760, 1, "1023 KB free  OUT OF  10.000 Meg"},
        {0, 512000, 1, "0 KB free  OUT OF  0.488 Meg"},
        {1048576 + 1048000, 4096, 1, "1.999 Meg free  OUT OF  0.003 Meg"},
        {1310720, 2097152, 4194304, "5242880.000 Meg free  OUT OF  8388608.000 Meg"},
        {0, 0, 1, "free space unknown"},
    };
    for (const Case& c : cases) {
        DiskSpace space;
        space.avail_units = c.avail;
        space.total_units = c.total;
        space.unit_sectors = 1;
        space.sector_bytes = c.unit;
        mem_host::set_space('C', true, space);
        lister_reset();
        con_capture_tty(&out);
        con_select(1);
        auto lines = lines_of(list({"/B", "/F"}));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "C:(DATADISK)  " + arrow + "  " + c.shown);
    }
    mem_host::set_space('C', false);
    mem_host::set_label('C', "");
    lister_reset();
    con_capture_tty(&out);
    con_select(1);
    auto lines = lines_of(list({"/B", "/F"}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "C:  " + arrow + "  free space unknown");
}

// Every line of the summary block in its order, for a directory whose
// entries have sizes and stamps a test could not give real files cheaply.
TEST_F(MemLister, SumsAndTheWholeSummary) {
    add("C:\\WORK\\BIG.ZIP", 6442450944LL).write_date = fat_date(2024, 2, 29);
    add("C:\\WORK\\notes.txt", 1000).write_time = fat_time(23, 59, 58);
    add("C:\\WORK\\SUB\\INSIDE.DAT", 1048576);
    DiskSpace space;
    space.avail_units = 900000, space.total_units = 10485760, space.unit_sectors = space.sector_bytes = 1;
    mem_host::set_space('C', true, space);
    auto lines = lines_of(list({"/W", "/P", "/I", "/Z", "/F", "/E", "/H9", "C:\\WORK"}));
    // One column of three cells, directories first with their sums (sizes
    // too wide for their field in K), then the block.
    ASSERT_EQ(lines.size(), 10u) << out;
    EXPECT_EQ(lines[1], "    1024K  SUB         ");
    EXPECT_EQ(lines[2], " 6291456K  big.zip     ");
    EXPECT_EQ(lines[3], "     1000  notes.txt   ");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "C:\\WORK\\*");
    EXPECT_EQ(lines[6], "2 Files  " + arrow + "  6442451944 bytes  OR  6144.000 Meg        1 Subdirectories");
    EXPECT_EQ(lines[7], "Total Directory Size  " + arrow + "  6443500520 bytes  OR  6145.000 Meg");
    EXPECT_EQ(lines[8], "C:  " + arrow + "  878 KB free  OUT OF  10.000 Meg");
    EXPECT_EQ(lines[9], "Extensions: COM EXE CMD INF TXT ZIP");
}

// A /Z sum that could not search a directory below it (a host's path
// limit, as DOS's) is a lower bound, and says so where it is shown: its
// cell ends in "+" in place of its closing blank, so the columns stay, and
// so do the total's bytes and megabytes. A sum that searched everything,
// and the counts line, show as before; the order goes by the sums as they
// are.
TEST_F(MemLister, ShortSumsSaySo) {
    add("C:\\WORK\\WHOLE\\A.DAT", 3000);
    add("C:\\WORK\\PART\\B.DAT", 2048);
    add("C:\\WORK\\PART\\DEEP\\LOST.DAT", 5000);
    add("C:\\WORK\\PART\\DEEP\\").out_of_reach = true;
    add("C:\\WORK\\f.txt", 100);
    auto lines = lines_of(list({"/N", "/I", "/-P", "/Z", "/O-S", "/-G", "/H1", "C:\\WORK"}));
    ASSERT_EQ(lines.size(), 5u) << out;
    EXPECT_EQ(lines[1], "       2K  WHOLE        \u2502        2K+ PART         \u2502       100  f.txt       ");
    EXPECT_EQ(lines[3], "1 Files  " + arrow + "  100 bytes  OR  0.000 Meg        2 Subdirectories");
    EXPECT_EQ(lines[4], "Total Directory Size  " + arrow + "  5148+ bytes  OR  0.004+ Meg");
    // Nothing short: the total as always.
    mem_host::reset();
    lister_reset();
    con_capture_tty(&out);
    con_select(1);
    add("C:\\WORK\\WHOLE\\A.DAT", 3000);
    lines = lines_of(list({"/N", "/B", "/Z", "C:\\WORK"}));
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[1], "       2K  WHOLE       ");
    EXPECT_EQ(lines[3], "Total Directory Size  " + arrow + "  3000 bytes  OR  0.002 Meg");
}

// /S: every directory depth-first in find order with its footer, the tree
// totals; links are listed and counted but never entered, and add nothing
// to the byte totals.
TEST_F(MemLister, WalkOrderFootersAndTotals) {
    add("C:\\T\\B\\B1.TXT", 10);
    add("C:\\T\\A\\A1.TXT", 20);
    add("C:\\T\\A\\DEEP\\D1.TXT", 30);
    add("C:\\T\\TOP.TXT", 40);
    Node& link = add("C:\\T\\LINK\\");
    link.is_link = true;
    add("C:\\T\\LINK\\HIDDEN.TXT", 1000);
    auto lines = lines_of(list({"/S", "/Z", "/-G", "/ON", "/W", "C:\\T"}));
    std::vector<std::string> footers;
    for (const std::string& l : lines)
        if (l.rfind("C:\\", 0) == 0) footers.push_back(l);
    EXPECT_EQ(footers, (std::vector<std::string>{"C:\\T\\*", "C:\\T\\B\\*", "C:\\T\\A\\*", "C:\\T\\A\\DEEP\\*"}))
        << out;
    EXPECT_EQ(out.find("HIDDEN"), std::string::npos) << "a link is not entered";
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(out.find("4 Total Files  " + arrow + "  100 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("4 Total Subdirectories"), std::string::npos) << out;
}

}  // namespace
