// One directory listed on real files, where the file system is the point:
// /Z sums past links to directories and files, a long listing through the
// built program, the end on exhausted memory, and the order of a real
// directory (the host's own find order among it) through the built program.
// Layouts, pages, pauses and the rest of a listing's rules are the
// in-memory host's tests (tests/mem/listing_test.cpp).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cases/listing_text.h"
#include "helpers.h"
#include "lister/lister.h"

using namespace testing_helpers;
using namespace listing_text;

namespace {

// Makes an empty file quickly.
void touch(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
}

// A temporary directory mapped as drive D: for the built program.
class ListingTest : public ::testing::Test {
protected:
    TempDir dir;
    // The built program's lines (trailing blanks cut) for args and a
    // target on drive D:.
    std::vector<std::string> q_lines(std::vector<std::string> args, const std::string& mask = "*") {
        args.push_back("D:\\" + mask);
        RunResult r = run_program(Q_BINARY, args, {"QDRIVES=D=" + dir.path});
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<std::string> out;
        for (const std::string& l : lines_of(r.out)) out.push_back(rtrim(l));
        return out;
    }
};

// The built program, which without a terminal writes teletype text
// whatever the length.
TEST_F(ListingTest, BuiltProgramWritesLongListingsWithoutPausing) {
    for (int i = 0; i < 2000; ++i) touch(dir / format("f%04d", i));
    RunResult r = run_program(Q_BINARY, {"/N", "D:\\*"}, {"QDRIVES=D=" + dir.path});
    EXPECT_EQ(r.code, 0) << r.err;
    auto lines = lines_of(r.out);
    // 2000 entries in 3 columns: 667 rows, the opening line and 3 summary lines.
    ASSERT_EQ(lines.size(), 1u + 667 + 3);
    EXPECT_EQ(r.out.find(down), std::string::npos);
    EXPECT_EQ(lines[667].substr(0, 23), normal_cell(0, "f0666"));
    EXPECT_EQ(lines[670], "2000 Files  \u2500\u2500>  0 bytes  OR  0.000 Meg        ");
}

// /Z without /S: each listed directory carries the size of every file
// below it: hidden files and files that the mask or /J would leave out
// included; dot-directories and links to directories are not entered
// (they add their own size, 0 here); a link to a file adds nothing, so the
// file it names is never counted twice.
TEST_F(ListingTest, DirectorySumsUnderZ) {
    make_dir(dir / "Sub");
    make_dir(dir / "Sub/.cache");
    make_file(dir / "Sub/.cache/big", 1048576);
    make_file(dir / "Sub/.hidden", 2048);
    make_file(dir / "Sub/a.txt", 3072);
    make_dir(dir / "Sub/inner");
    make_file(dir / "Sub/inner/deep.doc", 1024);
    make_dir(dir / "Other");
    make_file(dir / "Other/big", 10240);
    ASSERT_EQ(symlink("..", (dir / "Sub/loop").c_str()), 0);         // a cycle
    ASSERT_EQ(symlink("../Other", (dir / "Sub/other").c_str()), 0);  // another tree
    ASSERT_EQ(symlink("a.txt", (dir / "Sub/flink").c_str()), 0);     // a file
    make_file(dir / "Sx.txt", 500);
    make_file(dir / "top.txt", 100);
    const long sub_sum = 2048 + 3072 + 1024;

    auto all = q_lines({"/Z", "/I", "/P"}, "S*");
    ASSERT_EQ(all.size(), 1u + 2 + 4);
    EXPECT_EQ(all[1], format(" %7ldK  SUB", sub_sum / 1024));
    EXPECT_EQ(all[2], format(" %8d  sx.txt", 500));
    EXPECT_EQ(all[4], "D:\\S*");
    EXPECT_EQ(all[5], "1 Files  \u2500\u2500>  500 bytes  OR  0.000 Meg        1 Subdirectories");
    EXPECT_EQ(all[6], format("Total Directory Size  \u2500\u2500>  %ld bytes  OR  0.006 Meg", 500 + sub_sum));

    // /J D: the top-level file is out; the files below Sub still count.
    all = q_lines({"/Z", "/JD", "/-P", "/-I"}, "S*");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1], format(" %7ldK  SUB", sub_sum / 1024));
    EXPECT_EQ(all[3], format("Total Directory Size  \u2500\u2500>  %ld bytes  OR  0.005 Meg", sub_sum));

    // Without /Z the directory shows <dir> and adds nothing.
    all = q_lines({"/B", "/JD"}, "S*");
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[1], "    <dir>  SUB");

    // The walk's sums themselves: a kept directory's size is its own (0 on
    // this host) and everything below it.
    DriveMapping drive('D', dir.path);
    for (const auto& want : {std::make_pair("Sub", sub_sum), std::make_pair("Other", int64_t(10240))}) {
        Plan plan;
        plan.mask = want.first;
        plan.sums = true;
        WalkPtr w = open_walk("D:\\", plan);
        WalkDir d;
        ASSERT_EQ(next_dir(*w, d), WALK_OK);
        FindRecord rec;
        ASSERT_EQ(next_entry(*w, rec), WALK_OK);
        EXPECT_EQ(rec.size, want.second) << want.first;
    }
}

