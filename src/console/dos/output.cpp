// The output buffer of both sinks in the DOS build, its flush through DOS
// handles and the exit hook. The buffer is small: it lives in the one 64 KB
// data segment beside the entry table.
#include <stdlib.h>

#include "console/console.h"
#include "console/internal.h"
#include "dos/rt.h"

namespace {

std::string out;
int out_fd = -1;
constexpr size_t flush_at = 512;
bool stdout_failed = false;  // a write to standard output failed or fell short
bool unbuffered = false;

void flush_out() {
    if (out.empty()) return;
    if (!(out_fd == 1 && stdout_failed)) {
        int done = rt_write(out_fd, out.data(), out.size());
        if (out_fd == 1 && done != int(out.size())) stdout_failed = true;
    }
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
    if (out.size() >= flush_at || unbuffered) flush_out();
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
    atexit(con_shutdown);
}

bool con_flush() {
    flush_out();
    return !stdout_failed;
}
