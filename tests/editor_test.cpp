// The defaults editor: its switch handling in-process, and whole runs of the
// built q_edit on copies of the built lister and on small made-up files.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cases/switch_errors.h"
#include "editor/editor.h"
#include "support/syscall_fault.h"
#include "shared/block.h"

using testing_helpers::fail_syscall;
using testing_helpers::refuse_unnamed_files;

namespace {

const std::string marker = "MaRkEr";

const std::string improper_switch = "You used an improper switch.  Use /? for help.";
const std::string improper_argument = "You used an improper argument.  Only switches are allowed!";

std::string incorrect(char letter) {
    return std::string("You incorrectly used the /") + letter + " switch.  Use /? for help.";
}

std::string as_message(const std::string& text) { return "\n" + text + "\n"; }

std::string payload_bytes(const BlockPayload& p) {
    return std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& data, mode_t mode = 0755) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << data;
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// ---------------------------------------------------------------------------
// The switch handling, applied to work_block in this process.

struct EditorSwitches : testing::Test {
    void SetUp() override {
        work_block = factory_defaults;
        reset_switches();
    }
    // Applies args in order up to the first error; returns its status (0
    // when all were applied) and keeps what was written (to standard error,
    // where the messages go) in out.
    int apply(const std::vector<const char*>& args) {
        testing::internal::CaptureStderr();
        int status = 0;
        for (const char* arg : args)
            if ((status = apply_switches(arg)) != 0) break;
        out = testing::internal::GetCapturedStderr();
        return status;
    }
    std::string out;
};

struct SwitchCase {
    std::vector<const char*> args;
    std::function<void(BlockPayload&)> change;  // applied to the factory values
};

// Each case, from the factory values: its arguments must leave exactly the
// block its change makes of them.
template <size_t N>
void check_cases(EditorSwitches& t, const SwitchCase (&cases)[N]) {
    for (const SwitchCase& c : cases) {
        t.SetUp();
        std::string what = ::testing::PrintToString(c.args);
        ASSERT_EQ(t.apply(c.args), 0) << what << t.out;
        BlockPayload want = factory_defaults;
        c.change(want);
        EXPECT_EQ(payload_bytes(work_block), payload_bytes(want)) << what;
    }
}

TEST_F(EditorSwitches, ChangeOnlyWhatTheyName) {
    const SwitchCase cases[] = {
        {{"/E/O-D", "/w/-e/ON"}, [](BlockPayload& b) { b.settings.layout = 0; }},
        {{"/1"}, [](BlockPayload& b) { b.settings.layout = 3; }},
        {{"/l"}, [](BlockPayload& b) { b.settings.layout = 3; }},
        {{"/2"}, [](BlockPayload& b) { b.settings.layout = 2; }},
        {{"/D"}, [](BlockPayload& b) { b.settings.layout = 2; }},
        {{"/W", "/3"}, [](BlockPayload&) {}},
        {{"/W/N"}, [](BlockPayload&) {}},
        {{"/5"}, [](BlockPayload& b) { b.settings.layout = 0; }},
        {{"/-W"}, [](BlockPayload& b) { b.settings.layout = 0; }},
        {{"/F/E/Z/P/I/S/H9", "/B"},
         [](BlockPayload& b) {
             b.settings.show_path = b.settings.show_info = 0;
             b.settings.min_height = 1;
         }},
        {{"/E/F/-G/-I/-P/T"},
         [](BlockPayload& b) {
             b.settings.show_ext = b.settings.show_free = b.settings.teletype = 1;
             b.settings.group_dirs = b.settings.show_info = b.settings.show_path = 0;
         }},
        {{"/E/F/T", "/-E/-F/-T"}, [](BlockPayload&) {}},
        {{"/S"}, [](BlockPayload& b) { b.settings.recurse = 1, b.settings.min_height = 1; }},
        {{"/H7/S", "/-S"}, [](BlockPayload& b) { b.settings.min_height = 1; }},
        {{"/H7/-S"}, [](BlockPayload& b) { b.settings.min_height = 7; }},
        {{"/W/Z"}, [](BlockPayload& b) { b.settings.sum_dirs = 1; }},
        {{"/W/-Z"}, [](BlockPayload&) {}},
        {{"/D/Z"}, [](BlockPayload& b) { b.settings.layout = 2, b.settings.sum_dirs = 1; }},
        {{"/H1"}, [](BlockPayload& b) { b.settings.min_height = 1; }},
        {{"/h9"}, [](BlockPayload& b) { b.settings.min_height = 9; }},
        {{"/JF"}, [](BlockPayload& b) { b.settings.only = 1; }},
        {{"/jd"}, [](BlockPayload& b) { b.settings.only = 2; }},
        {{"/JD/JA"}, [](BlockPayload&) {}},
        {{"/OU"}, [](BlockPayload& b) { b.settings.sort_key = 0; }},
        {{"/o-n"}, [](BlockPayload& b) { b.settings.sort_dir = 0xFF; }},
        {{"/OE"}, [](BlockPayload& b) { b.settings.sort_key = 2; }},
        {{"/W/OS"}, [](BlockPayload& b) { b.settings.sort_key = 3; }},
        {{"/L/OS"}, [](BlockPayload& b) { b.settings.sort_key = 3, b.settings.layout = 3; }},
        {{"/W/O-D"},
         [](BlockPayload& b) { b.settings.sort_key = 4, b.settings.sort_dir = 0xFF, b.settings.layout = 2; }},
        {{"/OD"}, [](BlockPayload& b) { b.settings.sort_key = 4, b.settings.layout = 2; }},
        {{"/L/OD"}, [](BlockPayload& b) { b.settings.sort_key = 4, b.settings.layout = 3; }},
        {{"/O-E", "/OE"}, [](BlockPayload& b) { b.settings.sort_key = 2; }},
    };
    for (const SwitchCase& c : cases) {
        SetUp();
        std::string what = ::testing::PrintToString(c.args);
        ASSERT_EQ(apply(c.args), 0) << what << out;
        EXPECT_EQ(out, "") << what;
        BlockPayload want = factory_defaults;
        c.change(want);
        EXPECT_EQ(payload_bytes(work_block), payload_bytes(want)) << what;
    }
}

TEST_F(EditorSwitches, ColorLists) {
    const SwitchCase cases[] = {
        {{"/A15,14:1"}, [](BlockPayload& b) { b.colors.attr[0] = 0x0F, b.colors.attr[1] = 0x1E; }},
        {{"/A,,:4"}, [](BlockPayload& b) { b.colors.attr[2] = 0x47; }},
        {{"/A7:1"}, [](BlockPayload& b) { b.colors.attr[0] = 0x07; }},
        {{"/A0:3"}, [](BlockPayload& b) { b.colors.attr[0] = 0x00; }},
        {{"/A"}, [](BlockPayload&) {}},
        {{"/A,,,,,,,,,,,,,,,,,,"}, [](BlockPayload&) {}},
        {{"/A,:2"}, [](BlockPayload& b) { b.colors.attr[1] = 0x26; }},
        {{"/A,9:"}, [](BlockPayload& b) { b.colors.attr[1] = 0x09; }},
        {{"/A,07"}, [](BlockPayload& b) { b.colors.attr[1] = 0x07; }},
        {{"/A,,,,,,,,,,,,,,,,,,4:7"}, [](BlockPayload& b) { b.colors.attr[18] = 0x74; }},
        {{"/A,,,,,,,,,,,,,,,,,,:0"}, [](BlockPayload& b) { b.colors.attr[18] = 0x05; }},
        {{"/A,1/W"}, [](BlockPayload& b) { b.colors.attr[1] = 0x01, b.settings.layout = 0; }},
        {{"/A1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,0,1,2,3"},
         [](BlockPayload& b) {
             const uint8_t want[color_count] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3};
             std::memcpy(b.colors.attr, want, sizeof want);
         }},
    };
    check_cases(*this, cases);
}

