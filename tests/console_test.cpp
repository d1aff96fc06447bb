// The console layer: the screen model on the in-memory screen, the teletype
// sink's plain text, and the terminal back end on a pseudo-terminal
// (colours, wraps, keys, echo and modes given back). Its colour table and
// key decoding are tested in terminal/terminal_parts_test.cpp.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/mem_screen.h"

namespace {

// --- the screen model on the in-memory screen -------------------------------

struct ConsoleScreen : ::testing::Test {
    MemScreen s{25, 80};
    void SetUp() override { bind(s); }
    void TearDown() override {
        con_use_memory(nullptr);
        con_reset();
    }
    void bind(MemScreen& screen) {
        con_reset();
        con_use_memory(&screen);
        con_select(0);
    }
};

TEST_F(ConsoleScreen, WrapsPastTheRightEdge) {
    con_write(std::string(79, 'x'));
    EXPECT_EQ(s.col, 79);
    EXPECT_EQ(s.row, 0);
    con_write("y");  // the 80th column: the cursor goes on to the next row
    EXPECT_EQ(s.col, 0);
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(s.row_text(0), std::string(79, 'x') + "y");
    con_write("z");
    EXPECT_EQ(s.row_text(1), "z");
}

TEST_F(ConsoleScreen, LineFeedAndCarriageReturnAreSeparateMotions) {
    con_print("%010d", 0);
    con_print("\n");
    EXPECT_EQ(s.col, 10);
    EXPECT_EQ(s.row, 1);
    con_print("ab\n\r");
    EXPECT_EQ(s.col, 0);
    EXPECT_EQ(s.row, 2);
    con_print("cd\r\n");
    EXPECT_EQ(s.col, 0);
    EXPECT_EQ(s.row, 3);
    EXPECT_EQ(s.all_text(), "0000000000\n          ab\ncd\n");
}

TEST_F(ConsoleScreen, LineFeedOnTheBottomRowScrolls) {
    MemScreen small(3, 10);
    bind(small);
    con_print("a\n\rb\n\rc");
    EXPECT_EQ(small.scrolled, 0);
    con_set_attr(0x1F);
    con_print("\n");
    EXPECT_EQ(small.scrolled, 1);
    EXPECT_EQ(small.row, 2);
    EXPECT_EQ(small.col, 1);
    EXPECT_EQ(small.history, std::vector<std::string>{"a"});
    EXPECT_EQ(small.row_text(0), "b");
    EXPECT_EQ(small.row_text(1), "c");
    EXPECT_EQ(small.row_text(2), "");
    EXPECT_EQ(small.at(2, 5).attr, 0x1F);  // the new row is blank in the current attribute
    // A wrap on the bottom row scrolls as well.
    con_print("\r%s", std::string(10, 'd').c_str());
    EXPECT_EQ(small.scrolled, 2);
    EXPECT_EQ(small.all_text(), "a\nb\nc\ndddddddddd\n");
}

TEST_F(ConsoleScreen, CellsTakeTheCurrentAttribute) {
    con_set_attr(14);
    EXPECT_EQ(s.col, 0);  // setting the attribute writes nothing
    con_print("x");
    con_set_attr(0x9C);
    con_print("y");
    EXPECT_EQ(s.at(0, 0).ch, "x");
    EXPECT_EQ(s.at(0, 0).attr, 14);
    EXPECT_EQ(s.at(0, 1).attr, 0x9C);
    EXPECT_EQ(s.at(0, 2).attr, 7);
    EXPECT_EQ(con_attr(), 0x9C);
}

TEST_F(ConsoleScreen, ClearToEndOfLineKeepsTheCursor) {
    con_print("%s\r", std::string(79, 'x').c_str());
    con_print("abc");
    con_set_attr(0x1E);
    con_clear_eol();
    EXPECT_EQ(s.col, 3);
    EXPECT_EQ(s.row_text(0), "abc");
    EXPECT_EQ(s.at(0, 2).attr, 7);
    EXPECT_EQ(s.at(0, 3).attr, 0x1E);
    EXPECT_EQ(s.at(0, 79).attr, 0x1E);
    EXPECT_EQ(s.at(1, 0).attr, 7);
}

TEST_F(ConsoleScreen, WideAndCombiningCharacters) {
    con_write("\u6f22x");
    EXPECT_EQ(s.at(0, 0).ch, "\u6f22");
    EXPECT_EQ(s.at(0, 1).ch, "");
    EXPECT_EQ(s.col, 3);
    con_write("e\u0301");  // e and a combining acute accent share a cell
    EXPECT_EQ(s.at(0, 3).ch, "e\u0301");
    EXPECT_EQ(s.col, 4);
    // A wide character that does not fit in the last column wraps first.
    con_print("\r%s", std::string(79, '-').c_str());
    con_write("\u5b57");
    EXPECT_EQ(s.at(0, 79).ch, " ");
    EXPECT_EQ(s.row_text(1), "\u5b57");
    EXPECT_EQ(s.col, 2);
    // Overwriting half of a wide character blanks its other half.
    con_write("\r-");
    EXPECT_EQ(s.row_text(1), "-");
    EXPECT_EQ(s.at(1, 1).ch, " ");
    // One that ends exactly at the right edge wraps after it.
    con_print("\r%s\u5b57", std::string(78, '-').c_str());
    EXPECT_EQ(s.row, 2);
    EXPECT_EQ(s.col, 0);
}

TEST_F(ConsoleScreen, ControlsAndInvalidBytesShowAsQuestionMarks) {
    const struct {
        std::string in, shown;
    } cases[] = {
        {"a\x1b[2Jb", "a?[2Jb"},      // ESC never reaches the screen
        {"a\tb\x7f", "a?b?"},         // tab and DEL
        {"\xc2\x9b" "1m", "?1m"},     // C1 CSI, as UTF-8
        {"x\xff\xfey", "x??y"},       // bytes that are never UTF-8
        {"\xe2\x94" "z", "??z"},      // a sequence cut short
        {"\xed\xa0\x80", "???"},      // an encoded surrogate
        {"\xc0\xaf", "??"},           // an overlong '/'
        {"\u2500\u2502\u00bb", "\u2500\u2502\u00bb"},
        {"ab\u202etxt.exe", "ab?txt.exe"},  // a right-to-left override
        {"\u2066x\u2069", "?x?"},          // bidirectional isolates
        {"a\u200eb\u200fc\u061cd", "a?b?c?d"},  // left-to-right, right-to-left, Arabic marks
        {"one\u2028two\u2029", "one?two?"},    // line and paragraph separators
    };
    for (const auto& c : cases) {
        con_print("\r");
        con_clear_eol();
        con_write(c.in);
        EXPECT_EQ(s.row_text(0), c.shown) << c.in;
        EXPECT_EQ(display_text(c.in), c.shown) << c.in;
    }
    EXPECT_EQ(s.row, 0);
}

TEST(ConsoleText, DisplayWidths) {
    const struct {
        std::string text;
        int width;
    } cases[] = {
        {"", 0},
        {"readme.txt", 10},
        {"\u00e9t\u00e9", 3},
        {"e\u0301", 1},
        {"\u6f22\u5b57", 4},
        {"\uff21", 2},          // fullwidth A
        {"\U0001F600", 2},      // emoji
        {"\u200b", 0},          // zero width space
        {"a\x1b\xff", 3},       // a control and an invalid byte count as their '?'
        {"\u2500\u2500>", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(text_width(c.text), c.width) << c.text;
}

// --- sink choice and the teletype sink --------------------------------------

struct ConsoleTty : ::testing::Test {
    std::string out;
    void SetUp() override {
        con_reset();
        con_capture_tty(&out);
        con_select(1);
    }
    void TearDown() override {
        con_capture_tty(nullptr);
        con_use_memory(nullptr);
        con_reset();
    }
};

TEST_F(ConsoleTty, LineEndsBecomeOneLineFeed) {
    const struct {
        std::vector<std::string> writes;
        std::string out;
    } cases[] = {
        {{"a\n\rb\n\r"}, "a\nb\n"},
        {{"a\r\nb\r\n"}, "a\nb\n"},
        {{"a\nb\n"}, "a\nb\n"},
        {{"a\rb"}, "ab"},
        {{"\n\r\n\r"}, "\n\n"},
        {{"a\n", "\rb"}, "a\nb"},  // a pair split between two calls
        {{"a\r", "\nb"}, "a\nb"},
        {{" \r"}, " "},
    };
    for (const auto& c : cases) {
        out.clear();
        for (const auto& w : c.writes) con_write(w);
        EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.writes);
    }
}

TEST_F(ConsoleTty, PlainTextWithoutColoursOrControls) {
    con_set_attr(14);
    con_print("x");
    con_set_attr(7);
    con_print("y\x1b[31mz\x07");
    EXPECT_EQ(out, "xy?[31mz?");
    // Long texts are formatted whole.
    out.clear();
    const std::string name(5000, 'n');
    con_print("[%s] %d%%", name.c_str(), 42);
    EXPECT_EQ(out, "[" + name + "] 42%");
}

TEST_F(ConsoleTty, SelectBindsTheSinks) {
    MemScreen s(5, 20);
    con_use_memory(&s);
    EXPECT_TRUE(con_has_terminal());
    con_select(0);
    EXPECT_FALSE(con_teletype());
    con_set_attr(14);
    con_print("x");
    EXPECT_EQ(s.row_text(0), "x");
    EXPECT_EQ(s.at(0, 0).attr, 14);
    EXPECT_EQ(out, "");
    con_select(1);
    EXPECT_TRUE(con_teletype());
    con_print("x");
    EXPECT_EQ(out, "x");
    // The direct sinks ignore the binding.
    screen_print("%s", "h");
    tty_write("t");
    EXPECT_EQ(s.row_text(0), "xh");
    EXPECT_EQ(out, "xt");
}

// --- the in-memory screen's information and keyboard -------------------------

TEST(ConsoleMemory, InfoAndScriptedKeys) {
    con_reset();
    MemScreen s(30, 100, 0x97);
    s.col = 4, s.row = 2;
    s.keys = {'a', 0, 27};
    con_use_memory(&s);
    ScreenInfo info;
    con_get_info(info);
    EXPECT_EQ(info.rows, 30);
    EXPECT_EQ(info.cols, 100);
    EXPECT_EQ(info.attr, 0x17);  // blink is not part of the start attribute
    EXPECT_EQ(info.right, 99);
    EXPECT_EQ(info.bottom, 29);
    EXPECT_EQ(info.cur_col, 4);
    EXPECT_EQ(info.cur_row, 2);
    EXPECT_EQ(con_attr(), 0x17);

    con_select(0);
    con_print("page 1");
    EXPECT_TRUE(con_key_waiting());
    EXPECT_EQ(con_wait_key(), 'a');
    con_print("\n\rpage 2");
    EXPECT_EQ(con_wait_key(), 0);
    EXPECT_EQ(con_wait_key(), 27);
    EXPECT_FALSE(con_key_waiting());
    EXPECT_EQ(con_wait_key(), KEY_FAILED);
    ASSERT_EQ(s.snapshots.size(), 4u);
    EXPECT_EQ(s.snapshots[0], "\n\n    page 1\n");
    EXPECT_EQ(s.snapshots[1], "\n\n    page 1\npage 2\n");
    con_use_memory(nullptr);
    con_reset();
}

// --- the terminal back end, in child processes ---------------------------------
//
// The layer finds its terminal once per process, so each case runs a child
// process in a new session: one whose controlling terminal is a
// pseudo-terminal that the test reads and types into, or one without any
// terminal. The child is one case of the helper program q_console_child;
// its exit status tells whether its own expectations held.

// Runs the case name of q_console_child in a new session. With pty_slave
// set, that pseudo-terminal becomes its controlling terminal; pipe_fd (or -1)
// becomes its descriptor 3. Its standard input is /dev/null, its standard
// output goes to our standard error.
pid_t spawn_child(const char* name, const char* pty_slave, int pipe_fd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    setsid();
    if (pty_slave) {
        int fd = open(pty_slave, O_RDWR);  // the first terminal a session leader opens is its own
        if (fd < 0) _exit(90);
        close(fd);
    }
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(2, 1);
    if (pipe_fd >= 0) dup2(pipe_fd, 3);
    std::string filter = std::string("--gtest_filter=ConsoleChild.") + name;
    execl(Q_CONSOLE_CHILD, "q_console_child", filter.c_str(), "--gtest_brief=1",
          static_cast<char*>(nullptr));
    _exit(91);
}

// A pseudo-terminal of 25 rows and 80 columns. We keep its slave side open
// to look at its modes.
struct Pty {
    int master = -1, slave = -1;
    std::string slave_name;
    std::string seen;  // everything the child wrote to the terminal
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave_name = ptsname(master);
        slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        struct winsize ws {};
        ws.ws_row = 25, ws.ws_col = 80;
        ioctl(master, TIOCSWINSZ, &ws);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    struct termios modes() const {
        struct termios t {};
        tcgetattr(slave, &t);
        return t;
    }
    // Reads what arrives for up to ms milliseconds; false when nothing came.
    bool read_some(int ms) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, size_t(n));
        return true;
    }
    // Waits until the child has written text (a guard against a hung child,
    // not a measure of speed).
    bool wait_for(const std::string& text) {
        for (int i = 0; i < 200 && seen.find(text) == std::string::npos; ++i) read_some(100);
        return seen.find(text) != std::string::npos;
    }
    // Waits until the terminal's local modes lack (or have) the flags.
    bool wait_modes(tcflag_t flags, bool set) {
        for (int i = 0; i < 2000; ++i) {
            if (((modes().c_lflag & flags) == flags) == set) return true;
            read_some(0);
            usleep(5000);
        }
        return false;
    }
    void type(const std::string& keys) const {
        ssize_t n = write(master, keys.data(), keys.size());
        (void)n;
    }
};

