// Reading the terminal: key presses one at a time, decoded from the bytes
// the terminal sends (escape sequences of cursor and function keys, UTF-8
// characters), and the terminal's answers to a query, which are taken out
// of the keys and never reach the shell. The terminal's descriptors and
// modes are terminal.cpp's.
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/console.h"
#include "host/host.h"
#include "host/posix/terminal.h"

namespace {

// Bytes read from the keyboard while waiting for the terminal's answers
// that were not part of them: keys typed ahead, given to the next key reads.
std::string typed_ahead;

// The answers to a query (term_ask) have not all come: set when the query
// is sent, cleared by the answer to its device-attributes request, which
// comes last. While it is set, answers that come late are taken out of the
// keys.
bool replies_due = false;

// How long a lone Esc waits for the rest of an escape sequence, and how long
// the bytes of a sequence that has begun may lag behind each other.
constexpr int esc_wait_ms = 40;
constexpr int sequence_wait_ms = 100;
// The longest the terminal's answers to a query are waited for: a slow
// link (a remote session) answers within it.
constexpr int reply_wait_ms = 1000;

// What is left of a wait of timeout_ms begun at start: 0 once it is over;
// a timeout of 0 or less (none, or for ever) as it is.
int ms_left(const struct timespec& start, int timeout_ms) {
    if (timeout_ms <= 0) return timeout_ms;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    return spent >= timeout_ms ? 0 : int(timeout_ms - spent);
}

// One byte from fd within timeout_ms (< 0 waits for ever); -1 when none
// comes in time, at the end of input or on an error; waiting for ever,
// KEY_RESUMED once the process is in the foreground after a stop at a
// pause.
int read_byte(int fd, int timeout_ms) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        const int wait = ms_left(start, timeout_ms);
        // Waiting for ever, look now and then whether the modes are still
        // ours: a shell that resumed the job may set its own after the job
        // took them again, and a key would then never come. A resume in the
        // foreground is told to the reader, to draw the screen again.
        const bool forever = timeout_ms < 0;
        if (forever && term_redraw_due()) return KEY_RESUMED;
        struct pollfd p = {fd, POLLIN, 0};
        int n = poll(&p, 1, forever ? 250 : wait);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && forever) {
            term_keep_modes();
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
// the descriptor, with the terminal's late answers to a query taken out
// (they are no key).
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
            const int b = read_byte(fd, ms_left(start, timeout_ms));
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

int term_read_key() {
    term_begin(true);
    const int key_fd = term_key_fd();
    if (key_fd < 0) return KEY_FAILED;
    // The key-read modes for the length of the read, then the taken ones.
    KeyReadModes modes;
    FdKeys keys(key_fd);
    for (;;) {
        const int key = decode_key(keys);
        if (!modes.signal_key(key)) return key;
    }
}

bool term_key_waiting() {
    term_begin(false);
    const int key_fd = term_key_fd();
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
    // Keys typed while a query waited that no pause took are the shell's:
    // they go back to the terminal's input, and so, after them, does what
    // was typed since (read now, while the modes still give every byte as
    // it comes), so that their order is kept.
    std::string keys;
    const bool taken = term_modes_wanted();
    const int key_fd = taken ? term_key_fd() : -1;
    if (!typed_ahead.empty() && key_fd >= 0 && term_foreground()) {
        keys.swap(typed_ahead);
        FdKeys rest(key_fd);
        for (int b; (b = rest.next(0)) >= 0;) keys += char(b);
    }
    term_release_modes();
    // As if typed now, in the shell's modes. A kernel that refuses TIOCSTI
    // (dev.tty.legacy_tiocsti = 0 without CAP_SYS_ADMIN) keeps them from the
    // shell.
    for (char c : keys)
        if (ioctl(key_fd, TIOCSTI, &c) != 0) break;
}

int term_ask(const std::string& request, int (*answer)(const std::string& body)) {
    const int out_fd = term_out_fd(), key_fd = term_key_fd();
    if (out_fd < 0 || key_fd < 0 || !isatty(key_fd) || !term_modes_in_force()) return -1;
    struct pollfd p = {key_fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 0) return -1;
    const std::string query = request + "\x1b[c";
    con_flush();
    if (!write_all(out_fd, query.data(), query.size())) return -1;
    replies_due = true;
    int value = -1;
    bool answered = false;  // an answer began: what follows is the terminal's
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (replies_due) {
        const int left = ms_left(start, reply_wait_ms);
        if (left == 0) break;
        const int b = read_byte(key_fd, left);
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
            if (value < 0) value = answer(body);
            break;
        case Sequence::lone:
        case Sequence::other:
            if (!answered) typed_ahead += "\x1b" + rest;
            break;
        }
    }
    return value;
}
