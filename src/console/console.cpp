// The console layer's entry points: the sink choice, the print calls, the
// current attribute, the keyboard and the end of output. The sinks
// themselves are in teletype.cpp and screen_model.cpp, the screen back end
// behind the screen sink in host/screen.h.
#include <atomic>
#include <cstdarg>

#include "console/console.h"
#include "console/internal.h"
#include "host/screen.h"

namespace {

enum class Sink { tty, screen };

Sink bound = Sink::tty;
uint8_t cur_attr = terminal_attr;

void sink_out(Sink sink, const char* text, size_t n) {
    if (sink == Sink::tty)
        tty_out(text, n);
    else
        screen_out(text, n);
}

}  // namespace

void con_select(int teletype) {
    const Sink want = teletype || !con_has_terminal() ? Sink::tty : Sink::screen;
    if (want != bound) con_flush();
    bound = want;
}

bool con_teletype() { return bound == Sink::tty; }

bool con_has_terminal() { return screen_ops().present(); }

void con_print(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string& text = vformat(fmt, ap);
    va_end(ap);
    sink_out(bound, text.data(), text.size());
}

void screen_print(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string& text = vformat(fmt, ap);
    va_end(ap);
    screen_out(text.data(), text.size());
}

void tty_print(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string& text = vformat(fmt, ap);
    va_end(ap);
    tty_out(text.data(), text.size());
}

void con_write(const std::string& text) { sink_out(bound, text.data(), text.size()); }
void con_write(const char* text, size_t len) { sink_out(bound, text, len); }
void tty_write(const std::string& text) { tty_out(text.data(), text.size()); }

void con_set_attr(uint8_t attr) { cur_attr = attr; }

uint8_t con_attr() { return cur_attr; }

namespace {

// Key waits begun and ended, and continues after a stop: each written by
// one thread only (the program's, and its signal handler), read by any.
std::atomic<unsigned> key_waits{0};
std::atomic<unsigned> resumes{0};

void count_key_wait() { key_waits.store(key_waits.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

}  // namespace

int con_wait_key() {
    con_flush();
    count_key_wait();
    const int key = screen_ops().read_key();
    count_key_wait();
    return key;
}

unsigned con_input_epoch() {
    return key_waits.load(std::memory_order_acquire) + 2 * resumes.load(std::memory_order_acquire);
}

void con_resumed() { resumes.store(resumes.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

bool con_key_waiting() { return screen_ops().key_waiting(); }

void con_shutdown() {
    static bool done = false;
    if (done) return;
    done = true;
    // After this nothing is left to flush the buffer later.
    out_unbuffered();
    screen_finish();
    con_flush();
}

void con_reset() {
    con_flush();
    bound = Sink::tty;
    cur_attr = uint8_t(screen_restart() & 0x7F);
}
