// The built lister as a user runs it: exit codes and messages, teletype
// output, and the defaults block stored in the executable.
#include <gtest/gtest.h>

#include <cstring>

#include "cases/switch_errors.h"
#include "helpers.h"
#include "shared/block.h"
#include "shared/switches.h"

using namespace testing_helpers;

namespace {

RunResult q(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            const std::string& cwd = "") {
    return run_program(Q_BINARY, args, env, cwd);
}

TEST(QBinary, DefaultsBlockIsStoredOnce) {
    std::string image = read_file_bytes(Q_BINARY);
    const std::string marker = std::string("MaRk") + "Er";
    ASSERT_EQ(count_occurrences(image, marker), 1u);
    size_t at = image.find(marker);
    ASSERT_LE(at + block_len, image.size());
    EXPECT_EQ(image[at + 6], '\0');
    EXPECT_EQ(0, std::memcmp(image.data() + at + marker_len, &factory_defaults, payload_len));
}

TEST(QBinary, ErrorsEndWithTheirCodeAndOneLine) {
    std::vector<SwitchError> cases(std::begin(lister_switch_errors), std::end(lister_switch_errors));
    cases.push_back({"/? /X", 11, 0});          // no help after an error
    cases.push_back({"C:\\..\\*", 9, '\\'});  // above the root
    TempDir dir;
    for (const SwitchError& c : cases) {
        RunResult r = q(switch_error_words(c), {}, dir.path);
        EXPECT_EQ(r.code, c.code) << c.args;
        // Without a terminal the output is plain text, and the error line
        // goes to standard error.
        EXPECT_EQ(r.err, "\n" + switch_error_message(c) + "\n") << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST(QBinary, EnvironmentVariableNamedAfterTheProgram) {
    TempDir dir;
    // The environment comes first, the command line last.
    RunResult r = q({"/-E", "/B", "/?"}, {"Q=/W /E"}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Current switches (except /A, /C): /W /JA /ON /H1 /G \n"), std::string::npos)
        << r.out;
    // A bad word in the environment ends the run like one on the command line.
    r = q({}, {"Q=/Q"}, dir.path);
    EXPECT_EQ(r.code, 11);
}

// Every output that cannot be written is said on standard error, in one
// line of one form, and the run is no success.
TEST(QBinary, WriteFailureIsNotSuccess) {
    TempDir dir;
    const std::vector<std::string> calls[] = {{"/T"}, {"/?"}, {"--help"}, {"--version"}, {"/S", "/T"}};
    for (const auto& args : calls) {
        RunResult r = run_program(Q_BINARY, args, {}, dir.path, "/dev/full");
        EXPECT_EQ(r.code, 1) << args[0];
        EXPECT_EQ(r.err, "q: cannot write standard output: No space left on device\n") << args[0];
    }
}

// A host path outside every mapped drive is still the path argument, not a
// switch: like a path on a letter without a mapping it finds nothing, and
// the path line shows it as given.
TEST(QBinary, HostPathOnNoDriveFindsNothing) {
    TempDir dir;
    make_dir(dir / "c");
    make_dir(dir / "etc");
    make_file(dir / "etc/passwd", 10);
    const std::vector<std::string> env = {"QDRIVES=C=" + dir.path + "/c"};
    RunResult r = run_program(Q_BINARY, {"/T", dir / "etc"}, env, dir.path + "/c");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\nThere are no entries matching your description!\n\n" + dir / "etc" + "\n");
    EXPECT_EQ(r.err, "");
    r = run_program(Q_BINARY, {"/T", "/F", "/-P", dir / "etc/"}, env, dir.path + "/c");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\nThere are no entries matching your description!\n\nfree space unknown\n");
    // A letter without a mapping, for comparison.
    r = run_program(Q_BINARY, {"/T", "D:\\"}, env, dir.path + "/c");
    EXPECT_EQ(r.out, "\nThere are no entries matching your description!\n\nD:\\*\n");
}

// Every line on standard error that names the program names it by the file
// name it was invoked by, in both programs.
TEST(QBinary, NotesNameTheProgramAsInvoked) {
    TempDir dir;
    const std::string lister = dir / "Lister", editor = dir / "Changer";
    ASSERT_EQ(symlink(Q_BINARY, lister.c_str()), 0);
    ASSERT_EQ(symlink(Q_EDIT_BINARY, editor.c_str()), 0);
    RunResult r = run_program(lister, {"/T"}, {}, dir.path, "/dev/full");
    EXPECT_EQ(r.err, "Lister: cannot write standard output: No space left on device\n");
    r = run_program(lister, {"/T", "a", "b"}, {}, dir.path);
    EXPECT_EQ(r.err.compare(0, 10, "Lister: 2 "), 0) << r.err;
    EXPECT_NE(r.err.find("(Lister '*.txt')"), std::string::npos) << r.err;
    r = run_program(lister, {"--version"}, {}, dir.path);
    EXPECT_EQ(r.out, "Lister " Q_TEST_VERSION "\n");
    r = run_program(editor, {"--version"}, {}, dir.path, "/dev/full");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "Changer: cannot write standard output: No space left on device\n");
    r = run_program(editor, {"--version"}, {}, dir.path);
    EXPECT_EQ(r.out, "Changer " Q_TEST_EDIT_VERSION "\n");
}

}  // namespace

namespace {

// A block patched to values outside their ranges runs as built for those
// switches.
TEST(QBinary, OutOfRangeStoredSwitchesRunAsBuilt) {
    TempDir dir;
    std::string image = read_file_bytes(Q_BINARY);
    size_t at = image.find(std::string("MaRk") + "Er");
    ASSERT_NE(at, std::string::npos);
    size_t sw = at + 94;
    image[sw + 0] = 7;     // layout
    image[sw + 5] = 9;     // sort key
    image[sw + 6] = 3;     // sort direction
    image[sw + 9] = 0;     // minimum height
    std::string copy = dir / "q";
    {
        std::ofstream f(copy, std::ios::binary);
        f << image;
    }
    chmod(copy.c_str(), 0755);
    RunResult r = run_program(copy, {"/?"}, {}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Current switches (except /A, /C): /N /JA /ON /P /I /H4 /G \n"),
              std::string::npos)
        << r.out;
    r = run_program(copy, {}, {}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("1 Files  \u2500\u2500>  "), std::string::npos) << r.out;  // the copy itself
}

}  // namespace

// The host's conventions beside /?: --help and --version, in any position,
// and only as these exact words.
TEST(QBinary, HelpAndVersionWords) {
    TempDir dir;
    RunResult r = q({"/W", "--help"}, {}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Current switches (except /A, /C): /W "), std::string::npos) << r.out;
    r = q({"--help", "/X"}, {}, dir.path);  // a faulty word is passed over
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Current switches (except /A, /C): /N "), std::string::npos) << r.out;
    r = q({"/W", "--version"}, {}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "q " Q_TEST_VERSION "\n");
    // Any other spelling is what it always was: a mask that matches nothing.
    r = q({"--HELP"}, {}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("There are no entries matching your description!"), std::string::npos);

    RunResult e = run_program(Q_EDIT_BINARY, {"--help"});
    EXPECT_EQ(e.code, 0);
    EXPECT_NE(e.out.find("   Q_EDIT (Q's path)(Q's file name) (valid Q switches)|DEFAULT"), std::string::npos);
    e = run_program(Q_EDIT_BINARY, {"some/q", "/W", "--version"});
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.out, "q_edit " Q_TEST_EDIT_VERSION "\n");
}

// With plain output, an error line goes to standard error: a list written
// to a file holds no error, and the codes stay.
TEST(QBinary, TeletypeErrorsGoToStandardError) {
    TempDir dir;
    const std::string list = dir / "list.txt";
    { std::ofstream(list) << ""; }
    RunResult r = run_program(Q_BINARY, {"/T", "/X"}, {}, dir.path, list);
    EXPECT_EQ(r.code, 11);
    EXPECT_EQ(read_file_bytes(list), "");
    EXPECT_EQ(r.err, "\nYou used an improper switch.  Use /? for help.\n");
}

// A shell that expanded an unquoted mask hands over several path words:
// the last is listed, as always, and one note says so.
TEST(QBinary, SeveralPathArgumentsGetANote) {
    TempDir dir;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) make_file(dir / n);
    RunResult r = q({"/T/B", "a.txt", "b.txt", "c.txt"}, {}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("c.txt"), std::string::npos);
    EXPECT_EQ(r.out.find("a.txt"), std::string::npos);
    EXPECT_EQ(count_occurrences(r.err, "only the last is listed"), 1u) << r.err;
    EXPECT_NE(r.err.find("'*.txt'"), std::string::npos) << r.err;
    r = q({"/T/B", "c.txt"}, {}, dir.path);
    EXPECT_EQ(r.err, "");
}

namespace {

const char empty_bare[] = "\nThere are no entries matching your description!\n";

// Runs the built lister as user nobody when this process is root (root
// reads every directory), else as this user.
RunResult q_unprivileged(const std::vector<std::string>& args, const std::string& cwd) {
    if (geteuid() != 0) return run_program(Q_BINARY, args, {}, cwd);
    std::vector<std::string> full = {"--reuid=65534", "--regid=65534", "--clear-groups", Q_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    return run_program("/usr/bin/setpriv", full, {}, cwd);
}

}  // namespace

// A word that seems to have meant something else gets one note on
// standard error after the run; what is listed, and the exit code, stay as
// they are without it.
TEST(QBinary, HintsOnStandardError) {
    TempDir dir;
    for (const char* n : {"a.txt", "b.txt", "-x"}) make_file(dir / n, 3);
    const std::string dash = "; switches begin with '/', for example q /L; see q --help\n";
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        // Switches in another program's style name nothing here.
        {{"/T/B", "-la"}, empty_bare, "q: nothing is named -la" + dash},
        {{"/T/B", "--color=never"}, empty_bare, "q: nothing is named --color=never" + dash},
        {{"/T/B", "-R"}, empty_bare, "q: nothing is named -R" + dash},
        {{"/T/B", "--json"}, empty_bare, "q: nothing is named --json" + dash},
        // A name that exists is listed, whatever it begins with.
        {{"/T/B", "-x"}, "\n        3  -x          \n", ""},
        // A directory that is not there.
        {{"/T/B", dir / "nothere/x"}, empty_bare,
         "q: cannot read " + dir.path + "/nothere: No such file or directory\n"},
        {{"/T/B", "nothere/"}, empty_bare,
         "q: cannot read " + dir.path + "/nothere: No such file or directory\n"},
        // Several hints: one note, the first that applies.
        {{"/T/B", "a.txt", "-la"}, empty_bare, "q: nothing is named -la" + dash},
        // The slip is the switch, whichever path argument is listed.
        {{"/T/B", "-l", dir.path}, "\n        3  -x           \u2502         3  a.txt        \u2502 "
                                   "        3  b.txt       \n", "q: nothing is named -l" + dash},
        {{"/T/B", "-l", "--all", "a.txt"}, "\n        3  a.txt       \n", "q: nothing is named -l" + dash},
        {{"/T/B", "-x", "a.txt"}, "\n        3  a.txt       \n", "q: 2 path arguments were given and "
         "only the last is listed; quote a mask to keep the shell from expanding it (q '*.txt')\n"},
        // A mask that matches nothing in a directory that was read is no
        // mistake.
        {{"/T/B", "*.none"}, empty_bare, ""},
        {{"/T/B/W"}, "\n -x           \u2502  a.txt        \u2502  b.txt       \n", ""},
    };
    for (const auto& c : cases) {
        RunResult r = q(c.args, {}, dir.path);
        EXPECT_EQ(r.code, 0) << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
}

// A name typed without wildcards is matched as typed first, then in upper
// case, then in any case: the file or directory of the spelling typed wins
// over the other letter cases of its name, in the last component and in
// the directories before it.
TEST(QBinary, NameTypedWinsOverItsOtherLetterCases) {
    TempDir dir;
    make_file(dir / "abc", 2);
    make_file(dir / "Abc", 3);
    make_file(dir / "ABC", 4);
    const char* dirs[] = {"foo", "Foo", "FOO"};
    for (int i = 0; i < 3; ++i) {
        make_dir(dir / dirs[i]);
        make_file(dir / dirs[i] + "/in", 10 + i);
    }
    make_dir(dir / "bar");
    make_file(dir / "bar/abc", 5);
    make_file(dir / "bar/ABC", 6);
    struct Case {
        const char* word;
        long size;  // of the one entry listed
    } cases[] = {
        {"abc", 2}, {"Abc", 3}, {"ABC", 4}, {"aBC", 4},  // no such spelling: the upper-case one
        {"foo", 10}, {"Foo", 11}, {"FOO", 12}, {"fOO", 12},
        {"bar/abc", 5}, {"Bar/ABC", 6}, {"bar/aBc", 6}, {"Foo/in", 11}, {"FOO/in", 12},
    };
    for (const Case& c : cases) {
        RunResult r = q({"/T", "/N", "/-P", "/-I", c.word}, {}, dir.path);
        EXPECT_EQ(r.code, 0) << c.word;
        const std::string size = std::to_string(c.size);
        const std::string cell = " " + std::string(8 - size.size(), ' ') + size + "  ";
        EXPECT_EQ(r.out.find(cell), 1u) << c.word << ": " << r.out;
        EXPECT_EQ(count_occurrences(r.out, "\n"), 2u) << c.word << ": one entry, " << r.out;
    }
}

// A directory the user may not read: it lists as one with nothing in it,
// exit code 0, and a note says why.
TEST(QBinary, UnreadableTargetIsNamedOnStandardError) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    make_dir(dir / "locked");
    make_dir(dir / "locked/sub");
    make_file(dir / "locked/sub/in.txt", 1);
    make_dir(dir / "passable");
    make_file(dir / "passable/in.txt", 1);
    // Nobody (as whom root runs it) is one of "others"; any other user runs
    // it as the owner.
    const bool as_nobody = geteuid() == 0;
    ASSERT_EQ(chmod((dir / "locked").c_str(), as_nobody ? 0700 : 0), 0);
    ASSERT_EQ(chmod((dir / "passable").c_str(), as_nobody ? 0711 : 0300), 0);
    const std::string denied = ": Permission denied\n";
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"/T/B", dir / "locked"}, empty_bare, "q: cannot read " + dir.path + "/locked" + denied},
        {{"/T/B", "/S", dir / "locked"}, "\nThere are no entries in this directory tree matching that description!\n",
         "q: cannot read " + dir.path + "/locked" + denied},
        // Below it, the part of the path that cannot be passed.
        {{"/T/B", dir / "locked/sub/*.txt"}, empty_bare, "q: cannot read " + dir.path + "/locked/sub" + denied},
        // A directory that may be passed but not read: a named entry is
        // found, a mask cannot be matched.
        {{"/T/B", dir / "passable/in.txt"}, "\n        1  in.txt      \n", ""},
        {{"/T/B", dir / "passable/*.txt"}, empty_bare, "q: cannot read " + dir.path + "/passable" + denied},
    };
    for (const auto& c : cases) {
        RunResult r = q_unprivileged(c.args, dir.path);
        EXPECT_EQ(r.code, 0) << c.args.back() << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
}

