// Tests of the platform interface on Windows where the programs cannot
// show it from outside: a walk's hold on the directories it is in, and
// what a search gives for named entries, "." and "..", and labels.
#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "host/win32/win32.h"
#include "host/win32/winapi.h"
#include "win_files.h"

namespace w = winapi;

namespace {

// The match of name in dir (a search of "*" passed along to it).
bool find_named(const DirRef& dir, const std::string& name, FindRecord& rec) {
    for (int r = find_first_in(dir, "*", FIND_ALL, rec); r == 0; r = find_next(rec))
        if (rec.name == name) return true;
    return false;
}

bool rename_dir(const std::string& from, const std::string& to) {
    return w::MoveFileExW(widen(from).c_str(), widen(to).c_str(), 0) != 0;
}

}  // namespace

// A directory a walk has entered, and every one above it up to the
// listed one, cannot be renamed while the walk is in it; once the walk
// has left, it can.
TEST(Walk, HoldsTheDirectoriesItIsIn) {
    WinTemp t;
    ASSERT_TRUE(w::CreateDirectoryW(widen(t / "sub").c_str(), nullptr));
    ASSERT_TRUE(w::CreateDirectoryW(widen(t / "sub\\deeper").c_str(), nullptr));
    make_file(t / "sub\\deeper\\f.txt", "f");
    DirRef top = open_dir(t.path + "\\");
    ASSERT_TRUE(top);
    {
        FindRecord rec;
        ASSERT_TRUE(find_named(top, "sub", rec));
        DirRef sub;
        ASSERT_EQ(enter_dir(top, rec, sub), ENTER_OK);
        find_close(rec);
        FindRecord inner;
        ASSERT_TRUE(find_named(sub, "deeper", inner));
        DirRef deeper;
        ASSERT_EQ(enter_dir(sub, inner, deeper), ENTER_OK);
        find_close(inner);
        EXPECT_FALSE(rename_dir(t / "sub\\deeper", t / "sub\\moved"));
        EXPECT_FALSE(rename_dir(t / "sub", t / "moved"));
        FindRecord f;
        EXPECT_EQ(find_first_in(deeper, "*.TXT", FIND_ALL, f), 0);
        EXPECT_EQ(f.name, "f.txt");
    }
    EXPECT_TRUE(rename_dir(t / "sub", t / "moved"));
    // The entry seen is gone: nothing is entered in its place.
    FindRecord rec;
    ASSERT_TRUE(find_named(top, "moved", rec));
    ASSERT_TRUE(rename_dir(t / "moved", t / "other"));
    DirRef gone;
    EXPECT_EQ(enter_dir(top, rec, gone), ENTER_SKIP);
    EXPECT_FALSE(gone);
}

// Wine stands in for Windows: the fixture's host symbolic link D:\link is
// a directory reparse point there, as a Windows directory link is.
TEST(Walk, NeverEntersALink) {
    uint32_t a = 0;
    if (!(w::GetLogicalDrives() >> 3 & 1) || !file_attributes("D:\\plain.txt", a))
        GTEST_SKIP() << "no fixture drive D:";
    DirRef d = open_dir("D:\\");
    FindRecord rec;
    ASSERT_TRUE(find_named(d, "link", rec));
    EXPECT_TRUE(rec.is_link);
    EXPECT_TRUE(rec.attributes & ATTR_DIR);
    DirRef out;
    EXPECT_EQ(enter_dir(d, rec, out), ENTER_SKIP);
    // Even for a record that does not tell it is a link, as when a link
    // has taken a listed directory's name: Windows tells it at the open,
    // wine in the name's entry.
    rec.is_link = false;
    EXPECT_EQ(enter_dir(d, rec, out), ENTER_SKIP);
    // Named by the user, a link is followed.
    EXPECT_TRUE(open_dir("D:\\link"));
}

// Named entries (found whatever their case), "." and "..", the label
// search, and patterns that no Windows name can match.
TEST(Search, NamedEntriesDotsAndLabels) {
    WinTemp t;
    make_file(t / "Name.TXT", "abc");
    ASSERT_TRUE(w::CreateDirectoryW(widen(t / "Dir").c_str(), nullptr));
    FindRecord rec;
    ASSERT_EQ(find_first(t / "NAME.txt", FIND_ALL, rec), 0);
    EXPECT_EQ(rec.name, "Name.TXT");
    EXPECT_EQ(rec.size, 3);
    EXPECT_NE(find_next(rec), 0);
    ASSERT_EQ(find_first(t / "DIR\\.", FIND_DIRS_HIDDEN, rec), 0);
    EXPECT_EQ(rec.name, ".");
    EXPECT_TRUE(rec.attributes & ATTR_DIR);
    ASSERT_EQ(find_first(t / "DIR\\..", FIND_DIRS_HIDDEN, rec), 0);
    EXPECT_EQ(rec.name, "..");
    EXPECT_EQ(find_first("C:\\..", FIND_DIRS_HIDDEN, rec), 0);  // the root's parent is the root
    EXPECT_EQ(find_first(t / "Name.TXT", FIND_NORMAL, rec), 0);
    EXPECT_NE(find_first(t / "Dir", FIND_NORMAL, rec), 0);  // a directory, not asked for
    for (const char* bad : {"a<b", "a>b", "a\"b", "a|b", "Name.TXT:stream"})
        EXPECT_NE(find_first(t / bad, FIND_ALL, rec), 0) << bad;
    EXPECT_NE(find_first(t / "missing\\*", FIND_ALL, rec), 0);
    // "*.": no name ends in a dot, so nothing matches, whatever Windows
    // itself would read into the pattern.
    EXPECT_NE(find_first(t / "*.", FIND_ALL, rec), 0);

    uint32_t a = 0;
    if (!(w::GetLogicalDrives() >> 3 & 1) || !file_attributes("D:\\plain.txt", a)) return;
    ASSERT_EQ(find_first("D:\\sub\\*.*", FIND_LABEL, rec), 0);
    EXPECT_EQ(rec.name, "QFIXTURE");
    EXPECT_EQ(rec.attributes, uint32_t(ATTR_LABEL));
}
