// The terminal behind the screen sink and the keyboard: which descriptors
// reach it, its size, its modes, the signal handlers that give it back, and
// key decoding.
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
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "host/screen.h"
#include "host/posix/internal.h"
#include "host/posix/terminal.h"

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

void reraise_default(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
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
    reraise_default(sig);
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
        reraise_default(SIGTSTP);  // stops here until continued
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
// that could not be set now is set by keep_modes once the process has the
// terminal again.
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

void begin(bool for_key_read) {
    probe();
    if (out_fd < 0) return;
    install_handlers();
    take(for_key_read);
}

// Sets the wanted modes again when the terminal has others while the
// process is in the foreground (see FdKeys).
void keep_modes() {
    if (wanted == MODES_OWN || modes_fd < 0 || !foreground()) return;
    struct termios now;
    if (tcgetattr(modes_fd, &now) != 0) return;
    const tcflag_t mine = tcflag_t(ECHO | ICANON | ISIG);
    if ((now.c_lflag & mine) != (modes_of(wanted)->c_lflag & mine)) apply(wanted);
}

// Bytes read from the keyboard while waiting for the terminal's answers
// that were not part of them: keys typed ahead, given to the next key reads.
std::string typed_ahead;

// The answers to the background query have not all come: set when the
// query is sent, cleared by the answer to its device-attributes request,
// which comes last. While it is set, answers that come late are taken out
// of the keys.
bool replies_due = false;

// How long a lone Esc waits for the rest of an escape sequence, and how long
// the bytes of a sequence that has begun may lag behind each other.
constexpr int esc_wait_ms = 40;
constexpr int sequence_wait_ms = 100;
// The longest the terminal's answers to the background query are waited
// for: a slow link (a remote session) answers within it.
constexpr int reply_wait_ms = 1000;

long ms_since(const struct timespec& start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// One byte from fd within timeout_ms (< 0 waits for ever); -1 when none
// comes in time, at the end of input or on an error; waiting for ever,
// KEY_RESUMED once the process is in the foreground after a stop at a
// pause.
int read_byte(int fd, int timeout_ms) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int wait = timeout_ms;
        if (timeout_ms > 0) {
            const long spent = ms_since(start);
            wait = spent >= timeout_ms ? 0 : int(timeout_ms - spent);
        }
        // Waiting for ever, look now and then whether the modes are still
        // ours: a shell that resumed the job may set its own after the job
        // took them again, and a key would then never come. A resume in the
        // foreground is told to the reader, to draw the screen again.
        const bool forever = timeout_ms < 0;
        if (forever && redraw_due && foreground()) {
            redraw_due = 0;
            return KEY_RESUMED;
        }
        struct pollfd p = {fd, POLLIN, 0};
        int n = poll(&p, 1, forever ? 250 : wait);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && forever) {
            keep_modes();
            continue;
        }
        if (n <= 0) return -1;
        unsigned char b;
        ssize_t r = read(fd, &b, 1);
        if (r == 1) return b;
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return -1;  // end of input or an error
    }
}

// What the bytes after an ESC from the terminal turned out to be.
enum class Sequence { lone, osc, attributes, other };

// Reads the rest of a sequence whose ESC has been read. An OSC string
// (ESC ] ... ended by BEL or ESC \) is read to its end whatever its length,
// its first bytes kept in body; ESC [ ? ... c is the answer to a device-
// attributes request; anything else is another sequence (a key's), its
// bytes after the ESC in rest. lone: nothing followed the ESC in time.
Sequence read_sequence(int fd, std::string& body, std::string& rest) {
    const int c = read_byte(fd, esc_wait_ms);
    if (c < 0) return Sequence::lone;
    if (c == ']') {
        for (;;) {
            const int b = read_byte(fd, sequence_wait_ms);
            if (b < 0 || b == 0x07) return Sequence::osc;
            if (b == 0x1b) {
                read_byte(fd, sequence_wait_ms);  // the backslash that ends the string
                return Sequence::osc;
            }
            if (body.size() < 64) body += char(b);
        }
    }
    rest.assign(1, char(c));
    if (c != '[') return Sequence::other;
    for (int n = 0; n < 64; ++n) {
        const int b = read_byte(fd, sequence_wait_ms);
        if (b < 0) return Sequence::other;
        rest += char(b);
        if (b < 0x20 || b > 0x3F) break;  // the final byte
    }
    return rest.size() > 2 && rest[1] == '?' && rest.back() == 'c' ? Sequence::attributes
                                                                    : Sequence::other;
}