TEST_F(EditorSwitches, ExtensionLists) {
    const SwitchCase cases[] = {
        {{"/C", "TXT", "c", "h"},
         [](BlockPayload& b) {
             std::memcpy(b.ext.slot[0], "TXT", 4);
             std::memcpy(b.ext.slot[1], "C\0E", 4);  // the old E of "EXE" stays behind the NUL
             std::memcpy(b.ext.slot[2], "H\0D", 4);
             b.ext.slot[3][0] = 0;
         }},
        {{"/C/W"}, [](BlockPayload& b) { b.ext.slot[0][0] = 0; }},
        {{"/C", ".c"}, [](BlockPayload& b) { std::memcpy(b.ext.slot[0], ".C\0", 4), b.ext.slot[1][0] = 0; }},
        {{"/C", ""}, [](BlockPayload& b) { b.ext.slot[0][0] = 0, b.ext.slot[1][0] = 0; }},
        {{"/C", "a", "/-G"},
         [](BlockPayload& b) {
             std::memcpy(b.ext.slot[0], "A\0M", 4), b.ext.slot[1][0] = 0;
             b.settings.group_dirs = 0;
         }},
        // After the list has ended, a short word is an argument again, so the
        // next /C starts over at slot 1.
        {{"/C", "a", "/G", "/C", "b"},
         [](BlockPayload& b) { std::memcpy(b.ext.slot[0], "B\0M", 4), b.ext.slot[1][0] = 0; }},
    };
    check_cases(*this, cases);
}

TEST_F(EditorSwitches, SixteenExtensionsFillTheTable) {
    std::vector<std::string> words;
    std::vector<const char*> args{"/C"};
    for (int i = 0; i < 16; ++i) words.push_back(std::string(1, char('a' + i)) + "x");
    for (const std::string& w : words) args.push_back(w.c_str());
    ASSERT_EQ(apply(args), 0) << out;
    for (int i = 0; i < 16; ++i) EXPECT_STREQ(work_block.ext.slot[i], (std::string(1, char('A' + i)) + "X").c_str());
    EXPECT_EQ(work_block.ext.slot[16][0], 0);

    // The 17th word is no extension any more: it is rejected as an argument.
    EXPECT_EQ(apply({"QQ"}), 14);
    EXPECT_EQ(out, as_message(improper_argument));
}

struct ErrorCase {
    std::vector<const char*> args;
    int status;
    std::string message;
};

TEST_F(EditorSwitches, ErrorsGiveTheirMessageAndStatus) {
    const ErrorCase cases[] = {
        {{"/WX"}, 12, incorrect('W')},
        {{"/wx"}, 12, incorrect('W')},
        {{"/-W-"}, 12, incorrect('W')},
        {{"/C/W", "TXT", "/GG"}, 12, incorrect('G')},
        {{"/JFD"}, 12, incorrect('J')},
        {{"/OSX"}, 12, incorrect('O')},
        {{"/H10"}, 12, incorrect('H')},
        {{"/H0"}, 9, incorrect('H')},
        {{"/H"}, 9, incorrect('H')},
        {{"/Hx"}, 9, incorrect('H')},
        {{"/O"}, 8, incorrect('O')},
        {{"/O-"}, 8, incorrect('O')},
        {{"/OX"}, 8, incorrect('O')},
        {{"/O--N"}, 8, incorrect('O')},
        {{"/J"}, 15, incorrect('J')},
        {{"/JX"}, 15, incorrect('J')},
        {{"/A16"}, 9, incorrect('A')},
        {{"/A1:8"}, 9, incorrect('A')},
        {{"/A123"}, 9, incorrect('A')},
        {{"/A1x"}, 9, incorrect('A')},
        {{"/A1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,0,1,2,3,"}, 9, incorrect('A')},
        {{"/A,,,,,,,,,,,,,,,,,,:1,"}, 9, incorrect('A')},
        {{"/"}, 11, improper_switch},
        {{"/W/"}, 11, improper_switch},
        {{"/-"}, 11, improper_switch},
        {{"/?"}, 11, improper_switch},
        {{"/4"}, 11, improper_switch},
        {{"/6"}, 11, improper_switch},
        {{"/9"}, 11, improper_switch},
        {{"/K"}, 11, improper_switch},
        {{"/m"}, 11, improper_switch},
        {{"/Q"}, 11, improper_switch},
        {{"/R"}, 11, improper_switch},
        {{"/U"}, 11, improper_switch},
        {{"/V"}, 11, improper_switch},
        {{"/X"}, 11, improper_switch},
        {{"/Y"}, 11, improper_switch},
        {{"/W/X"}, 11, improper_switch},
        {{"W"}, 14, improper_argument},
        {{""}, 14, improper_argument},
        {{"DEFAULTS"}, 14, improper_argument},
        {{"/W", "DEFAULT"}, 14, improper_argument},
        {{"TXT"}, 14, improper_argument},
        {{"/C", "ABCD"}, 14, improper_argument},
        {{"/C", "A:"}, 14, improper_argument},
        {{"/C", "A\\"}, 14, improper_argument},
        {{"/C", "TXT", "x:y"}, 14, improper_argument},
    };
    for (const ErrorCase& c : cases) {
        SetUp();
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(apply(c.args), c.status) << what;
        EXPECT_EQ(out, as_message(c.message)) << what;
    }
}

