// The printf of the layer's print calls, into one buffer that is reused.
#include <cstdio>

#include "console/internal.h"

namespace {

// Its usual size is taken at start, before anything else is allocated (as
// the output buffer's, output.cpp).
std::string formatted(256, '\0');

}  // namespace

const std::string& vformat(const char* fmt, va_list ap) {
    if (formatted.size() < 256) formatted.resize(256);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(&formatted[0], formatted.size(), fmt, ap);
    if (n >= 0 && size_t(n) >= formatted.size()) {
        formatted.resize(size_t(n) + 1);
        n = std::vsnprintf(&formatted[0], formatted.size(), fmt, again);
    }
    va_end(again);
    formatted.resize(n > 0 ? size_t(n) : 0);
    return formatted;
}