// Every line the lister writes on standard error that names the program
// names it as it was invoked: the file name of argv[0], whatever its case
// or directory (here a link named my-Lister). The error lines of the
// switch parser are the program's messages and name nothing.
TEST(QBinary, StandardErrorNamesTheProgramAsInvoked) {
    TempDir dir;
    make_file(dir / "a.txt", 1);
    make_file(dir / "b.txt", 1);
    std::string prog = dir / "bin";
    make_dir(prog);
    prog += "/my-Lister";
    ASSERT_EQ(symlink(Q_BINARY, prog.c_str()), 0);
    std::string deep = dir.path;
    for (int i = 0; i < 80; ++i) {
        deep += "/d";
        make_dir(deep);
    }
    const std::vector<std::string> no_leak_check = {"ASAN_OPTIONS=detect_leaks=0"};
    struct Case {
        std::vector<std::string> args;
        std::string err;
        std::string out = "";  // standard output to /dev/full when "full"
    } cases[] = {
        {{"/T/B", "-la"}, "my-Lister: nothing is named -la; switches begin with '/', for example my-Lister /L; "
                          "see my-Lister --help\n"},
        {{"/T/B", "nothere/"}, "my-Lister: cannot read " + dir.path + "/nothere: No such file or directory\n"},
        {{"/T/B", "a.txt", "b.txt"}, "my-Lister: 2 path arguments were given and only the last is listed; quote a "
                                     "mask to keep the shell from expanding it (my-Lister '*.txt')\n"},
        {{"/T/B"}, "my-Lister: cannot write standard output: No space left on device\n", "full"},
        {{"/X"}, "\nYou used an improper switch.  Use /? for help.\n"},
    };
    for (const auto& c : cases) {
        RunResult r = run_program(prog, c.args, {}, dir.path, c.out == "full" ? "/dev/full" : "");
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
    RunResult r = run_program("/usr/bin/prlimit", {"--nofile=32:32", prog, "/T/B/S", dir.path}, no_leak_check);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "my-Lister: no more directories can be opened (the limit of open files is reached); "
                     "the listing stops here\n");
    r = run_program(prog, {"--version"});
    EXPECT_EQ(r.out, "my-Lister " Q_TEST_VERSION "\n");
}