TEST_F(EditorSwitches, ErrorKeepsEarlierChangesOfTheSameArgument) {
    // They are never written, but the failing switch is where the work stops.
    EXPECT_EQ(apply({"/W/H10"}), 12);
    EXPECT_EQ(work_block.settings.layout, 0);
    EXPECT_EQ(work_block.settings.min_height, 1);
}

TEST(EditorMarker, FindsTheFirstWholeMarkerInTheGivenBytes) {
    auto at = [](const std::string& s, size_t size) {
        return find_marker(reinterpret_cast<const unsigned char*>(s.data()), size);
    };
    const std::string two = "xx" + marker + "yy" + marker;
    EXPECT_EQ(at(two, two.size()), 2);
    EXPECT_EQ(at(marker, marker.size()), 0);
    EXPECT_EQ(at(marker, marker.size() - 1), -1);  // bytes past size never match
    EXPECT_EQ(at("MaRkEX" + std::string("mARKER"), 12), -1);
    EXPECT_EQ(at("MaR" + marker, 9), 3);
    EXPECT_EQ(at("", 0), -1);
}

// ---------------------------------------------------------------------------
// Whole runs of the built editor.

struct Outcome {
    int status = -2;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv (argv[0] a path) with standard output in out_path, standard
// error in out_path + ".err" and without a controlling terminal;
// child_setup runs in the child before the exec.
Outcome run_program(const std::vector<std::string>& argv, const std::string& out_path,
                const std::function<void()>& child_setup = {}) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string err_path = out_path == "/dev/full" ? "/tmp/q_edit_test_full.err" : out_path + ".err";
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || err < 0) _exit(125);
        ::dup2(fd, 1);
        ::dup2(err, 2);
        ::close(fd);
        ::close(err);
        ::unsetenv("Q");
        if (child_setup) child_setup();
        ::execv(args[0], args.data());
        _exit(126);
    }
    Outcome r;
    int wstatus = 0;
    if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid) return r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1000 + WTERMSIG(wstatus);
    if (out_path != "/dev/full") r.out = read_bytes(out_path);
    r.err = read_bytes(err_path);
    ::remove(err_path.c_str());
    return r;
}

std::vector<std::string> as_dropped_user(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}

std::string usage_text() {
    return "   This program changes the default options of Q.EXE, which you may have\n"
           "renamed. Use of this program is simple.  You need to have Q (or whatever it\n"
           "is now named).  You also need to know the complete path to it, in case\n"
           "it is not in the current directory.  You then need the switches that you want\n"
           "to be default, as described by Q's help screen.  This program runs like this:\n"
           "\n"
           "   Q_EDIT (Q's path)(Q's file name) (valid Q switches)|DEFAULT\n"
           "\n"
           "   In case you want back Q's defaults, simply put the word 'DEFAULT' instead\n"
           "of the switches, and all the original switches come back.\n"
           "\n";
}

struct EditorRun : testing::Test {
    void SetUp() override {
        char name[] = "/tmp/q_edit_test.XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);  // the dropped user must get in
        out_path = dir + ".out";
    }
    void TearDown() override {
        ::chmod(dir.c_str(), 0755);
        ::nftw(dir.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
               FTW_DEPTH | FTW_PHYS);
        ::remove(out_path.c_str());
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // A copy of the built lister, with the given mode.
    std::string lister_copy(const std::string& name = "q", mode_t mode = 0755) {
        std::string p = path(name);
        write_bytes(p, read_bytes(Q_BINARY), mode);
        return p;
    }

    Outcome edit(std::vector<std::string> args, const std::function<void()>& child_setup = {}) {
        args.insert(args.begin(), Q_EDIT_BINARY);
        return run_program(args, out_path, child_setup);
    }

    // The names in the directory other than those given.
    std::vector<std::string> others(std::initializer_list<std::string> known) const {
        std::vector<std::string> found;
        std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
        while (dirent* e = ::readdir(d.get())) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            bool is_known = false;
            for (const std::string& k : known) is_known = is_known || k == n;
            if (!is_known) found.push_back(n);
        }
        return found;
    }

    std::string dir, out_path;
};

// A made-up lister file: some bytes, the marker and its NUL, the factory
// payload and some more bytes.
std::string made_up_file(const std::string& head = "head", const std::string& tail = "tail") {
    return head + marker + '\0' + payload_bytes(factory_defaults) + tail;
}

TEST_F(EditorRun, UsageWithFewerThanTwoArguments) {
    lister_copy();
    const std::vector<std::vector<std::string>> calls = {{}, {path("q")}, {path("missing")}};
    for (const auto& args : calls) {
        Outcome r = edit(args);
        EXPECT_EQ(r.status, 10);
        ASSERT_EQ(r.out.compare(0, usage_text().size(), usage_text()), 0) << r.out;
        // The last line names the editor's version and where to report.
        std::string last = r.out.substr(usage_text().size());
        EXPECT_NE(last.find("Q_EDIT version"), std::string::npos) << last;
        EXPECT_EQ(last.back(), '\n');
        EXPECT_EQ(last.find('\n'), last.size() - 1) << "more than twelve lines";
    }
    EXPECT_EQ(read_bytes(path("q")), read_bytes(Q_BINARY));
}

