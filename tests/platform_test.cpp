// Tests of the host platform layer on real directory trees.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/files.h"
#include "host/host.h"
#include "host/posix/internal.h"
#include "host/posix/testing.h"
#include "shared/block.h"
#include "support/syscall_fault.h"

using testing_helpers::refuse_unnamed_files;
using testing_helpers::signal_at_syscall;

namespace {

// Removes the tree name below dirfd, however deep, making directories
// writable first.
void remove_tree(int parent, const char* name) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        unlinkat(parent, name, 0);
        return;
    }
    fchmodat(parent, name, 0700, 0);
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        DIR* d = fdopendir(fd);
        std::vector<std::string> names;
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        for (const std::string& n : names) remove_tree(dirfd(d), n.c_str());
        closedir(d);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

std::string backslashed(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::string listing_order_first(const std::string& dir, const std::string& a, const std::string& b) {
    DIR* d = opendir(dir.c_str());
    std::string first;
    while (dirent* e = readdir(d))
        if (e->d_name == a || e->d_name == b) {
            first = e->d_name;
            break;
        }
    closedir(d);
    return first;
}

// Runs fn in a child process, as user nobody when this process is root, and
// gives its exit code (-1 when it could not run). prepare, when given, runs
// in the child first, before the user is dropped: a result other than 0
// ends the child with it.
int run_in_child(bool drop_user, const std::function<int()>& fn, const std::function<int()>& prepare = {}) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (prepare)
            if (int rc = prepare()) _exit(rc);
        if (drop_user && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        }
        _exit(fn());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A temporary directory mapped as drive T:, with the working directory and
// QDRIVES put back afterwards.
class PlatformTree : public ::testing::Test {
protected:
    std::string root;
    std::string old_cwd;
    std::string old_qdrives;
    bool had_qdrives = false;

    void SetUp() override {
        ASSERT_TRUE(posix::working_dir(old_cwd));
        const char* q = getenv("QDRIVES");
        had_qdrives = q != nullptr;
        if (q) old_qdrives = q;
        char tmpl[] = "/tmp/q_platform_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char* real = realpath(tmpl, nullptr);
        root = real;
        free(real);
        map("T=" + root);
    }

    void TearDown() override {
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        if (had_qdrives)
            setenv("QDRIVES", old_qdrives.c_str(), 1);
        else
            unsetenv("QDRIVES");
        remove_tree(AT_FDCWD, root.c_str());
    }

    void map(const std::string& drives) { setenv("QDRIVES", drives.c_str(), 1); }
    std::string at(const std::string& rel) const { return root + "/" + rel; }
    void make_dir(const std::string& rel) { ASSERT_EQ(mkdir(at(rel).c_str(), 0755), 0) << rel; }
    void make_file(const std::string& rel, const std::string& data = "") {
        FILE* f = fopen(at(rel).c_str(), "w");
        ASSERT_NE(f, nullptr) << rel;
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    void go(const std::string& rel) { ASSERT_EQ(chdir(at(rel).c_str()), 0) << rel; }
};

using Names = std::vector<std::string>;

// A listing of the directory top by plan: what the walk keeps there, in
// the host's order, and whether it could read the top.
struct Listed1 {
    std::vector<FindRecord> kept;
    long files = -1, dirs = -1;  // as the walk counted them
    bool failed = false;
    std::string where, reason;
};
Listed1 list_one(const std::string& top, const Plan& plan) {
    Listed1 out;
    WalkPtr w = open_walk(top, plan);
    WalkDir d;
    if (next_dir(*w, d) == WALK_OK) {
        out.files = d.files;
        out.dirs = d.dirs;
        FindRecord rec;
        while (next_entry(*w, rec) == WALK_OK) out.kept.push_back(rec);
    }
    out.failed = walk_failure(*w, out.where, out.reason);
    return out;
}
Plan plan_of(const std::string& mask, uint32_t attr_mask = FIND_ALL) {
    Plan p;
    p.mask = mask;
    p.attr_mask = attr_mask;
    return p;
}

// Every name a listing of top keeps, sorted (the host's order is its own).
std::vector<std::string> names_of(const std::string& top, const std::string& mask,
                                  uint32_t attr_mask = FIND_ALL) {
    std::vector<std::string> out;
    for (const FindRecord& r : list_one(top, plan_of(mask, attr_mask)).kept) out.push_back(r.name);
    std::sort(out.begin(), out.end());
    return out;
}

// The names in the host directory dir, sorted.
Names dir_names(const std::string& dir) {
    Names out;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}


// ---- wildcards ----

TEST(PlatformWild, MatchesTable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything.at.all", true},
        {"*", "", true},
        {"*.*", "README", true},          // ".*" also matches no extension
        {"*.*", ".profile", true},
        {"*.*", "a.b.c", true},
        {"NOTES.*", "NOTES", true},
        {"NOTES.*", "notes.txt", true},
        {"NOTES.*", "NOTESX", false},
        {"NOTES.*", "NOTES2.txt", false},
        {"*.TXT", "read.me.txt", true},
        {"*.TXT", "read.txt.me", false},
        {"*.txt", "txt", false},
        {"README", "readme", true},       // ASCII case ignored
        {"r?adme", "README", true},
        {"?", "\xC3\xA9", true},          // one UTF-8 character, two bytes
        {"??", "\xC3\xA9", false},
        {"*??", "\xC3\xA9", false},       // '*' backs off whole characters
        {"a?c", "a\xE2\x82\xAC" "c", true},
        {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
        {"?*", "", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYYd", false},
        {"*x", "abx", true},
        {"*x", "abxy", false},
        {"**a**", "bab", true},
        {"", "", true},
        {"", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(posix::wild_match(c.pattern, c.name), c.match)
            << "'" << c.pattern << "' vs '" << c.name << "'";
}

TEST(PlatformWild, StarPatternAgainstLongNameEnds) {
    // Backtracking over every star would take exponential time here.
    std::string name(5000, 'a');
    EXPECT_FALSE(posix::wild_match("*a*a*a*a*a*a*a*a*b", name));
    EXPECT_TRUE(posix::wild_match("*a*a*a*a*a*a*a*a*", name));
    EXPECT_TRUE(posix::wild_match("*a*a*a*a*a*a*a*a*b", name + "b"));
}

// ---- path resolution ----

TEST_F(PlatformTree, ResolvesCaseExactFirstThenFirstInDirectoryOrder) {
    make_dir("Src");
    make_dir("SRC");
    make_file("Src/File.Txt");
    make_file("SRC/other");
    // Each directory is told by what it holds.
    EXPECT_EQ(names_of("T:\\Src\\", "*"), Names{"File.Txt"});
    EXPECT_EQ(names_of("T:\\SRC\\", "*"), Names{"other"});
    const Names first = listing_order_first(root, "Src", "SRC") == "Src" ? Names{"File.Txt"} : Names{"other"};
    EXPECT_EQ(names_of("T:\\src\\", "*"), first);
    // Names below resolve case-insensitively too, but only in the directory
    // the earlier components chose.
    bool dir = true;
    ASSERT_TRUE(find_entry("T:/Src/FILE.TXT", FIND_ALL, dir));
    EXPECT_FALSE(dir);
    EXPECT_EQ(names_of("T:/Src/", "FILE.TXT"), Names{"File.Txt"});
    EXPECT_TRUE(find_entry("t:\\SRC\\OTHER", FIND_ALL, dir));
    EXPECT_FALSE(find_entry("T:\\SRC\\File.Txt", FIND_ALL, dir));
    EXPECT_FALSE(find_entry("T:\\nothing\\here", FIND_ALL, dir));
}

// Where a path leads, told through the walk and the lookup: a file by the
// lookup (each name is that of one file only), a directory by what a walk
// of it lists.
TEST_F(PlatformTree, ResolvesDotsSeparatorsAndCurrentDirectory) {
    make_dir("a");
    make_dir("a/b");
    make_file("a/b/f");
    make_file("top");
    struct Case {
        const char* path;
        const char* host;  // relative to root; nullptr: not found
        bool dir;
    } cases[] = {
        {"T:\\a\\b\\f", "a/b/f", false},
        {"T:/a/./b//f", "a/b/f", false},
        {"T:\\a\\b\\..\\..\\top", "top", false},
        {"T:\\..\\..\\top", "top", false},  // ".." at the root stays there
        {"T:\\a\\b\\..", "a", true},
        {"T:\\a\\.", "a", true},
        {"T:\\a\\", "a", true},
        {"T:\\", "", true},
        {"T:.", "a/b", true},                // the drive's current directory
        {"T:f", "a/b/f", false},
        {"f", "a/b/f", false},               // the current drive is T:
        {"..\\..\\top", "top", false},
        {"\\top", "top", false},             // root of the current drive
        {"\\a\\b\\f", "a/b/f", false},
        {"T:g", nullptr, false},
    };
    go("a/b");
    for (const Case& c : cases) {
        const std::string path = c.path;
        const bool ends_dir = path.back() == '\\' || path.back() == '/';
        bool dir = false;
        if (!c.host) {
            EXPECT_FALSE(find_entry(path, FIND_ALL, dir)) << path;
            EXPECT_TRUE(list_one(path + "\\", plan_of("*")).failed) << path;
            continue;
        }
        if (!c.dir) {
            ASSERT_TRUE(find_entry(path, FIND_ALL, dir)) << path;
            EXPECT_FALSE(dir) << path;
            continue;
        }
        if (!ends_dir) {
            ASSERT_TRUE(find_entry(path, FIND_ALL, dir)) << path;
            EXPECT_TRUE(dir) << path;
        }
        const std::string want = *c.host ? at(c.host) : root;
        EXPECT_EQ(names_of(ends_dir ? path : path + "\\", "*"), dir_names(want)) << path;
    }
    // A leading '/' is a host path, matched without regard to case too.
    bool dir = true;
    ASSERT_TRUE(find_entry(root + "/A/B/F", FIND_ALL, dir));
    EXPECT_FALSE(dir);
    EXPECT_EQ(names_of(root + "/A/B/", "*"), Names{"f"});
}

TEST_F(PlatformTree, RemovedDirectoryIsLookedUpAfresh) {
    make_dir("gone");
    make_file("gone/old");
    EXPECT_EQ(names_of("T:\\gone\\", "*"), Names{"old"});
    remove_tree(AT_FDCWD, at("gone").c_str());
    EXPECT_TRUE(list_one("T:\\gone\\", plan_of("*")).failed);
    make_dir("GONE");
    make_file("GONE/new");
    EXPECT_EQ(names_of("T:\\gone\\", "*"), Names{"new"});
}

TEST_F(PlatformTree, PathDeeperThanPathMax) {
    // Made with mkdirat chains: no host path this long could be opened.
    const std::string part(200, 'd');
    const int depth = PATH_MAX / 200 + 5;
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        std::string name = part + std::to_string(i);
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(openat(fd, "bottom.txt", O_CREAT | O_WRONLY, 0644));
    close(fd);

    std::string path = "T:", host = root, upper;
    for (int i = 0; i < depth; ++i) {
        std::string name = part + std::to_string(i);
        path += "\\" + name;
        host += "/" + name;
    }
    ASSERT_GT(path.size(), size_t(PATH_MAX));
    EXPECT_EQ(names_of(path + "\\", "*.*"), Names{"bottom.txt"});
    bool dir = true;
    ASSERT_TRUE(find_entry(path + "\\BOTTOM.TXT", FIND_ALL, dir));
    EXPECT_FALSE(dir);
    EXPECT_EQ(names_of(path + "\\", "BOTTOM.TXT"), Names{"bottom.txt"});
    // The same walk spelt in upper case has to scan every level.
    for (char& c : path)
        if (c == 'd') c = 'D';
    EXPECT_EQ(names_of(path + "\\", "*"), Names{"bottom.txt"});
}

// The descriptors this process holds open.
size_t open_descriptors() {
    size_t n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// The directories a path resolves through are kept open for the next
// lookup, but only so many: resolving two spellings of a path 200 levels
// deep leaves this process holding a few dozen more descriptors, not one
// for each directory.
TEST_F(PlatformTree, ResolvedDirectoriesKeepFewDescriptorsOpen) {
    if (access("/proc/self/fd", R_OK) != 0) GTEST_SKIP() << "no /proc/self/fd to count descriptors in";
    std::string rel;
    for (int i = 0; i < 200; ++i) {
        rel += rel.empty() ? "d" : "/d";
        make_dir(rel);
    }
    make_file(rel + "/leaf");
    std::string path = "T:\\" + backslashed(rel) + "\\";
    const size_t before = open_descriptors();
    EXPECT_EQ(names_of(path, "*"), Names{"leaf"});
    for (char& c : path)
        if (c == 'd') c = 'D';
    EXPECT_EQ(names_of(path, "*"), Names{"leaf"});
    const size_t after = open_descriptors();
    EXPECT_LE(after, before + 64) << before << " descriptors before, " << after << " after";
}

// ---- attributes, sizes and stamps ----

TEST_F(PlatformTree, AttributesOfEachKindOfEntry) {
    make_dir("d");
    make_file("plain", "12345");
    make_file(".hidden", "xy");
    make_file("ro", "abc");
    ASSERT_EQ(chmod(at("ro").c_str(), 0444), 0);
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("d", at("linkdir").c_str()), 0);
    ASSERT_EQ(symlink("plain", at("linkfile").c_str()), 0);
    ASSERT_EQ(symlink("missing", at("dangling").c_str()), 0);
    struct Want {
        const char* name;
        uint32_t attributes;
        int64_t size;
        bool link;
    } wants[] = {
        {"d", ATTR_DIR, 0, false},
        {"plain", ATTR_ARCHIVE, 5, false},
        {".hidden", ATTR_HIDDEN | ATTR_ARCHIVE, 2, false},
        {"ro", ATTR_READONLY | ATTR_ARCHIVE, 3, false},
        {"fifo", ATTR_SYSTEM, 0, false},
        {"linkdir", ATTR_DIR, 0, true},
        {"linkfile", ATTR_ARCHIVE, 5, true},
        {"dangling", ATTR_SYSTEM, 0, true},
    };
    for (bool times : {true, false}) {
        Plan plan = plan_of("*");
        plan.times = times;
        Listed1 l = list_one("T:\\", plan);
        for (const FindRecord& rec : l.kept) {
            const Want* w = nullptr;
            for (const Want& x : wants)
                if (rec.name == x.name) w = &x;
            ASSERT_NE(w, nullptr) << "unexpected " << rec.name;
            EXPECT_EQ(rec.attributes, w->attributes) << rec.name;
            EXPECT_EQ(rec.size, w->size) << rec.name;
            EXPECT_EQ(rec.is_link, w->link) << rec.name;
            // Stamps only where the plan reads them.
            EXPECT_EQ(rec.write_date != 0, times) << rec.name;
        }
        EXPECT_EQ(l.kept.size(), sizeof wants / sizeof wants[0]);  // "." and ".." never come
        EXPECT_EQ(l.files, 6);
        EXPECT_EQ(l.dirs, 2);
    }
}

TEST_F(PlatformTree, LargeFileSizeKeepsSixtyFourBits) {
    make_file("big");
    ASSERT_EQ(truncate(at("big").c_str(), 5LL << 30), 0);
    Listed1 l = list_one("T:\\", plan_of("BIG"));
    ASSERT_EQ(l.kept.size(), 1u);
    EXPECT_EQ(l.kept[0].size, 5LL << 30);
}

TEST_F(PlatformTree, FatStampsAreLocalTimeAndClamped) {
    struct tm tm = {};
    tm.tm_year = 2021 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    time_t mid = mktime(&tm);
    struct Case {
        time_t when;
        uint16_t date, time;
    } cases[] = {
        {mid, uint16_t(41 << 9 | 3 << 5 | 4), uint16_t(5 << 11 | 6 << 5 | 4)},
        {86400, uint16_t(1 << 5 | 1), 0},                                          // 1970
        {time_t(7258118400LL), uint16_t(127 << 9 | 12 << 5 | 31), uint16_t(23 << 11 | 59 << 5 | 29)},  // 2200
    };
    make_file("f");
    for (const Case& c : cases) {
        struct timespec ts[2] = {{c.when, 0}, {c.when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, at("f").c_str(), ts, 0), 0);
        Listed1 l = list_one("T:\\", plan_of("f"));
        ASSERT_EQ(l.kept.size(), 1u);
        EXPECT_EQ(l.kept[0].write_date, c.date) << c.when;
        EXPECT_EQ(l.kept[0].write_time, c.time) << c.when;
    }
}

TEST_F(PlatformTree, AttributeMaskFilters) {
    make_file("file");
    make_file("ro");
    chmod(at("ro").c_str(), 0444);
    make_file(".hid");
    make_dir("dir");
    make_dir(".hdir");
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0644), 0);
    // A directory whose name begins with '.' is never listed.
    struct Case {
        uint32_t mask;
        Names names;
    } cases[] = {
        {FIND_NORMAL, {"file", "ro"}},
        {ATTR_DIR, {"dir", "file", "ro"}},
        {FIND_DIRS_HIDDEN, {".hid", "dir", "file", "ro"}},
        {ATTR_SYSTEM, {"file", "pipe", "ro"}},
        {FIND_ALL, {".hid", "dir", "file", "pipe", "ro"}},
    };
    for (const Case& c : cases) EXPECT_EQ(names_of("T:\\", "*", c.mask), c.names) << "mask " << c.mask;
    // A named entry is filtered alike.
    bool dir = false;
    EXPECT_FALSE(find_entry("T:\\dir", FIND_NORMAL, dir));
    EXPECT_TRUE(find_entry("T:\\dir", ATTR_DIR, dir));
    EXPECT_TRUE(dir);
    EXPECT_FALSE(find_entry("T:\\.hid", FIND_NORMAL, dir));
}

// /J keeps files or directories only, and a listing stats nothing it does
// not keep: a file under "directories only" is not even looked at.
TEST_F(PlatformTree, OnlyFilesOrDirectories) {
    make_file("file");
    make_dir("dir");
    ASSERT_EQ(symlink("dir", at("link").c_str()), 0);
    Plan files = plan_of("*"), dirs = plan_of("*");
    files.only = ONLY_FILES;
    dirs.only = ONLY_DIRS;
    Listed1 f = list_one("T:\\", files), d = list_one("T:\\", dirs);
    EXPECT_EQ(f.files, 1);
    EXPECT_EQ(f.dirs, 0);
    ASSERT_EQ(f.kept.size(), 1u);
    EXPECT_EQ(f.kept[0].name, "file");
    EXPECT_EQ(d.files, 0);
    EXPECT_EQ(d.dirs, 2);  // the link to a directory is one
}

// ---- single entries, ends and failures ----

TEST_F(PlatformTree, NamedEntryIsOneMatch) {
    make_file("a");
    make_file("A");
    make_file("Mixed.Txt");
    make_dir("sub");
    struct Case {
        const char* path;
        bool found;
        bool dir;
    } cases[] = {
        {"T:\\a", true, false},
        {"T:\\A", true, false},
        {"T:\\MIXED.TXT", true, false},
        {"T:\\sub", true, true},
        {"T:\\sub\\.", true, true},
        {"T:\\sub\\..", true, true},
        {"T:\\..", true, true},  // the root's parent is the root
        {"T:\\nope", false, false},
        {"T:\\", false, false},
        {"T:\\sub\\", false, false},
    };
    for (const Case& c : cases) {
        bool dir = false;
        EXPECT_EQ(find_entry(c.path, FIND_ALL, dir), c.found) << c.path;
        if (c.found) {
            EXPECT_EQ(dir, c.dir) << c.path;
        }
    }
    // A listing's mask without wildcards keeps one entry: the exact spelling
    // first, else the first that differs in case alone.
    struct Mask {
        const char* mask;
        const char* name;  // nullptr: none
    } masks[] = {{"a", "a"}, {"A", "A"}, {"MIXED.TXT", "Mixed.Txt"}, {"nope", nullptr}};
    for (const Mask& m : masks) {
        Listed1 l = list_one("T:\\", plan_of(m.mask));
        ASSERT_EQ(l.kept.size(), m.name ? 1u : 0u) << m.mask;
        if (m.name) {
            EXPECT_EQ(l.kept[0].name, m.name);
        }
        EXPECT_FALSE(l.failed) << m.mask;
    }
}

TEST_F(PlatformTree, FailuresAreToldByTheWalk) {
    make_file("f");
    const Plan all = plan_of("*");
    Listed1 missing = list_one("T:\\missing\\", all);
    EXPECT_TRUE(missing.failed);
    EXPECT_EQ(missing.where, at("missing"));
    EXPECT_EQ(missing.reason, strerror(ENOENT));
    EXPECT_TRUE(list_one("T:\\f\\", all).failed);  // a file is no directory
    Listed1 none = list_one("T:\\", plan_of("*.none"));
    EXPECT_FALSE(none.failed);
    EXPECT_TRUE(none.kept.empty());
    EXPECT_EQ(none.files + none.dirs, 0);
    EXPECT_TRUE(list_one("Q:\\", all).failed);  // unmapped letter
    EXPECT_TRUE(list_one(std::string("T:\\f\0x\\", 6), all).failed);
    EXPECT_TRUE(list_one("T:\\", plan_of("")).kept.empty());
    bool dir = false;
    EXPECT_FALSE(find_entry("Q:\\f", FIND_ALL, dir));
    std::string out;
    EXPECT_FALSE(current_dir(17, out));
}

TEST_F(PlatformTree, WalksAtOnceAreIndependent) {
    for (const char* d : {"x", "y"}) {
        make_dir(d);
        for (int i = 0; i < 5; ++i) make_file(std::string(d) + "/" + d + std::to_string(i));
    }
    // A walk of x, and inside every entry of it a whole walk of y: the
    // first goes on where it was.
    Names outer, inner_last;
    WalkPtr w = open_walk("T:\\x\\", plan_of("*"));
    WalkDir d;
    ASSERT_EQ(next_dir(*w, d), WALK_OK);
    FindRecord rec;
    while (next_entry(*w, rec) == WALK_OK) {
        outer.push_back(rec.name);
        inner_last = names_of("T:\\Y\\", "*");
    }
    std::sort(outer.begin(), outer.end());
    EXPECT_EQ(outer, (Names{"x0", "x1", "x2", "x3", "x4"}));
    EXPECT_EQ(inner_last, (Names{"y0", "y1", "y2", "y3", "y4"}));
    EXPECT_EQ(next_dir(*w, d), WALK_END);
}

// ---- volume label ----

TEST(PlatformLabel, DecodesEscapes) {
    EXPECT_EQ(posix::decode_label("MY\\x20DISK"), "MY DISK");
    EXPECT_EQ(posix::decode_label("a\\x2fb\\x5C"), "a/b\\");
    EXPECT_EQ(posix::decode_label("end\\x5"), "end\\x5");  // incomplete escape stays
    EXPECT_EQ(posix::decode_label("plain"), "plain");
}

TEST_F(PlatformTree, LabelFromLinkToDeviceOfDirectory) {
    struct stat st;
    ASSERT_EQ(stat(root.c_str(), &st), 0);
    make_dir("dev");
    make_dir("by-label");
    if (mknod(at("dev/node").c_str(), S_IFBLK | 0600, st.st_dev) != 0)
        GTEST_SKIP() << "cannot make a block device node here: " << strerror(errno);
    ASSERT_EQ(mknod(at("dev/other").c_str(), S_IFBLK | 0600, makedev(259, 77)), 0);
    ASSERT_EQ(symlink("../dev/other", at("by-label/OTHER").c_str()), 0);
    ASSERT_EQ(symlink("../dev/node", at("by-label/MY\\x20DISK").c_str()), 0);
    std::string label;
    ASSERT_TRUE(posix::find_label(at("by-label"), st.st_dev, label));
    EXPECT_EQ(label, "MY DISK");
    EXPECT_FALSE(posix::find_label(at("by-label"), makedev(259, 78), label));
    EXPECT_FALSE(posix::find_label(at("none"), st.st_dev, label));
}

TEST_F(PlatformTree, LabelOfTheListedDirectorysFileSystem) {
    make_file("file");
    std::string label;
    if (volume_label("T:\\", label)) {
        EXPECT_NE(label, "file");  // where the host's file system has one
    }
    EXPECT_FALSE(volume_label("T:\\missing\\", label));
}

// ---- drives ----

// The host directory that is the root of drive (1 for A), as the host maps
// it; "" when the letter has no mapping.
std::string root_of(int drive) {
    const std::string* r = posix::mapped_root(drive);
    return r ? *r : "";
}

TEST_F(PlatformTree, DrivesFromQdrives) {
    make_dir("d1");
    make_dir("d1/e2");
    make_dir("d1/e2/sub");
    make_dir("d1x");
    map("D=/nowhere;D=" + root + "/d1/;E=" + root + "/d1/e2;X=relative;;9=/x;Y;Z=");
    EXPECT_EQ(root_of(4), root + "/d1");  // the later assignment wins
    EXPECT_EQ(root_of(5), root + "/d1/e2");
    EXPECT_EQ(root_of(3), "/");           // C: stays the host root
    for (int bad : {24, 25, 26, 20, 0, 27}) EXPECT_EQ(root_of(bad), "") << bad;

    go("d1/e2/sub");
    EXPECT_EQ(current_drive(), 5);  // the longest root wins
    std::string dir;
    ASSERT_TRUE(current_dir(5, dir));
    EXPECT_EQ(dir, "sub");
    ASSERT_TRUE(current_dir(4, dir));
    EXPECT_EQ(dir, "e2\\sub");
    ASSERT_TRUE(current_dir(3, dir));
    EXPECT_EQ(dir, backslashed(root.substr(1) + "/d1/e2/sub"));

    go("d1x");  // beside D:'s root, not below it
    EXPECT_EQ(current_drive(), 3);
    dir = "unchanged";
    EXPECT_FALSE(current_dir(4, dir));
    EXPECT_EQ(dir, "unchanged");

    go("d1/e2");
    EXPECT_EQ(current_drive(), 5);
    ASSERT_TRUE(current_dir(5, dir));
    EXPECT_EQ(dir, "");

    struct Case {
        std::string host, drive;
    } cases[] = {
        {"/usr/include", "C:\\usr\\include"},
        {"/", "C:\\"},
        {root + "/d1", "D:\\"},
        {root + "/d1/x/y", "D:\\x\\y"},
        {root + "//d1/./e2/../e2/z/", "E:\\z"},
        {root + "/d1x/q", "C:" + backslashed(root + "/d1x/q")},
        {"relative/path", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(drive_path_from_host(c.host), c.drive) << c.host;
}

TEST_F(PlatformTree, DriveCMayBeRemapped) {
    make_dir("sub");
    make_file("sub/f");
    map("C=" + root);
    EXPECT_EQ(root_of(3), root);
    EXPECT_EQ(drive_path_from_host("/usr"), "");
    EXPECT_EQ(drive_path_from_host(root + "/sub"), "C:\\sub");
    EXPECT_EQ(names_of("C:\\SUB\\", "*"), Names{"f"});
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(current_drive(), 3);  // no drive holds the working directory
    std::string dir;
    EXPECT_FALSE(current_dir(3, dir));
    // Relative paths then start at the drive's root.
    EXPECT_EQ(names_of("C:sub\\", "*"), Names{"f"});
}

// ---- environment, disk space, program name ----

TEST(PlatformEnv, ExactNameOnly) {
    setenv("Q_PLATFORM_TEST_VAR", "/w /s", 1);
    std::string v;
    ASSERT_TRUE(get_env("Q_PLATFORM_TEST_VAR", v));
    EXPECT_EQ(v, "/w /s");
    EXPECT_FALSE(get_env("q_platform_test_var", v));
    EXPECT_FALSE(get_env("", v));
    EXPECT_FALSE(get_env("Q_PLATFORM_TEST_VAR=/w", v));
    unsetenv("Q_PLATFORM_TEST_VAR");
    EXPECT_FALSE(get_env("Q_PLATFORM_TEST_VAR", v));
}

TEST_F(PlatformTree, DiskSpaceOfTheDirectorysFileSystem) {
    make_dir("sub");
    struct statvfs vfs;
    ASSERT_EQ(statvfs(root.c_str(), &vfs), 0);
    for (const char* dir : {"T:\\", "T:\\SUB", "T:\\sub\\", "T:"}) {
        DiskSpace s;
        ASSERT_TRUE(query_disk_space(dir, s)) << dir;
        EXPECT_EQ(s.total_units, vfs.f_blocks) << dir;
        EXPECT_EQ(s.unit_sectors, 1u);
        EXPECT_EQ(s.sector_bytes, vfs.f_frsize);
    }
    DiskSpace s;
    EXPECT_FALSE(query_disk_space("T:\\missing", s));
    EXPECT_FALSE(query_disk_space("Q:\\", s));
}

TEST(PlatformProgramName, Table) {
    struct Case {
        const char* argv0;
        const char* name;
    } cases[] = {
        {"q", "Q"},
        {"/usr/local/bin/q", "Q"},
        {"C:\\BIN\\Q.EXE", "Q"},
        {"./ls", "LS"},
        {"arc.tar.gz", "ARC.TAR"},
        {"dir.d/prog", "PROG"},
        {".q", ".Q"},
        {"q.", "Q"},
        {"averyverylongprogramname", "AVERYVERYLON"},
        {"/usr/bin/", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(program_name(c.argv0), c.name) << (c.argv0 ? c.argv0 : "(null)");
}

// ---- whole files ----

mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string contents(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "(missing)";
    std::string out;
    char buf[1 << 16];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    fclose(f);
    return out;
}

// Both kinds of temporary: the unnamed one, and the named one of systems
// without unnamed files, which a child process is made to be on.
enum class Temp { unnamed, named };
const Temp temp_kinds[] = {Temp::unnamed, Temp::named};
const char* kind(Temp t) { return t == Temp::unnamed ? "unnamed temporary" : "named temporary"; }

// From now on this process (a child) can give an unnamed file no name, as
// on a system without /proc: /proc, through which the complete file gets
// its name, is covered by an empty file system in a mount namespace of the
// process's own. False where no mount namespace can be made.
bool hide_proc() {
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("q_test", "/proc", "tmpfs", MS_RDONLY, "size=4k") == 0;
}

// What a commit gives where a child can be made neither to refuse unnamed
// files (no seccomp filters, as under qemu-user) nor to be without /proc.
const int no_filters = 77;
const char* const no_filters_here =
    "neither seccomp filters nor a mount namespace here: the named temporary is not tried";

// Makes this process (a child) one that takes the temporary of kind t:
// nothing to do for the unnamed one; for the named one, unnamed files are
// refused where the kernel takes seccomp filters, else there is no /proc.
// 0, or no_filters where neither can be had.
int make_kind(Temp t) { return t == Temp::unnamed || refuse_unnamed_files() || hide_proc() ? 0 : no_filters; }
std::function<int()> kind_of(Temp t) {
    return [t] { return make_kind(t); };
}

// Commits f with a temporary of kind t: the unnamed one here, the named one
// in a child made for it. The result of the commit; 50 when check (called
// in the process that committed) is false afterwards.
int commit_as(const EditFile& f, Temp t, const std::function<bool()>& check = {}) {
    auto commit = [&] {
        int rc = commit_edit(f);
        return check && !check() ? 50 : rc;
    };
    if (t == Temp::unnamed) return commit();
    return run_in_child(false, commit, kind_of(t));
}

// Opens path for editing, gives it data and commits it with a temporary of
// kind t (commit_as): the result of the commit, or 100 plus that of the
// open.
int edit_file(const std::string& path, const std::string& data, Temp t = Temp::unnamed,
              const std::function<bool()>& check = {}) {
    EditFile f;
    int rc = open_for_edit(path, f);
    if (rc != OPEN_OK) return 100 + rc;
    f.data = data;
    return commit_as(f, t, check);
}

bool handler_is_default(int sig) {
    struct sigaction act;
    return sigaction(sig, nullptr, &act) == 0 && act.sa_handler == SIG_DFL;
}

TEST_F(PlatformTree, ReplaceFileKeepsModeAndLeavesNoTemporary) {
    for (Temp t : temp_kinds) {
        SCOPED_TRACE(kind(t));
        make_file("prog", "old contents");
        ASSERT_EQ(chmod(at("prog").c_str(), 0751), 0);
        std::string data(100000, 'x');
        data[5] = '\0';
        // The handlers for the named temporary are gone with it.
        auto handlers_gone = [] {
            for (int sig : {SIGINT, SIGTERM, SIGHUP})
                if (!handler_is_default(sig)) return false;
            return true;
        };
        int rc = edit_file(at("prog"), data, t, handlers_gone);
        if (rc == no_filters) GTEST_SKIP() << no_filters_here;
        ASSERT_EQ(rc, REPLACE_OK) << "50: a handler is left";
        EXPECT_EQ(contents(at("prog")), data);
        EXPECT_EQ(mode_of(at("prog")), 0751u);
        EXPECT_EQ(dir_names(root), Names{"prog"});
    }
}

TEST_F(PlatformTree, OpenForEditTakesTheNameExactly) {
    make_file("lower", "l");
    make_file("a\\b", "backslash");
    make_file(".hidden", "h");
    make_dir("a");
    make_file("a/b", "slash");
    make_dir("sub");
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("nowhere", at("dangling").c_str()), 0);
    ASSERT_EQ(symlink("sub", at("todir").c_str()), 0);
    ASSERT_EQ(symlink("sub/../lower", at("tolower").c_str()), 0);
    ASSERT_EQ(symlink(".hidden", at("tohidden").c_str()), 0);
    go("");
    const struct {
        std::string path;
        int result;
        std::string data;
    } cases[] = {
        {"lower", OPEN_OK, "l"},
        {"./lower", OPEN_OK, "l"},
        {"sub/../lower", OPEN_OK, "l"},
        {at("lower"), OPEN_OK, "l"},
        {"LOWER", OPEN_NOT_FOUND, ""},
        {"a\\b", OPEN_OK, "backslash"},
        {"a/b", OPEN_OK, "slash"},
        {"A/b", OPEN_NOT_FOUND, ""},
        {"tolower", OPEN_OK, "l"},
        {"tohidden", OPEN_NOT_FOUND, ""},  // the name finally edited counts as hidden too
        {".hidden", OPEN_NOT_FOUND, ""},
        {"sub", OPEN_NOT_FOUND, ""},
        {"sub/", OPEN_NOT_FOUND, ""},
        {"lower/", OPEN_NOT_FOUND, ""},
        {"sub/.", OPEN_NOT_FOUND, ""},
        {"sub/..", OPEN_NOT_FOUND, ""},
        {"pipe", OPEN_NOT_FOUND, ""},
        {"dangling", OPEN_NOT_FOUND, ""},
        {"todir", OPEN_NOT_FOUND, ""},
        {"missing", OPEN_NOT_FOUND, ""},
        {"missing/lower", OPEN_NOT_FOUND, ""},
        {"C:\\lower", OPEN_NOT_FOUND, ""},
        {"", OPEN_NOT_FOUND, ""},
        {"/", OPEN_NOT_FOUND, ""},
    };
    for (const auto& c : cases) {
        EditFile f;
        EXPECT_EQ(open_for_edit(c.path, f), c.result) << c.path;
        EXPECT_EQ(f.data, c.data) << c.path;
        EXPECT_EQ(f.host && f.host->fd.fd >= 0, c.result == OPEN_OK) << c.path;
    }
    // A link is resolved to its target's directory and name.
    EditFile f;
    ASSERT_EQ(open_for_edit("tolower", f), OPEN_OK);
    EXPECT_EQ(f.host->name, "lower");
}

TEST_F(PlatformTree, ReplaceFileThroughALinkAtTheStartEditsTheTarget) {
    make_dir("bin");
    make_dir("real");
    for (Temp t : temp_kinds) {
        SCOPED_TRACE(kind(t));
        make_file("real/q", "old");
        ASSERT_EQ(chmod(at("real/q").c_str(), 0750), 0);
        unlink(at("bin/q").c_str());
        ASSERT_EQ(symlink("../real/q", at("bin/q").c_str()), 0);
        int rc = edit_file(at("bin/q"), "new", t);
        if (rc == no_filters) GTEST_SKIP() << no_filters_here;
        ASSERT_EQ(rc, REPLACE_OK);
        struct stat st;
        ASSERT_EQ(lstat(at("bin/q").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        char target[64] = {};
        ASSERT_GT(readlink(at("bin/q").c_str(), target, sizeof target - 1), 0);
        EXPECT_STREQ(target, "../real/q");
        EXPECT_EQ(contents(at("real/q")), "new");
        EXPECT_EQ(mode_of(at("real/q")), 0750u);
        EXPECT_EQ(dir_names(at("bin")), Names{"q"});
        EXPECT_EQ(dir_names(at("real")), Names{"q"});
    }
}

// The name is swapped between the read and the replace (by someone who may
// change the directory): the replace is refused and the file the name now
// leads to is left alone.
TEST_F(PlatformTree, ReplaceFileRefusesANameThatChangedAfterTheRead) {
    enum Swap { SYMLINK, HARD_LINK, OTHER_FILE, REMOVED };
    for (Temp t : temp_kinds) {
        for (Swap swap : {SYMLINK, HARD_LINK, OTHER_FILE, REMOVED}) {
            SCOPED_TRACE(std::string(kind(t)) + ", swap " + std::to_string(swap));
            make_dir("d");
            make_file("d/prog", "old");
            make_file("victim", "secret");
            ASSERT_EQ(chmod(at("victim").c_str(), 0600), 0);
            EditFile f;
            ASSERT_EQ(open_for_edit(at("d/prog"), f), OPEN_OK);
            f.data = "new";

            std::string swapped = at("d/swap");
            int made = 0;
            if (swap == SYMLINK) made = symlink(at("victim").c_str(), swapped.c_str());
            if (swap == HARD_LINK) made = link(at("victim").c_str(), swapped.c_str());
            if (swap == OTHER_FILE) make_file("d/swap", "other");
            ASSERT_EQ(made, 0);
            if (swap == REMOVED) {
                ASSERT_EQ(unlink(at("d/prog").c_str()), 0);
            } else {
                ASSERT_EQ(rename(swapped.c_str(), at("d/prog").c_str()), 0);
            }

            int rc = commit_as(f, t);
            if (rc == no_filters) GTEST_SKIP() << no_filters_here;
            EXPECT_EQ(rc, REPLACE_CHANGED);
            EXPECT_EQ(contents(at("victim")), "secret");
            EXPECT_EQ(mode_of(at("victim")), 0600u);
            struct stat st;
            if (swap == SYMLINK) {
                ASSERT_EQ(lstat(at("d/prog").c_str(), &st), 0);
                EXPECT_TRUE(S_ISLNK(st.st_mode));
            }
            if (swap == OTHER_FILE) {
                EXPECT_EQ(contents(at("d/prog")), "other");
            }
            EXPECT_EQ(dir_names(at("d")), swap == REMOVED ? Names{} : Names{"prog"});
            EXPECT_EQ(dir_names(root), (Names{"d", "victim"}));
            remove_tree(AT_FDCWD, at("d").c_str());
            unlink(at("victim").c_str());
        }
    }
}

// The directory is the one opened at the start, whatever its path leads to
// by the time of the replace.
TEST_F(PlatformTree, ReplaceFileStaysInTheDirectoryItOpened) {
    make_dir("d");
    make_file("d/prog", "old");
    EditFile f;
    ASSERT_EQ(open_for_edit(at("d/prog"), f), OPEN_OK);
    ASSERT_EQ(rename(at("d").c_str(), at("moved").c_str()), 0);
    make_dir("d");
    make_file("d/prog", "other");
    f.data = "new";
    ASSERT_EQ(commit_edit(f), REPLACE_OK);
    EXPECT_EQ(contents(at("moved/prog")), "new");
    EXPECT_EQ(contents(at("d/prog")), "other");
    EXPECT_EQ(dir_names(at("moved")), Names{"prog"});
}

TEST_F(PlatformTree, ReplaceFileFailuresLeaveOldFileAndNoTemporary) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    make_dir("ro");
    make_dir("sticky");
    make_dir("lim");
    ASSERT_EQ(chmod(at("ro").c_str(), 0555), 0);
    ASSERT_EQ(chmod(at("sticky").c_str(), 01777), 0);
    for (Temp t : temp_kinds) {
        SCOPED_TRACE(kind(t));
        for (const char* f : {"ro/prog", "sticky/prog", "lim/prog"}) {
            chmod(at(f).c_str(), 0644);
            make_file(f, "old");
            ASSERT_EQ(chmod(at(f).c_str(), 0666), 0);  // nobody may read and write it
        }
        // A directory the user cannot write refuses the new file.
        std::string ro = at("ro/prog"), sticky = at("sticky/prog"), lim = at("lim/prog");
        // Each child is made for the kind first, then drops the user.
        int rc = run_in_child(true, [&] { return edit_file(ro, "new"); }, kind_of(t));
        if (rc == no_filters) GTEST_SKIP() << no_filters_here;
        EXPECT_EQ(rc, REPLACE_REFUSED);
        // In a sticky directory only the owner may replace a file.
        EXPECT_EQ(run_in_child(true, [&] { return edit_file(sticky, "new"); }, kind_of(t)), REPLACE_NO_RENAME);
        // A file size limit stops the write part-way.
        rc = run_in_child(false, [&] {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {10, 10};
            setrlimit(RLIMIT_FSIZE, &rl);
            return edit_file(lim, std::string(1000, 'n'));
        }, kind_of(t));
        EXPECT_EQ(rc, REPLACE_NO_WRITE);
        for (const char* f : {"ro/prog", "sticky/prog", "lim/prog"}) {
            EXPECT_EQ(contents(at(f)), "old") << f;
            EXPECT_EQ(dir_names(at(f).substr(0, at(f).rfind('/'))), Names{"prog"}) << f;
        }
    }
}

// A file system that is full, and one mounted read-only, in a mount
// namespace of a child process.
TEST_F(PlatformTree, ReplaceFileOnAFullOrReadOnlyFileSystem) {
    make_dir("mnt");
    const std::string mnt = at("mnt"), prog = at("mnt/prog");
    int rc = run_in_child(false, [&] {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 78;
        for (Temp t : temp_kinds) {
            // Full: no inode left for the new file.
            if (mount("q_test", mnt.c_str(), "tmpfs", 0, "size=1m,nr_inodes=8") != 0) return 78;
            make_file("mnt/prog", "old");
            for (int i = 0; i < 100; ++i) {
                int fd = open((mnt + "/fill" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
                if (fd < 0) break;
                close(fd);
            }
            int rc = edit_file(prog, "new", t);
            if (rc == no_filters) return no_filters;
            if (rc != REPLACE_NO_TEMP) return 1;
            if (contents(prog) != "old") return 2;
            if (umount(mnt.c_str()) != 0) return 3;
            // Read-only: the directory refuses changes.
            if (mount("q_test", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) return 78;
            make_file("mnt/prog", "old");
            if (mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 78;
            if (edit_file(prog, "new", t) != REPLACE_REFUSED) return 4;
            if (contents(prog) != "old" || dir_names(mnt) != Names{"prog"}) return 5;
            if (umount(mnt.c_str()) != 0) return 6;
        }
        return 0;
    });
    if (rc == 78) GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace here";
    if (rc == no_filters) GTEST_SKIP() << no_filters_here;
    EXPECT_EQ(rc, 0);
}

TEST_F(PlatformTree, ReplaceFileKeepsHoles) {
    // 8 MiB: data in the first and the fifth MiB, holes elsewhere.
    const off_t mib = 1 << 20, size = 8 * mib;
    std::string image(size_t(size), '\0');
    std::memcpy(&image[10], "head", 4);
    std::memcpy(&image[size_t(4 * mib + 100)], "middle", 6);
    {
        int fd = open(at("sparse").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, &image[0], 4096, 0), 4096);
        ASSERT_EQ(pwrite(fd, &image[size_t(4 * mib)], 4096, 4 * mib), 4096);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    struct stat st;
    ASSERT_EQ(stat(at("sparse").c_str(), &st), 0);
    if (st.st_blocks * 512 >= mib) GTEST_SKIP() << "the file system keeps no holes";
    for (Temp t : temp_kinds) {
        SCOPED_TRACE(kind(t));
        // The new image also has bytes where the old file has a hole.
        std::string changed = image;
        changed[11] = 'E';
        changed[size_t(2 * mib + 7)] = 'x';
        int rc = edit_file(at("sparse"), changed, t);
        if (rc == no_filters) GTEST_SKIP() << no_filters_here;
        ASSERT_EQ(rc, REPLACE_OK);
        EXPECT_EQ(contents(at("sparse")), changed);
        ASSERT_EQ(stat(at("sparse").c_str(), &st), 0);
        EXPECT_LT(st.st_blocks * 512, mib) << "holes filled";
        EXPECT_EQ(st.st_size, size);
        ASSERT_EQ(edit_file(at("sparse"), image, t), REPLACE_OK);
        EXPECT_EQ(contents(at("sparse")), image);
    }
}

// The entries of the open directory dirfd but "." and "..", counted with
// calls that are safe in a signal handler.
size_t entries_in(int dirfd) {
    alignas(8) char buf[4096];
    size_t n = 0;
    if (lseek(dirfd, 0, SEEK_SET) != 0) return 0;
    for (long got; (got = syscall(SYS_getdents64, dirfd, buf, sizeof buf)) > 0;) {
        for (long at = 0; at < got;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) ++n;
            at += e->d_reclen;
        }
    }
    return n;
}

// A signal that ends the process while the new file is being written
// leaves nothing behind: a named temporary is removed by the handler (the
// process still ends by that signal), an unnamed one has no name to leave.
// The signal comes where the complete image would be flushed: the flush is
// made to raise it.
TEST_F(PlatformTree, ReplaceFileTemporaryGoesWithTheProcess) {
    make_file("prog", "old");
    const std::string prog = at("prog");
    const struct {
        Temp kind;
        int sig;
    } cases[] = {{Temp::named, SIGINT},
                 {Temp::named, SIGTERM},
                 {Temp::named, SIGHUP},
                 {Temp::unnamed, SIGKILL},
                 {Temp::unnamed, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kind(c.kind)) + ", signal " + std::to_string(c.sig));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            EditFile f;
            if (open_for_edit(prog, f) != OPEN_OK) _exit(1);
            if (c.kind == Temp::named && !refuse_unnamed_files()) _exit(no_filters);
            // At the signal the new file is there, beside the old one by a
            // name of its own, or without one.
            const size_t names = c.kind == Temp::named ? 2 : 1;
            const int dirfd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            auto beside = [&] {
                if (entries_in(dirfd) != names) _exit(3);
            };
            if (!signal_at_syscall(SYS_fsync, c.sig, beside)) _exit(no_filters);
            f.data = "new contents";
            commit_edit(f);
            _exit(5);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status) && WEXITSTATUS(status) == no_filters)
            GTEST_SKIP() << "no seccomp filters here: no signal can be made to come at the flush";
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.sig);
        EXPECT_EQ(dir_names(root), Names{"prog"});
        EXPECT_EQ(contents(prog), "old");
    }

    // An ignored signal stays ignored: the run goes on and cleans up itself.
    int rc = run_in_child(false, [&] {
        signal(SIGHUP, SIG_IGN);
        EditFile f;
        if (open_for_edit(prog, f) != OPEN_OK) return 1;
        bool kept = false;
        const int dirfd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto still_there = [&] { kept = entries_in(dirfd) == 2; };
        if (!refuse_unnamed_files() || !signal_at_syscall(SYS_fsync, SIGHUP, {}, still_there))
            return no_filters;
        f.data = "new contents";
        // The flush the signal stood in for did not happen: it failed.
        if (commit_edit(f) != REPLACE_NO_WRITE) return 2;
        if (!kept) return 3;
        struct sigaction act;
        sigaction(SIGHUP, nullptr, &act);
        return act.sa_handler == SIG_IGN ? 0 : 4;
    });
    if (rc == no_filters) GTEST_SKIP() << "no seccomp filters here: no signal can be made to come at the flush";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(dir_names(root), Names{"prog"});
    EXPECT_EQ(contents(prog), "old");
}

TEST_F(PlatformTree, OwnerCanWrite) {
    make_file("w");
    make_file("r");
    chmod(at("w").c_str(), 0600);
    chmod(at("r").c_str(), 0466);  // group and others may write; the owner not
    EditFile w, r;
    ASSERT_EQ(open_for_edit(at("w"), w), OPEN_OK);
    ASSERT_EQ(open_for_edit(at("r"), r), OPEN_OK);
    EXPECT_TRUE(owner_can_write(w));
    EXPECT_FALSE(owner_can_write(r));
}

}  // namespace

// Stamps worked out from a zone offset kept per day must equal the host's
// own conversion, also on the days a zone changes its offset and in zones
// whose offsets are not whole hours.
TEST(PlatformStamps, MatchTheHostsLocalTimeAcrossZoneChanges) {
    const char* zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                           "Asia/Kathmandu"};
    std::string old_tz = getenv("TZ") ? getenv("TZ") : "";
    bool had_tz = getenv("TZ") != nullptr;
    int tested = 0;
    for (const char* zone : zones) {
        if (std::string(zone) != "UTC" && access(("/usr/share/zoneinfo/" + std::string(zone)).c_str(), R_OK) != 0)
            continue;
        setenv("TZ", zone, 1);
        tzset();
        posix::forget_time_zone();
        ++tested;
        // Every 7 minutes and 13 seconds through 2021: every transition day.
        for (time_t t = 1609459200; t < 1641081600; t += 433) {
            struct tm tm;
            ASSERT_NE(localtime_r(&t, &tm), nullptr);
            uint16_t time = 0, date = 0;
            posix::fat_stamp(t, time, date);
            uint16_t want_date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
            uint16_t want_time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
            ASSERT_EQ(date, want_date) << zone << " at " << t;
            ASSERT_EQ(time, want_time) << zone << " at " << t;
        }
    }
    if (had_tz)
        setenv("TZ", old_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    posix::forget_time_zone();
    EXPECT_GE(tested, 1);
}