// A listed entry that is a link to a directory is not entered by /Z
// either: it adds its own size, 0, so that a link to a sibling or to the
// directory itself does not count a tree twice (else Sub's 4096 bytes
// would count three times here).
TEST_F(ListingTest, DirectorySumsDoNotEnterListedLinks) {
    make_dir(dir / "Sub");
    make_file(dir / "Sub/f", 4096);
    ASSERT_EQ(symlink("Sub", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink(".", (dir / "self").c_str()), 0);
    auto all = q_lines({"/Z", "/-P", "/-I", "/H9"});
    ASSERT_EQ(all.size(), 1u + 3 + 2);
    EXPECT_EQ(all[1], "       0K  LINK");
    EXPECT_EQ(all[2], "       0K  SELF");
    EXPECT_EQ(all[3], "       4K  SUB");
    EXPECT_EQ(all[5], "Total Directory Size  \u2500\u2500>  4096 bytes  OR  0.003 Meg");
}

// --- exhausted memory ----------------------------------------------------------


// When memory runs short the program ends with the message and exit code 5,
// not with an exception or an abort. In a build under AddressSanitizer the
// allocator is told to refuse allocations beyond 1 MB, which the entry table
// of 40,000 entries needs; elsewhere the whole address space is made too
// small for a directory of 60,000 long names, so that any allocation of the
// listing (the names, the sort, the table) may be the one that fails, and
// the program's new-handler ends the run.
TEST(ListingMemory, MemoryThatRunsShortEndsWithCodeFive) {
    const std::string message =
        "\nThere is not enough memory to load up all of the directory's information.\n";
#ifdef Q_TEST_TSAN
    // ThreadSanitizer's allocator ends the process itself when a throwing
    // allocation fails, and its run-time cannot load under an address-space
    // limit: no way to make the program's own handler run.
    GTEST_SKIP() << "not under ThreadSanitizer (its allocator ends the run on a failed allocation)";
#endif
#ifdef Q_TEST_ASAN
    TempDir dir;
    for (int i = 0; i < 40000; ++i) touch(dir / format("f%05d", i));
    ASSERT_GT(40000 * sizeof(DirEntry), size_t(1) << 20);
    RunResult r = run_program(Q_BINARY, {"/B", "D:\\*"},
                              {"QDRIVES=D=" + dir.path,
                               "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1"});
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;  // only the allocator's warning

    // A smaller directory under the same limit lists normally.
    TempDir small;
    for (int i = 0; i < 100; ++i) touch(small / format("f%05d", i));
    r = run_program(Q_BINARY, {"/B", "D:\\*"},
                    {"QDRIVES=D=" + small.path,
                     "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("f00099"), std::string::npos);
#else
    TempDir dir;
    for (int i = 0; i < 60000; ++i) touch(dir / format("f%06d_%s", i, std::string(40, 'x').c_str()));
    RunResult r = run_program("/usr/bin/prlimit", {"--as=8388608", Q_BINARY, "/T/B", dir.path});
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message);
#endif
}

// --- order of a real directory, through the built program --------------------

// A directory with names that differ in case only, equal sizes, equal
// extensions and stamps within one 2-second step; the long layout shows
// one entry per line.
class ListingOrder : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<std::string> find_order;  // the host's directory order

    void SetUp() override {
        make_file(dir / "readme.txt", 10, 2015, 5, 5, 10, 0, 0);
        make_file(dir / "README.DOC", 30, 2015, 5, 6, 10, 0, 0);
        make_file(dir / "b.c", 20, 2050, 1, 1, 0, 0, 0);
        make_file(dir / "a", 20, 2010, 6, 1, 12, 0, 0);
        make_file(dir / "Zeta", 5, 2020, 3, 3, 10, 0, 1);
        make_file(dir / "c.txt", 10, 2020, 3, 3, 10, 0, 0);  // same 2-second step as Zeta
        make_file(dir / "m.TAR.GZ", 5, 1999, 12, 31, 23, 59, 58);
        make_file(dir / "x.dat", 7, 2005, 1, 1, 0, 0, 0);
        make_file(dir / "X.DAT", 8, 2006, 1, 1, 0, 0, 0);  // equal name but for case
        make_dir(dir / "Docs");
        make_dir(dir / "bin");
        set_time("Docs", 2001);
        set_time("bin", 2000);
        DIR* d = opendir(dir.path.c_str());
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                find_order.push_back(e->d_name);
        closedir(d);
    }
    void set_time(const char* name, int year) { set_mtime(dir / name, year); }
    // The shown names (with the size for the two x.dat entries) in order.
    std::vector<std::string> order(std::vector<std::string> args) {
        args.insert(args.begin(), {"/L", "/B"});
        args.push_back("D:\\*");
        RunResult r = run_program(Q_BINARY, args, {"QDRIVES=D=" + dir.path});
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<std::string> out;
        for (const auto& line : lines_of(r.out)) {
            if (line.empty()) continue;
            EXPECT_GE(line.size(), 47u) << line;
            if (line.size() < 47) continue;
            std::string name = rtrim(line.substr(35));
            if (name == "x.dat") name += "/" + std::to_string(std::atol(line.substr(24, 10).c_str()));
            out.push_back(name);
        }
        return out;
    }
    // The two x.dat entries as the name pass leaves them: in the reverse of
    // the find order.
    std::vector<std::string> equal_pair() const {
        for (const auto& n : find_order) {
            if (n == "x.dat") return {"x.dat/8", "x.dat/7"};
            if (n == "X.DAT") return {"x.dat/7", "x.dat/8"};
        }
        return {};
    }
    // The shown form of a name as the host stores it.
    static std::string shown(const std::string& n) {
        bool dir = n == "Docs" || n == "bin";
        std::string s = n;
        for (char& c : s) c = char(dir ? toupper(c) : tolower(c));
        if (n == "x.dat") return "x.dat/7";
        if (n == "X.DAT") return "x.dat/8";
        return s;
    }
    using Names = std::vector<std::string>;
    static Names join(Names a, const Names& b, Names c = {}) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    }
};