// The messages go to standard error, the usage and the version line to
// standard output.
TEST_F(EditorRun, MessagesGoToStandardError) {
    lister_copy();
    lister_copy("ro", 0555);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{path("missing"), "/W"}, 10, "I can't find the file you specified.\n"},
        {{path("q"), "/X"}, 11, as_message(improper_switch)},
        {{path("ro"), "/W"}, 19, as_message("I can't delete your old file!")},
    };
    for (const auto& c : cases) {
        Outcome r = edit(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    Outcome r = edit({});
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out.compare(0, usage_text().size(), usage_text()), 0) << r.out;
    EXPECT_EQ(r.err, "");
    r = edit({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "q_edit " Q_TEST_EDIT_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

// Output that cannot be written ends the run with -1 (255). Standard output
// that fails is said on standard error, once, in the lister's form; a
// message that cannot be written to standard error is said nowhere.
TEST_F(EditorRun, UnwritableOutputGivesMinusOne) {
    lister_copy();
    lister_copy("ro", 0555);
    const std::string note = "q_edit: cannot write standard output: No space left on device\n";
    const struct {
        std::vector<std::string> args;
        bool full_err;  // standard error, not standard output, is the full one
    } cases[] = {
        {{}, false},  // the usage
        {{"--help"}, false},
        {{"--version"}, false},
        {{path("missing"), "/W"}, true},
        {{path("q"), "/X"}, true},  // a switch error's message
        {{path("q"), "/H0"}, true},
        {{path("ro"), "/W"}, true},  // the failed deletion's message
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), Q_EDIT_BINARY);
        const std::string what = c.args.empty() ? "(usage)" : c.args.back();
        if (c.full_err) {
            Outcome r = run_program(argv, out_path, [] {
                int full = ::open("/dev/full", O_WRONLY);
                ::dup2(full, 2);
            });
            EXPECT_EQ(r.status, 255) << what;
            EXPECT_EQ(r.out, "") << what;
        } else {
            Outcome r = run_program(argv, "/dev/full");
            EXPECT_EQ(r.status, 255) << what;
            EXPECT_EQ(r.err, note) << what;
        }
    }
    EXPECT_EQ(read_bytes(path("q")), read_bytes(Q_BINARY));
    // A run that writes nothing does not notice.
    Outcome r = run_program({Q_EDIT_BINARY, path("q"), "/W"}, "/dev/full");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(EditorRun, MissingFileIsReportedBeforeAnySwitch) {
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
    write_bytes(path(".hidden"), made_up_file());
    write_bytes(path("q"), made_up_file());
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("nowhere", path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("sub", path("todir").c_str()), 0);
    // A link is no way round the rule for dot names: the name edited counts.
    ASSERT_EQ(::symlink(".hidden", path("tohidden").c_str()), 0);
    ASSERT_EQ(::symlink("sub/../.hidden", path("tohidden2").c_str()), 0);
    for (const std::string name : {"missing", "sub", ".hidden", "pipe", "dangling", "todir", "q/", "sub/..",
                                   "tohidden", "tohidden2"}) {
        for (const std::string sw : {"/W", "/X", "nonsense"}) {
            Outcome r = edit({path(name), sw});
            EXPECT_EQ(r.status, 10) << name << " " << sw;
            EXPECT_EQ(r.err, "I can't find the file you specified.\n") << name << " " << sw;
        }
    }
    EXPECT_EQ(read_bytes(path(".hidden")), made_up_file());
}

TEST_F(EditorRun, EditsOnlyThePayloadAndKeepsLengthAndMode) {
    const std::string q = lister_copy("q", 0750);
    const std::string before = read_bytes(q);
    const size_t at = before.find(marker);
    ASSERT_NE(at, std::string::npos);
    const size_t payload = at + marker_len;

    Outcome r = edit({q, "/W/O-S", "/A15,14:1", "/C", "cpp", "h", "/F"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string after = read_bytes(q);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(mode_of(q), 0750u);
    EXPECT_EQ(after.substr(0, payload), before.substr(0, payload));
    EXPECT_EQ(after.substr(payload + payload_len), before.substr(payload + payload_len));

    BlockPayload want = factory_defaults;
    want.settings.sort_key = SORT_SIZE;
    want.settings.sort_dir = 0xFF;
    want.settings.layout = LAYOUT_NORMAL;
    want.settings.show_free = 1;
    want.colors.attr[0] = 0x0F;
    want.colors.attr[1] = 0x1E;
    std::memcpy(want.ext.slot[0], "CPP", 4);
    std::memcpy(want.ext.slot[1], "H\0E", 4);
    want.ext.slot[2][0] = 0;
    EXPECT_EQ(after.substr(payload, payload_len), payload_bytes(want));
    EXPECT_TRUE(others({"q"}).empty());

    // Runs add up; the same switches again give the same file.
    ASSERT_EQ(edit({q, "/E"}).status, 0);
    want.settings.show_ext = 1;
    const std::string added = read_bytes(q);
    EXPECT_EQ(added.substr(payload, payload_len), payload_bytes(want));
    ASSERT_EQ(edit({q, "/E"}).status, 0);
    EXPECT_EQ(read_bytes(q), added);

    // DEFAULT, in any case and whatever follows, brings back the built file.
    for (const std::string word : {"DEFAULT", "default", "Default"}) {
        ASSERT_EQ(edit({q, "/W/T"}).status, 0);
        ASSERT_NE(read_bytes(q), before);
        Outcome d = edit({q, word, "/X", "nonsense"});
        EXPECT_EQ(d.status, 0) << word << d.err;
        EXPECT_EQ(read_bytes(q), before) << word;
    }
}

TEST_F(EditorRun, SwitchErrorLeavesTheFileAlone) {
    const std::string q = lister_copy();
    std::vector<SwitchError> cases(std::begin(editor_switch_errors), std::end(editor_switch_errors));
    cases.push_back({"DEFAULTS", 14, '.'});
    cases.push_back({"/W default", 14, '.'});  // the word is upper case only
    cases.push_back({"/wx", 12, 'W'});
    for (const SwitchError& c : cases) {
        std::vector<std::string> args = switch_error_words(c);
        args.insert(args.begin(), q);
        Outcome r = edit(args);
        EXPECT_EQ(r.status, c.code) << c.args;
        EXPECT_EQ(r.err, as_message(switch_error_message(c))) << c.args;
    }
    EXPECT_EQ(read_bytes(q), read_bytes(Q_BINARY));
}

TEST_F(EditorRun, FileWithoutWholeBlockIsNotCorrect) {
    // Cut at every length from inside the marker to one byte short of the
    // full block: all refused untouched; the whole block is accepted.
    const std::string whole = made_up_file("head", "");
    for (size_t len = 4; len <= whole.size(); ++len) {
        const std::string f = path("f");
        write_bytes(f, whole.substr(0, len));
        Outcome r = edit({f, "/W"});
        if (len == whole.size()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(uint8_t(read_bytes(f)[4 + 94]), LAYOUT_WIDE);
        } else {
            EXPECT_EQ(r.status, 10) << len;
            EXPECT_EQ(r.err, "This file is not correct.\n") << len;
            EXPECT_EQ(read_bytes(f), whole.substr(0, len)) << len;
        }
    }
    // An empty file and the editor itself hold no marker.
    write_bytes(path("empty"), "");
    write_bytes(path("q_edit"), read_bytes(Q_EDIT_BINARY));
    for (const std::string name : {"empty", "q_edit"}) {
        Outcome r = edit({path(name), "DEFAULT"});
        EXPECT_EQ(r.status, 10) << name;
        EXPECT_EQ(r.err, "This file is not correct.\n") << name;
    }
    EXPECT_EQ(read_bytes(path("q_edit")), read_bytes(Q_EDIT_BINARY));
}

TEST_F(EditorRun, OnlyTheFirstMarkerCountsAndItsNulIsNotChecked) {
    std::string second = made_up_file("", "");
    std::string file = made_up_file("x", second);
    file[1 + 6] = 'Z';  // the byte after the first marker's letters
    write_bytes(path("f"), file);
    ASSERT_EQ(edit({path("f"), "/L"}).status, 0);
    std::string want = file;
    want[1 + 94] = LAYOUT_LONG;
    EXPECT_EQ(read_bytes(path("f")), want);
}

TEST_F(EditorRun, EditorBinaryHoldsNoMarker) {
    const std::string self = read_bytes(Q_EDIT_BINARY);
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.find(marker), std::string::npos);
}

TEST_F(EditorRun, ReadOnlyFileIsRefused) {
    const std::string q = lister_copy("q", 0555);
    Outcome r = edit({q, "/W"});
    EXPECT_EQ(r.status, 19);
    EXPECT_EQ(r.err, as_message("I can't delete your old file!"));
    EXPECT_EQ(read_bytes(q), read_bytes(Q_BINARY));
    EXPECT_EQ(mode_of(q), 0555u);
    EXPECT_TRUE(others({"q"}).empty());
}

// Both kinds of the new file: the unnamed one, and the named temporary of
// file systems without unnamed files (which the child is made to be on).
struct TempKind {
    const char* name;
    bool named;
};
const TempKind temp_kinds[] = {{"unnamed temporary", false}, {"named temporary", true}};

// A file size limit below the file's size (ulimit -f, with SIGXFSZ as a
// shell leaves it) makes the new image fail half-way: the write fails, the
// temporary goes and the old file stays.
TEST_F(EditorRun, FileSizeLimitFailsTheWrite) {
    const std::string q = lister_copy();
    const rlim_t limit = rlim_t(read_bytes(q).size() / 2);
    for (const TempKind& kind : temp_kinds) {
        SCOPED_TRACE(kind.name);
        Outcome r = edit({q, "/W"}, [&] {
            if (kind.named && !refuse_unnamed_files()) _exit(77);
            ::signal(SIGXFSZ, SIG_DFL);
            struct rlimit core = {0, 0};
            ::setrlimit(RLIMIT_CORE, &core);
            struct rlimit rl = {limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        });
        if (r.status == 77) GTEST_SKIP() << "no seccomp filters here";
        EXPECT_EQ(r.status, 10);
        EXPECT_EQ(r.err, "I can't write to the file.\n");
        EXPECT_EQ(read_bytes(q), read_bytes(Q_BINARY));
        EXPECT_TRUE(others({"q"}).empty());
    }
}

// What no file system gives at will: a flush, a link, a rename or a mode
// change that fails. Each ends with its message and status, the old file
// as it was and nothing left beside it.
TEST_F(EditorRun, FailuresOfTheNewFileLeaveTheOldOne) {
    const std::string q = lister_copy();
    const struct {
        const char* what;
        std::vector<long> calls;
        int err;
        bool unnamed_only, named_only;
        int status;
        std::string message;
    } cases[] = {
        // A flush that fails is a write that fails.
        {"fsync", {SYS_fsync, SYS_fdatasync}, EIO, false, false, 10, "I can't write to the file.\n"},
        // The complete unnamed file cannot be given a name.
        {"linkat", {SYS_linkat}, ENOSPC, true, false, 10, "I can't rewrite the file.\n"},
        {"linkat", {SYS_linkat}, EPERM, true, false, 19, as_message("I can't delete your old file!")},
        {"renameat",
         {
#ifdef SYS_rename  // not on arm64, which has renameat and renameat2 alone
             SYS_rename,
#endif
#ifdef SYS_renameat
             SYS_renameat,
#endif
             SYS_renameat2},
         EIO, false, false, 19,
         as_message("I can't delete your old file!")},
        {"fchmod", {SYS_fchmod}, EIO, false, false, 10, "I can't write to the file.\n"},
    };
    for (const TempKind& kind : temp_kinds) {
        for (const auto& c : cases) {
            if ((kind.named && c.unnamed_only) || (!kind.named && c.named_only)) continue;
            SCOPED_TRACE(std::string(kind.name) + ", " + c.what + " fails");
            Outcome r = edit({q, "/W"}, [&] {
                if (kind.named && !refuse_unnamed_files()) _exit(77);
                for (long nr : c.calls)
                    if (!fail_syscall(nr, c.err)) _exit(77);
            });
            if (r.status == 77) GTEST_SKIP() << "no seccomp filters here";
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.message);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(read_bytes(q), read_bytes(Q_BINARY));
            EXPECT_TRUE(others({"q"}).empty());
        }
    }
    // The named temporary that cannot be made for lack of space.
    Outcome r = edit({q, "/W"}, [&] {
        if (!refuse_unnamed_files() || !fail_syscall(SYS_openat, ENOSPC, 2, O_CREAT | O_EXCL)) _exit(77);
    });
    if (r.status == 77) GTEST_SKIP() << "no seccomp filters here";
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.err, "I can't rewrite the file.\n");
    EXPECT_EQ(read_bytes(q), read_bytes(Q_BINARY));
    EXPECT_TRUE(others({"q"}).empty());
}

// These need a user without the owner's rights: the tests run as root, so
// they drop to nobody with setpriv.
struct EditorPermissions : EditorRun {
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run q_edit as another user";
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
        EditorRun::SetUp();
    }
    Outcome edit_as_nobody(std::vector<std::string> args) {
        args.insert(args.begin(), Q_EDIT_BINARY);
        return run_program(as_dropped_user(args), out_path);
    }
};

TEST_F(EditorPermissions, UnreadableFileCannotBeOpened) {
    const std::string q = lister_copy("q", 0600);
    Outcome r = edit_as_nobody({q, "/W"});
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.err, "I can't open the file.\n");
    EXPECT_EQ(read_bytes(q), read_bytes(Q_BINARY));
}

