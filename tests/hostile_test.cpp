// Trees and settings as a hostile or careless user leaves them: directories
// swapped for links while a walk runs, trees deeper than any stack or
// descriptor budget, directories that may be read but not searched (or the
// other way round), a removed working directory, links in byte totals,
// paths longer than the host's limit and a hand-patched extension table.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "lister/lister.h"
#include "support/lister_reset.h"
#include "support/mem_screen.h"

using namespace testing_helpers;

namespace {

const std::string arrow = "\u2500\u2500>";

// A chain of depth directories named d below top; returns the host path of
// the deepest one. Made with openat, so that no path length limit applies.
std::string make_chain(const std::string& top, int depth, const std::string& name = "d") {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    std::string path = top;
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, name.c_str(), 0755);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        path += "/" + name;
    }
    if (fd >= 0) {
        int f = openat(fd, "needle.txt", O_CREAT | O_WRONLY, 0644);
        if (f >= 0) {
            if (write(f, "12345", 5) != 5) {
            }
            close(f);
        }
        close(fd);
    }
    return path;
}

// Runs the built lister as user nobody when this process is root (root
// passes every permission check), else as this user.
RunResult run_unprivileged(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    if (geteuid() != 0) return run_program(Q_BINARY, args, env);
    std::vector<std::string> full = {"--reuid=65534", "--regid=65534", "--clear-groups", Q_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    return run_program("/usr/bin/setpriv", full, env);
}

class Hostile : public ::testing::Test {
protected:
    TempDir tree;
    void SetUp() override {
        // Reachable by the unprivileged user too.
        chmod(tree.path.c_str(), 0755);
    }
};

// The walk lists the first subdirectory and pauses in it; meanwhile the
// second one, already listed by its parent's search, is swapped for a link
// to a directory outside the tree. The walk must not go there.
class SwapAtPause : public Hostile {
protected:
    MemScreen scr{10, 80, 7};
    std::string tty;
    std::unique_ptr<DriveMapping> drives;
    TempDir outside;
    std::string first, second;

    void SetUp() override {
        Hostile::SetUp();
        make_dir(tree / "t");
        make_dir(tree / "t/a");
        make_dir(tree / "t/b");
        std::vector<std::string> order = subdirs(tree / "t");
        ASSERT_EQ(order.size(), 2u);
        first = order[0];
        second = order[1];
        for (int i = 0; i < 30; ++i) make_file(tree / ("t/" + first + "/f" + std::to_string(i)));
        make_file(outside / "outside_marker");
        make_dir(outside / "deeper");
        make_file(outside / "deeper/deeper_marker");
        drives.reset(new DriveMapping('D', tree / "t"));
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
    std::string walk() {
        scr.keys.assign(20, 'x');
        std::string m;
        EXPECT_EQ(apply_word("/S", m), 0);
        EXPECT_EQ(apply_word("/L", m), 0);
        EXPECT_EQ(apply_word("D:\\", m), 0);
        EXPECT_TRUE(resolve_target());
        list_target();
        return scr.all_text();
    }
};

TEST_F(SwapAtPause, DirectorySwappedForALinkIsNotFollowed) {
    bool swapped = false;
    scr.at_wait = [&]() {
        if (swapped) return;
        swapped = true;
        ASSERT_EQ(rename((tree / ("t/" + second)).c_str(), (tree / "saved").c_str()), 0);
        ASSERT_EQ(symlink(outside.path.c_str(), (tree / ("t/" + second)).c_str()), 0);
    };
    std::string shown = walk();
    ASSERT_TRUE(swapped);
    EXPECT_EQ(shown.find("outside_marker"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("DEEPER"), std::string::npos) << shown;
    // The first directory was listed whole, and the link is not entered.
    EXPECT_NE(shown.find("f29"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("D:\\" + second + "\\"), std::string::npos) << shown;
}

TEST_F(SwapAtPause, DirectoryReplacedByAnotherIsListedOnlyAsWhatIsThereNow) {
    // A directory moved in under the listed name is a directory of the tree
    // now: the walk may take it, but never what lies outside.
    bool swapped = false;
    scr.at_wait = [&]() {
        if (swapped) return;
        swapped = true;
        ASSERT_EQ(rename((tree / ("t/" + second)).c_str(), (tree / "saved").c_str()), 0);
        ASSERT_EQ(mkdir((tree / ("t/" + second)).c_str(), 0755), 0);
        make_file(tree / ("t/" + second + "/new_marker"));
    };
    std::string shown = walk();
    ASSERT_TRUE(swapped);
    EXPECT_EQ(shown.find("outside_marker"), std::string::npos) << shown;
}

// The walk's entry into a listed directory: refused for a link put in its
// place, and for another directory moved in after its parent was read.
TEST_F(Hostile, EnteringAListedDirectoryChecksItIsStillThatDirectory) {
    TempDir outside;
    make_dir(tree / "d");
    make_file(tree / "d/inside");
    DriveMapping drive('D', tree.path);
    for (int swap = 0; swap < 3; ++swap) {
        Plan plan;
        plan.tree = true;
        WalkPtr w = open_walk("D:\\", plan);
        WalkDir dir;
        ASSERT_EQ(next_dir(*w, dir), WALK_OK);
        ASSERT_EQ(dir.dirs, 1);
        if (swap == 1) {
            ASSERT_EQ(rename((tree / "d").c_str(), (tree / "gone").c_str()), 0);
            ASSERT_EQ(symlink(outside.path.c_str(), (tree / "d").c_str()), 0);
        } else if (swap == 2) {
            ASSERT_EQ(rename((tree / "d").c_str(), (tree / "gone").c_str()), 0);
            ASSERT_EQ(mkdir((tree / "d").c_str(), 0755), 0);
        }
        const int r = next_dir(*w, dir);
        EXPECT_EQ(r, swap == 0 ? WALK_OK : WALK_END) << swap;
        if (r == WALK_OK) {
            EXPECT_EQ(dir.rel, "d\\");
        }
        if (swap > 0) {
            unlink((tree / "d").c_str());
            rmdir((tree / "d").c_str());
            ASSERT_EQ(rename((tree / "gone").c_str(), (tree / "d").c_str()), 0);
        }
    }
}

// While the lister walks a tree, another process renames directories,
// removes them and replaces them with links to the root and to a tree
// outside. Every walk must end, stay inside its tree and report no fault.
// env: the lister's environment beside the test's.
void walk_under_churn(const TempDir& tree, const std::vector<std::string>& env) {
    TempDir outside;
    make_file(outside / "outside_marker");
    // A sum that went outside would hold it: seven million K and more.
    make_file(outside / "outside_size", 7000000000L);
    make_dir(tree / "t");
    for (int i = 0; i < 8; ++i) {
        std::string d = tree / ("t/d" + std::to_string(i));
        make_dir(d);
        for (int j = 0; j < 3; ++j) {
            make_dir(d + "/s" + std::to_string(j));
            for (int k = 0; k < 20; ++k) make_file(d + "/s" + std::to_string(j) + "/f" + std::to_string(k));
        }
    }
    pid_t churn = fork();
    ASSERT_GE(churn, 0);
    if (churn == 0) {
        // Bounded: a fixed number of rounds, whatever the walks do.
        for (int round = 0; round < 4000; ++round) {
            std::string d = tree / ("t/d" + std::to_string(round % 8));
            std::string moved = tree / ("moved" + std::to_string(round % 8));
            if (rename(d.c_str(), moved.c_str()) == 0) {
                if (symlink(round % 2 ? "/" : outside.path.c_str(), d.c_str()) == 0) {
                    usleep(200);
                    unlink(d.c_str());
                }
                if (rename(moved.c_str(), d.c_str()) != 0) {
                }
            }
            std::string s = d + "/s" + std::to_string(round % 3);
            std::string gone = tree / "gone";
            if (rename(s.c_str(), gone.c_str()) == 0) {
                if (symlink(outside.path.c_str(), s.c_str()) == 0) {
                    usleep(100);
                    unlink(s.c_str());
                }
                if (rename(gone.c_str(), s.c_str()) != 0) {
                }
            }
        }
        _exit(0);
    }
    const std::regex footer(R"(C:\\.*\\T\\(d\d\\(s\d\\)?)?\*)");
    int runs = 0;
    for (; runs < 30; ++runs) {
        int done = 0;
        if (waitpid(churn, &done, WNOHANG) == churn) {
            churn = -1;
            break;
        }
        RunResult r = run_program(Q_BINARY, {runs % 2 ? "/S/Z/T" : "/S/T", tree / "t"}, env);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("outside_marker"), std::string::npos);
        EXPECT_FALSE(std::regex_search(r.out, std::regex(R"(\d{7}K|\d{10} bytes)"))) << r.out;
        // Every listed directory is one of the tree's own.
        size_t start = 0;
        for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string line = r.out.substr(start, nl - start);
            if (line.size() > 2 && line[1] == ':' && line[2] == '\\') {
                EXPECT_TRUE(std::regex_match(line, footer)) << line;
            }
        }
    }
    if (churn > 0) {
        kill(churn, SIGKILL);
        waitpid(churn, nullptr, 0);
    }
    EXPECT_GT(runs, 0);
}

TEST_F(Hostile, WalkUnderConcurrentChangeStaysInsideTheTree) { walk_under_churn(tree, {}); }

// The same with the read-ahead's workers on, whatever the CPUs: each
// directory a worker opened and read is taken only while its name still
// holds it.
TEST_F(Hostile, WalkUnderConcurrentChangeWithWorkersStaysInsideTheTree) {
    walk_under_churn(tree, {"QTHREADS=8"});
}

// A chain deeper than a recursive walk's stack could hold: the walk reaches
// the bottom, and the /Z sum from the top counts the one file there.
TEST_F(Hostile, ChainOfEighteenThousandDirectoriesIsWalkedToTheBottom) {
    const int depth = 18000;
    make_chain(tree.path, depth);
    RunResult r = run_program(Q_BINARY, {"/S/T", tree.path + "/NEEDLE*"});
    ASSERT_EQ(r.code, 0) << r.err.substr(0, 2000);
    // Only the bottom directory holds a match: one listing, one footer.
    EXPECT_NE(r.out.find("needle.txt"), std::string::npos);
    std::string bottom;
    for (int i = 0; i < depth; ++i) bottom += "d\\";
    EXPECT_NE(r.out.find(bottom + "NEEDLE*"), std::string::npos);
    EXPECT_EQ(r.out.find("There are no entries in this directory tree"), std::string::npos);

    r = run_program(Q_BINARY, {"/Z/T/-P/-I", tree.path});
    ASSERT_EQ(r.code, 0) << r.err.substr(0, 2000);
    EXPECT_NE(r.out.find("Total Directory Size  " + arrow + "  5 bytes"), std::string::npos) << r.out;
}

// Out of descriptors, the walk says so on standard error and ends with a
// code of its own, after what it could list; it never lists less in silence.
// A listing of a tree holds a directory open for each level it is down; a
// sum lets each go once what it enters is read, and so adds up a chain of
// any depth.
TEST_F(Hostile, WalkThatRunsOutOfOpenFilesSaysSo) {
    make_chain(tree.path, 200);
    // The leak checker of a sanitizer build needs descriptors of its own at exit.
    const std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
    for (const char* sw : {"/S/T", "/S/Z/T"}) {
        RunResult r = run_program("/usr/bin/prlimit", {"--nofile=64:64", Q_BINARY, sw, tree.path}, env);
        EXPECT_EQ(r.code, 4) << sw << r.err;
        EXPECT_NE(r.err.find("no more directories can be opened"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("needle.txt"), std::string::npos);
    }
    RunResult r = run_program("/usr/bin/prlimit", {"--nofile=64:64", Q_BINARY, "/S/T", tree.path}, env);
    EXPECT_NE(r.out.find("\\d\\d\\d\\*"), std::string::npos);  // the listing up to there stays
    for (const char* threads : {"QTHREADS=1", "QTHREADS=6"}) {
        r = run_program("/usr/bin/prlimit", {"--nofile=64:64", Q_BINARY, "/Z/T/-P/-I", tree.path},
                        {env[0], threads});
        EXPECT_EQ(r.code, 0) << threads << r.err;
        EXPECT_NE(r.out.find("Total Directory Size  " + arrow + "  5 bytes"), std::string::npos) << threads << r.out;
    }
}

// A directory that may be read but not searched: its names are known, what
// they are is not. Each is listed with what its directory entry tells, and
// the counts agree with the rows, here and in a tree's totals.
TEST_F(Hostile, DirectoryWithoutSearchPermissionCountsWhatItLists) {
    make_dir(tree / "noexec");
    make_file(tree / "noexec/one.txt", 100);
    make_file(tree / "noexec/two.txt", 200);
    make_dir(tree / "noexec/sub");
    ASSERT_EQ(chmod((tree / "noexec").c_str(), 0644), 0);
    RunResult r = run_unprivileged({"/T/L", tree / "noexec"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("one.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("two.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SUB"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("There are no entries"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 Files  " + arrow + "  0 bytes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 Subdirectories"), std::string::npos) << r.out;

    r = run_unprivileged({"/S/Z/T", tree.path});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("2 Total Files  " + arrow + "  0 bytes"), std::string::npos) << r.out;
}

// A parent that may be passed through but not read (mode 0711, as home
// directories often are): the path as typed still reaches what is below.
TEST_F(Hostile, TraverseOnlyParentIsPassedThroughAsTyped) {
    make_dir(tree / "x");
    make_dir(tree / "x/xonly");
    make_dir(tree / "x/xonly/inner");
    make_file(tree / "x/xonly/inner/found.txt", 7);
    ASSERT_EQ(chmod((tree / "x/xonly").c_str(), 0711), 0);
    RunResult r = run_unprivileged({"/T", tree / "x/xonly/inner"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("found.txt"), std::string::npos) << r.out;
    // Upper case typed, as with drive paths, still finds it.
    r = run_unprivileged({"/T", "D:\\X\\XONLY\\INNER"}, {"QDRIVES=D=" + tree.path});
    EXPECT_NE(r.out.find("There are no entries"), std::string::npos) << r.out;
    r = run_unprivileged({"/T", "D:\\x\\xonly\\inner"}, {"QDRIVES=D=" + tree.path});
    EXPECT_NE(r.out.find("found.txt"), std::string::npos) << r.out;
}

// A working directory removed under the shell: there is nothing to list,
// and above all not the drive's root.
TEST_F(Hostile, RemovedWorkingDirectoryEndsTheRun) {
    make_file(tree / "at_top");
    for (const char* sw : {"/T", "/S/T"}) {
        RunResult r = run_program("/bin/sh", {"-c", "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" \"$1\"",
                                              Q_BINARY, sw},
                                  {}, tree.path);
        EXPECT_EQ(r.code, 3) << sw;
        EXPECT_EQ(r.err, "\nThe current directory cannot be found.\n");
        EXPECT_EQ(r.out.find("at_top"), std::string::npos);
        EXPECT_EQ(r.out.find("BIN"), std::string::npos);
    }
    // A target on a drive's root needs no working directory.
    RunResult r = run_program("/bin/sh", {"-c", "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" /T D:\\\\",
                                          Q_BINARY},
                              {"QDRIVES=D=" + tree.path}, tree.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("at_top"), std::string::npos) << r.out;
}

// The editor in a removed working directory finds no file there, and above
// all does not take a file of the same name at a drive's root.
TEST_F(Hostile, EditorInARemovedWorkingDirectoryFindsNothing) {
    const std::string q = tree / "q";
    std::string image = read_file_bytes(Q_BINARY);
    { std::ofstream(q, std::ios::binary) << image; }
    chmod(q.c_str(), 0755);
    RunResult r = run_program("/bin/sh", {"-c", "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" q /W",
                                          Q_EDIT_BINARY},
                              {"QDRIVES=C=" + tree.path}, tree.path);
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.err, "I can't find the file you specified.\n");
    EXPECT_EQ(read_file_bytes(q), image);
}

// A link adds nothing to any byte total; its row still shows what it names.
// A directory then measures the same from its parent and on its own.
TEST_F(Hostile, LinksAddNothingToByteTotals) {
    make_dir(tree / "dir");
    make_file(tree / "dir/data", 5000);
    ASSERT_EQ(symlink("data", (tree / "dir/link").c_str()), 0);
    RunResult own = run_program(Q_BINARY, {"/T/Z/L", tree / "dir"});
    EXPECT_NE(own.out.find("2 Files  " + arrow + "  5000 bytes"), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("Total Directory Size  " + arrow + "  5000 bytes"), std::string::npos) << own.out;
    EXPECT_EQ(count_occurrences(own.out, "    5000 "), 2u) << own.out;  // both rows show the size

    RunResult parent = run_program(Q_BINARY, {"/T/Z/L", tree.path});
    EXPECT_NE(parent.out.find("Total Directory Size  " + arrow + "  5000 bytes"), std::string::npos)
        << parent.out;

    RunResult walk = run_program(Q_BINARY, {"/T/S/Z", tree.path});
    EXPECT_NE(walk.out.find("2 Files  " + arrow + "  5000 bytes"), std::string::npos) << walk.out;
    EXPECT_NE(walk.out.find("2 Total Files  " + arrow + "  5000 bytes"), std::string::npos) << walk.out;
}

// A path longer than the host's path limit, given where switches are
// expected, is still the path argument.
TEST_F(Hostile, AbsolutePathLongerThanThePathLimit) {
    std::string deep = make_chain(tree.path, 300, std::string(20, 'p'));
    ASSERT_GT(deep.size(), 4096u);
    RunResult r = run_program(Q_BINARY, {"/T", deep});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("needle.txt"), std::string::npos) << r.out.substr(0, 300);
}

// A hand-patched block whose seventeenth slot holds an extension: the list
// still ends there, for the colours and for the legend.
TEST_F(Hostile, SeventeenthExtensionSlotEndsTheListWhateverItHolds) {
    DriveMapping drive('D', tree.path);
    make_file(tree / "a.x16");
    make_file(tree / "b.x17");
    MemScreen scr(25, 80, 7);
    lister_reset();
    con_use_memory(&scr);
    start_console();
    for (int k = 0; k < ext_slots; ++k) std::snprintf(exts.slot[k], ext_slot_len, "X%02d", k + 1);
    std::string m;
    ASSERT_EQ(apply_word("/E/-P/-I/W", m), 0);
    ASSERT_EQ(apply_word("D:\\", m), 0);
    ASSERT_TRUE(resolve_target());
    list_target();
    std::string text = scr.all_text();
    con_use_memory(nullptr);
    lister_reset();
    EXPECT_NE(text.find(" X16\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("X17"), std::string::npos) << text;
}

}  // namespace
