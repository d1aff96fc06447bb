// The output buffer of both sinks, its flush and the exit hook.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/internal.h"

namespace {

// Output waiting to be written to out_fd. It takes the room it fills up to
// at start, before anything else is allocated: in a DOS program's one data
// segment a directory's table may take all the heap there is, and a buffer
// that grew only once the listing was under way would end it half shown.
std::string out = [] {
    std::string s;
    s.reserve(2 * out_flush_at);
    return s;
}();
int out_fd = -1;
// out_flush_at: how much output waits before it is written, the host's
// choice (host.h).
int stdout_error = 0;  // errno of a failed write to standard output, 0 if none
bool unbuffered = false;

void flush_out() {
    if (out.empty()) return;
    if (!(out_fd == 1 && stdout_error) && !write_all(out_fd, out.data(), out.size()) && out_fd == 1)
        stdout_error = errno ? errno : EIO;
    out.clear();
}

}  // namespace

std::string& out_buffer(int fd) {
    console_exit_hook();
    if (fd != out_fd) {
        flush_out();
        out_fd = fd;
    }
    return out;
}

void out_check() {
    if (out.size() >= out_flush_at || unbuffered) flush_out();
}

void emit(int fd, const std::string& text) {
    if (text.empty()) return;
    out_buffer(fd) += text;
    out_check();
}

void out_unbuffered() { unbuffered = true; }

void console_exit_hook() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::atexit(con_shutdown);
}

bool con_flush() {
    flush_out();
    if (stdout_error) errno = stdout_error;
    return stdout_error == 0;
}

namespace {

// Writes the pieces to standard error, at once and in the host's plain form,
// after what was buffered for standard output.
void to_error(const char* a, const std::string& b, const char* c) {
    con_flush();
    std::string plain;
    plain_text(a, std::strlen(a), plain);
    plain_text(b.data(), b.size(), plain);
    plain_text(c, std::strlen(c), plain);
    write_all(2, plain.data(), plain.size());
}

}  // namespace

void con_error_line(const char* head, const std::string& text, const char* tail) {
    to_error(head, text, tail);
}

void con_note(const std::string& text, const char* more) {
    con_flush();
    write_note(text, more);
}