// The old file would be deleted first, and the directory refuses that.
TEST_F(EditorPermissions, DirectoryThatRefusesChanges) {
    const std::string q = lister_copy();
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    Outcome r = edit_as_nobody({q, "/W"});
    EXPECT_EQ(r.status, 19);
    EXPECT_EQ(r.err, as_message("I can't delete your old file!"));
    EXPECT_EQ(read_bytes(q), read_bytes(Q_BINARY));
    EXPECT_TRUE(others({"q"}).empty());
}

TEST_F(EditorPermissions, OldFileThatCannotBeReplaced) {
    // In a sticky directory only a file's owner may remove or replace it.
    const std::string q = lister_copy();
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    Outcome r = edit_as_nobody({q, "/W"});
    EXPECT_EQ(r.status, 19);
    EXPECT_EQ(r.err, as_message("I can't delete your old file!"));
    EXPECT_EQ(read_bytes(q), read_bytes(Q_BINARY));
    EXPECT_TRUE(others({"q"}).empty());
}

// The edited lister starts from the new defaults: with no switches it does
// what the built one does with them on its command line.
TEST_F(EditorRun, EditedListerStartsFromTheNewDefaults) {
    ASSERT_EQ(::mkdir(path("plain").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("edited").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("data").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("data/sub").c_str(), 0755), 0);
    for (const char* name : {"alpha.txt", "beta.cpp", "gamma", "delta.h", "epsilon.zip", "zeta.c"})
        write_bytes(path("data/") + name, std::string(std::strlen(name) * 37, 'x'), 0644);
    const std::string plain = lister_copy("plain/q");
    const std::string edited = lister_copy("edited/q");
    const std::string data = path("data");

    const std::vector<std::string> switch_sets[] = {{"/W"}, {"/D/E/O-E/H7"}, {"/-G", "/OS/JF/-P"}};
    for (const auto& switches : switch_sets) {
        std::vector<std::string> args = switches;
        args.insert(args.begin(), edited);
        ASSERT_EQ(edit(args).status, 0);

        std::vector<std::string> with_switches = switches;
        with_switches.insert(with_switches.begin(), plain);
        with_switches.push_back(data);
        Outcome want = run_program(with_switches, out_path);
        Outcome got = run_program({edited, data}, out_path);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.out, want.out) << switches[0];

        // Its help shows the same switches in force.
        with_switches.back() = "/?";
        want = run_program(with_switches, out_path);
        got = run_program({edited, "/?"}, out_path);
        EXPECT_EQ(got.out, want.out) << switches[0];
        ASSERT_EQ(edit({edited, "DEFAULT"}).status, 0);
    }
    Outcome built = run_program({plain, data}, out_path);
    Outcome wide = run_program({plain, "/W", data}, out_path);
    EXPECT_NE(built.out, wide.out) << "the wide listing should differ from the normal one";
}

}  // namespace