// After a late OSC answer: the bytes that follow it closely are the rest of
// the terminal's answers (the tail of a malformed one, the device
// attributes), up to the device attributes or a pause in the stream.
void drop_late_answers(int fd) {
    for (;;) {
        const int b = read_byte(fd, sequence_wait_ms);
        if (b < 0) return;
        if (b != 0x1b) continue;
        std::string body, rest;
        if (read_sequence(fd, body, rest) == Sequence::attributes) {
            replies_due = false;
            return;
        }
    }
}

// Keys from a descriptor, one byte at a time: keys typed ahead first, then
// the descriptor, with the terminal's late answers to the background query
// taken out (they are no key).
struct FdKeys : KeySource {
    int fd;
    explicit FdKeys(int f) : fd(f) {}
    int next(int timeout_ms) override {
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            if (!typed_ahead.empty()) {
                const int b = static_cast<unsigned char>(typed_ahead[0]);
                typed_ahead.erase(0, 1);
                return b;
            }
            int wait = timeout_ms;
            if (timeout_ms > 0) {
                const long spent = ms_since(start);
                wait = spent >= timeout_ms ? 0 : int(timeout_ms - spent);
            }
            const int b = read_byte(fd, wait);
            if (b != 0x1b || !replies_due) return b;
            std::string body, rest;
            switch (read_sequence(fd, body, rest)) {
            case Sequence::attributes:
                replies_due = false;
                break;
            case Sequence::osc:
                drop_late_answers(fd);
                break;
            case Sequence::lone:
            case Sequence::other:
                typed_ahead.insert(0, rest);  // a key's sequence: its bytes follow the ESC
                return b;
            }
            // On with what time is left: a key may follow the answer.
        }
    }
};

// Whether b may continue a control sequence: parameter and intermediate
// bytes; a final byte (0x40-0x7E) ends it.
bool csi_middle(int b) { return b >= 0x20 && b <= 0x3F; }

bool utf8_lead(int b) { return b >= 0xC2 && b <= 0xF4; }

// Reads the continuation bytes that the UTF-8 lead byte announces.
void skip_utf8_rest(KeySource& src, int lead, int wait_ms) {
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    for (int i = 0; i < more && src.next(wait_ms) >= 0; ++i) {
    }
}

}  // namespace

