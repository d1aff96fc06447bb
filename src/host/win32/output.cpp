// Writes to the standard handles, for both programs: standard output
// through the console layer's text output, standard error here; and what
// standard output is. A console is written as UTF-16; a file or a pipe in
// the code page the system's console programs write there
// (win32::output_code_page), so that `type` and `more` show it as it was
// on the screen.
#include <cerrno>
#include <string>

#include "host/host.h"
#include "host/win32/wincon.h"
#include "host/win32/win32.h"
#include "host/win32/winapi.h"

namespace {

bool is_console(winapi::HANDLE h) {
    winapi::DWORD mode = 0;
    return winapi::GetConsoleMode(h, &mode) != 0;
}

// A failed write leaves the Windows error in errno, which describe_error reads.
bool failed() {
    errno = int(winapi::GetLastError());
    if (errno == 0) errno = int(winapi::ERR_WRITE_FAULT);
    return false;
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
        if (is_console(h)) {
            const std::wstring wide = win32::widen(text);
            size_t done = 0;
            while (done < wide.size()) {
                winapi::DWORD wrote = 0;
                if (!winapi::WriteConsoleW(h, wide.data() + done, winapi::DWORD(wide.size() - done),
                                           &wrote, nullptr) ||
                    wrote == 0)
                    return failed();
                done += wrote;
            }
            return true;
        }
        static const unsigned page = win32::output_code_page();
        text = win32::to_code_page(text, page);
        const char* at = text.data();
        size_t left = text.size();
        while (left > 0) {
            winapi::DWORD done = 0;
            const winapi::DWORD chunk = left > 0x10000 ? 0x10000 : winapi::DWORD(left);
            if (!winapi::WriteFile(h, at, chunk, &done, nullptr) || done == 0) return failed();
            at += done, left -= done;
        }
        return true;
    }
    if (fd != 1) {
        errno = int(winapi::ERR_INVALID_HANDLE);
        return false;
    }
    wtty_write(p, n);
    if (wtty_flush()) return true;
    return failed();
}

extern const size_t out_flush_at = 32 * 1024;

// A console takes console modes; a file or a pipe does not.
bool output_is_screen() { return is_console(winapi::GetStdHandle(winapi::STD_OUTPUT)); }

// errno holds the Windows error of the failed write: its text is Windows' own.
const char* describe_error(int err) {
    static std::string text;
    text = win32::error_text(uint32_t(err));
    return text.c_str();
}
