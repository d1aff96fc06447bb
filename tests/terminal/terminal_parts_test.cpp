// The terminal back end's parts that need no terminal: the SGR colours of
// the PC attributes, and key decoding over a scripted byte source. The
// back end on a real (pseudo-)terminal is tested in console_test.cpp and
// terminal_test.cpp.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "host/posix/terminal.h"

namespace {

// --- colours ------------------------------------------------------------------

// PC attributes as SGR colours. On a light background green, cyan and
// brown, which no colour of an 8- or 16-colour terminal shows at 3:1 on
// white, take the terminal's own foreground, bold where they were bright;
// with 256 colours they take darker shades. The other colours take their
// dark counterparts either way; a cell with a background of its own keeps
// its colours; a dark background keeps every colour.
TEST(ConsoleColours, LightBackgroundMapping) {
    const struct {
        uint8_t attr;
        const char* few;   // light background, fewer than 256 colours
        const char* wide;  // light background, 256 colours
    } cases[] = {
        {0x06, "\x1b[0;39m", "\x1b[0;38;5;94m"},    // brown (directories)
        {0x0E, "\x1b[0;39;1m", "\x1b[0;38;5;94m"},  // yellow (.EXE)
        {0x03, "\x1b[0;39m", "\x1b[0;38;5;30m"},    // cyan
        {0x0B, "\x1b[0;39;1m", "\x1b[0;38;5;30m"},  // light cyan (.TXT)
        {0x02, "\x1b[0;39m", "\x1b[0;38;5;28m"},    // green
        {0x0A, "\x1b[0;39;1m", "\x1b[0;38;5;28m"},  // light green
        {0x0C, "\x1b[0;31m", "\x1b[0;31m"},         // light red: dark red
        {0x09, "\x1b[0;34m", "\x1b[0;34m"},
        {0x05, "\x1b[0;35m", "\x1b[0;35m"},
        {0x0F, "\x1b[0;39m", "\x1b[0;39m"},         // white: the terminal's foreground
        {0x08, "\x1b[0;90m", "\x1b[0;90m"},         // dark grey stays
        {0x1E, "\x1b[0;93;44m", "\x1b[0;93;44m"},   // yellow on blue keeps its colours
        {0x07, "\x1b[0m", "\x1b[0m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.attr));
        EXPECT_EQ(sgr_for(c.attr, COLOURS_LIGHT, false), c.few);
        EXPECT_EQ(sgr_for(c.attr, COLOURS_LIGHT, true), c.wide);
    }
    EXPECT_EQ(sgr_for(0x06, COLOURS_DARK, false), "\x1b[0;33m");
    EXPECT_EQ(sgr_for(0x0E, COLOURS_DARK, true), "\x1b[0;93m");
    EXPECT_EQ(sgr_for(0x0E, COLOURS_NONE, false), "");
}

// --- key decoding -----------------------------------------------------------

// Bytes typed so far; a byte that is not there does not arrive in time.
struct Typed : KeySource {
    std::deque<int> bytes;
    std::vector<int> timeouts;
    explicit Typed(std::vector<int> b) : bytes(b.begin(), b.end()) {}
    int next(int timeout_ms) override {
        timeouts.push_back(timeout_ms);
        if (bytes.empty()) return -1;
        int b = bytes.front();
        bytes.pop_front();
        return b;
    }
};

TEST(ConsoleKeys, DecodesOneKeyPressAtATime) {
    const struct {
        std::vector<int> typed;
        int key;
        size_t left;  // bytes of later key presses that must stay unread
    } cases[] = {
        {{27}, 27, 0},                          // Esc alone
        {{27, '[', 'A'}, 0, 0},                 // cursor up
        {{27, '[', 'A', 'x'}, 0, 1},            // ... with a key typed after it
        {{27, '[', '1', '5', '~', 'x'}, 0, 1},  // F5
        {{27, '[', '1', ';', '5', 'C'}, 0, 0},  // Ctrl-Right
        {{27, 'O', 'P', 'x'}, 0, 1},            // F1 (SS3)
        {{27, '[', '[', 'A', 'x'}, 0, 1},       // F1 on the Linux console
        {{27, 'x', 'y'}, 0, 1},                 // Alt-x
        {{3}, 3, 0},                            // Ctrl-C
        {{'\r'}, 13, 0},
        {{'\n'}, 13, 0},
        {{'q', 'q'}, 'q', 1},
        {{0xC3, 0xA9, 'x'}, 0xC3, 1},           // a two-byte character
        {{0xE2, 0x82, 0xAC}, 0xE2, 0},          // a three-byte one
        {{}, KEY_FAILED, 0},                    // the read failed
    };
    for (const auto& c : cases) {
        Typed src(c.typed);
        EXPECT_EQ(decode_key(src), c.key) << ::testing::PrintToString(c.typed);
        EXPECT_EQ(src.bytes.size(), c.left) << ::testing::PrintToString(c.typed);
    }
}

TEST(ConsoleKeys, LoneEscWaitsOnlyBriefly) {
    Typed src({27});
    EXPECT_EQ(decode_key(src), 27);
    ASSERT_EQ(src.timeouts.size(), 2u);
    EXPECT_LT(src.timeouts[0], 0);  // the first byte is waited for
    EXPECT_GT(src.timeouts[1], 0);  // the rest of a sequence only briefly
    EXPECT_LE(src.timeouts[1], 100);
}

}  // namespace