int decode_key(KeySource& src) {
    int b = src.next(-1);
    if (b == KEY_RESUMED) return KEY_RESUMED;
    if (b < 0) return KEY_FAILED;
    if (b == '\r' || b == '\n') return KEY_ENTER;
    if (b == 27) {
        int c = src.next(esc_wait_ms);
        if (c < 0) return KEY_ESC;
        if (c == '[') {
            // CSI: parameters and intermediates up to a final byte. The Linux
            // console sends its F1-F5 as ESC [ [ letter.
            int d = src.next(sequence_wait_ms);
            if (d == '[') {
                src.next(sequence_wait_ms);
                return KEY_NONE;
            }
            for (int n = 0; d >= 0 && csi_middle(d) && n < 64; ++n) d = src.next(sequence_wait_ms);
        } else if (c == 'O') {
            src.next(sequence_wait_ms);  // SS3: one more byte (F1-F4, keypad)
        } else if (utf8_lead(c)) {
            skip_utf8_rest(src, c, sequence_wait_ms);  // Alt with a non-ASCII character
        }
        return KEY_NONE;
    }
    if (utf8_lead(b)) skip_utf8_rest(src, b, sequence_wait_ms);
    return b;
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

void term_begin_output() { begin(false); }

void term_note_colours(bool coloured) { colours_sent = coloured ? 1 : 0; }

bool term_colours_lost() {
    if (!colours_lost) return false;
    colours_lost = 0;
    return true;
}

int term_read_key() {
    begin(true);
    if (key_fd < 0) return KEY_FAILED;
    // The key-read modes for the length of the read, then the taken ones.
    struct KeyModes {
        bool on = wanted == MODES_TAKEN;
        KeyModes() {
            if (on) apply(MODES_KEY);
        }
        ~KeyModes() {
            if (on) apply(MODES_TAKEN);
        }
    } guard;
    struct Pausing {
        Pausing() { reading_key = 1; }
        ~Pausing() { reading_key = 0; }
    } pausing;
    FdKeys keys(key_fd);
    // Signals are off for the read so that Ctrl-C arrives as a key; the
    // terminal's suspend and quit keys keep their meaning all the same.
    const bool signals = (saved_modes.c_lflag & ISIG) != 0;
    const cc_t suspend = saved_modes.c_cc[VSUSP], quit = saved_modes.c_cc[VQUIT];
    for (;;) {
        int key = decode_key(keys);
        if (!signals || !guard.on || key <= 0) return key;
        if (suspend != _POSIX_VDISABLE && key == suspend) {
            // The whole job stops, as it does when the terminal sends the
            // signal. The pause line is blanked first, as a key that ends
            // the listing blanks it, so that the shell's lines below it
            // start on a clean row; the saved modes are given back here,
            // still in the foreground, so that the stop handler has nothing
            // left to set once the shell has the terminal; on_cont takes the
            // modes again, and the page is drawn again at the next read.
            static const char blank_line[] = "\r\x1b[K";
            if (screen_fd >= 0 && foreground()) write_all(screen_fd, blank_line, sizeof blank_line - 1);
            give_back_for_stop();
            kill(0, SIGTSTP);
            apply(MODES_KEY);
            continue;
        }
        if (quit != _POSIX_VDISABLE && key == quit) {
            apply(MODES_TAKEN);
            kill(0, SIGQUIT);
            apply(MODES_KEY);
            continue;
        }
        return key;
    }
}

bool term_key_waiting() {
    begin(false);
    if (key_fd < 0) return false;
    if (!typed_ahead.empty()) return true;
    struct pollfd p = {key_fd, POLLIN, 0};
    const bool waiting = poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    if (!waiting || !replies_due) return waiting;
    // What is waiting may be a late answer of the terminal, which is no key:
    // read it through the key source, which takes such answers out.
    FdKeys keys(key_fd);
    const int b = keys.next(0);
    if (b < 0) return false;
    typed_ahead.insert(0, 1, char(b));
    return true;
}

void term_give_back() {
    given_back = true;
    if (wanted == MODES_OWN) return;
    // Keys typed while the background query waited that no pause took are
    // the shell's: they go back to the terminal's input, and so, after them,
    // does what was typed since (read now, while the modes still give
    // every byte as it comes), so that their order is kept.
    std::string keys;
    if (!typed_ahead.empty() && key_fd >= 0 && foreground()) {
        keys.swap(typed_ahead);
        FdKeys rest(key_fd);
        for (int b; (b = rest.next(0)) >= 0;) keys += char(b);
    }
    sigset_t block, old;
    handled_signals(&block);
    sigprocmask(SIG_BLOCK, &block, &old);
    wanted = MODES_OWN;
    // In the background the shell has the terminal and its modes.
    if (in_force != MODES_OWN && foreground()) tcsetattr(modes_fd, TCSANOW, &saved_modes);
    in_force = MODES_OWN;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    // As if typed now, in the shell's modes. A kernel that refuses TIOCSTI
    // (dev.tty.legacy_tiocsti = 0 without CAP_SYS_ADMIN) keeps them from the
    // shell.
    for (char c : keys)
        if (ioctl(key_fd, TIOCSTI, &c) != 0) break;
}

// terminfo, from ncurses' libtinfo: the two calls needed, declared here
// rather than through its header, whose capability macros would reach into
// this file.
extern "C" int setupterm(const char* term, int fd, int* err);
extern "C" int tigetnum(const char* name);

namespace {

int colour_mode = -1;
bool wide_palette = false;

// COLORFGBG is "fg;bg" (sometimes "fg;default;bg"): the last field is the
// background's colour number. 7 and 9-15 are light backgrounds.
int background_from_colorfgbg(const char* value) {
    const char* last = std::strrchr(value, ';');
    if (!last || last[1] == '\0') return -1;
    char* end = nullptr;
    long bg = std::strtol(last + 1, &end, 10);
    if (*end != '\0' || bg < 0) return -1;
    return (bg == 7 || (bg >= 9 && bg <= 15)) ? COLOURS_LIGHT : COLOURS_DARK;
}

// One hex field of an rgb: reply (1 to 4 digits) as a fraction of its range.
double hex_fraction(const std::string& s) {
    if (s.empty() || s.size() > 4) return -1;
    unsigned long v = std::strtoul(s.c_str(), nullptr, 16);
    return double(v) / double((1ul << (4 * s.size())) - 1);
}

// The background from the body of an OSC 11 answer, "11;rgb:R/G/B" with 1
// to 4 hex digits a field: light or dark by its luminance; -1 when the body
// is not such an answer.
int background_from_answer(const std::string& body) {
    if (body.compare(0, 7, "11;rgb:") != 0) return -1;
    const std::string fields = body.substr(7);
    const size_t a = fields.find('/'), b = fields.find('/', a + 1);
    if (a == std::string::npos || b == std::string::npos) return -1;
    const double r = hex_fraction(fields.substr(0, a));
    const double g = hex_fraction(fields.substr(a + 1, b - a - 1));
    const double bl = hex_fraction(fields.substr(b + 1));
    if (r < 0 || g < 0 || bl < 0) return -1;
    const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    return luminance > 0.5 ? COLOURS_LIGHT : COLOURS_DARK;
}

// Asks the terminal for its background (OSC 11) and then for its device
// attributes (CSI c), which every terminal answers, and reads until that
// second answer: it comes last, so a terminal without an answer to the
// first costs one round trip, and nothing of the answers is left for the
// shell. Answers are read to their end however long, and dropped when they
// are not what was asked. The wait is bounded (reply_wait_ms) for a
// terminal that answers nothing at all; answers that come later still are
// taken out of the keys at the pauses (replies_due). Keys typed before any
// answer began are kept for the key reads; when keys are already waiting
// before the query, there is no query at all, so that what was typed ahead
// reaches the shell untouched. -1 when the background is not known.
int background_from_query() {
    if (out_fd < 0 || key_fd < 0 || !isatty(key_fd) || in_force == MODES_OWN) return -1;
    struct pollfd p = {key_fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 0) return -1;
    static const char query[] = "\x1b]11;?\x1b\\\x1b[c";
    con_flush();
    if (!write_all(out_fd, query, sizeof query - 1)) return -1;
    replies_due = true;
    int background = -1;
    bool answered = false;  // an answer began: what follows is the terminal's
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (replies_due) {
        const long spent = ms_since(start);
        if (spent >= reply_wait_ms) break;
        const int b = read_byte(key_fd, int(reply_wait_ms - spent));
        if (b < 0) break;
        if (b != 0x1b) {
            if (!answered) typed_ahead += char(b);
            continue;
        }
        std::string body, rest;
        switch (read_sequence(key_fd, body, rest)) {
        case Sequence::attributes:
            replies_due = false;
            break;
        case Sequence::osc:
            answered = true;
            if (background < 0) background = background_from_answer(body);
            break;
        case Sequence::lone:
        case Sequence::other:
            if (!answered) typed_ahead += "\x1b" + rest;
            break;
        }
    }
    return background;
}

}  // namespace

int term_colour_mode() {
    if (colour_mode >= 0) return colour_mode;
    colour_mode = COLOURS_DARK;
    if (const char* no_colour = getenv("NO_COLOR"))
        if (no_colour[0] != '\0') return colour_mode = COLOURS_NONE;
    int err = 0;
    if (setupterm(nullptr, out_fd >= 0 ? out_fd : 1, &err) == 0 && err == 1) {
        const int colours = tigetnum("colors");
        if (colours < 8) return colour_mode = COLOURS_NONE;
        wide_palette = colours >= 256;
    }
    int background = -1;
    if (const char* fgbg = getenv("COLORFGBG")) background = background_from_colorfgbg(fgbg);
    if (background < 0) background = background_from_query();
    if (background >= 0) colour_mode = background;
    return colour_mode;
}

bool term_wide_palette() {
    term_colour_mode();
    return wide_palette;
}