// Waits for the child, reading its output meanwhile; the status in *status.
void finish(Pty& pty, pid_t pid, int* status) {
    for (int i = 0; i < 400; ++i) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) break;
        pty.read_some(50);
        if (i == 399) {
            kill(pid, SIGKILL);
            waitpid(pid, status, 0);
        }
    }
    while (pty.read_some(200)) {
    }
}

const tcflag_t modes_checked = ECHO | ICANON | ISIG | IEXTEN;

TEST(ConsoleTerminal, ColoursWrapsKeysAndModesGivenBack) {
    Pty pty;
    if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminal available";
    const struct termios before = pty.modes();
    pid_t pid = spawn_child("Screen", pty.slave_name.c_str(), -1);
    // Keys typed once echo is off are typed ahead: not echoed, and read by
    // the next pause.
    ASSERT_TRUE(pty.wait_for("ready"));
    ASSERT_TRUE(pty.wait_modes(ECHO, false));
    pty.type("#\x1b[A");
    // pause3 is written after the second key read; once signals are off
    // again the third read has begun.
    ASSERT_TRUE(pty.wait_for("pause3"));
    ASSERT_TRUE(pty.wait_modes(ISIG, false));
    pty.type("\x03");  // Ctrl-C during a key read is a key
    int status = 0;
    finish(pty, pid, &status);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's own expectations";

    const std::string& out = pty.seen;
    // PC colours in ANSI order, the terminal's own colours as SGR 0.
    EXPECT_NE(out.find("\x1b[0;93;44mY"), std::string::npos);   // yellow on blue
    EXPECT_NE(out.find("\x1b[0;31mR"), std::string::npos);      // red
    EXPECT_NE(out.find("\x1b[0;36mC"), std::string::npos);      // cyan
    EXPECT_NE(out.find("\x1b[0;34;5mB"), std::string::npos);    // blinking blue
    EXPECT_NE(out.find("\x1b[0mW"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;33;47mk"), std::string::npos);   // brown on light grey
    // Only when the colour changes.
    EXPECT_NE(out.find("\x1b[0;31mRR\x1b[0;36m"), std::string::npos);
    // A full row: the sink wraps the terminal itself; a line end is index
    // and carriage return.
    EXPECT_NE(out.find(std::string(80, '=') + "\r\x1b" "D" "\x1b" "D\r"), std::string::npos);
    // A name never clears the screen.
    EXPECT_NE(out.find("a?[2Jb"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
    // Clearing the line in its colour.
    EXPECT_NE(out.find("\x1b[0;97;41m\x1b[K"), std::string::npos);
    // Nothing typed was echoed; the colours were reset at the end.
    EXPECT_EQ(out.find('#'), std::string::npos);
    EXPECT_EQ(out.find("\x1b[A"), std::string::npos);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
    const struct termios after = pty.modes();
    EXPECT_EQ(after.c_lflag & modes_checked, before.c_lflag & modes_checked);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(ConsoleTerminal, CtrlCDuringOutputGivesTheTerminalBack) {
    Pty pty;
    if (pty.slave < 0) GTEST_SKIP() << "no pseudo-terminal available";
    const struct termios before = pty.modes();
    pid_t pid = spawn_child("Interrupted", pty.slave_name.c_str(), -1);
    ASSERT_TRUE(pty.wait_for("working"));
    ASSERT_TRUE(pty.wait_modes(ECHO, false));
    EXPECT_TRUE(pty.modes().c_lflag & ISIG);  // outside a key read Ctrl-C interrupts
    pty.type("\x03");
    int status = 0;
    finish(pty, pid, &status);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    ASSERT_GE(pty.seen.size(), 4u);
    EXPECT_EQ(pty.seen.substr(pty.seen.size() - 4), "\x1b[0m");
    const struct termios after = pty.modes();
    EXPECT_EQ(after.c_lflag & modes_checked, before.c_lflag & modes_checked);
}

TEST(ConsoleTerminal, WithoutAnyTerminalTheScreenSinkIsPlainText) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = spawn_child("NoTerminal", nullptr, p[1]);
    close(p[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's own expectations";
    EXPECT_EQ(out, "help 1\nlisting\n");
}

}  // namespace
