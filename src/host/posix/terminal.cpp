// The terminal behind the screen sink and the keyboard: which descriptors
// reach it, its size, its modes and the signal handlers that give it back.
// Reading keys is keys.cpp's, colours colours.cpp's.
//
// Modes. The first time the screen sink writes or a key is read, the
// terminal is taken: its modes are saved, echo and line editing are switched
// off (keys arrive one at a time and are not echoed, also those typed ahead
// while output is written; they answer the next pause) and signals stay on,
// so that Ctrl-C outside a key read still interrupts. TCSANOW keeps what was
// typed ahead. During a key read signals, flow control and CR translation are
// off as well, so that Ctrl-C arrives as byte 3. The saved modes come back at
// exit (con_shutdown), on the fatal signals and while stopped by Ctrl-Z.
// A process in the background leaves the modes to the shell: output does not
// take them there, and a key read waits for the foreground first. A stop or
// a continue that finds the process in the background (the shell took the
// terminal first, as a shell does that stops a job's first process before
// the others) gives the saved modes back all the same while the terminal
// still has the modes this program set, since a shell that does not set its
// own would be left without echo; modes the shell has set are left alone.
//
// Ctrl-Z at a pause blanks the pause line before the stop, so that the
// shell's lines start on a clean row; after any stop at a pause, once the
// process is in the foreground again, the key read tells the screen back
// end to draw the page again (KEY_RESUMED).
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "host/posix/internal.h"
#include "host/posix/terminal.h"
#include "host/screen.h"

