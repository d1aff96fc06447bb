// Tests of the platform interface on Windows where the programs cannot
// show it from outside: a walk's hold on the directories it is in, and
// what a listing and a lookup give for named entries, "." and "..", and
// the label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "host/win32/win32.h"
#include "host/win32/winapi.h"
#include "win_files.h"

namespace w = winapi;

namespace {

bool rename_dir(const std::string& from, const std::string& to) {
    return w::MoveFileExW(widen(from).c_str(), widen(to).c_str(), 0) != 0;
}

Plan plan_of(const std::string& mask, bool tree = false) {
    Plan p;
    p.mask = mask;
    p.tree = tree;
    return p;
}

// What a listing of top by plan keeps, in the host's order.
std::vector<FindRecord> kept_in(const std::string& top, const Plan& plan, bool* failed = nullptr) {
    std::vector<FindRecord> out;
    WalkPtr walk = open_walk(top, plan);
    WalkDir d;
    if (next_dir(*walk, d) == WALK_OK) {
        FindRecord rec;
        while (next_entry(*walk, rec) == WALK_OK) out.push_back(rec);
    }
    std::string where, reason;
    if (failed) *failed = walk_failure(*walk, where, reason);
    return out;
}

}  // namespace

// A directory a walk has entered, and every one above it up to the
// listed one, cannot be renamed while the walk is in it; once the walk
// has ended, it can.
TEST(Walk, HoldsTheDirectoriesItIsIn) {
    WinTemp t;
    ASSERT_TRUE(w::CreateDirectoryW(widen(t / "sub").c_str(), nullptr));
    ASSERT_TRUE(w::CreateDirectoryW(widen(t / "sub\\deeper").c_str(), nullptr));
    make_file(t / "sub\\deeper\\f.txt", "f");
    {
        WalkPtr walk = open_walk(t.path + "\\", plan_of("*.TXT", true));
        WalkDir d;
        ASSERT_EQ(next_dir(*walk, d), WALK_OK);
        ASSERT_EQ(next_dir(*walk, d), WALK_OK);
        EXPECT_EQ(d.rel, "sub\\");
        ASSERT_EQ(next_dir(*walk, d), WALK_OK);
        EXPECT_EQ(d.rel, "sub\\deeper\\");
        EXPECT_FALSE(rename_dir(t / "sub\\deeper", t / "sub\\moved"));
        EXPECT_FALSE(rename_dir(t / "sub", t / "moved"));
        FindRecord f;
        ASSERT_EQ(next_entry(*walk, f), WALK_OK);
        EXPECT_EQ(f.name, "f.txt");
    }
    EXPECT_TRUE(rename_dir(t / "sub", t / "moved"));
    // The entry read is gone: nothing is entered in its place.
    WalkPtr walk = open_walk(t.path + "\\", plan_of("*", true));
    WalkDir d;
    ASSERT_EQ(next_dir(*walk, d), WALK_OK);
    ASSERT_EQ(d.dirs, 1);
    ASSERT_TRUE(rename_dir(t / "moved", t / "other"));
    EXPECT_EQ(next_dir(*walk, d), WALK_END);
}

// Wine stands in for Windows: the fixture's host symbolic link D:\link is
// a directory reparse point there, as a Windows directory link is.
TEST(Walk, NeverEntersALink) {
    uint32_t a = 0;
    if (!(w::GetLogicalDrives() >> 3 & 1) || !file_attributes("D:\\plain.txt", a))
        GTEST_SKIP() << "no fixture drive D:";
    bool seen = false;
    for (const FindRecord& rec : kept_in("D:\\", plan_of("link")))
        if (rec.name == "link") {
            seen = true;
            EXPECT_TRUE(rec.is_link);
            EXPECT_TRUE(rec.attributes & ATTR_DIR);
        }
    EXPECT_TRUE(seen);
    WalkPtr walk = open_walk("D:\\", plan_of("*", true));
    WalkDir d;
    while (next_dir(*walk, d) == WALK_OK) {
        EXPECT_EQ(d.rel.find("link"), std::string::npos) << d.rel;
    }
    // Named by the user, a link is followed.
    bool failed = true;
    kept_in("D:\\link\\", plan_of("*"), &failed);
    EXPECT_FALSE(failed);
}

// Named entries (found whatever their case), "." and "..", the label, and
// masks that no Windows name can match.
TEST(Search, NamedEntriesDotsAndLabels) {
    WinTemp t;
    make_file(t / "Name.TXT", "abc");
    ASSERT_TRUE(w::CreateDirectoryW(widen(t / "Dir").c_str(), nullptr));
    std::vector<FindRecord> one = kept_in(t.path + "\\", plan_of("NAME.txt"));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "Name.TXT");
    EXPECT_EQ(one[0].size, 3);
    bool dir = false;
    ASSERT_TRUE(find_entry(t / "NAME.txt", FIND_ALL, dir));
    EXPECT_FALSE(dir);
    ASSERT_TRUE(find_entry(t / "DIR\\.", FIND_DIRS_HIDDEN, dir));
    EXPECT_TRUE(dir);
    ASSERT_TRUE(find_entry(t / "DIR\\..", FIND_DIRS_HIDDEN, dir));
    EXPECT_TRUE(dir);
    EXPECT_TRUE(find_entry("C:\\..", FIND_DIRS_HIDDEN, dir));  // the root's parent is the root
    EXPECT_TRUE(find_entry(t / "Name.TXT", FIND_NORMAL, dir));
    EXPECT_FALSE(find_entry(t / "Dir", FIND_NORMAL, dir));  // a directory, not asked for
    for (const char* bad : {"a<b", "a>b", "a\"b", "a|b", "Name.TXT:stream"}) {
        EXPECT_FALSE(find_entry(t / bad, FIND_ALL, dir)) << bad;
        EXPECT_TRUE(kept_in(t.path + "\\", plan_of(bad)).empty()) << bad;
    }
    bool failed = false;
    EXPECT_TRUE(kept_in(t / "missing\\", plan_of("*"), &failed).empty());
    EXPECT_TRUE(failed);
    // "*.": no name ends in a dot, so nothing matches, whatever Windows
    // itself would read into the pattern.
    EXPECT_TRUE(kept_in(t.path + "\\", plan_of("*.")).empty());

    uint32_t a = 0;
    if (!(w::GetLogicalDrives() >> 3 & 1) || !file_attributes("D:\\plain.txt", a)) return;
    std::string label;
    ASSERT_TRUE(::volume_label("D:\\sub\\", label));
    EXPECT_EQ(label, "QFIXTURE");
}
