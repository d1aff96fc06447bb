// Tests of the Windows host bindings, run under wine on fixtures made in a
// temporary directory from the Windows side.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "host/win32/win32.h"
#include "host/win32/winapi.h"
#include "win_files.h"

using namespace win32;
namespace w = winapi;

TEST(Text, ConvertsBothWaysAndReplacesWhatIsNotText) {
    struct Case {
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"\xc3\xa4\xe2\x82\xac", L"\u00e4\u20ac"},
        {"\xe2\x94\x80\xe2\x94\x82\xc2\xbb\xe2\x86\x93", L"\u2500\u2502\u00bb\u2193"},
        {"\xf0\x9f\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(widen(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(narrow(c.utf16), c.utf8) << c.utf8;
    }
    // Bad UTF-8: one replacement character per byte that starts no valid
    // sequence; the bytes after it are read afresh.
    EXPECT_EQ(widen("a\xff" "b"), L"a\ufffdb");
    EXPECT_EQ(widen("\xc3"), L"\ufffd");                       // cut short
    EXPECT_EQ(widen("\xc0\xaf"), L"\ufffd\ufffd");             // overlong
    EXPECT_EQ(widen("\xed\xa0\x80"), L"\ufffd\ufffd\ufffd");   // an encoded surrogate
    EXPECT_EQ(widen("\xf4\x90\x80\x80"), std::wstring(4, L'\ufffd'));  // beyond U+10FFFF
    EXPECT_EQ(widen("\xe2\x82" "x"), L"\ufffd\ufffdx");
    // Lone surrogates from the Windows side.
    EXPECT_EQ(narrow(std::wstring{L'a', wchar_t(0xD800), L'b'}), "a\xef\xbf\xbd" "b");
    EXPECT_EQ(narrow(std::wstring{wchar_t(0xDC00)}), "\xef\xbf\xbd");
    EXPECT_EQ(narrow(std::wstring{wchar_t(0xD83D)}), "\xef\xbf\xbd");
}

