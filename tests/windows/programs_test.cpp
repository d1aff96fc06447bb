// Tests of q.exe and q_edit.exe as a user runs them: on directories made
// here from the Windows side and on drive D:, the fixture that
// tests/windows/fixture.sh makes on the host, with standard output and
// standard error going to files (the programs then write plain text, as
// with /T). Wine stands in for Windows: where a result is wine's rather
// than what Windows itself would give, the test says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/win32/win32.h"
#include "host/win32/winapi.h"
#include "win_files.h"
#include "../cases/switch_errors.h"

using namespace win32;
namespace w = winapi;

namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

std::string own_dir() {
    std::string self = module_path();
    return self.substr(0, self.rfind('\\') + 1);
}

std::string q_exe() { return own_dir() + "q.exe"; }
std::string q_edit_exe() { return own_dir() + "q_edit.exe"; }

std::string temp_file(const char* tag) {
    wchar_t tmp[300];
    w::DWORD n = w::GetTempPathW(300, tmp);
    static int serial = 0;
    return narrow(tmp, n) + "qwp_" + tag + std::to_string(w::GetCurrentProcessId()) + "_" +
           std::to_string(serial++);
}

// Runs exe with the command-line tail args (in the directory cwd when it
// is given), standard input closed, standard output and error to files
// (standard output to stdout_to instead when it is given).
Result run(const std::string& exe, const std::string& args, const std::string& cwd = "",
           w::DWORD flags = 0, w::PROCESS_INFORMATION* keep = nullptr,
           w::HANDLE stdout_to = nullptr) {
    Result r;
    std::string out_path = temp_file("out"), err_path = temp_file("err");
    w::SECURITY_ATTRIBUTES inherit = {sizeof(w::SECURITY_ATTRIBUTES), nullptr, 1};
    w::HANDLE out = stdout_to ? stdout_to
                              : w::CreateFileW(widen(out_path).c_str(), w::GENERIC_WRITE_ACCESS,
                                               w::SHARE_READ, &inherit, w::CREATE_ALWAYS_FILE,
                                               w::FA_NORMAL, nullptr);
    w::HANDLE err = w::CreateFileW(widen(err_path).c_str(), w::GENERIC_WRITE_ACCESS, w::SHARE_READ,
                                   &inherit, w::CREATE_ALWAYS_FILE, w::FA_NORMAL, nullptr);
    std::wstring cmd = L"\"" + widen(exe) + L"\" " + widen(args);
    w::STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.flags = w::STARTF_STD_HANDLES;
    si.std_input = w::INVALID_HANDLE;
    si.std_output = out;
    si.std_error = err;
    w::PROCESS_INFORMATION pi = {};
    std::wstring wcwd = widen(cwd);
    // Wine on a loaded machine now and then fails to start a process at all;
    // a start that failed is tried again, twice.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) w::Sleep(200);
        started = w::CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, 1, flags, nullptr,
                                    cwd.empty() ? nullptr : wcwd.c_str(), &si, &pi);
    }
    if (!stdout_to) w::CloseHandle(out);
    w::CloseHandle(err);
    if (started && keep) {
        *keep = pi;  // the caller ends it
        return r;
    }
    if (started) {
        w::WaitForSingleObject(pi.process, w::WAIT_INFINITE);
        w::DWORD code = w::DWORD(-1);
        w::GetExitCodeProcess(pi.process, &code);
        r.code = int(code);
        w::CloseHandle(pi.process);
        w::CloseHandle(pi.thread);
    }
    read_whole(out_path, r.out);
    read_whole(err_path, r.err);
    w::DeleteFileW(widen(out_path).c_str());
    w::DeleteFileW(widen(err_path).c_str());
    return r;
}

Result q(const std::string& args, const std::string& cwd = "") { return run(q_exe(), args, cwd); }

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// The lines of a text whose lines all end in CR LF; a bare CR or LF fails.
std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text does not end in CR LF: " << text.substr(pos);
            break;
        }
        std::string line = text.substr(pos, end - pos);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a bare CR or LF: " << line;
        lines.push_back(line);
        pos = end + 2;
    }
    return lines;
}

void make_dir(const std::string& path) {
    ASSERT_TRUE(w::CreateDirectoryW(widen(path).c_str(), nullptr)) << path;
}

// Drive D: is the fixture; without it (the tests run outside ctest) the
// tests of it skip.
bool have_fixture_drive() {
    uint32_t a = 0;
    return (w::GetLogicalDrives() >> 3 & 1) && file_attributes("D:\\plain.txt", a);
}

// "──>" in code page 437, the OEM code page that a program without a
// console writes files and pipes in (under wine in the C and English
// locales the tests run in).
const char bar[] = "\xc4\xc4>";

}  // namespace

