// The built lister in a real terminal (tmux): colours, the pause and its
// keys, and the terminal's modes given back however the run ends.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// One tmux server of its own per test, an 80x25 window running a plain shell.
class TerminalTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string socket;

    void SetUp() override {
        if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        socket = "qtest" + std::to_string(getpid());
        for (int i = 0; i < 100; ++i) make_file(dir / ("file" + std::to_string(100 + i) + ".txt"), i);
        make_dir(dir / "Sub");
        std::ofstream(dir / "rc") << "PS1='q> '\ncd '" << dir.path << "'\n";
        // The run in a script of its own: an interactive shell would give up
        // the rest of a command line whose program died of SIGINT.
        std::ofstream(dir / "run") << "stty -g > before\n"
                                      "if [ -n \"$QOUT\" ]; then \"$@\" > \"$QOUT\"; else \"$@\"; fi\n"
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
    std::string tmux(const std::string& args) const { return "tmux -u -L " + socket + " " + args; }
    void keys(const std::string& k) { system((tmux("send-keys -t t " + k)).c_str()); }
    // Types a line (it must hold no single quote) and Enter.
    void type(const std::string& line) { keys("-l '" + line + "'"), keys("Enter"); }
    std::string screen(bool colours = false) {
        return shell_output(tmux(std::string("capture-pane -p -t t") + (colours ? " -e" : "")));
    }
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
    // Runs q in the terminal between two readings of its modes.
    void start(const std::string& args, const std::string& out = "") {
        type((out.empty() ? "" : "QOUT=" + out + " ") + "bash run " + std::string(Q_BINARY) + " " + args);
    }
    // Sends a signal to the q running in the window's shell.
    void signal_q(const char* sig) {
        std::string shell = shell_output(tmux("list-panes -t t -F '#{pane_pid}'"));
        while (!shell.empty() && shell.back() == '\n') shell.pop_back();
        std::string script = shell_output("pgrep -P " + shell);  // the run script's shell
        while (!script.empty() && script.back() == '\n') script.pop_back();
        std::string cmd = std::string("pkill -") + sig + " -P " + script + " -x q";
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    }
    void expect_modes_kept() {
        ASSERT_TRUE(wait_for("END"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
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

TEST_F(TerminalTest, RedirectedOutputStaysEmptyWithoutT) {
    start("/B", "out.txt");
    ASSERT_TRUE(wait_for("\u2193"));
    keys("Escape");
    expect_modes_kept();
    EXPECT_EQ(read_file_bytes(dir / "out.txt"), "");
    EXPECT_NE(screen().find("file100.txt"), std::string::npos) << "the listing reached the screen";
}

// The terminal's background from its answer to an OSC 11 query, on a
// pseudo-terminal of the test's own that answers as a terminal would.
std::string run_answering(const std::string& dir, const char* answer) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        unsetenv("COLORFGBG");
        unsetenv("NO_COLOR");
        execl(Q_BINARY, Q_BINARY, "/B", "/W", dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    bool answered = false;
    for (int waited = 0; waited < 10000;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            waited += 50;
            continue;
        }
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // the program has ended
        seen.append(buf, size_t(n));
        if (!answered && answer && seen.find("\x1b]11;?") != std::string::npos) {
            answered = true;
            if (write(master, answer, strlen(answer)) < 0) break;
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return seen;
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

}  // namespace

namespace {

// Ctrl-Z at the pause stops the program with the terminal given back, and
// after fg the same pause answers the next key.
TEST_F(TerminalTest, CtrlZAtThePauseStopsAndResumes) {
    start("/N");
    ASSERT_TRUE(wait_for("\u2193"));
    keys("C-z");
    ASSERT_TRUE(wait_for("Stopped"));
    type("stty -g > during; fg");
    // The job may take a moment to be running again: Esc until it has ended.
    for (int i = 0; i < 50 && screen().find("END") == std::string::npos; ++i) {
        keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    expect_modes_kept();
    EXPECT_EQ(read_file_bytes(dir / "during"), read_file_bytes(dir / "before"))
        << "modes while stopped";
    EXPECT_NE(screen().find("rc=0"), std::string::npos) << screen();
}

// The stop that once hung: the run script is stopped first, so that the
// shell has the terminal back while q still sits at its pause; then q itself
// is stopped from the background. q must leave the shell's modes alone, stop
// once, and go on at fg.
TEST_F(TerminalTest, StopFromTheBackgroundAtThePauseResumesAtFg) {
    start("/N");
    ASSERT_TRUE(wait_for("\u2193"));
    std::string shell = shell_output(tmux("list-panes -t t -F '#{pane_pid}'"));
    while (!shell.empty() && shell.back() == '\n') shell.pop_back();
    std::string script = shell_output("pgrep -P " + shell);
    while (!script.empty() && script.back() == '\n') script.pop_back();
    ASSERT_FALSE(script.empty());
    ASSERT_EQ(system(("kill -TSTP " + script).c_str()), 0);
    ASSERT_TRUE(wait_for("Stopped"));
    signal_q("TSTP");
    // q has stopped (or is stopping) in the background.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
    std::string shell = shell_output(tmux("list-panes -t t -F '#{pane_pid}'"));
    std::string script = shell_output("pgrep -P " + std::to_string(std::stoi(shell)));
    std::string pid = std::to_string(std::stoi(shell_output("pgrep -P " + std::to_string(std::stoi(script)) + " -x q")));
    std::vector<std::string> tasks;
    if (DIR* d = opendir(("/proc/" + pid + "/task").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') tasks.push_back(e->d_name);
        closedir(d);
    }
    size_t workers = 0;
    for (const std::string& t : tasks) {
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
    for (const std::string& t : tasks) {
        std::string stat = read_file_bytes("/proc/" + pid + "/task/" + t + "/stat");
        size_t close_paren = stat.rfind(')');
        ASSERT_NE(close_paren, std::string::npos);
        EXPECT_EQ(stat.substr(close_paren + 2, 1), "T") << "thread " << t << " of the stopped job";
    }
    type("fg");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string before = screen();
    const size_t footers = count_occurrences(before, "\\*");
    EXPECT_GT(footers, 0u) << before;
    for (int i = 0; i < 50 && screen().find("END") == std::string::npos; ++i) {
        keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    expect_modes_kept();
    const std::string after = screen();
    EXPECT_NE(after.find("rc=0"), std::string::npos) << after;
    EXPECT_EQ(count_occurrences(after, "\\*"), footers) << "written after Esc:\n" << after;
    EXPECT_EQ(after.find("Total"), std::string::npos) << after;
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

}  // namespace