// Text for files and pipes in a code page: its bytes where the page holds
// a character, else '?' for each column the character takes; UTF-8 as it
// is for 65001.
TEST(Text, CodePagesKeepTheColumns) {
    struct Case {
        std::string utf8;
        unsigned page;
        std::string bytes;
    } cases[] = {
        {"abc \xe2\x94\x80\xe2\x94\x82\xc2\xbb", 437, "abc \xc4\xb3\xaf"},  // ─│»
        {"\xc3\x89t\xc3\xa9 \xc3\xb8", 437, "\x90t\x82 ?"},                  // Été ø
        {"\xc3\xb8", 850, "\x9b"},
        {"\xe2\x94\x80", 1252, "?"},                                       // no look-alike '-'
        {"\xe6\x97\xa5x", 437, "??x"},                                     // a wide character
        {"a\xf0\x9f\x98\x80" "b", 437, "a??b"},                              // an emoji
        {"e\xcc\x81", 437, "e"},                                           // a combining mark
        {"a\xff" "b", 437, "a?b"},                                          // not UTF-8
        {"\xe6\x97\xa5\xf0\x9f\x98\x80\xff", 65001, "\xe6\x97\xa5\xf0\x9f\x98\x80\xff"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_code_page(c.utf8, c.page), c.bytes) << c.utf8 << " " << c.page;
}

// Upper case as Windows compares file names; Windows' own error texts.
TEST(Text, LetterCaseAndErrorTexts) {
    EXPECT_EQ(upper_case("abc.TXT"), "ABC.TXT");
    EXPECT_EQ(upper_case("\xc3\xa9t\xc3\xa9"), "\xc3\x89T\xc3\x89");             // été
    EXPECT_EQ(upper_case("\xd0\xbf\xd1\x80\xd0\xb8"), "\xd0\x9f\xd0\xa0\xd0\x98");  // при
    EXPECT_EQ(upper_case("\xc3\xbcn\xc3\xaf\xc3\xb8"), "\xc3\x9cN\xc3\x8f\xc3\x98");  // ünïø
    // Wine stands in for Windows' texts.
    EXPECT_EQ(error_text(3), "Path not found.");
    EXPECT_EQ(error_text(5), "Access denied.");
    EXPECT_EQ(error_text(0x20001234), "Windows error 536875572");
}

TEST(CommandLine, SplitsWordsAsTheRuntimeDoes) {
    struct Case {
        std::wstring line;
        std::vector<std::string> words;
    } cases[] = {
        {L"", {}},
        {L"   ", {}},
        {L"q.exe", {"q.exe"}},
        {L"q.exe /W  /OS\tC:\\WORK\\*.TXT", {"q.exe", "/W", "/OS", "C:\\WORK\\*.TXT"}},
        {L"\"C:\\Program Files\\q.exe\" a", {"C:\\Program Files\\q.exe", "a"}},
        {L"C:\\q\\\"x y\"\\z.exe b", {"C:\\q\\x y\\z.exe", "b"}},  // the program's backslashes stay
        {L"q \"a b\" c\"d e\"f", {"q", "a b", "cd ef"}},
        {L"q \"\"", {"q", ""}},
        {L"q a\\\\b \"c:\\dir\\\\\" x", {"q", "a\\\\b", "c:\\dir\\", "x"}},
        {L"q a\\\"b \\\\\\\"c", {"q", "a\"b", "\\\"c"}},
        {L"q \"say \"\"hi\"\"\"", {"q", "say \"hi\""}},
        {L"q \"open", {"q", "open"}},
        {L"q \u00e4\u20ac", {"q", "\xc3\xa4\xe2\x82\xac"}},
        // A last word ending in \" ends in the backslash a folder path typed
        // in quotes meant, blanks after it in the open quote dropped; a
        // word after it leaves the runtime's reading alone.
        {L"q \"C:\\Program Files x\\\"", {"q", "C:\\Program Files x\\"}},
        {L"q /W C:\\dir\\\"", {"q", "/W", "C:\\dir\\"}},
        {L"q \"C:\\dir\\\"  ", {"q", "C:\\dir\\"}},
        {L"q \"C:\\dir\\\" /W", {"q", "C:\\dir\" /W"}},
        {L"q \"C:\\dir\\\\\"", {"q", "C:\\dir\\"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_command_line(c.line), c.words) << narrow(c.line);
}

TEST(Directory, ListsEveryEntryWithAttributesAndSizes) {
    WinTemp t;
    make_file(t / "plain.txt", "hello");
    make_file(t / "\xc3\x9c" "ber \xe2\x82\xac.dat", "x");
    make_file(t / "hidden.sys", "");
    set_attr(t / "hidden.sys", w::FA_HIDDEN | w::FA_SYSTEM);
    make_file(t / "ro.txt", "123");
    set_attr(t / "ro.txt", w::FA_READONLY | w::FA_ARCHIVE);
    ASSERT_TRUE(w::CreateDirectoryW(widen(t / "sub").c_str(), nullptr));
    ASSERT_TRUE(w::CreateDirectoryW(widen(t / ".dotdir").c_str(), nullptr));
    // A file past 4 GB, made sparse by the host.
    {
        w::Handle f(w::CreateFileW(widen(t / "big.bin").c_str(), w::GENERIC_WRITE_ACCESS, 0, nullptr,
                                   w::CREATE_ALWAYS_FILE, w::FA_NORMAL, nullptr));
        ASSERT_TRUE(bool(f));
        ASSERT_TRUE(w::SetFilePointerEx(f.h, int64_t(5) << 30, nullptr, 0));
        ASSERT_TRUE(w::SetEndOfFile(f.h));
    }

    auto all = list(t.path);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all.count("."), 0u);
    EXPECT_EQ(all.count(".."), 0u);
    EXPECT_EQ(all["plain.txt"].size, 5u);
    EXPECT_EQ(all["plain.txt"].attributes, WA_ARCHIVE);
    EXPECT_EQ(all["\xc3\x9c" "ber \xe2\x82\xac.dat"].size, 1u);
    EXPECT_EQ(all["hidden.sys"].attributes & (WA_HIDDEN | WA_SYSTEM), WA_HIDDEN | WA_SYSTEM);
    EXPECT_EQ(all["ro.txt"].attributes, WA_READONLY | WA_ARCHIVE);
    EXPECT_EQ(all["sub"].attributes & WA_DIR, WA_DIR);
    EXPECT_EQ(all["sub"].size, 0u);
    EXPECT_FALSE(all["sub"].reparse);
    EXPECT_EQ(all[".dotdir"].attributes & WA_DIR, WA_DIR);
    EXPECT_EQ(all["big.bin"].size, uint64_t(5) << 30);
    for (auto& [name, e] : all) EXPECT_EQ(e.attributes & ~0x37u, 0u) << name;

    // The same directory named with a trailing backslash, with '/', and as
    // the current directory.
    EXPECT_EQ(list(t.path + "\\").size(), 7u);
    std::string slashed = t.path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    EXPECT_EQ(list(slashed).size(), 7u);
    std::string old = current_directory();
    ASSERT_TRUE(w::SetCurrentDirectoryW(widen(t.path).c_str()));
    EXPECT_EQ(list(".").size(), 7u);
    EXPECT_EQ(list("").size(), 7u);
    EXPECT_EQ(list("sub").size(), 0u);
    w::SetCurrentDirectoryW(widen(old).c_str());
}

TEST(Directory, ReportsMissingPathsFilesAndEmptyDirectories) {
    WinTemp t;
    make_file(t / "file", "x");
    ASSERT_TRUE(w::CreateDirectoryW(widen(t / "empty").c_str(), nullptr));
    DirReader r;
    DirEntry32 e;
    uint32_t err = dir_open(t / "missing", r);
    EXPECT_TRUE(err == w::ERR_PATH_NOT_FOUND || err == w::ERR_FILE_NOT_FOUND) << err;
    EXPECT_FALSE(dir_read(r, e));
    EXPECT_EQ(dir_open(t / "missing\\deeper", r), uint32_t(w::ERR_PATH_NOT_FOUND));
    EXPECT_EQ(dir_open(t / "file", r), uint32_t(w::ERR_DIRECTORY));
    EXPECT_EQ(dir_open(t / "empty", r), 0u);
    EXPECT_FALSE(dir_read(r, e));
    EXPECT_FALSE(dir_read(r, e));
    // A reader opened again gives up its earlier search first.
    EXPECT_EQ(dir_open(t.path, r), 0u);
    EXPECT_EQ(dir_open(t.path, r), 0u);
    int n = 0;
    while (dir_read(r, e)) n++;
    EXPECT_EQ(n, 2);
}

// Paths past the 260 characters of the plain file calls.
TEST(Directory, LongPathsWork) {
    WinTemp t;
    std::string name(60, 'd');
    std::string deep = t.path;
    for (int i = 0; i < 5; i++) {
        deep += "\\" + name + char('0' + i);
        ASSERT_TRUE(w::CreateDirectoryW(api_path(deep).c_str(), nullptr)) << deep.size();
    }
    ASSERT_GT(deep.size(), 300u);
    std::string file = deep + "\\" + std::string(100, 'f') + ".exe";
    EXPECT_EQ(replace_whole(file, "deep"), WREPLACE_OK);
    EXPECT_EQ(replace_whole(file, "deeper"), WREPLACE_OK);
    EXPECT_EQ(slurp(file), "deeper");
    uint32_t a = 0;
    EXPECT_TRUE(file_attributes(file, a));
    auto all = list(deep);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.begin()->second.size, 6u);
    // ".." inside a long path is resolved before the prefix is put on.
    EXPECT_EQ(list(deep + "\\..\\" + name + "4").size(), 1u);
    std::string slashed = deep;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    EXPECT_EQ(list(slashed).size(), 1u);
    w::DeleteFileW(api_path(file).c_str());
    for (int i = 4; i >= 0; i--) {
        w::RemoveDirectoryW(api_path(deep).c_str());
        deep.erase(deep.rfind('\\'));
    }
}

TEST(Time, PacksLocalTimesAndClampsToTheFatRange) {
    struct Case {
        int y, mo, d, h, mi, s;
        uint16_t date, time;
    } cases[] = {
        {1980, 1, 1, 0, 0, 0, date_of(1980, 1, 1), time_of(0, 0, 0)},
        {2024, 2, 29, 23, 59, 59, date_of(2024, 2, 29), time_of(23, 59, 58)},
        {2107, 12, 31, 23, 59, 59, date_of(2107, 12, 31), time_of(23, 59, 58)},
        {1979, 12, 31, 23, 59, 59, date_of(1980, 1, 1), time_of(0, 0, 0)},
        {1601, 1, 1, 0, 0, 0, date_of(1980, 1, 1), time_of(0, 0, 0)},
        {2108, 1, 1, 0, 0, 0, date_of(2107, 12, 31), time_of(23, 59, 58)},
    };
    for (const Case& c : cases) {
        uint16_t date, time;
        fat_pack(c.y, c.mo, c.d, c.h, c.mi, c.s, time, date);
        EXPECT_EQ(date, c.date) << c.y << "-" << c.mo;
        EXPECT_EQ(time, c.time) << c.y << "-" << c.mo;
    }
    uint16_t date, time;
    fat_stamp(0, time, date);
    EXPECT_EQ(date, date_of(1980, 1, 1));
    fat_stamp(~uint64_t(0), time, date);
    EXPECT_EQ(date, date_of(2107, 12, 31));
}

// The tests run with TZ=Europe/Berlin (wine takes the zone from TZ): one
// hour ahead of UTC in winter, two in summer, so a stamp is converted by the
// rule of its own date.
TEST(Time, ListsWriteTimesInTheLocalTimeOfTheirDate) {
    w::SYSTEMTIME utc = {2024, 1, 0, 15, 12, 0, 0, 0}, local = {};
    ASSERT_TRUE(w::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    if (local.hour != 13) GTEST_SKIP() << "the zone is not Europe/Berlin (TZ)";
    WinTemp t;
    make_file(t / "winter", "");
    make_file(t / "summer", "");
    make_file(t / "old", "");
    make_file(t / "late", "");
    ASSERT_TRUE(w::CreateDirectoryW(widen(t / "dir").c_str(), nullptr));
    set_utc_mtime(t / "winter", 2024, 1, 15, 11, 45, 31);
    set_utc_mtime(t / "summer", 2024, 7, 15, 11, 45, 30);
    set_utc_mtime(t / "old", 1975, 6, 1, 12, 0, 0);
    set_utc_mtime(t / "late", 2200, 6, 1, 12, 0, 0);
    set_utc_mtime(t / "dir", 2001, 12, 31, 23, 30, 0);
    auto all = list(t.path);
    EXPECT_EQ(all["winter"].write_date, date_of(2024, 1, 15));
    EXPECT_EQ(all["winter"].write_time, time_of(12, 45, 30));
    EXPECT_EQ(all["summer"].write_date, date_of(2024, 7, 15));
    EXPECT_EQ(all["summer"].write_time, time_of(13, 45, 30));
    EXPECT_EQ(all["old"].write_date, date_of(1980, 1, 1));
    EXPECT_EQ(all["old"].write_time, 0);
    EXPECT_EQ(all["late"].write_date, date_of(2107, 12, 31));
    EXPECT_EQ(all["late"].write_time, time_of(23, 59, 58));
    // New Year's Eve in UTC is already New Year's Day locally.
    EXPECT_EQ(all["dir"].write_date, date_of(2002, 1, 1));
    EXPECT_EQ(all["dir"].write_time, time_of(0, 30, 0));
}

namespace {

// Drive D: is the fixture directory that tests/windows/fixture.sh makes on
// the host; without it (the tests run outside ctest) those tests skip.
bool have_fixture_drive() {
    uint32_t a = 0;
    return (w::GetLogicalDrives() >> 3 & 1) && file_attributes("D:\\plain.txt", a);
}

}  // namespace

TEST(Volume, LabelsOfMappedDrives) {
    if (!have_fixture_drive()) GTEST_SKIP() << "no fixture drive D:";
    std::string label = "old";
    EXPECT_TRUE(volume_label("D:\\", label));
    EXPECT_EQ(label, "QFIXTURE");
    EXPECT_TRUE(volume_label("d:", label));
    EXPECT_EQ(label, "QFIXTURE");

    // A letter that no drive has.
    uint32_t err = 0;
    w::DWORD drives = w::GetLogicalDrives();
    char unused = 0;
    for (char c = 'Y'; c >= 'E'; c--)
        if (!(drives >> (c - 'A') & 1)) {
            unused = c;
            break;
        }
    ASSERT_NE(unused, 0);
    EXPECT_FALSE(volume_label(std::string(1, unused) + ":", label, &err));
    EXPECT_NE(err, 0u);
}

// What the host's files look like from the Windows side.
TEST(Directory, HostFilesShowTheirAttributes) {
    if (!have_fixture_drive()) GTEST_SKIP() << "no fixture drive D:";
    auto all = list("D:\\");
    EXPECT_EQ(all.count(".windows-label"), 1u);
    EXPECT_EQ(all["plain.txt"].attributes, WA_ARCHIVE);
    EXPECT_EQ(all["plain.txt"].size, 6u);
    EXPECT_EQ(all["ro.txt"].attributes, WA_READONLY | WA_ARCHIVE);
    EXPECT_EQ(all[".dotfile"].attributes, WA_HIDDEN | WA_ARCHIVE);
    EXPECT_EQ(all["sub"].attributes & WA_DIR, WA_DIR);
    EXPECT_FALSE(all["sub"].reparse);
    EXPECT_EQ(all["link"].attributes & WA_DIR, WA_DIR);
    EXPECT_TRUE(all["link"].reparse);
    EXPECT_EQ(list("D:\\link").count("inner.txt"), 1u);
    EXPECT_EQ(list("D:").size(), all.size());  // the current directory of D: is its root
    EXPECT_TRUE(drive_mask() >> 3 & 1);
    uint32_t err = 0;
    EXPECT_EQ(replace_whole("D:\\ro.txt", "x", &err), WREPLACE_READ_ONLY);
    EXPECT_EQ(slurp("D:\\ro.txt"), "ro\n");
}

TEST(Volume, FreeAndTotalSpace) {
    WinTemp t;
    uint64_t avail = 0, total = 0;
    ASSERT_TRUE(disk_space("C:\\", avail, total));
    EXPECT_GT(total, 0u);
    EXPECT_LE(avail, total);
    uint64_t avail2 = 0, total2 = 0;
    ASSERT_TRUE(disk_space(t.path, avail2, total2));  // any directory of the volume
    EXPECT_EQ(total2, total);
    uint32_t err = 0;
    EXPECT_FALSE(disk_space(t / "missing\\x", avail, total, &err));
    EXPECT_NE(err, 0u);
}

TEST(Host, CurrentDirectoryEnvironmentAndOwnPath) {
    WinTemp t;
    std::string old = current_directory();
    ASSERT_FALSE(old.empty());
    ASSERT_TRUE(w::SetCurrentDirectoryW(widen(t.path).c_str()));
    EXPECT_EQ(current_directory(), t.path);
    EXPECT_EQ(current_drive_number(), 3);  // the temporary directory is on C:
    // Another drive's current directory: its root, or what "=D:" holds.
    EXPECT_EQ(drive_directory(26), "Z:\\");
    w::SetEnvironmentVariableW(L"=Z:", L"Z:\\tmp");
    EXPECT_EQ(drive_directory(26), "Z:\\tmp");
    w::SetEnvironmentVariableW(L"=Z:", nullptr);
    EXPECT_EQ(drive_directory(3), t.path);
    EXPECT_EQ(drive_directory(0), "");
    EXPECT_EQ(drive_directory(27), "");
    EXPECT_TRUE(drive_mask() >> 2 & 1);
    EXPECT_TRUE(drive_mask() >> 25 & 1);

    ASSERT_TRUE(w::SetCurrentDirectoryW(L"C:\\"));
    EXPECT_EQ(current_directory(), "C:\\");
    ASSERT_TRUE(w::SetCurrentDirectoryW(L"Z:\\tmp"));
    EXPECT_EQ(current_drive_number(), 26);
    w::SetCurrentDirectoryW(widen(old).c_str());

    std::string v;
    w::SetEnvironmentVariableW(L"Q_WT_VAR", L"/W /OS \u00e4");
    EXPECT_TRUE(get_env("Q_WT_VAR", v));
    EXPECT_EQ(v, "/W /OS \xc3\xa4");
    EXPECT_TRUE(get_env("q_wt_var", v));  // Windows ignores the case of names
    std::wstring long_value(5000, L'x');
    w::SetEnvironmentVariableW(L"Q_WT_VAR", long_value.c_str());
    EXPECT_TRUE(get_env("Q_WT_VAR", v));
    EXPECT_EQ(v.size(), 5000u);
    w::SetEnvironmentVariableW(L"Q_WT_VAR", L"");
    v = "old";
    EXPECT_TRUE(get_env("Q_WT_VAR", v));
    EXPECT_EQ(v, "");
    w::SetEnvironmentVariableW(L"Q_WT_VAR", nullptr);
    EXPECT_FALSE(get_env("Q_WT_VAR", v));
    EXPECT_FALSE(get_env("", v));
    EXPECT_FALSE(get_env("A=B", v));

    std::string self = module_path();
    ASSERT_GT(self.size(), 14u);
    EXPECT_EQ(self.substr(self.size() - 14), "\\win_tests.exe") << self;
    uint32_t a = 0;
    EXPECT_TRUE(file_attributes(self, a));
}

namespace {

// Names in dir beginning with '~' (the replacing temporaries).
int temporaries(const std::string& dir) {
    int n = 0;
    for (auto& [name, e] : list(dir))
        if (name[0] == '~') n++;
    return n;
}

}  // namespace

TEST(Replace, WritesNewAndReplacesOldFilesWhole) {
    WinTemp t;
    std::string path = t / "q.exe";
    EXPECT_EQ(replace_whole(path, "first"), WREPLACE_OK);  // no old file
    EXPECT_EQ(slurp(path), "first");
    std::string big(3 << 20, 'b');
    big[12345] = '\0';
    EXPECT_EQ(replace_whole(path, big), WREPLACE_OK);
    EXPECT_TRUE(slurp(path) == big);
    EXPECT_EQ(replace_whole(path, ""), WREPLACE_OK);
    EXPECT_EQ(slurp(path), "");
    // The old file's hidden bit stays with the name.
    set_attr(path, w::FA_HIDDEN | w::FA_ARCHIVE);
    EXPECT_EQ(replace_whole(path, "again"), WREPLACE_OK);
    EXPECT_EQ(slurp(path), "again");
    uint32_t a = 0;
    ASSERT_TRUE(file_attributes(path, a));
    EXPECT_TRUE(a & WA_HIDDEN);
    // A name of 255 characters still has room for its temporary.
    std::string long_name = t / std::string(255, 'n');
    EXPECT_EQ(replace_whole(long_name, "long"), WREPLACE_OK);
    EXPECT_EQ(slurp(long_name), "long");
    EXPECT_EQ(temporaries(t.path), 0);
    EXPECT_EQ(list(t.path).size(), 2u);
}

TEST(Replace, RefusesReadOnlyHeldFilesDirectoriesAndMissingFolders) {
    WinTemp t;
    std::string path = t / "ro.exe";
    make_file(path, "keep");
    set_attr(path, w::FA_READONLY);
    uint32_t err = 0;
    EXPECT_EQ(replace_whole(path, "new", &err), WREPLACE_READ_ONLY);
    EXPECT_EQ(slurp(path), "keep");
    ASSERT_TRUE(w::CreateDirectoryW(widen(t / "dir").c_str(), nullptr));
    EXPECT_EQ(replace_whole(t / "dir", "new"), WREPLACE_NOT_FILE);
    EXPECT_EQ(replace_whole(t / "missing\\q.exe", "new", &err), WREPLACE_NO_TEMP);
    EXPECT_EQ(err, uint32_t(w::ERR_PATH_NOT_FOUND));
    // A file that another program holds open without sharing.
    std::string held = t / "held.exe";
    make_file(held, "held");
    {
        w::Handle lock(w::CreateFileW(widen(held).c_str(), w::GENERIC_READ_ACCESS, 0, nullptr,
                                      w::OPEN_EXISTING_FILE, 0, nullptr));
        ASSERT_TRUE(bool(lock));
        EXPECT_EQ(replace_whole(held, "new", &err), WREPLACE_IN_USE);
        EXPECT_EQ(err, uint32_t(w::ERR_SHARING_VIOLATION));
        std::string data;
        EXPECT_EQ(read_whole(held, data, &err), WREAD_NO_OPEN);
        EXPECT_EQ(err, uint32_t(w::ERR_SHARING_VIOLATION));
    }
    EXPECT_EQ(slurp(held), "held");
    EXPECT_EQ(temporaries(t.path), 0);
    std::string data;
    EXPECT_EQ(read_whole(t / "missing", data, &err), WREAD_NO_OPEN);
    EXPECT_EQ(err, uint32_t(w::ERR_FILE_NOT_FOUND));
    EXPECT_EQ(read_whole(t / "dir", data, &err), WREAD_NO_OPEN);
}

// The running executable of a program: Windows holds its image open without
// write sharing (opening it for writing gives error 32; deleting it or
// renaming over it, error 5), so it stays as it is.
TEST(Replace, RefusesTheExecutableOfARunningProgram) {
    WinTemp t;
    std::string self = module_path();
    std::string dir = self.substr(0, self.rfind('\\') + 1);
    std::string exe = t / "running.exe";
    ASSERT_TRUE(w::CopyFileW(widen(dir + Q_DEMO_BINARY).c_str(), widen(exe).c_str(), 0));
    std::string before = slurp(exe);

    std::wstring cmd = L"\"" + widen(exe) + L"\" sleep 20000";
    w::STARTUPINFOW si = {};
    si.cb = sizeof si;
    w::PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(w::CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, 0, 0, nullptr, nullptr, &si, &pi));
    w::CloseHandle(pi.thread);
    // The child maps its image a little after CreateProcessW returns.
    for (int i = 0; i < 600; i++) {
        w::HANDLE probe = w::CreateFileW(widen(exe).c_str(), w::GENERIC_WRITE_ACCESS, 7, nullptr,
                                         w::OPEN_EXISTING_FILE, 0, nullptr);
        if (probe == w::INVALID_HANDLE) break;
        w::CloseHandle(probe);
        w::Sleep(50);
    }

    uint32_t err = 0;
    int rc = replace_whole(exe, "replaced", &err);
    EXPECT_EQ(rc, WREPLACE_IN_USE) << "error " << err;
    std::cout << "replacing a running executable: result " << rc << ", Windows error " << err
              << "\n";
    EXPECT_TRUE(slurp(exe) == before);  // a running executable can still be read
    EXPECT_EQ(temporaries(t.path), 0);

    w::TerminateProcess(pi.process, 1);
    w::WaitForSingleObject(pi.process, w::WAIT_INFINITE);
    w::CloseHandle(pi.process);
    // Once it has ended the file can be replaced.
    for (int i = 0; i < 300 && replace_whole(exe, "replaced") != WREPLACE_OK; i++) w::Sleep(100);
    EXPECT_EQ(slurp(exe), "replaced");
}