// Attributes, sizes and local write times as Windows keeps them, the
// shown case of names, directories whose names begin with '.' left out,
// the counts line, and one CR LF per line.
TEST(Lister, ListsWhatWindowsHolds) {
    WinTemp t;
    make_file(t / "Alpha.TXT", "12345");
    make_file(t / "hidden.sys", "");
    set_attr(t / "hidden.sys", w::FA_HIDDEN | w::FA_SYSTEM | w::FA_ARCHIVE);
    make_file(t / "ro.dat", "123");
    set_attr(t / "ro.dat", w::FA_READONLY);
    make_dir(t / "Sub");
    make_dir(t / ".git");
    make_file(t / ".git\\config", "xxxxxxxx");
    // Local time is Europe/Berlin (TZ): one hour ahead in winter, two in summer.
    set_utc_mtime(t / "Alpha.TXT", 2001, 2, 3, 4, 5, 6);
    set_utc_mtime(t / "hidden.sys", 2024, 7, 1, 22, 30, 0);
    set_utc_mtime(t / "ro.dat", 1979, 6, 1, 0, 0, 0);
    set_utc_mtime(t / "Sub", 2010, 12, 31, 23, 59, 59);

    Result r = q("/T /L \"" + t.path + "\"");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(crlf_lines(r.out), (std::vector<std::string>{
        "",
        "       1-01-11 12:59:58a    <dir>  SUB         ",
        " A     2-03-01  5:05:06a        5  alpha.txt   ",
        " ASH   7-02-24 12:30:00a        0 *hidden.sys  ",
        // Wine stands in for Windows: it keeps the archive bit on every
        // file, where Windows would have cleared it here.
        " A  R  1-01-80 12:00:00a        3  RO.DAT      ",
        "",
        upper(t.path) + "\\*",
        "3 Files  " + std::string(bar) + "  8 bytes  OR  0.000 Meg        1 Subdirectories",
    }));

    // Windows resolves the case of a path; the summary shows it as typed.
    std::string lower = t.path;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    r = q("/T /W /-I \"" + lower + "\\sub\"");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(crlf_lines(r.out), (std::vector<std::string>{
        "", "There are no entries matching your description!", "", upper(lower) + "\\SUB\\*"}));

    // Names beyond ASCII, on the command line and in the listing (in code
    // page 437 in a file, '?' for what it lacks; cells counted by
    // characters).
    const std::string dir = "Daten \xc3\xa4\xe2\x82\xac";  // "Daten ä€"
    make_dir(t / dir);
    make_file(t / dir + "\\\xc3\x9c" "ber.txt", "u");  // "Über.txt"
    r = q("/T /N /-I \"" + t / dir + "\"");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(crlf_lines(r.out), (std::vector<std::string>{
        "", "        1  \x9a" "ber.txt    ", "", upper(t.path) + "\\DATEN \x84?\\*"}));
}

// /S: the target, then each subdirectory with its whole subtree, in the
// order the file system lists them (hidden ones too, dot-names never),
// each with its footer; with /Z the counts and the tree's totals. A
// directory with no match shows nothing and is still walked.
TEST(Lister, WalksTheTreeInFileSystemOrder) {
    WinTemp t;
    make_file(t / "a.txt", std::string(10, 'a'));
    for (const char* d : {"One", "One\\Deep", "Two", "Hid", "Docs", "Docs\\Inner", ".git"})
        make_dir(t / d);
    set_attr(t / "Hid", w::FA_HIDDEN | w::FA_DIRECTORY);
    make_file(t / "One\\x.txt", std::string(20, 'x'));
    make_file(t / "One\\Deep\\y.TXT", std::string(30, 'y'));
    make_file(t / "Two\\z.dat", std::string(40, 'z'));
    make_file(t / "Hid\\h.txt", "h");
    make_file(t / "Docs\\Inner\\i.txt", "ii");
    make_file(t / ".git\\g.txt", std::string(100, 'g'));

    // The expected walk, from the same enumeration the lister reads.
    std::vector<std::string> order;
    std::function<void(const std::string&)> walk = [&](const std::string& rel) {
        order.push_back(rel);
        DirReader r;
        ASSERT_EQ(dir_open(t.path + "\\" + rel, r), 0u);
        DirEntry32 e;
        while (dir_read(r, e))
            if ((e.attributes & WA_DIR) && e.name[0] != '.') walk(rel + e.name + "\\");
    };
    walk("");

    auto footers = [&](const Result& r) {
        std::vector<std::string> paths;
        for (const std::string& line : crlf_lines(r.out))
            if (line.compare(0, t.path.size(), upper(t.path)) == 0)
                paths.push_back(line.substr(t.path.size() + 1));
        return paths;
    };
    Result r = q("/S /Z /T /W \"" + t.path + "\"");
    EXPECT_EQ(r.code, 0);
    std::vector<std::string> want;
    for (const std::string& rel : order) want.push_back(rel + "*");
    EXPECT_EQ(footers(r), want);
    std::vector<std::string> lines = crlf_lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "6 Total Files  " + std::string(bar) +
                                "  103 bytes  OR  0.000 Meg     6 Total Subdirectories");

    // *.TXT: the directories match nothing and are not counted, but each
    // is entered; Two holds no match and shows nothing.
    r = q("/S /Z /T /W \"" + t.path + "\\*.TXT\"");
    want.clear();
    for (const std::string& rel : order)
        if (rel != "Two\\" && rel != "Docs\\") want.push_back(rel + "*.TXT");
    EXPECT_EQ(footers(r), want);
    lines = crlf_lines(r.out);
    EXPECT_EQ(lines.back(), "5 Total Files  " + std::string(bar) + "  63 bytes  OR  0.000 Meg     ");
}