namespace {

// /dev/tty, opened when standard input or output is not the terminal.
posix::Fd dev_tty;
bool probed = false;
int out_fd = -1;  // where the screen sink writes
int key_fd = -1;  // where keys are read

// Read by the signal handlers, so plain globals of simple types.
struct termios saved_modes, taken_modes, key_modes;
enum : int { MODES_OWN = 0, MODES_TAKEN = 1, MODES_KEY = 2 };
// The modes the program wants, and those the terminal has from us. They
// differ while the process is stopped or runs in the background, where the
// shell owns the terminal's modes ("own" then means "not ours").
volatile sig_atomic_t wanted = MODES_OWN;
volatile sig_atomic_t in_force = MODES_OWN;
volatile sig_atomic_t modes_fd = -1;      // the descriptor the modes are set on
volatile sig_atomic_t colours_sent = 0;   // colours that a reset must undo
volatile sig_atomic_t colours_lost = 0;   // a stop reset them behind our back
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t screen_fd = -1;     // copy of out_fd for the handlers
volatile sig_atomic_t reading_key = 0;    // at a pause: the arrow line is showing
volatile sig_atomic_t redraw_due = 0;     // continued at a pause: the page is to be drawn again
bool handlers_installed = false;
bool given_back = false;

void probe() {
    if (probed) return;
    probed = true;
    // A terminal that declares itself dumb cannot take colours or cursor
    // motions: it is written to as plain text, like no terminal at all.
    if (const char* term = getenv("TERM"))
        if (std::strcmp(term, "dumb") == 0) return;
    const bool out_tty = isatty(1) == 1;
    const bool in_tty = isatty(0) == 1;
    if (!out_tty || !in_tty) {
        dev_tty.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (dev_tty.fd < 0) dev_tty.fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    out_fd = out_tty ? 1 : dev_tty.fd;
    if (in_tty)
        key_fd = 0;
    else if (dev_tty.fd >= 0 && (fcntl(dev_tty.fd, F_GETFL) & O_ACCMODE) == O_RDWR)
        key_fd = dev_tty.fd;
    // Without a terminal to write to, keys are not read from one either.
    if (out_fd < 0) key_fd = -1;
    screen_fd = out_fd;
    modes_fd = key_fd >= 0 ? key_fd : out_fd;
}

const struct termios* modes_of(int which) {
    return which == MODES_KEY ? &key_modes : which == MODES_TAKEN ? &taken_modes : &saved_modes;
}

// True unless the terminal's foreground is another process group; a
// terminal that is not our controlling one has no job control to mind.
bool foreground() {
    const pid_t group = tcgetpgrp(modes_fd);
    return group < 0 || group == getpgrp();
}

// --- the signal handlers -----------------------------------------------------
// Only async-signal-safe calls: write, tcsetattr, tcgetpgrp, getpgrp,
// sigaction, sigprocmask, sigpending, raise.

const char sgr_reset[] = "\x1b[0m";
const int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};

// The signals whose handlers look at the modes; blocked while they change.
// SIGTTOU among them: a mode change is only ever made in the foreground, and
// a background stop inside a handler would leave the process stopped twice,
// the second time with its SIGCONT discarded and no shell watching.
void handled_signals(sigset_t* set) {
    sigemptyset(set);
    for (int sig : fatal_signals) sigaddset(set, sig);
    sigaddset(set, SIGTSTP);
    sigaddset(set, SIGCONT);
    sigaddset(set, SIGTTOU);
}

// True while the terminal has exactly the modes this program set last (no
// one has set others since). Async-signal-safe.
bool modes_still_ours() {
    struct termios now;
    if (in_force == MODES_OWN || tcgetattr(modes_fd, &now) != 0) return false;
    const struct termios& mine = *modes_of(in_force);
    if (now.c_iflag != mine.c_iflag || now.c_oflag != mine.c_oflag || now.c_cflag != mine.c_cflag ||
        now.c_lflag != mine.c_lflag)
        return false;
    for (size_t i = 0; i < NCCS; ++i)
        if (now.c_cc[i] != mine.c_cc[i]) return false;
    return true;
}

// Gives the terminal its saved modes: in the foreground, and in the
// background while the terminal still has ours (a shell that took it
// without setting its own modes would be left with them). Modes the shell
// has set are not ours to touch. SIGTTOU is blocked in the handlers, so a
// change from the background does not stop the process.
void restore_in_handler() {
    if (colours_sent && screen_fd >= 0) {
        ssize_t r = write(screen_fd, sgr_reset, sizeof sgr_reset - 1);
        (void)r;
    }
    if (in_force != MODES_OWN && modes_fd >= 0 && (foreground() || modes_still_ours()))
        tcsetattr(modes_fd, TCSANOW, &saved_modes);
}

void on_fatal(int sig) {
    // Ended at a pause: blank the arrow line, as a key that ends the listing
    // does, so that the shell's next line starts on a clean row.
    static const char blank_line[] = "\r\x1b[K";
    if (reading_key && screen_fd >= 0) {
        ssize_t r = write(screen_fd, blank_line, sizeof blank_line - 1);
        (void)r;
    }
    restore_in_handler();
    if (posix::own_process_dies_of) posix::own_process_dies_of(sig);
    posix::die_of(sig);
}

struct sigaction stop_action;

// Ctrl-Z: the terminal as it was found, then the stop itself; on_cont takes
// the modes again when the process goes on.
void on_stop(int) {
    const int saved_errno = errno;
    restore_in_handler();
    in_force = MODES_OWN;
    if (colours_sent) {
        colours_sent = 0;
        colours_lost = 1;
    }
    // A SIGCONT already waiting means the job was resumed while this handler
    // ran (it stopped on the way, or was continued at once): stopping now
    // would discard that SIGCONT and nobody would continue us again.
    sigset_t pending;
    if (sigpending(&pending) != 0 || !sigismember(&pending, SIGCONT))
        posix::die_of(SIGTSTP);  // stops here until continued
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_BLOCK, &set, nullptr);  // as it was in this handler
    sigaction(SIGTSTP, &stop_action, nullptr);
    errno = saved_errno;
}

