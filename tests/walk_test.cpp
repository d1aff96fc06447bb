// The /S walk as a user sees it: the built lister run on trees made here
// (teletype output, since it runs without a terminal). The walk's order,
// what it lists and enters, its footers and totals are the cases every
// host runs (cases/walk_cases.h), here on real directories; links, rights,
// depths past the host's limits and the open-file limit are this host's
// own. Paging across directories is the in-memory host's
// (tests/mem/walk_test.cpp).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cases/walk_cases.h"
#include "helpers.h"

using namespace testing_helpers;
using namespace walk_cases;

namespace {

// A temporary directory as the walk cases' tree: the built lister runs on
// it as drive D:, in it as the working directory.
struct RealTree {
    TempDir top;
    void file(const std::string& rel, int64_t size) { make_file(top / rel, long(size)); }
    void dir(const std::string& rel) { make_dir(top / rel); }
    std::vector<std::string> subdirs(const std::string& rel) const {
        return testing_helpers::subdirs(rel.empty() ? top.path : top / rel);
    }
    RunResult run(const std::vector<std::string>& args) const {
        return run_program(Q_BINARY, args, {"QDRIVES=D=" + top.path}, top.path);
    }
};

// --- order and what is listed ------------------------------------------------

TEST(WalkOrder, ListsEachDirectoryThenItsSubtreesInFindOrder) {
    RealTree t;
    lists_each_directory_then_its_subtrees_in_find_order(t);
}

TEST(WalkOrder, MaskChoosesWhatIsListedNotWhatIsEntered) {
    RealTree t;
    mask_chooses_what_is_listed_not_what_is_entered(t);
}

TEST(WalkOrder, DotDirectoriesAreNeitherListedNorEntered) {
    RealTree t;
    dot_directories_are_neither_listed_nor_entered(t);
}

// --- footers and totals ------------------------------------------------------

TEST(WalkFooters, PathLineAlwaysCountsLineWithSums) {
    RealTree t;
    path_line_always_counts_line_with_sums(t);
}

TEST(WalkFooters, EmptyTreeMessage) {
    RealTree t;
    empty_tree_message(t);
}

TEST(WalkFooters, JustDirectoriesCountsNoFiles) {
    RealTree t;
    just_directories_counts_no_files(t);
}

// --- what the walk does not enter or cannot read -------------------------------

TEST(WalkLimits, LinkCycleIsWalkedOnce) {
    RealTree t;
    make_dir(t.top / "SUB");
    make_file(t.top / "SUB/file.txt", 10);
    ASSERT_EQ(symlink("..", (t.top / "SUB/LOOP").c_str()), 0);
    ASSERT_EQ(symlink("SUB", (t.top / "LINK").c_str()), 0);
    RunResult r = t.run({"/S/Z", "D:\\"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> tail;
    std::vector<Block> blocks = blocks_of(r.out, &tail);
    ASSERT_EQ(blocks.size(), 2u) << r.out;
    EXPECT_EQ(blocks[0].path, "D:\\*");
    EXPECT_TRUE(holds(blocks[0].rows, "LINK"));
    EXPECT_TRUE(holds(blocks[0].rows, "SUB"));
    EXPECT_EQ(blocks[1].path, "D:\\SUB\\*");
    EXPECT_TRUE(holds(blocks[1].rows, "LOOP"));
    // The links are listed and counted as the directories they point to.
    EXPECT_EQ(tail, std::vector<std::string>{"1 Total Files  " + arrow +
                                             "  10 bytes  OR  0.000 Meg     3 Total Subdirectories"});
}

TEST(WalkLimits, UnreadableDirectoryIsSkippedSilently) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the lister as another user";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    RealTree t;
    ASSERT_EQ(chmod(t.top.path.c_str(), 0755), 0);
    for (const char* d : {"D1", "D2", "D3", "D4"}) {
        make_dir(t.top / d);
        make_file(t.top / (std::string(d) + "/in_" + d + ".txt"), 1);
        make_dir(t.top / (std::string(d) + "/DEEPER"));
        make_file(t.top / (std::string(d) + "/DEEPER/deep_" + d + ".txt"), 1);
    }
    // The first directory the walk comes to is locked, so every sibling
    // after it shows that the walk went on.
    const std::string locked = t.subdirs("").front();
    std::vector<std::string> expected;
    for (const auto& rel : walk_order(t))
        if (rel.rfind(locked + "\\", 0) != 0) expected.push_back("D:\\" + rel + "*");
    ASSERT_EQ(chmod((t.top / locked).c_str(), 0), 0);

    RunResult r = run_program("/usr/bin/setpriv",
                              {"--reuid=65534", "--regid=65534", "--clear-groups", Q_BINARY, "/S", "D:\\"},
                              {"QDRIVES=D=" + t.top.path}, t.top.path);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(path_lines(r.out), expected) << r.out;
    std::vector<Block> blocks = blocks_of(r.out);
    ASSERT_FALSE(blocks.empty());
    EXPECT_TRUE(holds(blocks[0].rows, locked));  // still listed in its parent
    EXPECT_EQ(r.out.find("in_" + locked), std::string::npos);
    EXPECT_EQ(r.out.find("There are no entries"), std::string::npos);
}

// A /Z sum meets a directory it may not read: as the walk, it goes on
// without it, silently (no note, code 0), and the sum carries no "+" (that
// mark is for a directory the host cannot reach at all, DOS's path limit).
TEST(WalkLimits, UnreadableDirectoryAddsNothingToASum) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the lister as another user";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    RealTree t;
    ASSERT_EQ(chmod(t.top.path.c_str(), 0755), 0);
    make_dir(t.top / "A");
    make_file(t.top / "A/open.txt", 1000);
    make_dir(t.top / "A/LOCKED");
    make_file(t.top / "A/LOCKED/hidden.txt", 2000);
    ASSERT_EQ(chmod((t.top / "A/LOCKED").c_str(), 0), 0);
    RunResult r = run_program("/usr/bin/setpriv",
                              {"--reuid=65534", "--regid=65534", "--clear-groups", Q_BINARY, "/T", "/B", "/Z", "D:\\"},
                              {"QDRIVES=D=" + t.top.path}, t.top.path);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\n       0K  A"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Total Directory Size  " + arrow + "  1000 bytes  OR  0.000 Meg\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find('+'), std::string::npos) << r.out;
}

TEST(WalkLimits, TreeDeeperThanAnyPathLimitIsWalkedWhole) {
    // 80 levels of 60-character names: far past 255 characters, and past
    // the host's own path limit, so the tree is built one level at a time.
    RealTree t;
    const int depth = 80;
    const std::string name(60, 'n');
    int fd = open(t.top.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    int f = openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(f, 0);
    close(f);
    close(fd);

    RunResult r = t.run({"/S", "D:\\"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected;
    std::string rel;
    for (int i = 0; i <= depth; ++i) {
        expected.push_back("D:\\" + rel + "*");
        rel += name + "\\";
    }
    EXPECT_EQ(path_lines(r.out), expected);
    std::vector<Block> blocks = blocks_of(r.out);
    ASSERT_EQ(blocks.size(), size_t(depth + 1));
    EXPECT_TRUE(holds(blocks.back().rows, "bottom.txt"));
}

// A walk holds one directory open per level: with a soft limit of 64 open
// files, a tree 300 levels deep is still walked whole (and summed by /Z).
TEST(WalkLimits, DeepTreeBeyondTheSoftOpenFileLimit) {
    RealTree t;
    std::string dir = t.top.path;
    for (int i = 0; i < 300; ++i) {
        dir += "/d";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    }
    make_file(dir + "/leaf.txt", 10);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < 400)
        GTEST_SKIP() << "the hard open-file limit (" << old.rlim_max << ") is below the tree's depth";
    struct rlimit low = old;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);  // inherited by the runs below
    RunResult walk = t.run({"/S", "D:\\*.TXT"});
    RunResult sum = t.run({"/B", "/Z", "D:\\"});
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(walk.code, 0);
    EXPECT_NE(walk.out.find("leaf.txt"), std::string::npos) << walk.out.substr(0, 400);
    EXPECT_EQ(sum.code, 0);
    EXPECT_NE(sum.out.find("       0K  D  "), std::string::npos) << sum.out;  // 10 bytes under D
    EXPECT_NE(sum.out.find("Total Directory Size  \u2500\u2500>  10 bytes"), std::string::npos) << sum.out;
}

}  // namespace