// Paths past the 260 characters of the plain file calls: the walk and the
// /Z sum reach the bottom of a deep tree.
TEST(Lister, WalksPastThePathLimit) {
    WinTemp t;
    std::string path = t.path;
    for (int i = 0; i < 20; i++) {
        path += "\\level_" + std::to_string(10 + i) + "_abcdefghij";
        ASSERT_TRUE(w::CreateDirectoryW(api_path(path).c_str(), nullptr)) << path.size();
    }
    ASSERT_GT(path.size(), 300u);
    {
        w::Handle f(w::CreateFileW(api_path(path + "\\end.txt").c_str(), w::GENERIC_WRITE_ACCESS, 0,
                                   nullptr, w::CREATE_ALWAYS_FILE, w::FA_NORMAL, nullptr));
        ASSERT_TRUE(bool(f));
        w::DWORD n = 0;
        ASSERT_TRUE(w::WriteFile(f.h, "abc", 3, &n, nullptr));
    }
    Result r = q("/T /S /Z \"" + t.path + "\"");
    EXPECT_EQ(crlf_lines(r.out).back(), "1 Total Files  " + std::string(bar) +
                                          "  3 bytes  OR  0.000 Meg     20 Total Subdirectories");
    r = q("/T /Z \"" + t.path + "\"");
    EXPECT_EQ(crlf_lines(r.out).back(), "Total Directory Size  " + std::string(bar) + "  3 bytes  OR  0.000 Meg");
}

// Wine stands in for Windows: the fixture's host symbolic link "link" to
// "sub" is a directory reparse point, as a Windows directory link is. It
// is listed and counted, never entered, and adds nothing to any total.
TEST(Lister, DirectoryLinksAreListedNotEntered) {
    if (!have_fixture_drive()) GTEST_SKIP() << "no fixture drive D:";
    Result r = q("/S /Z /T /W D:\\");
    EXPECT_EQ(r.code, 0);
    std::vector<std::string> lines = crlf_lines(r.out);
    std::vector<std::string> paths;
    for (const std::string& line : lines)
        if (line.compare(0, 3, "D:\\") == 0) paths.push_back(line);
    EXPECT_EQ(paths, (std::vector<std::string>{"D:\\*", "D:\\sub\\*"}));
    // .windows-label 9, .dotfile 4, plain.txt 6, ro.txt 3; sub\inner.txt 7.
    EXPECT_EQ(lines.back(), "5 Total Files  " + std::string(bar) +
                                "  29 bytes  OR  0.000 Meg     2 Total Subdirectories");

    r = q("/Z /T /N /-P /-I D:\\");
    lines = crlf_lines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_NE(lines[1].find("       0K  LINK"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("       0K  SUB"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[5], "Total Directory Size  " + std::string(bar) + "  29 bytes  OR  0.000 Meg");
}

// /F: the label and space of the drive listed; the current drive and its
// current directory when no path is given.
TEST(Lister, FreeSpaceAndLabelOfTheListedDrive) {
    if (!have_fixture_drive()) GTEST_SKIP() << "no fixture drive D:";
    auto meg = [](uint64_t b) {
        char text[40];
        long thousandths = long((b % 1048576) / 1048);
        std::snprintf(text, sizeof text, "%llu.%03ld", (unsigned long long)(b / 1048576),
                      thousandths > 999 ? 999L : thousandths);
        return std::string(text);
    };
    Result r = q("/T /B /P /F", "D:\\sub");
    EXPECT_EQ(r.code, 0);
    std::vector<std::string> lines = crlf_lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[3], "D:\\sub\\*");
    uint64_t avail = 0, total = 0;
    ASSERT_TRUE(disk_space("D:\\", avail, total));
    const std::string head = "D:(QFIXTURE)  " + std::string(bar) + "  ";
    const std::string tail = " Meg free  OUT OF  " + meg(total) + " Meg";
    ASSERT_EQ(lines[4].compare(0, head.size(), head), 0) << lines[4];
    ASSERT_GE(lines[4].size(), head.size() + tail.size());
    EXPECT_EQ(lines[4].substr(lines[4].size() - tail.size()), tail);
    // The free space itself may move while other tests write to the disk.
    double shown = std::atof(lines[4].substr(head.size()).c_str());
    EXPECT_NEAR(shown, double(avail) / 1048576.0, 64.0) << lines[4];
}

// Exit codes, and the error line on standard error with /T (the programs'
// output is plain whenever there is no console); the environment
// variable named after the program's file.
TEST(Lister, ExitCodesErrorsAndTheEnvironment) {
    std::vector<SwitchError> cases(std::begin(lister_switch_errors), std::end(lister_switch_errors));
    cases.push_back({"C:\\..", 9, '\\'});  // above the root
    for (const SwitchError& c : cases) {
        Result r = q(std::string("/T ") + c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err, "\r\n" + switch_error_message(c) + "\r\n") << c.args;
    }
    Result r = q("--version");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "q " Q_TEST_VERSION "\r\n");
    r = q("--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.compare(0, 38, "Console file lister  -  version " Q_TEST_VERSION "\r\n"), 0) << r.out;
    EXPECT_NE(r.out.find("\r\nQ.EXE [path][mask]"), std::string::npos);
    r = q("/T C:\\no\\such\\dir\\*.X");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("There are no entries matching your description!\r\n"), std::string::npos);

    if (!have_fixture_drive()) return;
    // The variable's name is the executable's, without ".exe"; Windows
    // matches it without regard to case.
    WinTemp t;
    ASSERT_TRUE(w::CopyFileW(widen(q_exe()).c_str(), widen(t / "Ls.exe").c_str(), 0));
    w::SetEnvironmentVariableW(L"ls", L"/W /-P /-I");
    w::SetEnvironmentVariableW(L"Q", L"/X");
    r = run(t / "Ls.exe", "/T D:\\sub");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\r\n inner.txt   \r\n");
    r = q("/T D:\\sub");
    EXPECT_EQ(r.code, 11);
    w::SetEnvironmentVariableW(L"ls", nullptr);
    w::SetEnvironmentVariableW(L"Q", nullptr);
}