// After any stop (Ctrl-Z, or reading or setting the terminal from the
// background) the shell may have set its own modes. In the foreground the
// wanted ones are set again; in the background that would stop the process
// once more, so the next output or key read does it.
void on_cont(int) {
    const int saved_errno = errno;
    con_resumed();  // what was read before the stop may have changed
    if (wanted != MODES_OWN && modes_fd >= 0) {
        if (foreground() && tcsetattr(modes_fd, TCSANOW, modes_of(wanted)) == 0) {
            in_force = wanted;
        } else {
            // Continued in the background (a stop no handler saw, as
            // SIGSTOP's): modes of ours the terminal still has go back.
            if (modes_still_ours()) tcsetattr(modes_fd, TCSANOW, &saved_modes);
            in_force = MODES_OWN;
        }
    }
    if (reading_key) redraw_due = 1;
    errno = saved_errno;
}

void on_resize(int) { resized = 1; }

void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    sigset_t mask;
    handled_signals(&mask);
    auto install = [&](int sig, void (*handler)(int), struct sigaction* keep, int flags = SA_RESTART) {
        struct sigaction act {}, old {};
        act.sa_handler = handler;
        act.sa_mask = mask;
        act.sa_flags = flags;
        // A signal that was ignored when we started (a background job's
        // SIGINT, nohup's SIGHUP) stays ignored.
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
        sigaction(sig, &act, nullptr);
        if (keep) *keep = act;
    };
    for (int sig : fatal_signals) install(sig, on_fatal, nullptr);
    install(SIGTSTP, on_stop, &stop_action);
    // A key read that the kernel stopped in the background (SIGTTIN, as the
    // shell read the same input) is not taken up again after the continue:
    // it ends with EINTR and the read looks afresh (the page may be due to
    // be drawn again, and the input it was after may be the shell's by now).
    // Every other call of the lister's thread that a signal can interrupt
    // takes EINTR as "again".
    install(SIGCONT, on_cont, nullptr, 0);
    install(SIGWINCH, on_resize, nullptr);
}

