// The POSIX host's read-ahead: what the lister shows with worker threads is
// what it shows on one thread, on both sinks, in every layout and walk and
// in the error cases; the same on a FUSE mount (bindfs) of the tree; no
// thread outlives a listing; a worker that runs short of memory ends the run
// as the lister does.
#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helpers.h"
#include "lister/lister.h"
#include "support/lister_reset.h"
#include "support/mem_screen.h"

using namespace testing_helpers;

namespace {

std::string num(int i) { return std::to_string(i); }

// A tree that meets every path of the read-ahead: a top large enough to
// have its stats split among threads (hidden and read-only files, links to
// a file, to a directory and to nothing, a FIFO), thirty directories of a
// walk with subdirectories, dot-directories and a hidden one, and a chain.
void make_fixture(const std::string& top) {
    for (int i = 0; i < 1500; ++i) {
        std::string name = (i % 37 == 0 ? "." : "") + std::string(i % 3 ? "file" : "Doc") + num(i) +
                           (i % 5 == 0 ? ".txt" : i % 5 == 1 ? ".c" : ".dat");
        make_file(top + "/" + name, (i * 7919L) % 100000, 1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24,
                  i % 60, i % 60);
        if (i % 50 == 3) chmod((top + "/" + name).c_str(), 0444);
    }
    for (int d = 0; d < 30; ++d) {
        std::string dir = top + "/dir" + num(d) + (d % 4 == 0 ? ".txt" : "");
        make_dir(dir);
        for (int f = 0; f < 20; ++f) make_file(dir + "/f" + num(f) + (f % 2 ? ".txt" : ".o"), f * 100 + d);
        for (int s = 0; s < 3; ++s) {
            make_dir(dir + "/sub" + num(s));
            for (int f = 0; f < 5; ++f) make_file(dir + "/sub" + num(s) + "/g" + num(f) + ".txt", f + s);
        }
        if (d % 5 == 0) {
            make_dir(dir + "/.git");
            make_file(dir + "/.git/config", 999);
        }
    }
    make_dir(top + "/.hidden_dir");
    make_dir(top + "/Visible_Hidden");
    make_file(top + "/Visible_Hidden/inside.txt", 5);
    std::string chain = top + "/chain";
    for (int i = 0; i < 12; ++i) {
        make_dir(chain);
        make_file(chain + "/c" + num(i) + ".txt", i);
        chain += "/c";
    }
    symlink("file1.c", (top + "/link_to_file").c_str());
    symlink("dir1", (top + "/link_to_dir").c_str());
    symlink("nothing_here", (top + "/dangling").c_str());
    mkfifo((top + "/a_fifo").c_str(), 0644);
}

// The switch sets of the table: layouts, orders, walks, sums, masks, the
// /J filter, the summary lines, and paths that fail.
const std::vector<std::vector<std::string>> switch_sets = {
    {"/T"},
    {"/W/T"},
    {"/N/T/OE"},
    {"/D/T/O-D"},
    {"/L/T/OS"},
    {"/T/P/I/E"},
    {"/Z/T"},
    {"/Z/T/JD"},
    {"/S/T"},
    {"/S/Z/T"},
    {"/S/Z/T/JD"},
    {"/S/T/JF/L"},
    {"/S/T", "D:\\*.TXT"},
    {"/S/Z/T", "D:\\DIR1*"},
    {"/B/T/W"},
    {"/T", "D:\\NOWHERE\\*"},
    {"/S/T", "D:\\CHAIN\\NOTHING*"},
};

std::string describe(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += a + " ";
    return s;
}

RunResult q_on(const std::string& root, std::vector<std::string> args, const std::string& threads,
               const std::string& tool = "") {
    if (args.size() == 1) args.push_back("D:\\");
    std::vector<std::string> env = {"QDRIVES=D=" + root, "QTHREADS=" + threads};
    if (tool.empty()) return run_program(Q_BINARY, args, env, root);
    // The leak checker of a sanitizer build needs descriptors of its own at exit.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    args.insert(args.begin(), Q_BINARY);
    args.insert(args.begin(), tool);
    return run_program("/usr/bin/prlimit", args, env, root);
}

class ReadAhead : public ::testing::Test {
protected:
    TempDir tree;
    void SetUp() override { make_fixture(tree.path); }
};

// Plain text: the same bytes, the same code, with one thread and with
// workers.
TEST_F(ReadAhead, TeletypeOutputIsThatOfOneThread) {
    for (const auto& args : switch_sets) {
        RunResult one = q_on(tree.path, args, "1");
        RunResult many = q_on(tree.path, args, "6");
        EXPECT_EQ(one.code, many.code) << describe(args);
        EXPECT_EQ(one.out, many.out) << describe(args);
        EXPECT_EQ(one.err, many.err) << describe(args);
        EXPECT_FALSE(one.out.empty()) << describe(args);
    }
}

// The working directories and descriptors of any process that lead into
// dir: "pid cwd|fd -> target" lines.
std::string holders_of(const std::string& dir) {
    std::string found;
    auto check = [&](const std::string& pid, const std::string& link) {
        char target[4096];
        const ssize_t n = readlink(("/proc/" + pid + "/" + link).c_str(), target, sizeof target - 1);
        if (n <= 0) return;
        const std::string t(target, size_t(n));
        if (t.compare(0, dir.size(), dir) == 0) found += pid + " " + link + " -> " + t + "\n";
    };
    DIR* procs = opendir("/proc");
    if (!procs) return found;
    while (dirent* p = readdir(procs)) {
        const std::string pid = p->d_name;
        if (pid[0] < '1' || pid[0] > '9') continue;
        check(pid, "cwd");
        DIR* d = opendir(("/proc/" + pid + "/fd").c_str());
        if (!d) continue;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') check(pid, std::string("fd/") + e->d_name);
        closedir(d);
    }
    closedir(procs);
    return found;
}

// The walk's workers run in a process of the program's own: when the
// program the shell waited for has ended, that process has too, and
// nothing holds the tree (so that it can be unmounted at once).
TEST_F(ReadAhead, NothingOfTheWalkOutlivesTheRun) {
    for (int run = 0; run < 6; ++run) {
        RunResult r = q_on(tree.path, {run % 2 ? "/S/Z/T" : "/S/T"}, "6");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(holders_of(tree.path), "") << "run " << run;
    }
}

// A walk that runs out of descriptors stops at the same place: the
// read-ahead gives back what it holds before the walk gives up.
TEST_F(ReadAhead, WalkOutOfDescriptorsStopsWhereOneThreadStops) {
    std::string deep = tree / "deep";
    for (int i = 0; i < 120; ++i) {
        make_dir(deep);
        make_file(deep + "/x.txt", i);
        deep += "/d";
    }
    // (A sum alone never runs out here: it holds no directory open for
    // each level.)
    for (const char* sw : {"/S/T", "/Z/T", "/S/Z/T"}) {
        RunResult one = q_on(tree.path, {sw}, "1", "--nofile=64:64");
        RunResult many = q_on(tree.path, {sw}, "6", "--nofile=64:64");
        EXPECT_EQ(one.code, std::string(sw) == "/Z/T" ? 0 : 4) << sw << one.err;
        EXPECT_EQ(one.code, many.code) << sw;
        EXPECT_EQ(one.out, many.out) << sw;
        EXPECT_EQ(one.err, many.err) << sw;
    }
}

// The screen sink, in process: every page at its pause and the screen at
// the end, characters and colours, are those of one thread.
std::string screen_run(const std::string& root, const std::vector<std::string>& words, const char* threads) {
    setenv("QTHREADS", threads, 1);
    DriveMapping drive('D', root);
    MemScreen scr(25, 80, 7);
    lister_reset();
    con_use_memory(&scr);
    start_console();
    scr.keys.assign(400, 'x');
    std::string message;
    for (const auto& w : words) EXPECT_EQ(apply_word(w, message), 0) << w;
    EXPECT_EQ(apply_word("D:\\", message), 0);
    EXPECT_TRUE(resolve_target());
    list_target();
    if (!st.abort_requested) print_tree_totals();
    con_flush();
    std::string shown;
    for (const auto& page : scr.snapshots) shown += page + "\n--pause--\n";
    for (int r = 0; r < scr.rows; ++r)
        for (int c = 0; c < scr.cols; ++c) shown += scr.at(r, c).ch + char('A' + (scr.at(r, c).attr & 15));
    con_use_memory(nullptr);
    lister_reset();
    unsetenv("QTHREADS");
    return shown;
}

TEST_F(ReadAhead, ScreenOutputIsThatOfOneThread) {
    const std::vector<std::vector<std::string>> sets = {
        {"/W"}, {"/D", "/OS"}, {"/Z", "/L"}, {"/S"}, {"/S", "/Z", "/N"}, {"/S", "/JD"}};
    for (const auto& words : sets) {
        std::string one = screen_run(tree.path, words, "1");
        std::string many = screen_run(tree.path, words, "6");
        size_t at = 0;
        while (at < one.size() && at < many.size() && one[at] == many[at]) ++at;
        EXPECT_EQ(one.size(), many.size()) << describe(words);
        EXPECT_EQ(at, one.size()) << describe(words) << "differs from here:\n"
                                  << one.substr(at, 200) << "\n---\n" << many.substr(at, 200);
        EXPECT_NE(one.find("--pause--"), std::string::npos) << describe(words);
    }
}

// The read-ahead's workers now in this process, by the name each has from
// its creation on.
size_t threads_now() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' &&
                read_file_bytes(std::string("/proc/self/task/") + e->d_name + "/comm") == "q read-ahead\n")
                ++n;
        closedir(d);
    }
    return n;
}