// After a run that went as asked, one note on standard error where a word
// seems to have meant something else, naming the program as its file is
// named; standard output is what it is without the note. (A directory that
// may not be read cannot be made under wine, which runs as the user who
// owns everything.)
TEST(Lister, HintsOnStandardError) {
    WinTemp t;
    ASSERT_TRUE(w::CopyFileW(widen(q_exe()).c_str(), widen(t / "Ls.exe").c_str(), 0));
    const std::string empty_listing = "\r\nThere are no entries matching your description!\r\n\r\n";
    struct Case {
        std::string args;
        std::string out;  // a part of standard output
        std::string err;
    } cases[] = {
        {"/T -la", empty_listing, "Ls: nothing is named -la; switches begin with '/', for example Ls /L; "
                                  "see Ls /?\r\n"},
        {"/T --json", empty_listing, "Ls: nothing is named --json; switches begin with '/', for example "
                                     "Ls /L; see Ls /?\r\n"},
        {"/T " + t.path + "\\nothere\\*", empty_listing,
         // The path as the lister searched it: upper case, as it takes every
         // path; the reason in Windows' words (wine's standing in).
         "Ls: cannot read " + upper(t.path) + "\\NOTHERE: " + error_text(w::ERR_PATH_NOT_FOUND) + "\r\n"},
        {"/T /B Ls.exe", "  ls.exe      \r\n", ""},
        // A path with spaces, unquoted, is two words at the command prompt.
        {"/T /B " + t.path + " Ls.exe", "  ls.exe      \r\n",
         "Ls: 2 path arguments were given and only the last is listed; put a path with spaces "
         "in double quotes to keep the command prompt from splitting it (Ls \"C:\\Program "
         "Files\")\r\n"},
    };
    for (const Case& c : cases) {
        Result r = run(t / "Ls.exe", c.args, t.path);
        EXPECT_EQ(r.code, 0) << c.args;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args << ": " << r.out;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
}

// Standard output that cannot be written (a pipe whose reader has gone):
// a line on standard error, and 1 rather than 0.
TEST(Lister, UnwritableOutputEndsWithOne) {
    w::SECURITY_ATTRIBUTES inherit = {sizeof(w::SECURITY_ATTRIBUTES), nullptr, 1};
    w::HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(w::CreatePipe(&read_end, &write_end, &inherit, 0));
    w::CloseHandle(read_end);
    Result r = run(q_exe(), "/T /S C:\\windows", "", 0, nullptr, write_end);
    w::CloseHandle(write_end);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.compare(0, 32, "q: cannot write standard output:"), 0) << r.err;
}

namespace {

// The byte offsets at which two files differ.
std::vector<size_t> differences(const std::string& a, const std::string& b) {
    std::vector<size_t> at;
    for (size_t i = 0; i < std::min(a.size(), b.size()); i++)
        if (a[i] != b[i]) at.push_back(i);
    return at;
}

}  // namespace

