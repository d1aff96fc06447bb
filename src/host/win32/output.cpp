// Writes to the standard handles, for both programs: standard output
// through the console layer's text output (a console gets UTF-16), standard
// error as bytes with WriteFile; and what standard output is.
#include <cerrno>
#include <string>

#include "host/host.h"
#include "host/win32/wincon.h"
#include "host/win32/winapi.h"

namespace {

int errno_of(winapi::DWORD error) {
    switch (error) {
    case winapi::ERR_BROKEN_PIPE:
    case winapi::ERR_NO_DATA:
    case winapi::ERR_PIPE_NOT_CONNECTED: return EPIPE;
    case winapi::ERR_DISK_FULL:
    case winapi::ERR_HANDLE_DISK_FULL: return ENOSPC;
    case winapi::ERR_ACCESS_DENIED: return EACCES;
    default: return EIO;
    }
}

}  // namespace

bool write_all(int fd, const char* p, size_t n) {
    if (fd == 2) {
        // Lines end in CR LF there, as the C run-time's text streams write them.
        std::string text;
        text.reserve(n + 8);
        for (size_t i = 0; i < n; ++i) {
            if (p[i] == '\n') text += '\r';
            text += p[i];
        }
        winapi::HANDLE h = winapi::GetStdHandle(winapi::STD_ERROR);
        const char* at = text.data();
        size_t left = text.size();
        while (left > 0) {
            winapi::DWORD done = 0;
            const winapi::DWORD chunk = left > 0x10000 ? 0x10000 : winapi::DWORD(left);
            if (!winapi::WriteFile(h, at, chunk, &done, nullptr) || done == 0) {
                errno = errno_of(winapi::GetLastError());
                return false;
            }
            at += done, left -= done;
        }
        return true;
    }
    if (fd != 1) {
        errno = EBADF;
        return false;
    }
    wtty_write(p, n);
    if (wtty_flush()) return true;
    errno = errno_of(winapi::GetLastError());
    return false;
}

// A console takes console modes; a file or a pipe does not.
bool output_is_screen() {
    winapi::DWORD mode = 0;
    return winapi::GetConsoleMode(winapi::GetStdHandle(winapi::STD_OUTPUT), &mode) != 0;
}