namespace {

// The file argument is the host path the shell gave: relative to the working
// directory, however QDRIVES maps the drives.
TEST_F(EditorRun, RelativePathIsTakenFromTheWorkingDirectory) {
    ASSERT_EQ(::mkdir(path("work").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("elsewhere").c_str(), 0755), 0);
    const std::string here = lister_copy("work/q"), there = lister_copy("elsewhere/q");
    const std::string root = path("elsewhere"), cwd = path("work");
    Outcome r = edit({"./q", "/W"}, [&] {
        ::setenv("QDRIVES", ("C=" + root).c_str(), 1);
        if (::chdir(cwd.c_str()) != 0) _exit(124);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_bytes(here), read_bytes(Q_BINARY));
    EXPECT_EQ(read_bytes(there), read_bytes(Q_BINARY));
}

// A reader that has gone away is a failed write: status -1, not a signal,
// and a note on standard error.
TEST_F(EditorRun, ClosedPipeGivesMinusOne) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    Outcome r = edit({}, [&] { ::dup2(fds[1], 1); });
    ::close(fds[1]);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "q_edit: cannot write standard output: Broken pipe\n");
}

// The name is used exactly as the shell gives it: no case folding, and '\'
// is a character of the name, not a separator.
TEST_F(EditorRun, NameIsTakenExactlyAsGiven) {
    write_bytes(path("lower"), made_up_file());
    write_bytes(path("a\\b"), made_up_file());
    ASSERT_EQ(::mkdir(path("a").c_str(), 0755), 0);
    write_bytes(path("a/b"), made_up_file());
    const std::string cwd = dir;
    auto in_dir = [&] {
        if (::chdir(cwd.c_str()) != 0) _exit(124);
    };

    Outcome r = edit({"LOWER", "/S"}, in_dir);
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.err, "I can't find the file you specified.\n");
    EXPECT_EQ(read_bytes(path("lower")), made_up_file());

    r = edit({"a\\b", "/L"}, in_dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(uint8_t(read_bytes(path("a\\b"))[4 + 94]), LAYOUT_LONG);
    EXPECT_EQ(read_bytes(path("a/b")), made_up_file());

    ASSERT_EQ(::unlink(path("a\\b").c_str()), 0);
    r = edit({"a\\b", "/L"}, in_dir);
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.err, "I can't find the file you specified.\n");
    EXPECT_EQ(read_bytes(path("a/b")), made_up_file());
}