// Waits (at most ten seconds) until no worker is left: a joined thread
// leaves /proc a moment after its join has returned.
bool no_workers_left() {
    for (int i = 0; i < 1000; ++i) {
        if (threads_now() == 0) return true;
        usleep(10000);
    }
    return false;
}

// Lists the tree at root (as D:\\) with /S on scr, Esc at the first pause;
// the threads the process had at that pause. The screen stays bound.
size_t esc_at_first_pause(const std::string& root, MemScreen& scr) {
    DriveMapping drive('D', root);
    lister_reset();
    con_use_memory(&scr);
    start_console();
    size_t at_pause = 0;
    scr.at_wait = [&]() { at_pause = threads_now(); };
    scr.keys.assign(1, 27);
    std::string message;
    EXPECT_EQ(apply_word("/S", message), 0);
    EXPECT_EQ(apply_word("D:\\", message), 0);
    EXPECT_TRUE(resolve_target());
    list_target();
    return at_pause;
}

// Esc at the first pause of a walk over a large tree: the walk ends there,
// nothing is written after it, and no worker outlives the listing.
TEST_F(ReadAhead, EscAtTheFirstPauseEndsTheWalkAndItsThreads) {
    for (int d = 0; d < 60; ++d) {
        std::string dir = tree / ("more" + num(d));
        make_dir(dir);
        for (int f = 0; f < 40; ++f) make_file(dir + "/m" + num(f), f);
    }
    ASSERT_TRUE(no_workers_left());
    setenv("QTHREADS", "6", 1);
    MemScreen scr(25, 80, 7);
    size_t at_pause = esc_at_first_pause(tree.path, scr);
    EXPECT_TRUE(st.abort_requested);
    EXPECT_TRUE(no_workers_left()) << "a worker outlived the listing";
    EXPECT_GT(at_pause, 0u) << "the walk had workers at the pause";
    ASSERT_EQ(scr.snapshots.size(), 1u);
    // Nothing after the pause: the screen is the page shown at it, the
    // arrow line blanked.
    std::string end = scr.all_text();
    EXPECT_EQ(end.find("D:\\DIR"), scr.snapshots[0].find("D:\\DIR"));
    EXPECT_LE(end.size(), scr.snapshots[0].size());
    con_use_memory(nullptr);
    lister_reset();
    unsetenv("QTHREADS");
}

