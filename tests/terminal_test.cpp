// The built lister in a real terminal (tmux): colours, the pause and its
// keys, and the terminal's modes given back however the run ends.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cases/listing_text.h"
#include "helpers.h"

using namespace testing_helpers;

namespace {

std::string shell_output(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// What cmd writes, without the line feeds that end it: one word or line.
std::string shell_line(const std::string& cmd) {
    std::string out = shell_output(cmd);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// One tmux server of its own per test, an 80x25 window running a plain shell.
class TerminalTest : public ::testing::Test {
protected:
    TempDir dir, server_dir;
    std::string socket;

    void SetUp() override {
        if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        // The server's socket lies in a directory of the test's own, which
        // goes with it (not among the entries the tests list).
        socket = server_dir / "tmux.socket";
        for (int i = 0; i < 100; ++i) make_file(dir / ("file" + std::to_string(100 + i) + ".txt"), i);
        make_dir(dir / "Sub");
        // No history file: a shell that writes one as tmux ends it would put
        // it back into the test's folder after that had gone.
        std::ofstream(dir / "rc") << "PS1='q> '\nunset HISTFILE\ncd '" << dir.path << "'\n";
        // The run in a script of its own: an interactive shell would give up
        // the rest of a command line whose program died of SIGINT.
        std::ofstream(dir / "run") << "stty -g > before\n"
                                      "if [ -n \"$QERR\" ]; then \"$@\" > \"${QOUT:-/dev/stdout}\" 2> \"$QERR\"\n"
                                      "elif [ -n \"$QOUT\" ]; then \"$@\" > \"$QOUT\"; else \"$@\"; fi\n"
                                      "echo \"rc=$?\"\nstty -g > after\necho \"E\"\"ND\"\n";
        std::string cmd = tmux("new-session -d -x 80 -y 25 -s t \"env -i PATH=/usr/bin:/bin "
                               "TERM=xterm-256color HOME=" + dir.path + " bash --noprofile --rcfile " +
                               dir.path + "/rc\"");
        ASSERT_EQ(system(cmd.c_str()), 0);
        wait_for("q>");
    }
    void TearDown() override {
        if (!socket.empty()) system((tmux("kill-server") + " 2>/dev/null").c_str());
    }
    std::string tmux(const std::string& args) const { return "tmux -u -S '" + socket + "' " + args; }
    void keys(const std::string& k) { system((tmux("send-keys -t t " + k)).c_str()); }
    // Types a line (it must hold no single quote) and Enter.
    void type(const std::string& line) { keys("-l '" + line + "'"), keys("Enter"); }
    std::string screen(bool colours = false) {
        return shell_output(tmux(std::string("capture-pane -p -t t") + (colours ? " -e" : "")));
    }
    // The pane's whole history and its visible rows: what has scrolled off
    // the top is still there.
    std::string history() { return shell_output(tmux("capture-pane -p -S - -t t")); }
    // Waits (at most ten seconds) until the screen shows text.
    bool wait_for(const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the screen never showed '" << text << "':\n" << screen();
        return false;
    }
    // Clears the window and waits until the last run's end is off it.
    void clear_screen() {
        type("clear");
        for (int i = 0; i < 200 && screen().find("END") != std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Runs q in the terminal between two readings of its modes, with its
    // standard output (and error) to the files named, if any.
    void start(const std::string& args, const std::string& out = "", const std::string& err = "") {
        type((out.empty() ? "" : "QOUT=" + out + " ") + (err.empty() ? "" : "QERR=" + err + " ") +
             "bash run " + std::string(Q_BINARY) + " " + args);
    }
    // Sends a signal to the q running in the window's shell.
    void signal_q(const char* sig) {
        std::string cmd = std::string("pkill -") + sig + " -P " + pid_of_script() + " -x q";
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    }
    // The process id of the window's shell, or of the q running in it; "".
    // A walk with workers runs in a child of the q the shell started: then
    // that child's.
    std::string pid_of(bool q) {
        std::string shell = shell_line(tmux("list-panes -t t -F '#{pane_pid}'"));
        if (!q || shell.empty()) return shell;
        std::string script = shell_line("pgrep -P " + shell);
        if (script.empty()) return "";
        std::string started = shell_line("pgrep -P " + script + " -x q");
        if (started.empty()) return "";
        std::string walker = shell_line("pgrep -P " + started + " -x q");
        return walker.empty() ? started : walker;
    }
    // Waits (at most ten seconds) until the terminal of the shell, or of q,
    // has the size: tmux passes a resize on in its own time.
    bool wait_for_size(int rows, int cols, bool q) {
        for (int i = 0; i < 200; ++i) {
            std::string pid = pid_of(q);
            int fd = pid.empty() ? -1 : open(("/proc/" + pid + "/fd/0").c_str(), O_RDONLY | O_NOCTTY);
            struct winsize ws {};
            bool done = fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row == rows && ws.ws_col == cols;
            if (fd >= 0) close(fd);
            if (done) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the terminal never had " << rows << " rows of " << cols;
        return false;
    }
    // The thread ids of process pid.
    static std::vector<std::string> threads_of(const std::string& pid) {
        std::vector<std::string> tasks;
        if (DIR* d = opendir(("/proc/" + pid + "/task").c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') tasks.push_back(e->d_name);
            closedir(d);
        }
        return tasks;
    }
    // The states (R, S, T, ...) of every thread of process pid.
    static std::vector<char> thread_states(const std::string& pid) {
        std::vector<char> states;
        for (const std::string& t : threads_of(pid)) {
            std::string stat = read_file_bytes("/proc/" + pid + "/task/" + t + "/stat");
            size_t close_paren = stat.rfind(')');
            if (close_paren != std::string::npos && close_paren + 2 < stat.size())
                states.push_back(stat[close_paren + 2]);
        }
        return states;
    }
    // Waits (at most thirty seconds) until every thread of process pid is
    // stopped, or until none is.
    static bool wait_stopped(const std::string& pid, bool stopped) {
        for (int i = 0; i < 600; ++i) {
            std::vector<char> states = thread_states(pid);
            size_t n = 0;
            for (char c : states) n += c == 'T' ? 1 : 0;
            if (!states.empty() && (stopped ? n == states.size() : n == 0)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::string states;
        for (char c : thread_states(pid)) states += c;
        ADD_FAILURE() << "process " << pid << (stopped ? " never stopped" : " never went on")
                      << " (its threads: " << states << ")\n" << read_file_bytes("/proc/" + pid + "/status");
        return false;
    }
    // Resizes the window and waits until its shell's terminal has the size.
    void resize(int rows, int cols) {
        system(tmux("resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(rows)).c_str());
        wait_for_size(rows, cols, false);
    }
    // Waits (at most ten seconds) until done() holds.
    bool wait_until(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    }
    // The window's shell becomes dash, which sets no terminal modes of its
    // own, with the prompt "d> ".
    void use_dash() {
        if (system("command -v dash >/dev/null 2>&1") != 0) GTEST_SKIP() << "dash is not installed";
        type("PS1=\"d> \" exec dash -i");
        wait_for("d>");
    }
    // The terminal's modes as stty -g gives them, read from outside.
    std::string pane_modes() {
        return shell_output("stty -g -F " + shell_line(tmux("display -p -t t '#{pane_tty}'")) + " 2>&1");
    }
    // The page drawn again after fg: the shell's lines are gone, the pause
    // line is there.
    bool redrawn() {
        const std::string s = screen();
        return s.find("Stopped") == std::string::npos && s.find("\u2193") != std::string::npos;
    }
    // The run script's process id (the job's process group).
    std::string pid_of_script() { return shell_line("pgrep -P " + pid_of(false)); }
    // The run script writes the modes after the program, then END.
    void expect_modes_kept() {
        ASSERT_TRUE(wait_for("END"));
        std::string before = read_file_bytes(dir / "before"), after = read_file_bytes(dir / "after");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(before, after) << "terminal modes changed";
    }
};

TEST_F(TerminalTest, PagesInColourAndEscEndsAtThePause) {
    start("/W /H9");  // 101 entries in 5 columns of 21 rows: one page, then a pause
    ASSERT_TRUE(wait_for("\u2193"));
    std::string plain = screen();
    EXPECT_NE(plain.find("SUB"), std::string::npos);
    EXPECT_NE(plain.find(" \u2502 "), std::string::npos);
    std::string coloured = screen(true);
    EXPECT_NE(coloured.find("\x1b[33m"), std::string::npos) << "directory in brown";  // PC 6 -> ANSI 33
    keys("Escape");
    expect_modes_kept();
    EXPECT_NE(screen().find("rc=0"), std::string::npos);
    EXPECT_EQ(screen().find("\u2193"), std::string::npos) << "the arrow line is blanked";
}

TEST_F(TerminalTest, CursorKeyGoesOnAndTypedKeysAreNotEchoed) {
    start("/N");  // 101 entries, 3 columns of 34 rows: two pages
    ASSERT_TRUE(wait_for("\u2193"));
    keys("Down");  // a cursor key counts as one key press
    ASSERT_TRUE(wait_for("C:"));  // the path line of the summary
    expect_modes_kept();
    std::string s = screen();
    EXPECT_NE(s.find("Files"), std::string::npos);
    EXPECT_EQ(s.find("[B"), std::string::npos) << "the escape sequence leaked";
}

TEST_F(TerminalTest, SignalsGiveTheTerminalBack) {
    start("/N");
    ASSERT_TRUE(wait_for("\u2193"));
    // At the pause the program reads the keyboard with signals off; a signal
    // from outside still ends it, and the terminal must be given back.
    signal_q("INT");
    expect_modes_kept();
    EXPECT_NE(screen().find("rc=130"), std::string::npos) << screen();

    start("/N");
    ASSERT_TRUE(wait_for("\u2193"));
    signal_q("TERM");
    expect_modes_kept();
    EXPECT_NE(screen().find("rc=143"), std::string::npos) << screen();
}

TEST_F(TerminalTest, CtrlCAtThePauseEndsTheListing) {
    start("/N");
    ASSERT_TRUE(wait_for("\u2193"));
    keys("C-c");
    expect_modes_kept();
    EXPECT_NE(screen().find("rc=0"), std::string::npos) << screen();
}

// Standard output redirected without /T: the listing (and the help screen)
// goes to the terminal all the same, the file stays empty, and one note on
// standard error says where the output went; on the terminal itself, no
// note. --help is the plain help on standard output.
TEST_F(TerminalTest, RedirectedOutputStaysEmptyWithoutT) {
    start("/B", "out.txt", "err.txt");
    ASSERT_TRUE(wait_for("\u2193"));
    keys("Escape");
    expect_modes_kept();
    EXPECT_EQ(read_file_bytes(dir / "out.txt"), "");
    EXPECT_NE(screen().find("file100.txt"), std::string::npos) << "the listing reached the screen";
    EXPECT_EQ(read_file_bytes(dir / "err.txt"), "q: the listing went to the terminal; /T writes it to a pipe or file\n");

    clear_screen();
    start("\"/?\"", "help.txt", "err.txt");
    expect_modes_kept();
    EXPECT_EQ(read_file_bytes(dir / "help.txt"), "");
    EXPECT_NE(screen().find("Current switches"), std::string::npos) << "the help reached the screen";
    EXPECT_EQ(read_file_bytes(dir / "err.txt"), "q: the help went to the terminal, not to standard output\n");

    // --help is plain text on standard output, with or without /T, for a
    // pipe or a pager: nothing on the screen, no note.
    for (const char* help : {"--help", "/T --help"}) {
        clear_screen();
        start(help, "help.txt", "err.txt");
        expect_modes_kept();
        const std::string text = read_file_bytes(dir / "help.txt");
        EXPECT_EQ(text.compare(0, 33, "Console file lister  -  version 1"), 0) << help << ": " << text;
        EXPECT_NE(text.find("\n /O%  Changes sort order"), std::string::npos) << help << ": " << text;
        EXPECT_NE(text.find("Current switches (except /A, /C): /N /JA"), std::string::npos) << help;
        EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos) << help << ": no colours, one line feed a line";
        EXPECT_EQ(screen().find("Current switches"), std::string::npos) << help << ": " << screen();
        EXPECT_EQ(read_file_bytes(dir / "err.txt"), "") << help;
    }

    // /T writes to the file; and with standard output on the terminal
    // there is nothing to tell.
    clear_screen();
    start("/T /B", "out.txt", "err.txt");
    expect_modes_kept();
    EXPECT_NE(read_file_bytes(dir / "out.txt").find("file100.txt"), std::string::npos);
    EXPECT_EQ(read_file_bytes(dir / "err.txt"), "");
    clear_screen();
    start("/B /W /H9", "", "err.txt");
    ASSERT_TRUE(wait_for("\u2193"));
    keys("Escape");
    expect_modes_kept();
    EXPECT_EQ(read_file_bytes(dir / "err.txt"), "");
}

// Narrow panes: the listing takes the columns that fit, so that no row
// wraps and the first page keeps its top; the pause line has the arrows of
// the columns in use. In the long layout, wider than 40 columns, each row
// wraps onto two lines and the page holds half as many rows.
TEST_F(TerminalTest, NarrowPanesKeepTheFirstPageWhole) {
    struct Case {
        int cols;
        const char* args;
        const char* last;  // the page's last entry
        const char* next;  // the first entry of the next page
        bool separators;
    } cases[] = {
        {60, "/N", "e143.dat", "e144.dat", true},   // 2 columns of 22
        {40, "/N", "e121.dat", "e122.dat", false},  // 1 column of 22
        {40, "/L", "e110.", "e111.", false},        // 11 rows of 2 lines (names cut by the wrap)
    };
    make_dir(dir / "many");
    for (int i = 100; i < 160; ++i) make_file(dir / ("many/e" + std::to_string(i) + ".dat"), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " " + c.args);
        resize(25, c.cols);
        clear_screen();
        start(std::string(c.args) + " many");
        ASSERT_TRUE(wait_for("\u2193"));
        std::string s = screen();
        EXPECT_NE(s.find("e100."), std::string::npos) << s;
        EXPECT_NE(s.find(c.last), std::string::npos) << s;
        EXPECT_EQ(s.find(c.next), std::string::npos) << s;
        EXPECT_EQ(s.find("\u2502") != std::string::npos, c.separators) << s;
        // The arrow line: one column narrower than the pane, its arrow after
        // the first cell (normal) or in column 33 (long).
        std::string arrows;
        for (const auto& l : lines_of(s))
            if (l.find("\u2193") != std::string::npos) arrows = l;
        EXPECT_EQ(arrows, std::string(c.args[1] == 'L' ? 33 : 24, ' ') + "\u2193") << s;
        keys("Escape");
        expect_modes_kept();
    }
}

// The help where it does not fit the terminal pauses as a listing does:
// after a page of the pane's rows less two, the pause line (its arrow
// where a listing's would be), then Esc ends it there (the line blanked,
// nothing more, code 0) and any other key goes on to the end. At 80 x 25,
// where it fits, it is written whole without a pause.
TEST_F(TerminalTest, HelpPausesWhereItDoesNotFit) {
    struct Case {
        int rows, cols;
        const char* key;  // "" where no pause is to come
    } cases[] = {{15, 40, "Escape"}, {15, 80, "Space"}, {25, 80, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " " + c.key);
        resize(c.rows, c.cols);
        clear_screen();
        start("/\\?");
        if (*c.key == '\0') {
            expect_modes_kept();
            std::string s = screen();
            EXPECT_NE(s.find("Console file lister"), std::string::npos) << s;
            EXPECT_NE(s.find("Current switches"), std::string::npos) << s;
            EXPECT_EQ(s.find("\u2193"), std::string::npos) << s;
            continue;
        }
        ASSERT_TRUE(wait_for("\u2193"));
        std::string s = screen();
        EXPECT_NE(s.find("Console file lister"), std::string::npos) << s;
        EXPECT_EQ(s.find("Current switches"), std::string::npos) << s;
        keys(c.key);
        expect_modes_kept();
        s = screen();
        EXPECT_NE(s.find("rc=0"), std::string::npos) << s;
        EXPECT_EQ(s.find("\u2193"), std::string::npos) << "the arrow line is blanked:\n" << s;
        EXPECT_EQ(s.find("Current switches") != std::string::npos, std::string(c.key) != "Escape") << s;
    }
    // Resized to 80 x 25 at the first pause: the rest fits the new size and
    // follows without another pause.
    resize(15, 40);
    clear_screen();
    start("/\\?");
    ASSERT_TRUE(wait_for("\u2193"));
    resize(25, 80);
    keys("Space");
    expect_modes_kept();
    std::string s = screen();
    EXPECT_NE(s.find("Current switches"), std::string::npos) << s;
    EXPECT_EQ(s.find("\u2193"), std::string::npos) << s;
}

// Wide panes: the name field takes the room, so that long names are cut
// less or not at all, and the separators and the pause line's arrows
// follow the wider cells; at 80 columns the layout is as made.
TEST_F(TerminalTest, WidePanesGiveNamesTheRoom) {
    make_dir(dir / "bin");
    const std::string tools[] = {"ar", "addr2line", "gcc-ranlib-12"};  // 19, 26 and 30 characters
    for (const auto& t : tools) make_file(dir / ("bin/x86_64-linux-gnu-" + t), 0);
    for (int i = 100; i < 220; ++i) make_file(dir / ("bin/z" + std::to_string(i)), 0);
    struct Case {
        int cols;
        std::vector<std::string> shown;  // cells as the first page shows them
        std::vector<int> arrows;
    } cases[] = {
        {80, {" x86_64-linu\u00bb \u2502"}, {14, 30, 46, 62}},
        {120, {" x86_64-linux-gnu-ar  \u2502", " x86_64-linux-gnu-ad\u00bb \u2502",
               " x86_64-linux-gnu-gc\u00bb \u2502"}, {22, 46, 70, 94}},
        {200, {" x86_64-linux-gnu-ar            \u2502", " x86_64-linux-gnu-addr2line     \u2502",
               " x86_64-linux-gnu-gcc-ranlib-12 \u2502"}, {32, 66, 100, 134}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cols);
        resize(25, c.cols);
        clear_screen();
        start("/W /-P /-I bin");
        ASSERT_TRUE(wait_for("\u2193"));
        const std::string s = screen();
        for (const auto& cell : c.shown) EXPECT_NE(s.find("\n" + cell), std::string::npos) << cell << "\n" << s;
        std::string arrows;
        for (const auto& l : lines_of(s)) {
            // Display columns: each of these characters takes one.
            int width = 0;
            for (unsigned char ch : l) width += (ch & 0xC0) != 0x80;
            EXPECT_LT(width, c.cols) << l;
            if (l.find("\u2193") != std::string::npos) arrows = l;
        }
        EXPECT_EQ(arrows, listing_text::arrow_line(c.arrows)) << s;
        keys("Escape");
        expect_modes_kept();
    }
}

// A pane resized at a pause: the next page takes the new height.
TEST_F(TerminalTest, ResizeAtThePauseSetsTheNextPage) {
    struct Case {
        int from, to;
        const char* shown;     // first and last entries of the second page
        const char* last;
        const char* next;      // the entry after it, not yet shown
    } cases[] = {
        {40, 15, "e137.dat", "e148.dat", "e149.dat"},  // pages of 37, then 12
        {24, 40, "e121.dat", "e157.dat", "e158.dat"},  // pages of 21, then 37
    };
    make_dir(dir / "many");
    for (int i = 100; i < 160; ++i) make_file(dir / ("many/e" + std::to_string(i) + ".dat"), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        resize(c.from, 80);
        clear_screen();
        start("/L many");
        ASSERT_TRUE(wait_for("\u2193"));
        system(tmux("resize-window -t t -x 80 -y " + std::to_string(c.to)).c_str());
        ASSERT_TRUE(wait_for_size(c.to, 80, true));
        keys("Space");
        ASSERT_TRUE(wait_for(c.last));
        ASSERT_TRUE(wait_for("\u2193"));
        std::string s = screen();
        EXPECT_NE(s.find(c.shown), std::string::npos) << s;
        EXPECT_EQ(s.find(c.next), std::string::npos) << s;
        keys("Escape");
        expect_modes_kept();
    }
}

// The lister on a pseudo-terminal of the test's own that answers its
// queries as a terminal would, as told.
struct Answers {
    std::string background;     // the answer to the background query ("" none)
    bool attributes = true;     // answers the device-attributes request
    int delay_ms = 0;           // the answers come this late
    std::string typed_before;   // typed before the program starts
    std::string typed_during;   // typed once the query is sent, before its answers
    std::string at_pause;       // sent once the first pause line shows, then Esc
    std::vector<std::string> args = {"/B", "/W"};
};
struct Answered {
    std::string seen;  // everything the program wrote
    std::string left;  // what it left unread in the terminal's input
    int status = -1;
};

Answers answering(const std::string& background, int delay_ms = 0, const std::string& typed_before = "",
                  const std::string& typed_during = "") {
    Answers a;
    a.background = background;
    a.delay_ms = delay_ms;
    a.typed_before = typed_before;
    a.typed_during = typed_during;
    return a;
}

Answered run_answering(const std::string& dir, const Answers& a) {
    Answered out;
    int master = -1, slave = -1;
    struct winsize ws {};
    ws.ws_row = 25, ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return out;
    if (!a.typed_before.empty() && write(master, a.typed_before.data(), a.typed_before.size()) < 0)
        return out;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0), dup2(slave, 1), dup2(slave, 2);
        close(master), close(slave);
        setenv("TERM", "xterm-256color", 1);
        unsetenv("COLORFGBG");
        unsetenv("NO_COLOR");
        std::vector<char*> argv = {const_cast<char*>(Q_BINARY)};
        for (const auto& w : a.args) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(const_cast<char*>(dir.c_str()));
        argv.push_back(nullptr);
        execv(Q_BINARY, argv.data());
        _exit(127);
    }
    bool answered = false, paused = false;
    for (int waited = 0; waited < 15000;) {
        if (waitpid(pid, &out.status, WNOHANG) == pid) break;
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            waited += 50;
            continue;
        }
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.seen.append(buf, size_t(n));
        // The query: the background (OSC 11), then the device attributes.
        if (!answered && out.seen.find("\x1b]11;?") != std::string::npos) {
            answered = true;
            if (write(master, a.typed_during.data(), a.typed_during.size()) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
            std::string reply = a.background + (a.attributes ? "\x1b[?62;22c" : "");
            if (write(master, reply.data(), reply.size()) < 0) break;
        }
        if (!paused && !a.at_pause.empty() && out.seen.find("\u2193") != std::string::npos) {
            paused = true;
            if (write(master, a.at_pause.data(), a.at_pause.size()) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (write(master, "\x1b", 1) < 0) break;
        }
    }
    if (waitpid(pid, &out.status, WNOHANG) != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &out.status, 0);
    }
    // What the program wrote before it ended and was not read yet.
    for (struct pollfd p = {master, POLLIN, 0}; poll(&p, 1, 0) > 0;) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        out.seen.append(buf, size_t(n));
    }
    // What is left in the input, read as it is.
    struct termios t {};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0, t.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &t);
    char buf[4096];
    for (ssize_t n; (n = read(slave, buf, sizeof buf)) > 0;) out.left.append(buf, size_t(n));
    close(slave);
    close(master);
    return out;
}

// Whether a process may give input back to its terminal here (TIOCSTI:
// Linux refuses it with dev.tty.legacy_tiocsti = 0 to all but
// CAP_SYS_ADMIN).
bool tiocsti_allowed() {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        char c = 'x';
        _exit(ioctl(slave, TIOCSTI, &c) == 0 ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    close(slave);
    close(master);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string run_answering(const std::string& dir, const char* answer) {
    Answers a;
    if (answer) a.background = answer;
    a.attributes = answer != nullptr;
    return run_answering(dir, a).seen;
}

TEST(TerminalBackground, AnswerToTheQueryChoosesTheShades) {
    TempDir dir;
    make_dir(dir / "Sub");
    std::string light = run_answering(dir.path, "\x1b]11;rgb:ffff/ffff/ffff\x1b\\");
    EXPECT_NE(light.find("\x1b]11;?"), std::string::npos);
    EXPECT_NE(light.find("38;5;94m SUB"), std::string::npos) << light;
    std::string dark = run_answering(dir.path, "\x1b]11;rgb:1e1e/1e1e/1e1e\x07");
    EXPECT_NE(dark.find("[0;33m SUB"), std::string::npos) << dark;
    // No answer: dark, after a short wait.
    std::string silent = run_answering(dir.path, nullptr);
    EXPECT_NE(silent.find("[0;33m SUB"), std::string::npos) << silent;
}

// The query asks for the device attributes after the background, and reads
// until their answer: a terminal that answers only them is not waited for
// beyond it, and whatever the answers are (overlong, malformed, late), none
// of them is left in the terminal's input for the shell. Keys typed before
// the program started are left alone, and no query is made then; keys typed
// while the query waits for its answers reach the shell all the same.
TEST(TerminalBackground, AnswersAreReadToTheEndAndNothingIsLeft) {
    TempDir dir;
    make_dir(dir / "Sub");
    const std::string light = "\x1b]11;rgb:ffff/ffff/ffff\x1b\\";
    struct Case {
        const char* what;
        Answers answers;
        bool light;
        std::string left;
    } cases[] = {
        {"device attributes only", answering(""), false, ""},
        {"background and attributes", answering(light), true, ""},
        {"a 200-byte answer", answering("\x1b]11;rgb:" + std::string(191, 'f') + "\x1b\\"), false, ""},
        {"an answer with an inner BEL", answering("\x1b]11;rgb:ffff\x07/ffff/ffff\x1b\\"), false, ""},
        {"answers 150 ms late", answering(light, 150), true, ""},
        {"keys typed before the start", answering(light, 0, "ls\r"), false, "ls\n"},
        // Read while the query waited, and given back at the end (the
        // listing has no pause to take them), before what came after.
        {"keys typed during the query", answering(light, 150, "", "ls\r"), true, "ls\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answered r = run_answering(dir.path, c.answers);
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
        const bool asked = c.answers.typed_before.empty();
        EXPECT_EQ(r.seen.find("\x1b]11;?\x1b\\\x1b[c") != std::string::npos, asked) << r.seen;
        EXPECT_NE(r.seen.find(c.light ? "38;5;94m SUB" : "[0;33m SUB"), std::string::npos) << r.seen;
        if (!c.answers.typed_during.empty() && !tiocsti_allowed()) {
            std::printf("SKIPPED: %s: this kernel gives no input back (TIOCSTI)\n", c.what);
            continue;
        }
        EXPECT_EQ(r.left, c.left);
    }
}

// An answer that comes after the query gave up waiting reaches the program
// at a pause: it is no key, and the pause still waits (here for the Esc that
// follows), so the second page never shows.
TEST(TerminalBackground, LateAnswerAtAPauseIsNoKey) {
    TempDir dir;
    for (int i = 0; i < 100; ++i) make_file(dir / ("f" + std::to_string(100 + i)), 0);
    Answers a;
    a.attributes = false;  // nothing answered in time
    a.args = {"/N"};
    a.at_pause = "\x1b]11;rgb:ffff\x07/ffff/ffff\x1b\\\x1b[?62;22c";
    Answered r = run_answering(dir.path, a);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_NE(r.seen.find("f165"), std::string::npos) << "the first page";
    EXPECT_EQ(r.seen.find("f166"), std::string::npos) << r.seen;
    EXPECT_EQ(r.left, "");
}

}  // namespace

namespace {

// Ctrl-Z at the pause stops the program with the terminal given back; at
// fg the page and its pause line come back over the shell's lines, and the
// same pause answers the next key.
TEST_F(TerminalTest, CtrlZAtThePauseStopsAndRedrawsAtFg) {
    start("/N");  // SUB, before, then file100 to file163 on the first page
    ASSERT_TRUE(wait_for("\u2193"));
    const std::string q = pid_of(true);
    ASSERT_FALSE(q.empty());
    const std::string page = screen();
    keys("C-z");
    ASSERT_TRUE(wait_for("Stopped"));
    ASSERT_TRUE(wait_stopped(q, true));
    type("stty -g > during; fg");
    ASSERT_TRUE(wait_until([&] { return redrawn(); })) << screen();
    const std::string again = screen();
    for (const char* shown : {"SUB", "file100.txt", "file163.txt"})
        EXPECT_NE(again.find(shown), std::string::npos) << shown << "\n" << again;
    EXPECT_EQ(again.find("file164.txt"), std::string::npos) << again;
    EXPECT_EQ(again.find("fg"), std::string::npos) << again;
    // The page's lines as they were, the pause line among them.
    for (const auto& line : lines_of(page)) {
        if (line.find("\u2502") == std::string::npos && line.find("\u2193") == std::string::npos) continue;
        EXPECT_NE(again.find(line + "\n"), std::string::npos) << line << "\n" << again;
    }
    keys("Space");
    ASSERT_TRUE(wait_for("Files"));
    expect_modes_kept();
    EXPECT_EQ(read_file_bytes(dir / "during"), read_file_bytes(dir / "before"))
        << "modes while stopped";
    EXPECT_NE(screen().find("file199.txt"), std::string::npos) << screen();
    EXPECT_NE(screen().find("rc=0"), std::string::npos) << screen();
}

// A shell that sets no modes of its own (dash), and a run script that the
// terminal's stop reaches before q: the shell has the terminal by the time
// q's stop handler runs in the background. That handler gives the terminal
// its modes back all the same, while they are still the ones q set, and so
// does a continue in the background after a stop no handler saw; at fg q
// takes the terminal again and goes on.
TEST_F(TerminalTest, ModesComeBackFromTheBackgroundUnderDash) {
    use_dash();
    const std::string before = pane_modes();
    struct Case {
        const char* what;
        std::function<void(const std::string& job)> stop;  // at the pause; the job's process group
    } cases[] = {
        {"stopped from the background",
         [&](const std::string& job) {
             ASSERT_EQ(system(("kill -TSTP " + job).c_str()), 0);  // the script first
             ASSERT_TRUE(wait_for("Stopped"));
             signal_q("TSTP");
         }},
        {"stopped by SIGSTOP, which no handler sees, then continued in the background",
         [&](const std::string& job) {
             ASSERT_EQ(system(("kill -STOP -" + job).c_str()), 0);
             ASSERT_TRUE(wait_for("Stopped"));
             ASSERT_NE(pane_modes(), before);
             ASSERT_EQ(system(("kill -CONT -" + job).c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_screen();
        start("/N");
        ASSERT_TRUE(wait_for("\u2193"));
        ASSERT_NE(pane_modes(), before) << "q's modes at the pause";
        c.stop(pid_of_script());
        EXPECT_TRUE(wait_until([&] { return pane_modes() == before; })) << "the shell's modes";
        type("fg");
        ASSERT_TRUE(wait_until([&] { return redrawn(); })) << screen();
        keys("Escape");
        expect_modes_kept();
        EXPECT_NE(screen().find("rc=0"), std::string::npos) << screen();
    }
}

// Ctrl-Z at a pause blanks the pause line, as Esc does, before the shell
// writes its line: dash writes it on the row the cursor is on, the pause
// line's, without clearing it first.
TEST_F(TerminalTest, CtrlZBlanksThePauseLineUnderDash) {
    use_dash();
    // A short command, so that dash's line would not cover every arrow.
    ASSERT_EQ(symlink(Q_BINARY, (server_dir / "q").c_str()), 0);
    type("PATH=" + server_dir.path + ":$PATH");
    type("q /W /H9");
    ASSERT_TRUE(wait_for("\u2193"));
    keys("C-z");
    ASSERT_TRUE(wait_for("Stopped"));
    EXPECT_EQ(screen().find("\u2193"), std::string::npos) << screen();
    type("fg");
    ASSERT_TRUE(wait_for("\u2193"));
    keys("Escape");
    ASSERT_TRUE(wait_until([&] { return screen().find("\u2193") == std::string::npos; })) << screen();
}

// The stop that once hung: the run script is stopped first, so that the
// shell has the terminal back while q still sits at its pause; then q itself
// is stopped from the background. q must leave the shell's modes alone, stop
// once, and go on at fg.
TEST_F(TerminalTest, StopFromTheBackgroundAtThePauseResumesAtFg) {
    start("/N");
    ASSERT_TRUE(wait_for("\u2193"));
    const std::string script = pid_of_script();
    ASSERT_FALSE(script.empty());
    ASSERT_EQ(system(("kill -TSTP " + script).c_str()), 0);
    ASSERT_TRUE(wait_for("Stopped"));
    const std::string q = pid_of(true);
    ASSERT_FALSE(q.empty());
    signal_q("TSTP");
    // q stops in the background.
    ASSERT_TRUE(wait_stopped(q, true));
    type("fg");
    for (int i = 0; i < 50 && screen().find("END") == std::string::npos; ++i) {
        keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    expect_modes_kept();
    EXPECT_NE(screen().find("rc=0"), std::string::npos) << screen();
}

// The read-ahead's workers at a pause of a walk over a large tree: they
// block every signal (so that Ctrl-C, Ctrl-Z and the rest reach the
// lister's thread), Ctrl-Z stops all of them with the lister and fg lets
// them go on, and Esc ends the walk there with nothing written after it.
TEST_F(TerminalTest, WalkWithWorkersStopsWholeAndEndsAtEsc) {
    make_dir(dir / "tree");
    for (int a = 0; a < 4; ++a) {
        const std::string top = "tree/a" + std::to_string(a);
        make_dir(dir / top);
        for (int d = 0; d < 20; ++d) {
            make_dir(dir / (top + "/d" + std::to_string(d)));
            for (int f = 0; f < 30; ++f)
                make_file(dir / (top + "/d" + std::to_string(d) + "/f" + std::to_string(f)));
        }
    }
    type("QTHREADS=4 bash run " + std::string(Q_BINARY) + " /S tree/\\*");
    ASSERT_TRUE(wait_for("\u2193"));
    const std::string pid = pid_of(true);
    ASSERT_FALSE(pid.empty());
    size_t workers = 0;
    for (const std::string& t : threads_of(pid)) {
        if (read_file_bytes("/proc/" + pid + "/task/" + t + "/comm") != "q read-ahead\n") continue;
        ++workers;
        std::string status = read_file_bytes("/proc/" + pid + "/task/" + t + "/status");
        size_t at = status.find("SigBlk:");
        ASSERT_NE(at, std::string::npos);
        unsigned long long blocked = std::stoull(status.substr(at + 7), nullptr, 16);
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE, SIGTTOU})
            EXPECT_TRUE(blocked & (1ULL << (sig - 1))) << "worker " << t << " takes signal " << sig;
    }
    EXPECT_GT(workers, 0u) << "workers at the pause";
    keys("C-z");
    ASSERT_TRUE(wait_for("Stopped"));
    // Every thread stops with the lister: the terminal stops the whole job.
    EXPECT_TRUE(wait_stopped(pid, true));
    type("fg");
    ASSERT_TRUE(wait_stopped(pid, false));
    // The footers written so far, counted over the whole history (the
    // shell's lines after the run scroll the screen): none may come after Esc.
    const size_t footers = count_occurrences(history(), "\\*");
    EXPECT_GT(footers, 1u) << history();
    for (int i = 0; i < 50 && screen().find("END") == std::string::npos; ++i) {
        keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    expect_modes_kept();
    const std::string after = history();
    EXPECT_NE(after.find("rc=0"), std::string::npos) << after;
    EXPECT_EQ(count_occurrences(after, "\\*"), footers) << "written after Esc:\n" << after;
    EXPECT_EQ(after.find("Total"), std::string::npos) << after;
}

// The tests' own FUSE file system (tests/support/slowfs), mounted for one
// test in the mode given; skipped where FUSE cannot be had.
class SlowFs {
public:
    TempDir mount;
    std::string skip;  // why there is none
    explicit SlowFs(const char* mode) {
        if (std::string(Q_SLOWFS).empty()) {
            skip = "slowfs is not built (libfuse3-dev is missing; scripts/setup.sh fuse installs it)";
            return;
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            skip = "/dev/fuse is missing or not usable here: no FUSE mount can be made";
            return;
        }
        server = fork();
        if (server == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1), dup2(null, 2);
            execl(Q_SLOWFS, Q_SLOWFS, mount.path.c_str(), mode, static_cast<char*>(nullptr));
            _exit(127);
        }
        // Served once its first directory is there (at most twenty seconds).
        const std::string first = mount / (std::strcmp(mode, "hang") == 0 ? "a" : "d0");
        for (int i = 0; i < 400; ++i) {
            struct stat st;
            if (stat(first.c_str(), &st) == 0) return;
            int status = 0;
            if (waitpid(server, &status, WNOHANG) == server) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        skip = "slowfs could not mount " + mount.path;
    }
    ~SlowFs() {
        if (server <= 0) return;
        // Unmounted lazily: a request that never answers does not hold it.
        system(("fusermount3 -uz '" + mount.path + "' 2>/dev/null").c_str());
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
    }

private:
    pid_t server = -1;
};

// Nothing the user has not reached holds the lister: with a directory
// ahead whose reading never answers (which the workers may be stuck in),
// Esc at the first pause ends the run at once, with one thread and with
// many, and the first page comes although that directory hangs.
TEST_F(TerminalTest, ADirectoryThatNeverAnswersAheadHoldsNothing) {
    SlowFs fs("hang");
    if (!fs.skip.empty()) GTEST_SKIP() << fs.skip;
    for (const char* threads : {"1", "4", "16"}) {
        SCOPED_TRACE(std::string("QTHREADS=") + threads);
        clear_screen();
        type(std::string("QTHREADS=") + threads + " bash run " + Q_BINARY + " /S " + fs.mount.path);
        ASSERT_TRUE(wait_for("\u2193"));
        keys("Escape");
        expect_modes_kept();
        EXPECT_NE(screen().find("rc=0"), std::string::npos) << screen();
    }
}

// On a server that takes 20 ms a request, Esc at the first pause ends the
// run at once: nothing waits for the workers' reads under way.
TEST_F(TerminalTest, EscOnASlowServerEndsAtOnce) {
    SlowFs fs("slow");
    if (!fs.skip.empty()) GTEST_SKIP() << fs.skip;
    type("bash run " + std::string(Q_BINARY) + " /S " + fs.mount.path);
    ASSERT_TRUE(wait_for("\u2193"));
    keys("Escape");
    expect_modes_kept();
    EXPECT_NE(screen().find("rc=0"), std::string::npos) << screen();
}

// A closed pipe ends the run at once too, whatever a worker is doing: the
// listing of a/ fills the output many times over before the walk gets to
// HANG, so that the run meets the closed pipe first.
TEST(ReadAheadPipe, AClosedPipeEndsTheRunAtOnce) {
    SlowFs fs("hang");
    if (!fs.skip.empty()) GTEST_SKIP() << fs.skip;
    // Bounded from outside: a run that waits for the directory that never
    // answers is ended after a minute and fails.
    RunResult r = run_program("/usr/bin/timeout", {"60", "sh", "-c", std::string(Q_BINARY) + " /S/L/T '" +
                                                                         fs.mount.path + "' | head -1"},
                              {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(count_occurrences(r.out, "\n"), 1u) << r.out;
}

// A terminal that calls itself dumb gets plain text: no colours, no
// cursor motions, no pause.
TEST_F(TerminalTest, DumbTerminalGetsPlainText) {
    type("TERM=dumb " + std::string(Q_BINARY) + " /N > plain.txt; echo \"E\"\"ND\"");
    ASSERT_TRUE(wait_for("END"));
    std::string plain = read_file_bytes(dir / "plain.txt");
    EXPECT_NE(plain.find("file100.txt"), std::string::npos);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
}

// Terminals that take no colours get none: NO_COLOR set and not empty, and
// terminals whose terminfo entry has no colours. Layout and pauses stay.
TEST_F(TerminalTest, NoColourCodesWhereColoursAreNotWanted) {
    for (const char* env : {"NO_COLOR=1", "TERM=vt100", "TERM=xterm-mono"}) {
        clear_screen();
        type(std::string(env) + " bash run " + Q_BINARY + " /B /H9 Sub");
        ASSERT_TRUE(wait_for("END")) << env;
        std::string shown = screen(true);
        EXPECT_NE(shown.find("There are no entries"), std::string::npos) << env << shown;
        EXPECT_EQ(shown.find("\x1b["), std::string::npos) << env << shown;
        clear_screen();
        type(std::string(env) + " bash run " + Q_BINARY + " /N");
        ASSERT_TRUE(wait_for("\u2193")) << env;  // the pause line is still there
        keys("Escape");
        ASSERT_TRUE(wait_for("END")) << env;
        EXPECT_EQ(screen(true).find("\x1b[3"), std::string::npos) << env;
    }
    // An empty NO_COLOR is no request: colours as usual.
    clear_screen();
    type("NO_COLOR= bash run " + std::string(Q_BINARY) + " /B /W");
    ASSERT_TRUE(wait_for("END"));
    EXPECT_NE(screen(true).find("\x1b[33m"), std::string::npos) << screen(true);
}

// On a light background (COLORFGBG) the colours keep to dark shades: the
// directory colour (brown) is a dark orange of the 256-colour palette, white
// text is the terminal's own foreground, and cells with a background of
// their own keep their colours.
TEST_F(TerminalTest, LightBackgroundTakesDarkShades) {
    clear_screen();
    type("COLORFGBG=\"0;15\" bash run " + std::string(Q_BINARY) + " /B /W");
    ASSERT_TRUE(wait_for("END"));
    std::string shown = screen(true);
    EXPECT_NE(shown.find("\x1b[38;5;94m SUB"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x1b[33m"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x1b[97m"), std::string::npos) << shown;
    // A dark background as given: the usual colours.
    clear_screen();
    type("COLORFGBG=\"15;0\" bash run " + std::string(Q_BINARY) + " /B /W");
    ASSERT_TRUE(wait_for("END"));
    EXPECT_NE(screen(true).find("\x1b[33m SUB"), std::string::npos) << screen(true);
}

// An 8-colour terminal (TERM=xterm) on a light background: directories
// (brown) and .TXT (light cyan) have no colour of the terminal's that reads
// at 3:1 on white, and take its own foreground, .TXT in bold.
TEST_F(TerminalTest, LightBackgroundWithEightColours) {
    clear_screen();
    type("COLORFGBG=\"0;15\" TERM=xterm bash run " + std::string(Q_BINARY) + " /B /W");
    ASSERT_TRUE(wait_for("END"));
    std::string shown = screen(true);
    for (const char* sgr : {"\x1b[33m", "\x1b[36m", "\x1b[32m", "\x1b[93m", "\x1b[96m"})
        EXPECT_EQ(shown.find(sgr), std::string::npos) << sgr << shown;
    EXPECT_NE(shown.find("\x1b[1m"), std::string::npos) << "bright colours in bold" << shown;
    EXPECT_NE(shown.find(" SUB"), std::string::npos) << shown;
}

}  // namespace
