// The switch parser: switches, their errors, /A colour lists, /C extension
// collection and the completion of the path-and-mask argument.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lister/lister.h"
#include "support/lister_reset.h"
#include "cases/switch_errors.h"
#include "support/mem_screen.h"
#include "shared/switches.h"

namespace {

class ParseTest : public ::testing::Test {
protected:
    std::string out;
    void SetUp() override {
        lister_reset();
        con_capture_tty(&out);
        con_select(1);
    }
    void TearDown() override { con_capture_tty(nullptr); }
    // Applies the words in order; returns the first error code (0 if none).
    int apply(const std::vector<std::string>& words, std::string* message = nullptr) {
        for (const auto& w : words) {
            std::string m;
            int code = apply_word(w, m);
            if (code != 0) {
                if (message) *message = m;
                return code;
            }
        }
        return 0;
    }
    std::vector<std::string> extensions() const {
        std::vector<std::string> v;
        for (int k = 0; k < ext_slots && exts.slot[k][0]; ++k)
            v.emplace_back(exts.slot[k], strnlen(exts.slot[k], 4));
        return v;
    }
};

TEST_F(ParseTest, SwitchEffects) {
    EXPECT_EQ(apply({"/W/S/OD"}), 0);
    EXPECT_EQ(cfg.layout, LAYOUT_DETAIL);  // date order raises wide to detail
    EXPECT_EQ(cfg.recurse, 1);
    EXPECT_EQ(cfg.min_height, 1);
    EXPECT_EQ(cfg.sort_key, SORT_DATE);

    lister_reset();
    cfg.min_height = 6;
    EXPECT_EQ(apply({"/-S"}), 0);
    EXPECT_EQ(cfg.recurse, 0);
    EXPECT_EQ(cfg.min_height, 6);

    lister_reset();
    EXPECT_EQ(apply({"/w", "/-z"}), 0);
    EXPECT_EQ(cfg.layout, LAYOUT_NORMAL);  // /Z, negated too, leaves wide
    EXPECT_EQ(cfg.sum_dirs, 0);

    EXPECT_EQ(apply({"/O-S"}), 0);
    EXPECT_EQ(cfg.sort_key, SORT_SIZE);
    EXPECT_EQ(cfg.sort_dir, 0xFF);
    EXPECT_EQ(apply({"/-OS"}), 0);
    EXPECT_EQ(cfg.sort_dir, 1);

    EXPECT_EQ(apply({"/5"}), 0);
    EXPECT_EQ(cfg.layout, LAYOUT_WIDE);
    EXPECT_EQ(apply({"/1/JF/H7/-G/-P/-I/E/F"}), 0);
    EXPECT_EQ(cfg.layout, LAYOUT_LONG);
    EXPECT_EQ(cfg.only, ONLY_FILES);
    EXPECT_EQ(cfg.min_height, 7);
    EXPECT_EQ(cfg.group_dirs, 0);
    EXPECT_EQ(cfg.show_path, 0);
    EXPECT_EQ(cfg.show_info, 0);
    EXPECT_EQ(cfg.show_ext, 1);
    EXPECT_EQ(cfg.show_free, 1);

    EXPECT_EQ(apply({"/S/Z/P/B"}), 0);
    EXPECT_EQ(cfg.recurse + cfg.sum_dirs + cfg.show_path + cfg.show_ext + cfg.show_free, 0);
    EXPECT_EQ(cfg.min_height, 1);
    EXPECT_EQ(cfg.layout, LAYOUT_LONG);  // /B keeps the layout
    EXPECT_EQ(cfg.only, ONLY_FILES);

    EXPECT_EQ(apply({"/?"}), 0);
    EXPECT_EQ(st.help_requested, 1);
    EXPECT_EQ(apply({"/-?"}), 0);
    EXPECT_EQ(st.help_requested, 0);
}

// The switch errors every build gives alike, then those of the parser's
// corners: digits, a word of many colours.
TEST_F(ParseTest, Errors) {
    for (const SwitchError& c : lister_switch_errors) {
        lister_reset();
        con_select(1);
        std::string message;
        EXPECT_EQ(apply({c.args}, &message), c.code) << c.args;
        EXPECT_EQ(message, switch_error_message(c)) << c.args;
    }
    const SwitchError corners[] = {
        {"/5x", 12, '5'}, {"/A123", 9, 'A'}, {"/A1x", 9, 'A'}, {"/A,,,,,,,,,,,,,,,,,,,1", 9, 'A'},
    };
    for (const SwitchError& c : corners) {
        lister_reset();
        con_select(1);
        std::string message;
        EXPECT_EQ(apply({c.args}, &message), c.code) << c.args;
        EXPECT_EQ(message, switch_error_message(c)) << c.args;
    }
    EXPECT_EQ(switch_message('A'), "You incorrectly used the /A switch.  Use /? for help.");
}

TEST_F(ParseTest, ColorLists) {
    st.screen_bg = 0x10;
    ASSERT_EQ(apply({"/A15,14:1"}), 0);
    EXPECT_EQ(colors.attr[0], 0x1F);  // text keeps the screen's background
    EXPECT_EQ(colors.attr[1], 0x1E);

    lister_reset();
    ASSERT_EQ(apply({"/A,,14"}), 0);
    EXPECT_EQ(colors.attr[1], factory_defaults.colors.attr[1]);
    EXPECT_EQ(colors.attr[2], 14);

    lister_reset();
    ASSERT_EQ(apply({"/A,,,,,,,,,,,,,,,,,,1"}), 0);  // 18 commas reach ext16
    EXPECT_EQ(colors.attr[18], 1);

    lister_reset();
    st.screen_bg = 0x20;
    colors.attr[0] = 0x2F;
    ASSERT_EQ(apply({"/A:3"}), 0);
    EXPECT_EQ(colors.attr[0], 0x2F);  // a background for text is ignored

    lister_reset();
    ASSERT_EQ(apply({"/A12,"}), 0);
    EXPECT_EQ(colors.attr[0], 12);
    EXPECT_EQ(colors.attr[1], factory_defaults.colors.attr[1]);

    lister_reset();
    ASSERT_EQ(apply({"/A,7:2,:4/W"}), 0);  // the run of switches goes on after the list
    EXPECT_EQ(colors.attr[1], 0x27);
    EXPECT_EQ(colors.attr[2], 0x47);
    EXPECT_EQ(cfg.layout, LAYOUT_WIDE);
}

TEST_F(ParseTest, ExtensionCollection) {
    ASSERT_EQ(apply({"/C", "EXE", "com", "BAT"}), 0);
    EXPECT_EQ(extensions(), (std::vector<std::string>{"EXE", "COM", "BAT"}));

    lister_reset();
    ASSERT_EQ(apply({"/C"}), 0);
    EXPECT_TRUE(extensions().empty());

    lister_reset();
    ASSERT_EQ(apply({"/C/W"}), 0);
    EXPECT_TRUE(extensions().empty());
    EXPECT_EQ(cfg.layout, LAYOUT_NORMAL);  // /W after /C is ignored

    lister_reset();
    std::vector<std::string> words = {"/C"};
    for (int i = 0; i < 17; ++i) words.push_back(std::string("E") + char('A' + i) + "X");
    ASSERT_EQ(apply(words), 0);
    EXPECT_EQ(extensions().size(), 16u);
    EXPECT_EQ(exts.slot[16][0], 0);
    EXPECT_EQ(st.mask, "EQX.*");  // the 17th word is the path argument

    lister_reset();
    ASSERT_EQ(apply({"/C", "EXE", "C:\\TMP\\"}), 0);
    EXPECT_EQ(extensions(), std::vector<std::string>{"EXE"});
    EXPECT_EQ(st.mask, "C:\\TMP\\*");

    // The empty word between the environment and the command line closes a
    // collection, so the first command-line word is the path.
    lister_reset();
    ASSERT_EQ(apply({"/C", "TXT", "", "DOC"}), 0);
    EXPECT_EQ(extensions(), std::vector<std::string>{"TXT"});
    EXPECT_EQ(st.mask, "DOC.*");
}

TEST(ParseMask, Completion) {
    lister_reset();
    struct Case {
        const char* word;
        const char* mask;
    } cases[] = {
        {"c:\\work\\", "C:\\WORK\\*"}, {"A:", "A:*"},           {"*.c", "*.C"},
        {"NOTES", "NOTES.*"},          {"\\WORK\\.BAK", "\\WORK\\*.BAK"},
        {"..", "..\\*"},               {".", ".\\*"},           {".TXT", "*.TXT"},
        {"C:.TXT", "C:*.TXT"},         {"\\", "\\*"},           {"src/lib/", "SRC\\LIB\\*"},
        {"X:\\NO\\SUCH\\..", "X:\\NO\\SUCH\\..\\*"}, {"X:\\A\\B.C", "X:\\A\\B.C"},
        {"X:\\A\\NAME", "X:\\A\\NAME.*"},
    };
    for (const auto& c : cases) EXPECT_EQ(complete_mask(c.word), c.mask) << c.word;
}

}  // namespace