// QTHREADS=1 is the one thread, and so is a process that may run on one
// CPU only: no worker is ever started.
size_t workers_at_first_pause(const std::string& root);

TEST_F(ReadAhead, OneThreadWhenAskedForOrOnOneCpu) {
    setenv("QTHREADS", "1", 1);
    EXPECT_EQ(workers_at_first_pause(tree.path), 0u);
    unsetenv("QTHREADS");
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(workers_at_first_pause(tree.path), 0u);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) > 1) {
        EXPECT_GT(workers_at_first_pause(tree.path), 0u) << "workers on more CPUs";
    }
}

size_t workers_at_first_pause(const std::string& root) {
    MemScreen scr(25, 80, 7);
    size_t at_pause = esc_at_first_pause(root, scr);
    con_use_memory(nullptr);
    lister_reset();
    return at_pause;
}

// Threads cost a listing no memory that it needs: under a limit of the
// address space at which one thread just lists the tree, sixteen list it
// the same. (A worker that finds no memory stops reading ahead; the
// lister goes on alone.)
TEST_F(ReadAhead, ThreadsNeedNoMemoryOfTheListing) {
#if defined(Q_TEST_ASAN) || defined(Q_TEST_TSAN)
    GTEST_SKIP() << "a sanitizer's run-time does not start under a limit of the address space";
#else
    for (int d = 0; d < 40; ++d) {
        std::string dir = tree / ("wide" + num(d));
        make_dir(dir);
        for (int f = 0; f < 200; ++f) make_file(dir + "/w" + num(f), f);
    }
    const RunResult one = q_on(tree.path, {"/S/Z/T"}, "1");
    ASSERT_EQ(one.code, 0) << one.err;
    // The least limit, in steps of a megabyte, at which one thread lists it.
    auto at = [&](long mb, const char* threads) {
        return q_on(tree.path, {"/S/Z/T"}, threads, "--as=" + std::to_string(mb << 20));
    };
    long low = 1, high = 512;
    ASSERT_EQ(at(high, "1").out, one.out) << "no limit to begin from";
    while (high - low > 1) {
        const long mid = (low + high) / 2;
        (at(mid, "1").out == one.out ? high : low) = mid;
    }
    // Sixteen threads: their stacks (a quarter of a megabyte each), and the
    // directories they hold, fit in a few megabytes more.
    const RunResult many = at(high + 8, "16");
    EXPECT_EQ(many.code, 0) << "limit " << high + 8 << " MB: " << many.err;
    EXPECT_EQ(many.out, one.out) << "limit " << high + 8 << " MB";
#endif
}

