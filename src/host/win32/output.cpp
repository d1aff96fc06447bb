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
        const bool console = is_console(h);
        // Files and pipes take their code page, asked for once.
        static unsigned page = 0;
        if (!console && page == 0) page = win32::output_code_page();
        return wtext_write(h, console, text, page) || failed();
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
