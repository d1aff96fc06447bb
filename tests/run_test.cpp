// Start-up: colour adaptation, the environment variable, target resolution
// and normalisation, and host paths given where switches are expected.
#include <gtest/gtest.h>

#include <memory>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "helpers.h"
#include "lister/lister.h"
#include "support/lister_reset.h"
#include "support/mem_screen.h"

using testing_helpers::DriveMapping;

namespace {

// A directory mapped as drive D:, made the working directory for the test.
class RunTest : public ::testing::Test {
protected:
    std::string out, root, old_cwd;
    std::unique_ptr<DriveMapping> drives;
    void SetUp() override {
        lister_reset();
        con_capture_tty(&out);
        con_select(1);
        char tmpl[] = "/tmp/qrunXXXXXX";
        root = mkdtemp(tmpl);
        mkdir((root + "/Work").c_str(), 0755);
        mkdir((root + "/Work/Src").c_str(), 0755);
        std::ofstream(root + "/Work/readme") << "x";
        char buf[4096];
        old_cwd = getcwd(buf, sizeof buf);
        drives.reset(new DriveMapping('D', root));
        ASSERT_EQ(chdir((root + "/Work/Src").c_str()), 0);
    }
    void TearDown() override {
        (void)chdir(old_cwd.c_str());
        drives.reset();
        unsetenv("QTESTPROG");
        (void)system(("rm -rf '" + root + "'").c_str());
        con_capture_tty(nullptr);
    }
    void target(const std::string& word) {
        std::string m;
        ASSERT_EQ(apply_word(word, m), 0) << word << ": " << m;
    }
};

TEST_F(RunTest, ColorAdaptation) {
    st.start_attr = 0x17;
    adapt_colors();
    EXPECT_EQ(st.screen_bg, 0x10);
    EXPECT_EQ(colors.attr[COLOR_TEXT], 0x1F);
    EXPECT_EQ(colors.attr[COLOR_DIR], 0x16);
    EXPECT_EQ(colors.attr[15], 0x1A);  // ext13 keeps its own colour
    lister_reset();
    colors.attr[3] = 0x74;
    st.start_attr = 0x17;
    adapt_colors();
    EXPECT_EQ(colors.attr[3], 0x84);  // a byte addition, carrying into blink
    lister_reset();
    st.start_attr = 0x07;
    adapt_colors();
    EXPECT_EQ(0, memcmp(&colors, &factory_defaults.colors, sizeof colors));
}

// The factory colours on each of the 8 backgrounds. Where the sum's
// foreground and background are less than 1.5:1 apart by the VGA palette
// (the stored colour read on black), the foreground is black or white,
// whichever reads better there: black on green, cyan and light grey, white
// on blue, red, magenta and brown. Black keeps every colour; ext13 to
// ext16 keep their own backgrounds and are not adapted.
TEST_F(RunTest, ColorAdaptationOnEveryBackground) {
    // text dir file, ext1 to ext12 (COM EXE BAT DOC TXT ZIP, then 7 to 12)
    const uint8_t shown[8][15] = {
        {0x0F, 0x06, 0x07, 0x0A, 0x0E, 0x0C, 0x03, 0x0B, 0x02, 0x09, 0x0D, 0x04, 0x05, 0x01, 0x08},
        {0x1F, 0x16, 0x17, 0x1A, 0x1E, 0x1C, 0x13, 0x1B, 0x12, 0x19, 0x1D, 0x14, 0x15, 0x1F, 0x18},
        {0x2F, 0x26, 0x20, 0x2A, 0x2E, 0x20, 0x20, 0x2B, 0x20, 0x29, 0x20, 0x24, 0x25, 0x21, 0x28},
        {0x3F, 0x36, 0x30, 0x3A, 0x3E, 0x30, 0x30, 0x3B, 0x30, 0x39, 0x30, 0x34, 0x35, 0x31, 0x38},
        {0x4F, 0x4F, 0x47, 0x4A, 0x4E, 0x4C, 0x43, 0x4B, 0x42, 0x49, 0x4D, 0x4F, 0x4F, 0x41, 0x4F},
        {0x5F, 0x5F, 0x57, 0x5A, 0x5E, 0x5C, 0x53, 0x5B, 0x52, 0x5F, 0x5D, 0x5F, 0x5F, 0x51, 0x5F},
        {0x6F, 0x6F, 0x67, 0x6A, 0x6E, 0x6C, 0x63, 0x6B, 0x62, 0x6F, 0x6D, 0x6F, 0x6F, 0x61, 0x6F},
        {0x7F, 0x76, 0x70, 0x7A, 0x7E, 0x70, 0x70, 0x7B, 0x70, 0x79, 0x70, 0x74, 0x75, 0x71, 0x78},
    };
    for (int bg = 0; bg < 8; ++bg) {
        lister_reset();
        st.start_attr = uint8_t(bg << 4 | 0x07);
        adapt_colors();
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(colors.attr[i], shown[bg][i]) << "background " << bg << ", entry " << i;
        for (int i = 15; i < 19; ++i) EXPECT_EQ(colors.attr[i], factory_defaults.colors.attr[i]) << bg;
    }
}

// Colours that are not the factory's: one stored unreadable (the user's
// choice) keeps the plain sum; one whose background carries into the
// blink bit is judged by the colours it shows.
TEST_F(RunTest, ColorAdaptationOfStoredColours) {
    struct Case {
        uint8_t start, stored, shown;
    } cases[] = {
        {0x10, 0x11, 0x21},  // stored invisible: the sum
        {0x00, 0x00, 0x00},
        {0x70, 0x70, 0xE0},  // carried: black on brown (blinking) reads
        {0x10, 0x70, 0x8F},  // carried into blink, black on black: white
        {0x30, 0x3B, 0x6B},  // light cyan on brown reads: the sum
        {0x40, 0x49, 0x89},  // light blue on black (blink): 4.1:1, kept
    };
    for (const Case& c : cases) {
        lister_reset();
        colors.attr[COLOR_FILE] = c.stored;
        st.start_attr = c.start;
        adapt_colors();
        EXPECT_EQ(colors.attr[COLOR_FILE], c.shown) << std::hex << int(c.start) << " " << int(c.stored);
    }
}

TEST_F(RunTest, NormalizePath) {
    struct Case {
        const char* in;
        const char* out;
        bool ok;
    } cases[] = {
        {"C:\\A\\..\\", "C:\\", true},       {"C:\\A\\B\\..\\..\\", "C:\\", true},
        {"C:\\A\\.\\B\\", "C:\\A\\B\\", true}, {"C:\\..\\", "", false},
        {"C:\\A\\..\\..\\", "", false},      {"C:\\..A\\...\\", "C:\\..A\\...\\", true},
        {"C:\\", "C:\\", true},              {"C:\\A\\B\\..\\C\\", "C:\\A\\C\\", true},
    };
    for (const auto& c : cases) {
        std::string dir = c.in;
        EXPECT_EQ(normalize_path(dir), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(dir, c.out) << c.in;
        }
    }
}

TEST_F(RunTest, ResolveTarget) {
    struct Case {
        const char* word;  // nullptr: no path argument
        const char* dir;
        const char* mask;
    } cases[] = {
        {nullptr, "D:\\Work\\Src\\", "*"},
        {"..\\*", "D:\\Work\\", "*"},
        {"\\", "D:\\", "*"},
        {"D:\\A\\B\\..\\..\\X*", "D:\\", "X*"},
        {"D:*.TXT", "D:\\Work\\Src\\", "*.TXT"},
        {"E:*.TXT", "E:\\", "*.TXT"},  // no current directory: the root
        {"../../work", "D:\\WORK\\", "*"},
    };
    for (const auto& c : cases) {
        lister_reset();
        if (c.word) target(c.word);
        ASSERT_TRUE(resolve_target()) << (c.word ? c.word : "(none)");
        EXPECT_EQ(st.search_dir, c.dir) << (c.word ? c.word : "(none)");
        EXPECT_EQ(st.search_mask, c.mask);
    }
    lister_reset();
    target("D:\\..\\*");
    EXPECT_FALSE(resolve_target());
}

TEST_F(RunTest, PathArgumentLooksAtTheDisk) {
    target("..\\READme");  // an existing file, any case: used as it is
    EXPECT_EQ(st.mask, "..\\README");
    target("..");
    EXPECT_EQ(st.mask, "..\\*");
    target("D:\\work\\src");  // an existing directory gets "\*"
    EXPECT_EQ(st.mask, "D:\\WORK\\SRC\\*");
}

TEST_F(RunTest, HostPathWhereSwitchesAreExpected) {
    // An absolute host path is read as switches first; when that fails and it
    // names something on the host, it is the path argument, with the
    // settings as they were before the word.
    std::string dir = root + "/Work";
    target(dir);
    EXPECT_EQ(st.mask, "D:\\WORK\\*");
    EXPECT_EQ(cfg.teletype, 0);
    target(dir + "/*.txt");
    EXPECT_EQ(st.mask, "D:\\WORK\\*.TXT");
    target(dir + "/readme");
    EXPECT_EQ(st.mask, "D:\\WORK\\README");
    std::string m;
    EXPECT_EQ(apply_word("/W", m), 0);
    EXPECT_EQ(cfg.layout, LAYOUT_WIDE);
    EXPECT_EQ(apply_word("/wx", m), 12);
    EXPECT_EQ(apply_word("/tnothing/here", m), 12);  // no entry of the root: /T, then 'n'
    EXPECT_EQ(cfg.teletype, 1);
    // A first component that names an entry of the root makes it a path,
    // whether the rest exists or not.
    target(root + "/nothing/here");
    EXPECT_EQ(st.mask, "D:\\NOTHING\\HERE.*");
    target("/");  // the host root, not an empty switch
    EXPECT_EQ(st.mask, "C:\\*");
}

TEST_F(RunTest, EnvironmentWords) {
    st.prog_name = "QTESTPROG";
    setenv("QTESTPROG", "  /W   /E", 1);
    read_env_switches();
    EXPECT_EQ(cfg.layout, LAYOUT_WIDE);
    EXPECT_EQ(cfg.show_ext, 1);

    // Words that begin at position 260 or later are not used; one that
    // begins before it is used whole.
    lister_reset();
    st.prog_name = "QTESTPROG";
    std::string late(270, ' ');
    late += "/E";
    setenv("QTESTPROG", late.c_str(), 1);
    read_env_switches();
    EXPECT_EQ(cfg.show_ext, 0);
    std::string ok(255, ' ');
    ok += "/L/JD";
    setenv("QTESTPROG", ok.c_str(), 1);
    read_env_switches();
    EXPECT_EQ(cfg.layout, LAYOUT_LONG);
    EXPECT_EQ(cfg.only, ONLY_DIRS);

    // A tab does not separate words; the name is compared exactly.
    lister_reset();
    st.prog_name = "qtestprog";
    setenv("QTESTPROG", "/W", 1);
    read_env_switches();
    EXPECT_EQ(cfg.layout, LAYOUT_NORMAL);
}

}  // namespace
