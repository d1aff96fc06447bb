// The /S walk as a user sees it: the built lister run on trees made here
// (teletype output, since it runs without a terminal), and in-process runs on
// the in-memory screen for paging across directories and Esc at a pause.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <memory>

#include "helpers.h"
#include "lister/lister.h"
#include "support/lister_reset.h"
#include "support/mem_screen.h"

using namespace testing_helpers;

namespace {

const std::string arrow = "\u2500\u2500>";

// Every directory from host down, pre-order in find order, each as the
// relative path the lister prints ("" for the top, "A\B\" below it).
void walk_order(const std::string& host, const std::string& rel, std::vector<std::string>& out) {
    out.push_back(rel);
    for (const auto& n : subdirs(host)) walk_order(host + "/" + n, rel + n + "\\", out);
}

std::vector<std::string> walk_order(const std::string& host) {
    std::vector<std::string> out;
    walk_order(host, "", out);
    return out;
}

// The footer path lines of a walk over drive D:, in output order.
std::vector<std::string> path_lines(const std::string& out) {
    std::vector<std::string> found;
    for (const auto& line : lines_of(out))
        if (line.rfind("D:\\", 0) == 0) found.push_back(line);
    return found;
}

// One listed directory of teletype output: its rows (between the opening
// blank line and the path line), the path line, and what follows the path
// line up to the next blank line (the counts line under /Z).
struct Block {
    std::vector<std::string> rows;
    std::string path;
    std::vector<std::string> after;
};

// Splits a walk's output into blocks; what follows the last block's lines
// (the tree totals) is left in tail.
std::vector<Block> blocks_of(const std::string& out, std::vector<std::string>* tail = nullptr) {
    std::vector<Block> blocks;
    std::vector<std::string> pending;
    bool in_footer = false;
    for (const auto& line : lines_of(out)) {
        if (line.empty()) {
            in_footer = false;
            pending.clear();
            continue;
        }
        if (line.rfind("D:\\", 0) == 0) {
            blocks.push_back(Block{pending, line, {}});
            pending.clear();
            in_footer = true;
        } else if (in_footer) {
            blocks.back().after.push_back(line);
        } else {
            pending.push_back(line);
        }
    }
    if (tail) *tail = pending;
    return blocks;
}

// Files are shown in lower case.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool holds(const std::vector<std::string>& rows, const std::string& text) {
    for (const auto& r : rows)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

// Runs the built lister with the tree's top mapped as drive D:.
RunResult q_tree(const TempDir& tree, std::vector<std::string> args) {
    return run_program(Q_BINARY, args, {"QDRIVES=D=" + tree.path}, tree.path);
}

// --- order and what is listed ------------------------------------------------

TEST(WalkOrder, ListsEachDirectoryThenItsSubtreesInFindOrder) {
    TempDir t;
    make_file(t / "f_top.txt", 1);
    for (const char* d : {"ALPHA", "BETA", "GAMMA", "DELTA", "ALPHA/INNER1", "ALPHA/INNER2",
                          "GAMMA/DEEP", "GAMMA/DEEP/BOTTOM"}) {
        make_dir(t / d);
        std::string name = d;
        make_file(t / (name + "/f_" + lower(name.substr(name.rfind('/') + 1)) + ".txt"), 1);
    }
    const std::vector<std::string> order = walk_order(t.path);
    std::vector<std::string> top = subdirs(t.path);
    std::vector<std::string> by_name = top;
    std::sort(by_name.begin(), by_name.end());
    if (top == by_name) std::cout << "note: find order equals name order on this file system\n";

    RunResult r = q_tree(t, {"/S", "D:\\"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected;
    for (const auto& rel : order) expected.push_back("D:\\" + rel + "*");
    EXPECT_EQ(path_lines(r.out), expected) << r.out;

    // Each block holds its own directory's file and nothing else's.
    std::vector<Block> blocks = blocks_of(r.out);
    ASSERT_EQ(blocks.size(), order.size()) << r.out;
    for (size_t i = 0; i < order.size(); ++i) {
        std::string rel = order[i];
        std::string own = "f_top.txt";
        if (!rel.empty()) {
            rel.pop_back();
            own = "f_" + lower(rel.substr(rel.rfind('\\') + 1)) + ".txt";
        }
        EXPECT_TRUE(holds(blocks[i].rows, own)) << blocks[i].path;
        EXPECT_EQ(blocks[i].rows.size(), rel.empty() ? 2u : 1u) << blocks[i].path;
    }
    EXPECT_EQ(r.out.substr(0, 1), "\n");
}

TEST(WalkOrder, MaskChoosesWhatIsListedNotWhatIsEntered) {
    TempDir t;
    make_file(t / "a.txt", 100);
    make_file(t / "b.dat", 7);
    make_dir(t / "NOTES.TXT");  // a directory that matches, empty inside
    make_dir(t / "DOCS");       // does not match, holds a match
    make_file(t / "DOCS/c.txt", 2000);
    make_file(t / "DOCS/d.dat", 5);
    make_dir(t / "MISS");  // nothing in it matches, but its subdirectory does
    make_file(t / "MISS/x.dat", 9);
    make_dir(t / "MISS/SUB");
    make_file(t / "MISS/SUB/e.txt", 30000);

    RunResult r = q_tree(t, {"/S/Z", "D:\\*.TXT"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> expected;
    for (const auto& rel : walk_order(t.path))
        if (rel == "" || rel == "DOCS\\" || rel == "MISS\\SUB\\") expected.push_back("D:\\" + rel + "*.TXT");
    EXPECT_EQ(path_lines(r.out), expected) << r.out;

    std::vector<std::string> tail;
    std::vector<Block> blocks = blocks_of(r.out, &tail);
    ASSERT_EQ(blocks.size(), 3u) << r.out;
    EXPECT_TRUE(holds(blocks[0].rows, "NOTES.TXT"));
    EXPECT_FALSE(holds(blocks[0].rows, "DOCS"));
    EXPECT_FALSE(holds(blocks[0].rows, "MISS"));
    EXPECT_FALSE(holds(blocks[0].rows, "b.dat"));
    EXPECT_EQ(blocks[0].after,
              std::vector<std::string>{"1 Files  " + arrow + "  100 bytes  OR  0.000 Meg        1 Subdirectories"});
    EXPECT_EQ(r.out.find("x.dat"), std::string::npos);
    EXPECT_EQ(r.out.find("d.dat"), std::string::npos);
    // DOCS and MISS were walked but add nothing to the subdirectory total.
    EXPECT_EQ(tail, std::vector<std::string>{"3 Total Files  " + arrow +
                                             "  32100 bytes  OR  0.030 Meg     1 Total Subdirectories"})
        << r.out;
}

TEST(WalkOrder, DotDirectoriesAreNeitherListedNorEntered) {
    // Hidden on this host means a name beginning with '.': such directories
    // (.git above all) stay out of the walk, while hidden files are listed.
    TempDir t;
    make_dir(t / ".git");
    make_dir(t / ".git/objects");
    make_file(t / ".git/config", 10);
    make_file(t / ".git/objects/pack.idx", 10);
    make_dir(t / ".cache");
    make_file(t / ".cache/cached.txt", 10);
    make_file(t / ".profile", 3);
    make_dir(t / "SUB");
    make_file(t / "SUB/.hidden_file", 4);
    RunResult r = q_tree(t, {"/S/Z", "D:\\"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(path_lines(r.out), (std::vector<std::string>{"D:\\*", "D:\\SUB\\*"})) << r.out;
    for (const char* absent : {".git", ".GIT", "config", "objects", "OBJECTS", "pack.idx", ".cache",
                               ".CACHE", "cached.txt"})
        EXPECT_EQ(r.out.find(absent), std::string::npos) << absent << "\n" << r.out;
    EXPECT_NE(r.out.find(".profile"), std::string::npos);
    EXPECT_NE(r.out.find(".hidden_file"), std::string::npos);
    std::vector<std::string> tail;
    blocks_of(r.out, &tail);
    EXPECT_EQ(tail, std::vector<std::string>{"2 Total Files  " + arrow +
                                             "  7 bytes  OR  0.000 Meg     1 Total Subdirectories"});
}

// --- footers and totals ------------------------------------------------------

TEST(WalkFooters, PathLineAlwaysCountsLineWithSums) {
    TempDir t;
    make_file(t / "big.dat", 5000000000L);  // sparse; totals keep 64 bits
    make_file(t / "small.dat", 500);
    make_dir(t / "SUB");
    make_file(t / "SUB/one.txt", 2);
    make_dir(t / "ONLYDIRS");
    make_dir(t / "ONLYDIRS/INNER");  // empty: shows nothing
    make_dir(t / "EMPTY");           // empty: shows nothing

    std::vector<std::string> shown;
    for (const auto& rel : walk_order(t.path))
        if (rel == "" || rel == "SUB\\" || rel == "ONLYDIRS\\") shown.push_back("D:\\" + rel + "*");
    const std::string counts_of[] = {"2 Files  " + arrow + "  5000000500 bytes  OR  4768.372 Meg        3 Subdirectories",
                                     "1 Files  " + arrow + "  2 bytes  OR  0.000 Meg        ",
                                     "1 Subdirectories"};
    auto counts_for = [&](const std::string& path) {
        return path == "D:\\*" ? counts_of[0] : path == "D:\\SUB\\*" ? counts_of[1] : counts_of[2];
    };

    for (bool sums : {false, true}) {
        SCOPED_TRACE(sums ? "/S/Z" : "/S");
        RunResult r = q_tree(t, {sums ? "/S/Z" : "/S", "D:\\"});
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<std::string> tail;
        std::vector<Block> blocks = blocks_of(r.out, &tail);
        ASSERT_EQ(blocks.size(), shown.size()) << r.out;
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].path, shown[i]);
            EXPECT_FALSE(blocks[i].rows.empty());
            if (sums)
                EXPECT_EQ(blocks[i].after, std::vector<std::string>{counts_for(shown[i])});
            else
                EXPECT_TRUE(blocks[i].after.empty()) << shown[i];
        }
        EXPECT_EQ(r.out.find("There are no entries"), std::string::npos);
        EXPECT_EQ(r.out.find("EMPTY\\*"), std::string::npos);
        EXPECT_EQ(r.out.find("INNER\\*"), std::string::npos);
        if (sums) {
            EXPECT_EQ(tail, std::vector<std::string>{"3 Total Files  " + arrow +
                                                     "  5000000502 bytes  OR  4768.372 Meg     4 Total Subdirectories"})
                << r.out;
        } else {
            // Without /Z nothing follows the last path line.
            EXPECT_TRUE(tail.empty());
            const std::string last = shown.back() + "\n";
            EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << r.out;
        }
    }
}

TEST(WalkFooters, EmptyTreeMessage) {
    TempDir t;
    make_file(t / "a.txt", 1);
    make_dir(t / "SUB");
    make_file(t / "SUB/b.txt", 1);
    make_dir(t / "EMPTY");
    const std::vector<std::string> cases[] = {
        {"/S", "D:\\*.XYZ"},
        {"/S/Z", "D:\\*.XYZ"},
        {"/S/Z/JD", "D:\\SUB\\"},  // only files there, and only directories asked for
        {"/S", "D:\\EMPTY\\"},
    };
    for (const auto& args : cases) {
        RunResult r = q_tree(t, args);
        EXPECT_EQ(r.code, 0) << args[0] << " " << args[1];
        EXPECT_EQ(r.out, "\nThere are no entries in this directory tree matching that description!\n")
            << args[0] << " " << args[1];
    }
}

TEST(WalkFooters, JustDirectoriesCountsNoFiles) {
    TempDir t;
    make_file(t / "r.txt", 10);
    make_dir(t / "A");
    make_file(t / "A/a.txt", 20);
    make_dir(t / "A/A1");
    make_dir(t / "B");
    make_file(t / "B/b.txt", 30);
    RunResult r = q_tree(t, {"/S/Z/JD", "D:\\"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> tail;
    std::vector<Block> blocks = blocks_of(r.out, &tail);
    ASSERT_EQ(blocks.size(), 2u) << r.out;
    EXPECT_EQ(blocks[0].path, "D:\\*");
    EXPECT_EQ(blocks[0].after, std::vector<std::string>{"2 Subdirectories"});
    EXPECT_EQ(blocks[1].path, "D:\\A\\*");
    // The totals follow the last counts line with no line break of their own.
    EXPECT_EQ(blocks[1].after, (std::vector<std::string>{"1 Subdirectories", "3 Total Subdirectories"}));
    EXPECT_TRUE(tail.empty());
    EXPECT_EQ(r.out.find("Files"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(".txt"), std::string::npos) << r.out;
    const std::string end = "D:\\A\\*\n1 Subdirectories\n3 Total Subdirectories\n";
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
}

// --- what the walk does not enter or cannot read -------------------------------

TEST(WalkLimits, LinkCycleIsWalkedOnce) {
    TempDir t;
    make_dir(t / "SUB");
    make_file(t / "SUB/file.txt", 10);
    ASSERT_EQ(symlink("..", (t / "SUB/LOOP").c_str()), 0);
    ASSERT_EQ(symlink("SUB", (t / "LINK").c_str()), 0);
    RunResult r = q_tree(t, {"/S/Z", "D:\\"});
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
    TempDir t;
    ASSERT_EQ(chmod(t.path.c_str(), 0755), 0);
    for (const char* d : {"D1", "D2", "D3", "D4"}) {
        make_dir(t / d);
        make_file(t / (std::string(d) + "/in_" + d + ".txt"), 1);
        make_dir(t / (std::string(d) + "/DEEPER"));
        make_file(t / (std::string(d) + "/DEEPER/deep_" + d + ".txt"), 1);
    }
    // The first directory the walk comes to is locked, so every sibling
    // after it shows that the walk went on.
    const std::string locked = subdirs(t.path).front();
    std::vector<std::string> expected;
    for (const auto& rel : walk_order(t.path))
        if (rel.rfind(locked + "\\", 0) != 0) expected.push_back("D:\\" + rel + "*");
    ASSERT_EQ(chmod((t / locked).c_str(), 0), 0);

    RunResult r = run_program("/usr/bin/setpriv",
                              {"--reuid=65534", "--regid=65534", "--clear-groups", Q_BINARY, "/S", "D:\\"},
                              {"QDRIVES=D=" + t.path}, t.path);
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
    TempDir t;
    ASSERT_EQ(chmod(t.path.c_str(), 0755), 0);
    make_dir(t / "A");
    make_file(t / "A/open.txt", 1000);
    make_dir(t / "A/LOCKED");
    make_file(t / "A/LOCKED/hidden.txt", 2000);
    ASSERT_EQ(chmod((t / "A/LOCKED").c_str(), 0), 0);
    RunResult r = run_program("/usr/bin/setpriv",
                              {"--reuid=65534", "--regid=65534", "--clear-groups", Q_BINARY, "/T", "/B", "/Z", "D:\\"},
                              {"QDRIVES=D=" + t.path}, t.path);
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
    TempDir t;
    const int depth = 80;
    const std::string name(60, 'n');
    int fd = open(t.path.c_str(), O_RDONLY | O_DIRECTORY);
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

    RunResult r = q_tree(t, {"/S", "D:\\"});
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

// --- on the in-memory screen ---------------------------------------------------

// An in-process run on a 25-row memory screen whose own colours are white on
// blue, with the tree mapped as drive D:.
class WalkScreen : public ::testing::Test {
protected:
    TempDir tree;
    MemScreen scr{25, 80, 0x17};
    std::string tty;
    std::unique_ptr<DriveMapping> drives;

    void SetUp() override {
        drives.reset(new DriveMapping('D', tree.path));
        lister_reset();
        con_use_memory(&scr);
        con_capture_tty(&tty);
        start_console();
    }
    void TearDown() override {
        con_use_memory(nullptr);
        con_capture_tty(nullptr);
        lister_reset();
        drives.reset();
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
    const std::vector<std::string> top = subdirs(tree.path);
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

namespace {

// A walk holds one directory open per level: with a soft limit of 64 open
// files, a tree 300 levels deep is still walked whole (and summed by /Z).
TEST(WalkLimits, DeepTreeBeyondTheSoftOpenFileLimit) {
    TempDir t;
    std::string dir = t.path;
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
    RunResult walk = q_tree(t, {"/S", "D:\\*.TXT"});
    RunResult sum = q_tree(t, {"/B", "/Z", "D:\\"});
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(walk.code, 0);
    EXPECT_NE(walk.out.find("leaf.txt"), std::string::npos) << walk.out.substr(0, 400);
    EXPECT_EQ(sum.code, 0);
    EXPECT_NE(sum.out.find("       0K  D  "), std::string::npos) << sum.out;  // 10 bytes under D
    EXPECT_NE(sum.out.find("Total Directory Size  \u2500\u2500>  10 bytes"), std::string::npos) << sum.out;
}

}  // namespace
