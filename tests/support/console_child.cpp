// The child processes of the console layer's terminal tests: each case is
// run alone, by a test in console_test.cpp, in a session of its own whose
// terminal is a pseudo-terminal the test reads and types into (or that has
// no terminal at all). The exit status tells whether the case's own
// expectations held; the test checks what reached the terminal.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "console/console.h"

namespace {

TEST(ConsoleChild, Screen) {
    ASSERT_TRUE(con_has_terminal());
    con_select(0);
    ASSERT_FALSE(con_teletype());
    ScreenInfo info;
    con_get_info(info);
    EXPECT_EQ(info.rows, 25);
    EXPECT_EQ(info.cols, 80);
    EXPECT_EQ(info.attr, 7);
    con_print("ready\n\r");
    con_flush();
    con_set_attr(0x1E);
    con_print("Y");
    con_set_attr(0x04);
    con_print("RR");
    con_set_attr(0x03);
    con_print("C");
    con_set_attr(0x81);
    con_print("B");
    con_set_attr(0x76);
    con_print("k");
    con_set_attr(7);
    con_print("W\n\r%s\n\r", std::string(80, '=').c_str());
    con_write("a\x1b[2Jb\n\r");
    con_set_attr(0x4F);
    con_clear_eol();
    con_set_attr(7);
    con_print("pause1");
    EXPECT_EQ(con_wait_key(), '#');  // typed ahead
    con_print("\rpause2");
    EXPECT_EQ(con_wait_key(), 0);   // the cursor key, whole
    EXPECT_FALSE(con_key_waiting());
    con_print("\rpause3");
    EXPECT_EQ(con_wait_key(), 3);
    con_set_attr(0x4F);
    con_print("\r");
    con_clear_eol();
    // The program ends here; con_shutdown runs at exit.
}

TEST(ConsoleChild, Interrupted) {
    con_select(0);
    con_set_attr(0x0C);
    con_print("working\n\r");
    con_flush();
    for (;;) pause();
}

TEST(ConsoleChild, NoTerminal) {
    // Standard output is the pipe of the parent for the length of the case.
    int saved = dup(1);
    dup2(3, 1);
    EXPECT_FALSE(con_has_terminal());
    con_select(0);
    EXPECT_TRUE(con_teletype());
    con_set_attr(14);
    screen_print("help %d\n\r", 1);
    con_print("listing\r\n");
    EXPECT_EQ(con_wait_key(), KEY_FAILED);
    EXPECT_FALSE(con_key_waiting());
    EXPECT_TRUE(con_flush());
    dup2(saved, 1);
    close(saved);
    close(3);
}

}  // namespace
