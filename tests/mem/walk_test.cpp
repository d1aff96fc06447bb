// The /S walk on the in-memory host: the cases every host runs
// (cases/walk_cases.h) through the lister's entry point, and in-process runs
// on the in-memory screen for paging across directories and Esc at a pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cases/walk_cases.h"
#include "lister/lister.h"
#include "mem/mem_tree.h"
#include "support/lister_reset.h"
#include "support/mem_host.h"
#include "support/mem_screen.h"

using namespace walk_cases;
using mem_tree::make_dir;
using mem_tree::make_file;

namespace {

// The directories below dir (a path on the in-memory host) that a walk
// enters, in the order they were made: the host's order.
std::vector<std::string> subdirs(const std::string& dir) {
    std::vector<std::string> out;
    if (const mem_host::Node* n = mem_host::find(dir))
        for (const auto& c : n->children)
            if ((c->attributes & ATTR_DIR) && !c->is_link && c->name[0] != '.') out.push_back(c->name);
    return out;
}

// Drive D: of the in-memory host as the walk cases' tree, the lister run
// on it through its entry point.
struct MemTree {
    MemTree() {
        mem_host::reset();
        make_dir("D:");
    }
    ~MemTree() { mem_host::reset(); }
    void file(const std::string& rel, int64_t size) { make_file("D:\\" + rel, size); }
    void dir(const std::string& rel) { make_dir("D:\\" + rel); }
    std::vector<std::string> subdirs(const std::string& rel) const { return ::subdirs("D:\\" + rel); }
    RunResult run(const std::vector<std::string>& args) const { return mem_tree::run_q(args); }
};

// --- order and what is listed ------------------------------------------------

TEST(WalkOrder, ListsEachDirectoryThenItsSubtreesInFindOrder) {
    MemTree t;
    lists_each_directory_then_its_subtrees_in_find_order(t);
}

TEST(WalkOrder, MaskChoosesWhatIsListedNotWhatIsEntered) {
    MemTree t;
    mask_chooses_what_is_listed_not_what_is_entered(t);
}

TEST(WalkOrder, DotDirectoriesAreNeitherListedNorEntered) {
    MemTree t;
    dot_directories_are_neither_listed_nor_entered(t);
}

// --- footers and totals ------------------------------------------------------

TEST(WalkFooters, PathLineAlwaysCountsLineWithSums) {
    MemTree t;
    path_line_always_counts_line_with_sums(t);
}

TEST(WalkFooters, EmptyTreeMessage) {
    MemTree t;
    empty_tree_message(t);
}

TEST(WalkFooters, JustDirectoriesCountsNoFiles) {
    MemTree t;
    just_directories_counts_no_files(t);
}

// --- on the in-memory screen ---------------------------------------------------

// An in-process run on a 25-row memory screen whose own colours are white on
// blue, with the tree on drive D:.
class WalkScreen : public ::testing::Test {
protected:
    mem_tree::DriveD tree;
    MemScreen scr{25, 80, 0x17};
    std::string tty;

    void SetUp() override {
        mem_host::reset();
        make_dir("D:");
        lister_reset();
        con_use_memory(&scr);
        con_capture_tty(&tty);
        start_console();
    }
    void TearDown() override {
        con_use_memory(nullptr);
        con_capture_tty(nullptr);
        lister_reset();
        mem_host::reset();
    }
    void run(const std::vector<std::string>& words) {
        std::string m;
        for (const auto& w : words) ASSERT_EQ(apply_word(w, m), 0) << w << ": " << m;
        ASSERT_EQ(apply_word("D:\\", m), 0);
        ASSERT_TRUE(resolve_target());
        list_target();
        if (!st.abort_requested) print_tree_totals();
    }
    static std::vector<std::string> numbered(const std::string& dir, const char* stem, int n) {
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) {
            char buf[32];
            snprintf(buf, sizeof buf, "%s%02d.txt", stem, i);
            make_file(dir + "/" + buf, 1);
            names.push_back(buf);
        }
        return names;
    }
};