// The editor rewrites the stored switches of a copy of q.exe, which then
// starts from them, and DEFAULT gives back the built file byte for byte.
TEST(Editor, RewritesTheDefaultsOfACopy) {
    if (!have_fixture_drive()) GTEST_SKIP() << "no fixture drive D:";
    WinTemp t;
    const std::string copy = t / "q.exe";
    ASSERT_TRUE(w::CopyFileW(widen(q_exe()).c_str(), widen(copy).c_str(), 0));
    const std::string built = slurp(copy);

    Result r = run(q_edit_exe(), "\"" + copy + "\" /W /-P /-I");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    const std::string edited = slurp(copy);
    ASSERT_EQ(edited.size(), built.size());
    std::vector<size_t> diff = differences(built, edited);
    ASSERT_FALSE(diff.empty());
    EXPECT_LT(diff.back() - diff.front(), 100u);
    r = run(copy, "/T D:\\sub");
    EXPECT_EQ(r.out, "\r\n inner.txt   \r\n");

    // Relative to the current directory, in another letter case: the
    // file keeps its own name (which wine keeps in any case; Windows would
    // give a file renamed over the old one the name as typed).
    r = run(q_edit_exe(), "Q.EXE default /X", t.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(slurp(copy) == built);
    auto names = list(t.path);
    EXPECT_EQ(names.size(), 1u);  // no temporary left behind
    EXPECT_EQ(names.count("q.exe"), 1u);
}

// What the editor refuses, with its message on standard error and its
// status, leaving the file as it was.
TEST(Editor, RefusalsLeaveTheFileAlone) {
    WinTemp t;
    const std::string copy = t / "q.exe";
    ASSERT_TRUE(w::CopyFileW(widen(q_exe()).c_str(), widen(copy).c_str(), 0));
    const std::string built = slurp(copy);
    ASSERT_TRUE(w::CopyFileW(widen(q_edit_exe()).c_str(), widen(t / "editor.exe").c_str(), 0));
    ASSERT_TRUE(w::CopyFileW(widen(q_exe()).c_str(), widen(t / "hidden.exe").c_str(), 0));
    set_attr(t / "hidden.exe", w::FA_HIDDEN);
    make_dir(t / "dir.exe");
    const std::string cannot_find = "I can't find the file you specified.\r\n";
    struct Case {
        std::string args;
        int code;
        std::string err;  // empty: the usage, on standard output
    } cases[] = {
        {"", 10, ""},
        {"\"" + copy + "\"", 10, ""},  // a file alone: the usage
        {"\"" + t / "missing.exe" + "\" /W", 10, cannot_find},
        {"\"" + t / "hidden.exe" + "\" /W", 10, cannot_find},
        {"\"" + t / "dir.exe" + "\" /W", 10, cannot_find},
        {"\"" + t / "*.exe" + "\" /W", 10, cannot_find},
        {"\"" + t / "editor.exe" + "\" /W", 10, "This file is not correct.\r\n"},
        {"\"" + copy + "\" /W /Q", 11, "\r\nYou used an improper switch.  Use /? for help.\r\n"},
        {"\"" + copy + "\" W", 14, "\r\nYou used an improper argument.  Only switches are allowed!\r\n"},
    };
    for (const Case& c : cases) {
        Result r = run(q_edit_exe(), c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        if (c.err.empty()) {
            EXPECT_EQ(r.out.compare(0, 10, "   This pr"), 0) << c.args << ": " << r.out;
            EXPECT_EQ(r.err, "") << c.args;
        } else {
            EXPECT_EQ(r.err, c.err) << c.args;
            EXPECT_EQ(r.out, "") << c.args;
        }
    }
    // The switch errors every build gives alike; the file stays as it was.
    const std::string before = slurp(copy);
    for (const SwitchError& c : editor_switch_errors) {
        Result r = run(q_edit_exe(), "\"" + copy + "\" " + c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_EQ(r.err, "\r\n" + switch_error_message(c) + "\r\n") << c.args;
    }
    EXPECT_EQ(slurp(copy), before);
    // A file another program holds open without sharing cannot be read.
    {
        ASSERT_TRUE(w::CopyFileW(widen(q_exe()).c_str(), widen(t / "locked.exe").c_str(), 0));
        w::Handle lock(w::CreateFileW(widen(t / "locked.exe").c_str(), w::GENERIC_READ_ACCESS, 0,
                                      nullptr, w::OPEN_EXISTING_FILE, 0, nullptr));
        ASSERT_TRUE(bool(lock));
        Result r = run(q_edit_exe(), "\"" + t / "locked.exe" + "\" /W");
        EXPECT_EQ(r.code, 10);
        EXPECT_EQ(r.err, "I can't open the file.\r\n");
    }
    w::DeleteFileW(widen(t / "locked.exe").c_str());
    Result v = run(q_edit_exe(), "\"" + copy + "\" --version");
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "q_edit " Q_TEST_EDIT_VERSION "\r\n");
    // --help: the usage on standard output, status 0.
    Result h = run(q_edit_exe(), "--help");
    EXPECT_EQ(h.code, 0);
    EXPECT_EQ(h.out.compare(0, 74, "   This program changes the default options of Q.EXE, which you may have\r\n"), 0) << h.out;
    EXPECT_EQ(h.err, "");
    // Standard output that cannot be written: -1, and a note on standard
    // error in the lister's form.
    {
        w::SECURITY_ATTRIBUTES inherit = {sizeof(w::SECURITY_ATTRIBUTES), nullptr, 1};
        w::HANDLE read_end = nullptr, write_end = nullptr;
        ASSERT_TRUE(w::CreatePipe(&read_end, &write_end, &inherit, 0));
        w::CloseHandle(read_end);
        Result u = run(q_edit_exe(), "--version", "", 0, nullptr, write_end);
        w::CloseHandle(write_end);
        EXPECT_EQ(u.code, -1);
        EXPECT_EQ(u.err, "q_edit: cannot write standard output: " + error_text(w::ERR_NO_DATA) + "\r\n");
    }
    // A read-only file: Windows would let the new file be renamed over it.
    set_attr(copy, w::FA_READONLY);
    Result r = run(q_edit_exe(), "\"" + copy + "\" /W");
    EXPECT_EQ(r.code, 19);
    EXPECT_EQ(r.err, "\r\nI can't delete your old file!\r\n");
    set_attr(copy, w::FA_NORMAL);
    EXPECT_TRUE(slurp(copy) == built);
    EXPECT_EQ(list(t.path).size(), 4u);
}

// Windows keeps the executable of a running program from being replaced:
// the editor says it cannot delete the old file, and the file stays whole.
TEST(Editor, RefusesTheExecutableOfARunningProgram) {
    WinTemp t;
    const std::string copy = t / "q.exe";
    ASSERT_TRUE(w::CopyFileW(widen(q_exe()).c_str(), widen(copy).c_str(), 0));
    const std::string built = slurp(copy);
    const w::DWORD create_suspended = 4;
    w::PROCESS_INFORMATION pi = {};
    run(copy, "/T", "", create_suspended, &pi);
    ASSERT_NE(pi.process, nullptr);
    // The image is mapped a little after CreateProcessW returns.
    for (int i = 0; i < 600; i++) {
        w::HANDLE probe = w::CreateFileW(widen(copy).c_str(), w::GENERIC_WRITE_ACCESS, 7, nullptr,
                                         w::OPEN_EXISTING_FILE, 0, nullptr);
        if (probe == w::INVALID_HANDLE) break;
        w::CloseHandle(probe);
        w::Sleep(50);
    }
    Result r = run(q_edit_exe(), "\"" + copy + "\" /W");
    EXPECT_EQ(r.code, 19);
    EXPECT_EQ(r.err, "\r\nI can't delete your old file!\r\n");
    EXPECT_TRUE(slurp(copy) == built);
    EXPECT_EQ(list(t.path).size(), 1u);
    w::TerminateProcess(pi.process, 1);
    w::WaitForSingleObject(pi.process, w::WAIT_INFINITE);
    w::CloseHandle(pi.process);
    w::CloseHandle(pi.thread);
    // Once it has ended the file can be edited.
    for (int i = 0; i < 300 && (r = run(q_edit_exe(), "\"" + copy + "\" /W")).code != 0; i++)
        w::Sleep(100);
    EXPECT_EQ(r.code, 0);
}

// Two editors started together on one file, one setting /E and the other
// /F: both end with 0 and both switches are in force, as after two runs one
// after the other (the second waits for the first, then edits its file).
TEST(Editor, TwoEditorsAtOnceKeepBothEdits) {
    WinTemp t;
    const std::string copy = t / "q.exe";
    ASSERT_TRUE(w::CopyFileW(widen(q_exe()).c_str(), widen(copy).c_str(), 0));
    const std::string built = slurp(copy);
    const size_t settings = built.find(std::string("MaRk") + "Er") + 94;
    ASSERT_LT(settings, built.size());
    int lost = 0, failed = 0;
    for (int round = 0; round < 200; round++) {
        ASSERT_TRUE(w::CopyFileW(widen(q_exe()).c_str(), widen(copy).c_str(), 0));
        w::PROCESS_INFORMATION pi[2] = {};
        const char* switches[2] = {"/E", "/F"};
        for (int i = 0; i < 2; i++) {
            run(q_edit_exe(), "\"" + copy + "\" " + switches[i], "", 0, &pi[i]);
            ASSERT_NE(pi[i].process, nullptr);
        }
        w::DWORD codes[2] = {1, 1};
        for (int i = 0; i < 2; i++) {
            w::WaitForSingleObject(pi[i].process, w::WAIT_INFINITE);
            w::GetExitCodeProcess(pi[i].process, &codes[i]);
            w::CloseHandle(pi[i].process);
            w::CloseHandle(pi[i].thread);
        }
        const std::string after = slurp(copy);
        const bool ext = after[settings + 3] == 1, free = after[settings + 2] == 1;
        if (codes[0] != 0 || codes[1] != 0)
            ++failed;
        else if (!ext || !free)
            ++lost;
    }
    EXPECT_EQ(lost, 0) << "rounds where both ended with 0 and one edit was lost";
    EXPECT_EQ(failed, 0) << "rounds where an editor did not end with 0";
    EXPECT_EQ(list(t.path).size(), 1u);
}

// Sizes past 4 GB (a sparse file the host makes cheaply). A file's own
// field takes the short form; the byte counts of the counts line, the
// total size and the tree totals are 64-bit (a long has 32 bits here).
TEST(Lister, ByteCountsPast4Gb) {
    WinTemp t;
    {
        w::Handle f(w::CreateFileW(widen(t / "big.bin").c_str(), w::GENERIC_WRITE_ACCESS, 0, nullptr,
                                   w::CREATE_ALWAYS_FILE, w::FA_NORMAL, nullptr));
        ASSERT_TRUE(bool(f));
        ASSERT_TRUE(w::SetFilePointerEx(f.h, int64_t(5) << 30, nullptr, 0));
        ASSERT_TRUE(w::SetEndOfFile(f.h));
    }
    make_file(t / "small.txt", "xy");
    Result r = q("/T /N /Z \"" + t.path + "\"");
    std::vector<std::string> lines = crlf_lines(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    EXPECT_EQ(lines[1], " 5242880K  big.bin     ");
    EXPECT_EQ(lines[5], "2 Files  " + std::string(bar) + "  5368709122 bytes  OR  5120.000 Meg        ");
    EXPECT_EQ(lines[6], "Total Directory Size  " + std::string(bar) + "  5368709122 bytes  OR  5120.000 Meg");
    r = q("/T /S /Z \"" + t.path + "\"");
    lines = crlf_lines(r.out);
    EXPECT_EQ(lines.back(), "2 Total Files  " + std::string(bar) + "  5368709122 bytes  OR  5120.000 Meg     ");
}

// As a command-prompt user types them: a word that begins with "\\" is a
// path of its own root, a network share (wine finds \\qserver\qshare,
// which fixture.sh maps to drive D:'s fixture) or a "\\?\" path, listed as
// what it names, walked, with its space; the path lines show it as typed.
// A folder of the same names on the current drive is never listed in its
// place, and a share that cannot be reached gets its note and the "no
// entries" line.
TEST(Lister, NetworkAndDevicePathsNameTheirOwnRoots) {
    uint32_t a = 0;
    if (!have_fixture_drive() || !file_attributes("\\\\qserver\\qshare\\plain.txt", a))
        GTEST_SKIP() << "no fixture drive D: or share \\\\qserver\\qshare";
    // C:\qserver\qshare, which the share's path named before it was one.
    struct Decoy {
        Decoy() {
            w::CreateDirectoryW(L"C:\\qserver", nullptr);
            w::CreateDirectoryW(L"C:\\qserver\\qshare", nullptr);
            make_file("C:\\qserver\\qshare\\decoy.txt", "local");
        }
        ~Decoy() { WinTemp::remove_tree("C:\\qserver"); }
    } decoy;

    const std::string share = "\\\\qserver\\qshare";
    Result d = q("/T /W /-P /-I D:\\", "C:\\");
    Result r = q("/T /W /-P /-I " + share, "C:\\");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, d.out);
    r = q("/T /W /S " + share + "\\", "C:\\");
    std::vector<std::string> paths;
    for (const std::string& line : crlf_lines(r.out))
        if (line.compare(0, 2, "\\\\") == 0) paths.push_back(line);
    EXPECT_EQ(paths, (std::vector<std::string>{"\\\\QSERVER\\QSHARE\\*", "\\\\QSERVER\\QSHARE\\sub\\*"}));
    r = q("/T /B /P /F " + share + "\\sub");
    std::vector<std::string> lines = crlf_lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[3], "\\\\QSERVER\\QSHARE\\SUB\\*");
    const std::string head = "\\\\QSERVER\\QSHARE  " + std::string(bar) + "  ";
    EXPECT_EQ(lines[4].compare(0, head.size(), head), 0) << lines[4];
    EXPECT_NE(lines[4].find(" Meg free  OUT OF  "), std::string::npos) << lines[4];

    // "\\?\" before a full path.
    WinTemp t;
    make_file(t / "x.txt", "x");
    r = q("/T /W /-I \"\\\\?\\" + t.path + "\"");
    EXPECT_EQ(crlf_lines(r.out), (std::vector<std::string>{"", " x.txt       ", "", "\\\\?\\" + upper(t.path) + "\\*"}));

    // No such share; no such server.
    for (const std::string& gone : {share.substr(0, 10) + "nosuch", std::string("\\\\nosuch\\share")}) {
        r = q("/T /W " + gone, "C:\\");
        EXPECT_EQ(r.code, 0) << gone;
        EXPECT_EQ(crlf_lines(r.out), (std::vector<std::string>{
            "", "There are no entries matching your description!", "", upper(gone) + "\\*"}));
        const std::string note = "q: cannot read " + upper(gone) + ": ";
        EXPECT_EQ(r.err.compare(0, note.size(), note), 0) << r.err;
    }
}

// Files and pipes get the console's output code page, the OEM one without
// a console (437 here): names in its characters, '?' for each column of a
// character it lacks, so that the columns stay where the screen has them
// (a Japanese character is two, an emoji two). The screen keeps them whole
// (screen_check.sh), and a console set to 65001 gets UTF-8.
TEST(Lister, FilesAndPipesTakeTheConsolesCodePage) {
    ASSERT_EQ(w::GetOEMCP(), 437u) << "the tests expect code page 437 (LANG=C.UTF-8 or English)";
    WinTemp t;
    for (const char* name : {"\xc3\x89t\xc3\xa9.txt", "\xd0\x9f\xd1\x80\xd0\xb8.txt",
                             "\xe6\x97\xa5\xe6\x9c\xac.txt", "a\xf0\x9f\x98\x80" "b.txt"})
        make_file(t / name, "x");  // Été, При, 日本, a😀b
    const std::vector<std::string> want = {
        "",
        " \x90t\x82.txt     ",
        " ???.txt     ",
        " ????.txt    ",
        " a??b.txt    ",
        "",
        upper(t.path) + "\\*",
        "4 Files  \xc4\xc4>  4 bytes  OR  0.000 Meg        ",
    };
    Result r = q("/T /W \"" + t.path + "\"");
    EXPECT_EQ(crlf_lines(r.out), want);

    w::SECURITY_ATTRIBUTES inherit = {sizeof(w::SECURITY_ATTRIBUTES), nullptr, 1};
    w::HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(w::CreatePipe(&read_end, &write_end, &inherit, 1 << 16));
    r = run(q_exe(), "/T /W \"" + t.path + "\"", "", 0, nullptr, write_end);
    w::CloseHandle(write_end);
    std::string piped;
    char buf[4096];
    w::DWORD got = 0;
    while (w::ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0) piped.append(buf, got);
    w::CloseHandle(read_end);
    EXPECT_EQ(crlf_lines(piped), want);
}

// Masks match names as Windows matches them, letters beyond ASCII
// regardless of case too; the names show in the case the listing gives
// them, in the file's code page.
TEST(Lister, MasksMatchLettersAsWindowsDoes) {
    WinTemp t;
    make_file(t / "\xc3\x89t\xc3\xa9.txt", "x");                            // Été.txt
    make_file(t / "\xc3\x9cn\xc3\xafk.doc", "x");                           // Ünïk.doc
    make_file(t / "\xd0\x9f\xd1\x80\xd0\xb8.txt", "x");                     // При.txt
    make_file(t / "plain.txt", "x");
    struct Case {
        std::string mask;
        std::vector<std::string> names;
    } cases[] = {
        {"\xc3\xa9*", {" \x90t\x82.txt     "}},                               // é*
        {"\xc3\xbc*", {" \x9an\x8bk.doc    "}},                               // ü*
        {"*\xc3\x8f*", {" \x9an\x8bk.doc    "}},                              // *Ï*
        {"\xd0\xbf\xd0\xa0\xd0\x98.*", {" ???.txt     "}},                   // пРИ.*
        {"?T?.TXT", {" \x90t\x82.txt     "}},
        {"\xc3\xa9t\xc3\x89.TXT", {" \x90t\x82.txt     "}},                   // étÉ.TXT, one name
    };
    for (const Case& c : cases) {
        Result r = q("/T /W /-P /-I \"" + t / c.mask + "\"");
        std::vector<std::string> want = {""};
        want.insert(want.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(crlf_lines(r.out), want) << c.mask;
    }
}

// A quoted folder path that ends in a backslash, as the command prompt's
// users type it: the backslash before the closing quote is the path's.
TEST(Lister, AQuotedPathEndingInABackslashNamesTheFolder) {
    WinTemp t;
    make_dir(t / "Program Files x");
    make_file(t / "Program Files x\\inside.txt", "x");
    Result r = q("/T /W /-I \"" + t / "Program Files x\\\"");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(crlf_lines(r.out), (std::vector<std::string>{
        "", " inside.txt  ", "", upper(t.path) + "\\PROGRAM FILES X\\*"}));
}