// A lister reached through a symbolic link (~/bin/q) is edited where the
// link leads; the link stays a link.
TEST_F(EditorRun, LinkAtTheStartEditsItsTarget) {
    ASSERT_EQ(::mkdir(path("bin").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("real").c_str(), 0755), 0);
    const std::string q = lister_copy("real/q", 0750);
    ASSERT_EQ(::symlink("../real/q", path("bin/q").c_str()), 0);
    Outcome r = edit({path("bin/q"), "/W"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(path("bin/q").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const std::string after = read_bytes(q);
    EXPECT_NE(after, read_bytes(Q_BINARY));
    EXPECT_EQ(uint8_t(after[after.find(marker) + 94]), LAYOUT_WIDE);
    EXPECT_EQ(mode_of(q), 0750u);
    EXPECT_TRUE(others({"bin", "real"}).empty());
}

// A path longer than the host's limit (PATH_MAX) is found all the same,
// also through a link; the directories are opened one by one.
TEST_F(EditorRun, PathLongerThanThePathLimit) {
    const std::string part(200, 'd');
    const int depth = PATH_MAX / 200 + 5;
    std::string deep = dir;
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        const std::string name = part + std::to_string(i);
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        deep += "/" + name;
    }
    ASSERT_GT(deep.size(), size_t(PATH_MAX));
    const std::string image = made_up_file();
    int q = ::openat(fd, "q", O_CREAT | O_WRONLY, 0755);
    ASSERT_GE(q, 0);
    ASSERT_EQ(::write(q, image.data(), image.size()), ssize_t(image.size()));
    ::close(q);
    ASSERT_EQ(::symlinkat("q", fd, "link"), 0);
    auto layout = [&] {
        std::string got(image.size(), '\0');
        int in = ::openat(fd, "q", O_RDONLY);
        ssize_t n = ::pread(in, &got[0], got.size(), 0);
        ::close(in);
        return n == ssize_t(got.size()) ? int(uint8_t(got[4 + 94])) : -1;
    };

    Outcome r = edit({deep + "/q", "/W"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(layout(), LAYOUT_WIDE);
    r = edit({deep + "/link", "/L"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(layout(), LAYOUT_LONG);
    struct stat st {};
    EXPECT_EQ(::fstatat(fd, "link", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Taken down from the bottom, as it was made.
    ::unlinkat(fd, "link", 0);
    ::unlinkat(fd, "q", 0);
    for (int i = depth - 1; i >= 0; --i) {
        int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = up;
        ASSERT_EQ(::unlinkat(fd, (part + std::to_string(i)).c_str(), AT_REMOVEDIR), 0);
    }
    ::close(fd);
}

// Two editors started together on one file, one setting /E and the other
// /F, both end with 0 and both switches are in force: the second waits for
// the first and then edits the file the first made.
TEST_F(EditorRun, TwoEditorsAtOnceKeepBothEdits) {
    // A file of a quarter megabyte: long enough an edit for the two to meet
    // at the lock, short enough that a sanitizer build runs fifty rounds
    // quickly (the lister itself takes half a minute there).
    const std::string q = path("q"), image = made_up_file(std::string(1 << 18, 'h'));
    const size_t settings = image.find(marker) + 94;
    const char* switches[2] = {"/E", "/F"};
    int lost = 0, failed = 0;
    for (int round = 0; round < 50; ++round) {
        write_bytes(q, image);
        pid_t pids[2];
        for (int i = 0; i < 2; ++i) {
            pids[i] = ::fork();
            if (pids[i] == 0) {
                int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1);
                ::dup2(null, 2);
                ::execl(Q_EDIT_BINARY, Q_EDIT_BINARY, q.c_str(), switches[i], static_cast<char*>(nullptr));
                _exit(126);
            }
        }
        int codes[2];
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ::waitpid(pids[i], &status, 0);
            codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
        }
        const std::string after = read_bytes(q);
        const bool ext = after[settings + 3] == 1, free = after[settings + 2] == 1;
        if (codes[0] != 0 || codes[1] != 0) ++failed;
        else if (!ext || !free) ++lost;
    }
    EXPECT_EQ(lost, 0) << "rounds where both ended with 0 and one edit was lost";
    EXPECT_EQ(failed, 0) << "rounds where an editor did not end with 0";
    EXPECT_TRUE(others({"q"}).empty());
}

// A crowd: 200 editors started at once on one file all end with 0, each
// having waited its turn at the files the others made before it (and
// looked again where the file was replaced between its look and its
// open); the file is whole and nothing is left beside it.
TEST_F(EditorRun, CrowdOfEditorsAllEndWithZero) {
    const std::string q = path("q"), image = read_bytes(Q_BINARY);
    const size_t settings = image.find(marker) + 94;
    write_bytes(q, image, 0755);
    const int crowd = 200;
    std::vector<pid_t> pids;
    for (int i = 0; i < crowd; ++i) {
        const std::string height = "/H" + std::to_string(1 + i % 9);
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(Q_EDIT_BINARY, Q_EDIT_BINARY, q.c_str(), height.c_str(), static_cast<char*>(nullptr));
            _exit(126);
        }
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    int failed = 0;
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    EXPECT_EQ(failed, 0) << "of " << crowd << " editors";
    const std::string after = read_bytes(q);
    ASSERT_EQ(after.size(), image.size());
    EXPECT_GE(after[settings + 9], 1);
    EXPECT_LE(after[settings + 9], 9);
    EXPECT_EQ(after.substr(0, settings + 9), image.substr(0, settings + 9));
    EXPECT_EQ(after.substr(settings + 10), image.substr(settings + 10));
    EXPECT_TRUE(others({"q"}).empty());
}

// A lock held by another program: after a second the editor says once, on
// standard error, what it waits for and who holds it, and goes on waiting
// (here through a replacement of the file and a second wait, at the new
// one) until the lock is free; then it edits the file as usual.
TEST_F(EditorRun, LongWaitIsSaidOnceAndGoesOn) {
    const std::string q = path("q");
    write_bytes(q, made_up_file());
    int held = ::open(q.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string err = path("err");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(held);
        int null = ::open("/dev/null", O_WRONLY);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, 1);
        ::dup2(e, 2);
        ::execl(Q_EDIT_BINARY, Q_EDIT_BINARY, q.c_str(), "/E", static_cast<char*>(nullptr));
        _exit(126);
    }
    const std::string note = "q_edit: waiting for the lock on " + q + ", held by process " +
                             std::to_string(::getpid()) + " (q_tests)\n";
    auto wait_for = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && !done(); ++i) ::usleep(10000);
        return done();
    };
    EXPECT_TRUE(wait_for([&] { return read_bytes(err) == note; })) << read_bytes(err);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "it still waits";
    // The file replaced by one whose lock is held too: the editor waits at
    // the new file (the kernel's lock table shows it), in silence now.
    write_bytes(path("new"), made_up_file());
    int held2 = ::open(path("new").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held2, LOCK_EX), 0);
    ASSERT_EQ(::rename(path("new").c_str(), q.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(held2, &st), 0);
    ::close(held);
    const std::string waiter = "-> FLOCK  ADVISORY  WRITE " + std::to_string(pid) + " ";
    const std::string at_new = ":" + std::to_string(st.st_ino) + " ";
    EXPECT_TRUE(wait_for([&] {
        const std::string locks = read_bytes("/proc/locks");
        const size_t at = locks.find(waiter);
        return at != std::string::npos && locks.find(at_new, at) < locks.find('\n', at);
    })) << read_bytes("/proc/locks");
    // Over a second more there (on a loaded machine, perhaps less): no
    // second note.
    ::usleep(1500000);
    ::close(held2);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_bytes(err), note);
    EXPECT_EQ(read_bytes(q)[4 + 94 + 3], 1);  // show_ext, the edit
}

// The waiting itself: while someone else holds the file's lock and then
// replaces the file, the editor waits, and then edits what it finds.
TEST_F(EditorRun, EditorWaitsForTheFileAndEditsItsNewContents) {
    const std::string q = path("q");
    write_bytes(q, made_up_file());
    int held = ::open(q.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(held);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(Q_EDIT_BINARY, Q_EDIT_BINARY, q.c_str(), "/E", static_cast<char*>(nullptr));
        _exit(126);
    }
    // It waits for the lock (the kernel's lock table shows it), for as long
    // as it takes a loaded machine to get there.
    const std::string waiter = "-> FLOCK  ADVISORY  WRITE " + std::to_string(pid) + " ";
    bool waiting = false;
    for (int i = 0; i < 6000 && !waiting; ++i) {
        waiting = read_bytes("/proc/locks").find(waiter) != std::string::npos;
        if (!waiting) ::usleep(10000);
    }
    // Meanwhile the file is replaced by one with /F set.
    std::string changed = made_up_file();
    changed[4 + 94 + 2] = 1;
    write_bytes(path("new"), changed);
    ASSERT_EQ(::rename(path("new").c_str(), q.c_str()), 0);
    ::close(held);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(waiting) << "the editor never waited for the lock";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string after = read_bytes(q);
    EXPECT_EQ(after[4 + 94 + 2], 1);  // show_free, from the new file
    EXPECT_EQ(after[4 + 94 + 3], 1);  // show_ext, the edit
}

// Holes in the file stay holes: a 1 GiB file of a few data blocks does not
// come back fully allocated.
TEST_F(EditorRun, SparseFileKeepsItsHoles) {
    const off_t gib = off_t(1) << 30, middle = gib / 2;
    const std::string head = made_up_file(), tail = "the tail";
    {
        int fd = ::open(path("sparse").c_str(), O_CREAT | O_WRONLY, 0755);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), middle), ssize_t(tail.size()));
        ASSERT_EQ(::ftruncate(fd, gib), 0);
        ::close(fd);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path("sparse").c_str(), &st), 0);
    if (st.st_blocks * 512 > (1 << 20)) GTEST_SKIP() << "the file system keeps no holes";

    Outcome r = edit({path("sparse"), "/W"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(::stat(path("sparse").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, gib);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "holes filled";
    int fd = ::open(path("sparse").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string got(head.size(), '\0'), got_tail(tail.size(), '\0');
    EXPECT_EQ(::pread(fd, &got[0], got.size(), 0), ssize_t(got.size()));
    EXPECT_EQ(::pread(fd, &got_tail[0], got_tail.size(), middle), ssize_t(tail.size()));
    char last = 1;
    EXPECT_EQ(::pread(fd, &last, 1, gib - 1), 1);
    ::close(fd);
    EXPECT_EQ(uint8_t(got[4 + 94]), LAYOUT_WIDE);
    got[4 + 94] = char(factory_defaults.settings.layout);
    EXPECT_EQ(got, head);
    EXPECT_EQ(got_tail, tail);
    EXPECT_EQ(last, 0);
    EXPECT_TRUE(others({"sparse"}).empty());
}

// Owner, set-id bits, extended attributes and file capabilities stay.
TEST_F(EditorRun, KeepsOwnerModeAttributesAndCapabilities) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner and capabilities";
    const std::string q = lister_copy();
    ASSERT_EQ(::chown(q.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(q.c_str(), 04751), 0);
    if (::setxattr(q.c_str(), "user.q_test", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
    // cap_net_bind_service, permitted and effective (revision 2 layout).
    const unsigned char caps[20] = {0x01, 0x00, 0x00, 0x02, 0x00, 0x04};
    ASSERT_EQ(::setxattr(q.c_str(), "security.capability", caps, sizeof caps, 0), 0);
    auto attr = [&](const char* name) {
        char buf[64];
        ssize_t n = ::getxattr(q.c_str(), name, buf, sizeof buf);
        return n < 0 ? std::string("(none)") : std::string(buf, size_t(n));
    };
    const std::string caps_before = attr("security.capability");

    Outcome r = edit({q, "/W"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_bytes(q), read_bytes(Q_BINARY));
    struct stat st {};
    ASSERT_EQ(::stat(q.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 04751u);
    EXPECT_EQ(attr("user.q_test"), "kept");
    EXPECT_EQ(attr("security.capability"), caps_before);
    EXPECT_TRUE(others({"q"}).empty());
}

// The file is replaced, not written in place: another name of it (a hard
// link) keeps the old contents.
TEST_F(EditorRun, HardLinkKeepsTheOldContents) {
    const std::string q = lister_copy();
    ASSERT_EQ(::link(q.c_str(), path("other").c_str()), 0);
    ASSERT_EQ(edit({q, "/W"}).status, 0);
    EXPECT_NE(read_bytes(q), read_bytes(Q_BINARY));
    EXPECT_EQ(read_bytes(path("other")), read_bytes(Q_BINARY));
}

// A full file system cannot take the new file; a read-only one refuses the
// change (the old file cannot be deleted). Each in a mount namespace of the
// editor's process.
TEST_F(EditorRun, FullOrReadOnlyFileSystem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    ASSERT_EQ(::mkdir(path("mnt").c_str(), 0755), 0);
    const std::string mnt = path("mnt"), q = path("mnt/q"), image = read_bytes(Q_BINARY);
    auto mounted = [=](bool full) {
        return [=] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("q_test", mnt.c_str(), "tmpfs", 0, full ? "size=64m,nr_inodes=8" : "size=64m") != 0)
                _exit(77);
            int fd = ::open(q.c_str(), O_CREAT | O_WRONLY, 0755);
            if (fd < 0 || ::write(fd, image.data(), image.size()) != ssize_t(image.size())) _exit(78);
            ::close(fd);
            for (int i = 0; full && i < 100; ++i) {
                fd = ::open((mnt + "/fill" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
                if (fd < 0) break;
                ::close(fd);
            }
            if (!full && ::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(79);
        };
    };
    Outcome r = edit({q, "/W"}, mounted(true));
    if (r.status == 77) GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace here";
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.err, "I can't rewrite the file.\n");
    r = edit({q, "/W"}, mounted(false));
    EXPECT_EQ(r.status, 19);
    EXPECT_EQ(r.err, as_message("I can't delete your old file!"));
}

}  // namespace