TEST_F(WalkScreen, LinesUsedCarryOverSoTheTreePagesAsOneListing) {
    // Three directories in one chain, one entry per row: 5 rows, 5 rows,
    // then 10 rows, which no longer fit beside the 14 lines already taken.
    numbered(tree.path, "r", 4);
    make_dir(tree / "ONE");
    numbered(tree / "ONE", "o", 4);
    make_dir(tree / "ONE/TWO");
    numbered(tree / "ONE/TWO", "t", 10);
    scr.keys = {'x'};
    run({"/S", "/L"});
    EXPECT_TRUE(tty.empty());

    ASSERT_EQ(scr.snapshots.size(), 1u);
    std::vector<std::string> at_pause = lines_of(scr.snapshots[0]);
    ASSERT_EQ(at_pause.size(), 24u) << scr.snapshots[0];
    EXPECT_EQ(at_pause[0], "");
    EXPECT_NE(at_pause[1].find("ONE"), std::string::npos);
    EXPECT_NE(at_pause[5].find("r03.txt"), std::string::npos);
    EXPECT_EQ(at_pause[6], "D:\\*");
    // The second directory goes on on the same screen: 7 lines were used.
    EXPECT_EQ(at_pause[7], "");
    EXPECT_NE(at_pause[8].find("TWO"), std::string::npos);
    EXPECT_NE(at_pause[12].find("o03.txt"), std::string::npos);
    EXPECT_EQ(at_pause[13], "D:\\ONE\\*");
    // The third fills the page (22 rows) and pauses after its eighth row.
    EXPECT_EQ(at_pause[14], "");
    EXPECT_NE(at_pause[15].find("t00.txt"), std::string::npos);
    EXPECT_NE(at_pause[22].find("t07.txt"), std::string::npos);
    EXPECT_NE(at_pause[23].find("\u2193"), std::string::npos);
    EXPECT_EQ(scr.snapshots[0].find("t08.txt"), std::string::npos);

    // In the long layout the next page starts on the blanked arrow line.
    std::vector<std::string> all = lines_of(scr.all_text());
    auto t07 = std::find_if(all.begin(), all.end(),
                            [](const std::string& l) { return l.find("t07.txt") != std::string::npos; });
    ASSERT_EQ(all.end() - t07, 4) << scr.all_text();
    EXPECT_NE(t07[1].find("t08.txt"), std::string::npos);
    EXPECT_NE(t07[2].find("t09.txt"), std::string::npos);
    EXPECT_EQ(t07[3], "D:\\ONE\\TWO\\*");
    EXPECT_EQ(st.lines_used, 4);  // the last page's 2 rows and the 2 lines of its footer
    EXPECT_EQ(st.abort_requested, 0);
}

TEST_F(WalkScreen, EscInsideTheThirdDirectoryEndsTheWalk) {
    make_dir(tree / "D1");
    make_dir(tree / "D2");
    const std::vector<std::string> top = subdirs("D:");
    const std::string first = top[0], second = top[1];
    make_file(tree / (first + "/mid.txt"), 1);
    make_dir(tree / (first + "/B"));
    std::vector<std::string> names = numbered(tree / (first + "/B"), "n", 100);
    make_dir(tree / (first + "/B/INNER"));
    make_file(tree / (first + "/B/INNER/inner.txt"), 1);
    make_file(tree / (second + "/later.txt"), 1);

    // 4 + 4 lines taken by the first two directories; the third needs 34
    // rows, so its first page holds 14 of them and pauses there.
    scr.keys = {KEY_ESC};
    run({"/S/Z"});

    ASSERT_EQ(scr.snapshots.size(), 1u);
    const std::string screen = scr.all_text();
    EXPECT_NE(screen.find("D:\\*\n"), std::string::npos);
    EXPECT_NE(screen.find("D:\\" + first + "\\*\n"), std::string::npos);
    // Rows 0-13 of three columns: entries 0-41, the directory INNER first.
    EXPECT_NE(screen.find("INNER"), std::string::npos);
    EXPECT_NE(screen.find(names[40]), std::string::npos);
    EXPECT_EQ(screen.find(names[41]), std::string::npos);
    EXPECT_EQ(screen.find("\\B\\*"), std::string::npos) << "no footer for the ended directory";
    EXPECT_EQ(screen.find("inner.txt"), std::string::npos);
    EXPECT_EQ(screen.find("later.txt"), std::string::npos);
    EXPECT_EQ(screen.find("Total"), std::string::npos);
    EXPECT_EQ(screen.find("\u2193"), std::string::npos) << "the arrow line is blanked";
    EXPECT_EQ(scr.row_text(scr.row), "");
    EXPECT_EQ(st.abort_requested, 1);
    EXPECT_EQ(con_attr(), 0x17);
    EXPECT_TRUE(tty.empty());
}

TEST_F(WalkScreen, EscAfterADirectorysLastPageKeepsItsFooter) {
    // 19 rows in the long layout leave fewer lines than the footer and the
    // totals need, so the pause follows the footer.
    numbered(tree.path, "f", 18);
    make_dir(tree / "SUB");
    make_file(tree / "SUB/sub.txt", 1);
    scr.keys = {KEY_ESC};
    run({"/S/Z/L"});
    ASSERT_EQ(scr.snapshots.size(), 1u);
    std::vector<std::string> at_pause = lines_of(scr.snapshots[0]);
    ASSERT_GE(at_pause.size(), 3u);
    EXPECT_EQ(at_pause[at_pause.size() - 3], "D:\\*");
    EXPECT_EQ(at_pause[at_pause.size() - 2],
              "18 Files  " + arrow + "  18 bytes  OR  0.000 Meg        1 Subdirectories");
    const std::string screen = scr.all_text();
    EXPECT_NE(screen.find("D:\\*\n18 Files"), std::string::npos);
    EXPECT_EQ(screen.find("sub.txt"), std::string::npos);
    EXPECT_EQ(screen.find("Total"), std::string::npos);
    EXPECT_EQ(st.abort_requested, 1);
}

}  // namespace