// Sets one of the three modes with the handled signals blocked, so that a
// handler always sees the variables and the terminal agree. Only in the
// foreground: from the background the kernel would stop the process with
// SIGTTOU, and where the process is not the job's leader (a script runs it)
// the shell never learns of that stop, so that the job would hang. A mode
// that could not be set now is set by term_keep_modes once the process has
// the terminal again.
void apply(int which) {
    sigset_t block, old;
    handled_signals(&block);
    sigprocmask(SIG_BLOCK, &block, &old);
    wanted = which;
    if (foreground() && tcsetattr(modes_fd, TCSANOW, modes_of(which)) == 0) in_force = which;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Before a stop the program asks for itself: the saved modes set now, while
// the process is in the foreground, with the taken ones still wanted.
void give_back_for_stop() {
    sigset_t block, old;
    handled_signals(&block);
    sigprocmask(SIG_BLOCK, &block, &old);
    wanted = MODES_TAKEN;
    if (in_force != MODES_OWN && foreground() && tcsetattr(modes_fd, TCSANOW, &saved_modes) == 0)
        in_force = MODES_OWN;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Takes the terminal's modes, or sets them again after the shell had the
// terminal. Output does not do it from the background; a key read waits
// until it is in the foreground (the modes found while the shell has the
// terminal are the shell's, not those to give back).
void take(bool for_key_read) {
    if (given_back || modes_fd < 0) return;
    if (!foreground()) {
        if (!for_key_read) return;
        kill(0, SIGTTOU);  // stopped as the kernel stops a background job
        if (!foreground()) return;
    }
    if (wanted != MODES_OWN) {
        if (in_force != wanted) apply(wanted);
        return;
    }
    struct termios t;
    if (tcgetattr(modes_fd, &t) != 0) return;
    saved_modes = t;
    t.c_lflag &= ~tcflag_t(ECHO | ICANON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    taken_modes = t;
    t.c_lflag &= ~tcflag_t(ISIG | IEXTEN);
    t.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
    key_modes = t;
    console_exit_hook();
    apply(MODES_TAKEN);
}

}  // namespace

void term_begin(bool for_key_read) {
    probe();
    if (out_fd < 0) return;
    install_handlers();
    take(for_key_read);
}

void term_keep_modes() {
    if (wanted == MODES_OWN || modes_fd < 0 || !foreground()) return;
    struct termios now;
    if (tcgetattr(modes_fd, &now) != 0) return;
    const tcflag_t mine = tcflag_t(ECHO | ICANON | ISIG);
    if ((now.c_lflag & mine) != (modes_of(wanted)->c_lflag & mine)) apply(wanted);
}

bool term_present() {
    probe();
    return out_fd >= 0;
}

int term_out_fd() {
    probe();
    return out_fd;
}

void term_size(int& rows, int& cols) {
    probe();
    rows = 25, cols = 80;
    struct winsize ws {};
    const int fd = out_fd >= 0 ? out_fd : key_fd;
    if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
    rows = ws.ws_row > 255 ? 255 : ws.ws_row;
    cols = ws.ws_col > 255 ? 255 : ws.ws_col;
}

bool term_resized() {
    if (!resized) return false;
    resized = 0;
    return true;
}

void term_begin_output() { term_begin(false); }

void term_note_colours(bool coloured) { colours_sent = coloured ? 1 : 0; }

bool term_colours_lost() {
    if (!colours_lost) return false;
    colours_lost = 0;
    return true;
}

int term_key_fd() {
    probe();
    return key_fd;
}

bool term_foreground() { return foreground(); }

bool term_modes_wanted() { return wanted != MODES_OWN; }

bool term_modes_in_force() { return in_force != MODES_OWN; }

bool term_redraw_due() {
    if (!redraw_due || !foreground()) return false;
    redraw_due = 0;
    return true;
}

KeyReadModes::KeyReadModes() : on(wanted == MODES_TAKEN) {
    if (on) apply(MODES_KEY);
    reading_key = 1;
}

KeyReadModes::~KeyReadModes() {
    reading_key = 0;
    if (on) apply(MODES_TAKEN);
}

bool KeyReadModes::signal_key(int key) {
    // Signals are off for the read so that Ctrl-C arrives as a key; the
    // terminal's suspend and quit keys keep their meaning all the same.
    if (!on || (saved_modes.c_lflag & ISIG) == 0 || key <= 0) return false;
    const cc_t suspend = saved_modes.c_cc[VSUSP], quit = saved_modes.c_cc[VQUIT];
    if (suspend != _POSIX_VDISABLE && key == suspend) {
        // The whole job stops, as it does when the terminal sends the
        // signal. The pause line is blanked first, as a key that ends the
        // listing blanks it, so that the shell's lines below it start on a
        // clean row; the saved modes are given back here, still in the
        // foreground, so that the stop handler has nothing left to set once
        // the shell has the terminal; on_cont takes the modes again, and
        // the page is drawn again at the next read.
        static const char blank_line[] = "\r\x1b[K";
        if (screen_fd >= 0 && foreground()) write_all(screen_fd, blank_line, sizeof blank_line - 1);
        give_back_for_stop();
        kill(0, SIGTSTP);
        apply(MODES_KEY);
        return true;
    }
    if (quit != _POSIX_VDISABLE && key == quit) {
        apply(MODES_TAKEN);
        kill(0, SIGQUIT);
        apply(MODES_KEY);
        return true;
    }
    return false;
}

void term_release_modes() {
    given_back = true;
    if (wanted == MODES_OWN) return;
    sigset_t block, old;
    handled_signals(&block);
    sigprocmask(SIG_BLOCK, &block, &old);
    wanted = MODES_OWN;
    // In the background the shell has the terminal and its modes.
    if (in_force != MODES_OWN && foreground()) tcsetattr(modes_fd, TCSANOW, &saved_modes);
    in_force = MODES_OWN;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}