// Every directory of a walk is read once, with one thread and with many,
// however freshly it was changed: counted in the directory reads the
// process makes (a read of a small directory is two calls, the second
// finding the end).
TEST_F(ReadAhead, EveryDirectoryIsReadOnce) {
    if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    TempDir fresh;
    for (int d = 0; d < 6; ++d) {
        make_dir(fresh / ("d" + num(d)));
        for (int f = 0; f < 5; ++f) make_file(fresh / ("d" + num(d) + "/f" + num(f)), f);
        make_dir(fresh / ("d" + num(d) + "/inner"));
    }
    const size_t dirs = 1 + 6 * 2;
    for (const char* threads : {"1", "6"}) {
        for (const char* sw : {"/S/T", "/Z/T", "/S/Z/T/L"}) {
            SCOPED_TRACE(std::string(sw) + " QTHREADS=" + threads);
            TempDir logs;
            RunResult r = run_program("/usr/bin/strace",
                                      {"-f", "-qq", "-e", "trace=getdents64", "-o", logs / "trace", Q_BINARY,
                                       sw, "D:\\"},
                                      {"QDRIVES=D=" + fresh.path, "QTHREADS=" + std::string(threads),
                                       "ASAN_OPTIONS=detect_leaks=0"},  // no leak check under ptrace
                                      fresh.path);
            ASSERT_EQ(r.code, 0) << r.err;
            const std::string trace = read_file_bytes(logs / "trace");
            const size_t reads = count_occurrences(trace, "getdents64(");
            // /Z without /S reads the top and, below each listed directory,
            // everything: the same directories.
            EXPECT_EQ(reads, 2 * dirs) << trace;
        }
    }
}

