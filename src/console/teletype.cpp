// The teletype sink: plain text on standard output through the buffer, in
// the form the host's standard output takes (host.h, plain_text).
#include "console/console.h"
#include "console/internal.h"
#include "host/host.h"
#include "host/screen.h"

namespace {

std::string* diverted = nullptr;

}  // namespace

void tty_out(const char* text, size_t n) {
    std::string* dst = diverted;
    if (!dst) {
        // Standard output may be the screen the screen sink coloured.
        screen_ops().plain_text_follows();
        dst = &out_buffer(1);
    }
    plain_text(text, n, *dst);
    if (!diverted) out_check();
}

void con_divert_tty(std::string* text) {
    con_flush();
    diverted = text;
}