TEST_F(ListingOrder, ByName) {
    auto pair = equal_pair();
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(order({"/-G", "/ON"}),
              join({"a", "b.c", "BIN", "c.txt", "DOCS", "m.tar.gz", "readme.doc", "readme.txt"},
                   pair, {"zeta"}));
    EXPECT_EQ(order({"/-G", "/O-N"}),
              join({"zeta"}, pair,
                   {"readme.txt", "readme.doc", "m.tar.gz", "DOCS", "c.txt", "BIN", "b.c", "a"}));
    // /G with /O-N: directories first, each group descending.
    EXPECT_EQ(order({"/G", "/O-N"}),
              join({"DOCS", "BIN", "zeta"}, pair,
                   {"readme.txt", "readme.doc", "m.tar.gz", "c.txt", "b.c", "a"}));
}

TEST_F(ListingOrder, ByExtension) {
    auto pair = equal_pair();
    EXPECT_EQ(order({"/-G", "/OE"}),
              join({"a", "BIN", "DOCS", "zeta", "b.c"}, pair,
                   {"readme.doc", "m.tar.gz", "c.txt", "readme.txt"}));
    // Descending extensions, names still ascending within one extension.
    EXPECT_EQ(order({"/-G", "/O-E"}),
              join({"c.txt", "readme.txt", "m.tar.gz", "readme.doc"}, pair,
                   {"b.c", "a", "BIN", "DOCS", "zeta"}));
}

TEST_F(ListingOrder, BySize) {
    // Directories report 0 and gather among the smallest; equal sizes by name.
    EXPECT_EQ(order({"/-G", "/OS"}), (Names{"BIN", "DOCS", "m.tar.gz", "zeta", "x.dat/7", "x.dat/8",
                                            "c.txt", "readme.txt", "a", "b.c", "readme.doc"}));
    EXPECT_EQ(order({"/-G", "/O-S"}), (Names{"readme.doc", "a", "b.c", "c.txt", "readme.txt",
                                             "x.dat/8", "x.dat/7", "m.tar.gz", "zeta", "BIN",
                                             "DOCS"}));
}

TEST_F(ListingOrder, ByDate) {
    // Newest first; the 2050 stamp is the newest; c.txt and zeta share a
    // 2-second step and keep the name order.
    EXPECT_EQ(order({"/-G", "/O-D"}), (Names{"b.c", "c.txt", "zeta", "readme.doc", "readme.txt", "a",
                                             "x.dat/8", "x.dat/7", "DOCS", "BIN", "m.tar.gz"}));
    EXPECT_EQ(order({"/-G", "/OD"}), (Names{"m.tar.gz", "BIN", "DOCS", "x.dat/7", "x.dat/8", "a",
                                            "readme.txt", "readme.doc", "c.txt", "zeta", "b.c"}));
}

TEST_F(ListingOrder, UnsortedKeepsTheFindOrder) {
    Names expected;
    for (const auto& n : find_order) expected.push_back(shown(n));
    EXPECT_EQ(order({"/-G", "/OU"}), expected);
    // With /G: directories first, each group still in find order.
    Names dirs, files;
    for (const auto& n : expected) (n == "BIN" || n == "DOCS" ? dirs : files).push_back(n);
    EXPECT_EQ(order({"/G", "/OU"}), join(dirs, files));
}

}  // namespace