// What the workers read before a pause is not shown after it: a file that
// grows while the lister waits for a key shows its new size in the next
// directory, although nothing made its directory change.
TEST_F(ReadAhead, WhatWasReadBeforeAPauseIsReadAgain) {
    TempDir small;
    for (int d = 0; d < 12; ++d) {
        make_dir(small / ("d" + num(d)));
        for (int f = 0; f < 8; ++f) make_file(small / ("d" + num(d) + "/f" + num(f)), 10);
    }
    const std::string grown = small / "d11/f7";
    setenv("QTHREADS", "4", 1);
    DriveMapping drive('D', small.path);
    MemScreen scr(25, 80, 7);
    lister_reset();
    con_use_memory(&scr);
    start_console();
    scr.keys.assign(50, 'x');
    bool done = false;
    scr.at_wait = [&]() {
        if (done) return;
        done = true;
        // Grown in place: its directory does not change.
        std::ofstream(grown, std::ios::app) << std::string(123456 - 10, 'g');
    };
    std::string message;
    ASSERT_EQ(apply_word("/S/T", message), 0);
    ASSERT_EQ(apply_word("/-T", message), 0);
    ASSERT_EQ(apply_word("/N", message), 0);
    ASSERT_EQ(apply_word("D:\\", message), 0);
    ASSERT_TRUE(resolve_target());
    list_target();
    con_flush();
    std::string shown;
    for (const auto& page : scr.snapshots) shown += page;
    shown += scr.all_text();
    con_use_memory(nullptr);
    lister_reset();
    unsetenv("QTHREADS");
    ASSERT_TRUE(done) << "no pause before d11";
    EXPECT_NE(shown.find("123456  f7"), std::string::npos) << shown;
}

// --- the same tree through a FUSE file system --------------------------------

// bindfs shows the tree again through FUSE, where every lookup and stat is
// a request to the bindfs process: the listing must not tell the two apart.
class OnFuse : public ReadAhead {
protected:
    TempDir mount_point;
    bool mounted = false;
    void SetUp() override {
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "/dev/fuse is missing or not usable here: no FUSE mount can be made";
        if (system("command -v bindfs >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "bindfs is not installed (scripts/setup.sh installs it)";
        ReadAhead::SetUp();
        std::string cmd = "bindfs '" + tree.path + "' '" + mount_point.path + "' 2>&1";
        if (system(cmd.c_str()) != 0) GTEST_SKIP() << "bindfs could not mount (" << cmd << ")";
        mounted = true;
    }
    void TearDown() override {
        if (mounted) {
            std::string cmd = "fusermount3 -u '" + mount_point.path + "' 2>/dev/null || umount '" +
                              mount_point.path + "'";
            EXPECT_EQ(system(cmd.c_str()), 0);
        }
    }
};

TEST_F(OnFuse, ListingsAreThoseOfTheTreeItself) {
    // A note on standard error names the directory by its host path, which
    // is where each of the two is mounted.
    auto named = [](std::string text, const std::string& root) {
        for (size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "<root>");
        return text;
    };
    for (const auto& args : switch_sets) {
        RunResult plain = q_on(tree.path, args, "1");
        RunResult fuse = q_on(mount_point.path, args, "");
        EXPECT_EQ(plain.code, fuse.code) << describe(args);
        EXPECT_EQ(plain.out, fuse.out) << describe(args);
        EXPECT_EQ(named(plain.err, tree.path), named(fuse.err, mount_point.path)) << describe(args);
    }
}

}  // namespace
