// Writes to the standard descriptors, for both programs, and what standard
// output is.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host.h"

extern const size_t out_flush_at = 32 * 1024;

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w > 0) {
            p += w, n -= size_t(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && errno == EAGAIN) {
            struct pollfd q = {fd, POLLOUT, 0};
            poll(&q, 1, -1);
        } else {
            if (w == 0) errno = EIO;
            return false;
        }
    }
    return true;
}

bool output_is_screen() { return isatty(1) == 1; }

const char* describe_error(int err) { return std::strerror(err); }
