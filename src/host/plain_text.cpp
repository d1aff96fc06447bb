// The plain-text form of the POSIX and Windows hosts' standard output: the
// lister's two-motion line ends folded to one line feed and control
// characters written as '?'.
#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "host/host.h"

namespace {

// Length of the leading run of bytes that pass unchanged: none below 0x20,
// no 0x7F, no 0xC2 (which may begin a C1 control). Eight bytes at a time.
size_t plain_run(const char* p, size_t n) {
    const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        uint64_t low = (x - ones * 0x20) & ~x & highs;  // a byte below 0x20
        uint64_t del = x ^ (ones * 0x7F);
        uint64_t c2 = x ^ (ones * 0xC2);
        uint64_t hit = low | ((del - ones) & ~del & highs) | ((c2 - ones) & ~c2 & highs);
        if (hit) break;
    }
    for (; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        if (b < 0x20 || b == 0x7F || b == 0xC2) break;
    }
    return i;
}

}  // namespace

void plain_text(const char* text, size_t n, std::string& dst) {
    // Line ends: "\n\r", "\r\n" and a lone "\n" each leave as one "\n", and
    // a lone "\r" is dropped. A carriage return therefore never reaches the
    // output and each line feed does, so dropping every "\r" gives exactly
    // that, however the pairs are split between calls.
    // Control characters other than the line feed (ESC above all) are
    // written as '?', so that no colour or other terminal control ever
    // comes out of this sink.
    // Runs of ordinary bytes are copied whole; only the rare special byte
    // is looked at on its own.
    size_t i = 0;
    while (i < n) {
        size_t j = i + plain_run(text + i, n - i);
        dst.append(text + i, j - i);
        if (j == n) break;
        const auto b = static_cast<unsigned char>(text[j]);
        i = j + 1;
        if (b == '\r') continue;
        if (b == '\n') {
            dst += '\n';
        } else if (b == 0xC2) {
            if (i < n && static_cast<unsigned char>(text[i]) >= 0x80 &&
                static_cast<unsigned char>(text[i]) < 0xA0) {
                dst += '?';  // a C1 control in UTF-8
                ++i;
            } else {
                dst += char(b);
            }
        } else {
            dst += '?';
        }
    }
}


std::string host_text(const std::string& text) { return display_text(text); }
