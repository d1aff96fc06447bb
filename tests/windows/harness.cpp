// Test harness for console programs: clears the console window, queues key
// presses in the console's input, runs a program in the same console, waits
// for it and writes the window's characters and attributes to a file.
//
//   con_harness [--attr HH] [--keys KEYS] [--timeout MS] [--cwd DIR] [--buffer ROWS]
//               [--lines N] [--at-pause] --dump FILE PROGRAM [ARGS...]
//
// --attr   the attribute (two hex digits) the window is cleared with and
//          that the console's text attribute is set to; 07 unless given.
// --keys   key presses, separated by ',': a single character is that key;
//          esc (VK_ESCAPE with character 27), esc0 (VK_ESCAPE with
//          character 0, as a terminal delivers it), enter, tab, ctrl-c
//          (Ctrl down, C with character 3, Ctrl up), up, f1 (keys without a
//          character), shift (Shift down and up alone), focus (a focus
//          event), astral (U+1F600 as a surrogate pair), comma, and xN:C
//          (the key C as one record with repeat count N). Each press is a
//          key-down record followed by its key-up record.
// --timeout  how long the program may run (default 20000 ms); then it is
//          ended and the exit line says "timeout".
// --cwd    the program's current directory (else the harness's own). The
//          program inherits the harness's environment, which wine takes from
//          the host's.
// --at-pause  the screen is dumped when the program first turns processed
//          input off (a program of this project does so when it first waits
//          for a key, after it has written its screen), and only then are the
//          keys queued; the dump's first line still tells how the program
//          ended.
// --lines  after the window is cleared, N lines "line 1" ... "line N" are
//          written to it as a command's output would be, so that the
//          program starts with the cursor where they left it (on the
//          bottom row once they filled the window) and old text above it.
// --buffer the console's buffer is made ROWS rows tall (more than the
//          window) and the window put at its top; the dump then holds every
//          row of the buffer from its top to the window's last row, and its
//          first line ends with " top N", the window's top row at the end.
//
// The dump: a first line "size ROWSxCOLS cursor COL,ROW exit CODE input-mode
// kept" ("changed" when the program left the console's input mode other
// than it found it), then for
// each row of the window "Tnn " and its text (UTF-8, trailing blanks cut,
// the right half of a wide character left out) and "Ann " and its
// attributes as runs "HH*count" (more hex digits when the cell carries the
// wide-character flags 0x100 or 0x200). The exit status is 0 when the
// program ran (whatever it returned), 2 for bad arguments, 3 when there is
// no console or the program cannot be started, 4 on a timeout.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/win32/win32.h"
#include "host/win32/winapi.h"

namespace w = winapi;
using win32::narrow;
using win32::widen;

namespace {

w::INPUT_RECORD key(bool down, w::WORD vk, wchar_t ch, w::DWORD control = 0, w::WORD repeat = 1) {
    w::INPUT_RECORD r = {};
    r.event_type = w::KEY_EVENT_TYPE;
    r.event.key.key_down = down;
    r.event.key.repeat_count = repeat;
    r.event.key.virtual_key = vk;
    r.event.key.virtual_scan = 0;
    r.event.key.ch = ch;
    r.event.key.control_keys = control;
    return r;
}

void press(std::vector<w::INPUT_RECORD>& out, w::WORD vk, wchar_t ch, w::DWORD control = 0,
           w::WORD repeat = 1) {
    out.push_back(key(true, vk, ch, control, repeat));
    out.push_back(key(false, vk, ch, control, 1));
}

w::WORD vk_of(char c) {
    if (std::isalpha(static_cast<unsigned char>(c))) return w::WORD(std::toupper(c));
    if (std::isdigit(static_cast<unsigned char>(c))) return w::WORD(c);
    if (c == ' ') return 0x20;
    return 0;
}

bool parse_keys(const std::string& list, std::vector<w::INPUT_RECORD>& out) {
    size_t pos = 0;
    while (pos <= list.size() && !list.empty()) {
        size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        std::string t = list.substr(pos, end - pos);
        pos = end + 1;
        if (t.size() == 1) {
            press(out, vk_of(t[0]), wchar_t(static_cast<unsigned char>(t[0])));
        } else if (t == "esc") {
            press(out, w::VK_ESCAPE_KEY, 27);
        } else if (t == "esc0") {
            press(out, w::VK_ESCAPE_KEY, 0);
        } else if (t == "enter") {
            press(out, w::VK_RETURN_KEY, 13);
        } else if (t == "tab") {
            press(out, 0x09, 9);
        } else if (t == "comma") {
            press(out, 0xBC, L',');
        } else if (t == "ctrl-c") {
            out.push_back(key(true, w::VK_CONTROL_KEY, 0, w::LEFT_CTRL_PRESSED));
            press(out, 'C', 3, w::LEFT_CTRL_PRESSED);
            out.push_back(key(false, w::VK_CONTROL_KEY, 0));
        } else if (t == "up") {
            press(out, 0x26, 0);
        } else if (t == "f1") {
            press(out, 0x70, 0);
        } else if (t == "shift") {
            press(out, w::VK_SHIFT_KEY, 0);
        } else if (t == "focus") {
            w::INPUT_RECORD r = {};
            r.event_type = w::FOCUS_EVENT_TYPE;
            r.event.other[0] = 1;
            out.push_back(r);
        } else if (t == "astral") {
            out.push_back(key(true, 0, wchar_t(0xD83D)));
            out.push_back(key(true, 0, wchar_t(0xDE00)));
            out.push_back(key(false, 0, 0));
        } else if (t.size() >= 4 && t[0] == 'x' && t.find(':') != std::string::npos &&
                   t.find(':') + 2 == t.size()) {
            int n = std::atoi(t.c_str() + 1);
            if (n < 1 || n > 100) return false;
            char c = t.back();
            press(out, vk_of(c), wchar_t(c), 0, w::WORD(n));
        } else {
            return false;
        }
        if (end == list.size()) break;
    }
    return true;
}

// One word of a command line, quoted when it must be, so that the C
// runtime's splitting gives it back as it is.
std::string quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        if (c == '"') backslashes = backslashes * 2 + 1;  // they and the quote escaped
        q.append(backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(backslashes * 2, '\\');  // before the closing quote
    return q + "\"";
}

std::string hex_attr(w::WORD a) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", unsigned(a));
    return buf;
}

bool write_text(const std::string& path, const std::string& text) {
    w::Handle f(w::CreateFileW(widen(path).c_str(), w::GENERIC_WRITE_ACCESS, 0, nullptr,
                               w::CREATE_ALWAYS_FILE, w::FA_NORMAL, nullptr));
    if (!f) return false;
    w::DWORD n = 0;
    return w::WriteFile(f.h, text.data(), w::DWORD(text.size()), &n, nullptr) && n == text.size();
}

}  // namespace

int main() {
    // The arguments in UTF-8, whatever the ANSI code page.
    std::vector<std::string> args = win32::program_args();
    int argc = int(args.size());
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    unsigned attr = 0x07;
    std::string keys, dump, cwd;
    unsigned long timeout = 20000;
    int buffer_rows = 0;
    int lines = 0;
    int i = 1;
    bool at_pause = false;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i++) {
        std::string opt = argv[i];
        if (opt == "--at-pause") {
            at_pause = true;
            continue;
        }
        if (i + 1 >= argc) return 2;
        if (opt == "--attr") {
            attr = unsigned(std::strtoul(argv[++i], nullptr, 16)) & 0xFF;
        } else if (opt == "--keys") {
            keys = argv[++i];
        } else if (opt == "--dump") {
            dump = argv[++i];
        } else if (opt == "--cwd") {
            cwd = argv[++i];
        } else if (opt == "--lines") {
            lines = std::atoi(argv[++i]);
        } else if (opt == "--buffer") {
            buffer_rows = std::atoi(argv[++i]);
        } else if (opt == "--timeout") {
            timeout = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "con_harness: unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    std::vector<w::INPUT_RECORD> records;
    if (i >= argc || dump.empty() || !parse_keys(keys, records)) {
        std::fprintf(stderr,
                     "usage: con_harness [--attr HH] [--keys KEYS] [--timeout MS] [--cwd DIR] "
                     "--dump FILE PROGRAM [ARGS...]\n");
        return 2;
    }

    w::HANDLE out = w::CreateFileW(L"CONOUT$", w::GENERIC_READ_ACCESS | w::GENERIC_WRITE_ACCESS,
                                   w::SHARE_READ | w::SHARE_WRITE, nullptr, w::OPEN_EXISTING_FILE,
                                   0, nullptr);
    w::HANDLE in = w::CreateFileW(L"CONIN$", w::GENERIC_READ_ACCESS | w::GENERIC_WRITE_ACCESS,
                                  w::SHARE_READ | w::SHARE_WRITE, nullptr, w::OPEN_EXISTING_FILE,
                                  0, nullptr);
    w::CONSOLE_SCREEN_BUFFER_INFO info;
    if (out == w::INVALID_HANDLE || in == w::INVALID_HANDLE ||
        !w::GetConsoleScreenBufferInfo(out, &info)) {
        std::fprintf(stderr, "con_harness: no console\n");
        return 3;
    }
    int left = info.window.left, top = info.window.top;
    int cols = info.window.right - left + 1, rows = info.window.bottom - top + 1;
    if (buffer_rows > rows) {
        w::SMALL_RECT at_top = {w::SHORT(left), 0, w::SHORT(left + cols - 1), w::SHORT(rows - 1)};
        if (!w::SetConsoleScreenBufferSize(out, w::COORD{info.size.x, w::SHORT(buffer_rows)}) ||
            !w::SetConsoleWindowInfo(out, 1, &at_top)) {
            std::fprintf(stderr, "con_harness: cannot size the buffer\n");
            return 3;
        }
        top = 0;
        // Every row of the buffer is cleared below, not only the window's.
        rows = buffer_rows;
    }

    // A clean window in the chosen colours, the cursor at its top left.
    w::DWORD done;
    for (int r = 0; r < rows; r++) {
        w::COORD at = {w::SHORT(left), w::SHORT(top + r)};
        w::FillConsoleOutputCharacterW(out, L' ', w::DWORD(cols), at, &done);
        w::FillConsoleOutputAttribute(out, w::WORD(attr), w::DWORD(cols), at, &done);
    }
    w::SetConsoleTextAttribute(out, w::WORD(attr));
    w::SetConsoleCursorPosition(out, w::COORD{w::SHORT(left), w::SHORT(top)});
    for (int k = 1; k <= lines; k++) {
        std::wstring line = widen("line " + std::to_string(k) + "\r\n");
        w::WriteConsoleW(out, line.c_str(), w::DWORD(line.size()), &done, nullptr);
    }
    w::FlushConsoleInputBuffer(in);
    // With processed input on, a queued Ctrl-C would be a break for every
    // program of the console, this one included; it is queued with
    // processed input off and the mode is put back for the program.
    w::DWORD mode = 0;
    bool have_mode = w::GetConsoleMode(in, &mode) != 0;
    auto queue_keys = [&]() {
        w::DWORD now = mode;
        bool had = w::GetConsoleMode(in, &now) != 0;
        if (had) w::SetConsoleMode(in, now & ~w::IN_PROCESSED);
        bool queued = records.empty() ||
                      (w::WriteConsoleInputW(in, records.data(), w::DWORD(records.size()), &done) &&
                       done == records.size());
        if (had) w::SetConsoleMode(in, now);
        if (!queued) std::fprintf(stderr, "con_harness: cannot queue the keys\n");
        return queued;
    };
    if (!at_pause && !queue_keys()) return 3;

    std::string cmd;
    for (int k = i; k < argc; k++) cmd += (k > i ? " " : "") + quote(argv[k]);
    std::wstring wcmd = widen(cmd);
    w::STARTUPINFOW si = {};
    si.cb = sizeof si;
    w::PROCESS_INFORMATION pi = {};
    std::wstring wcwd = widen(cwd);
    if (!w::CreateProcessW(nullptr, &wcmd[0], nullptr, nullptr, 1, 0, nullptr,
                           cwd.empty() ? nullptr : wcwd.c_str(), &si, &pi)) {
        std::fprintf(stderr, "con_harness: cannot start %s (error %lu)\n", cmd.c_str(),
                     w::GetLastError());
        return 3;
    }
    w::CloseHandle(pi.thread);

    // The window (with --buffer, the buffer from its top to the window's
    // end) as rows of text and attribute runs, and the cursor.
    auto snapshot = [&](std::string& body, int& cur_col, int& cur_row) {
        w::GetConsoleScreenBufferInfo(out, &info);
        if (buffer_rows > 0) rows = info.window.bottom + 1;
        std::vector<w::CHAR_INFO> cells(size_t(rows) * cols);
        w::SMALL_RECT region = {w::SHORT(left), w::SHORT(top), w::SHORT(left + cols - 1),
                                w::SHORT(top + rows - 1)};
        w::ReadConsoleOutputW(out, cells.data(), w::COORD{w::SHORT(cols), w::SHORT(rows)},
                              w::COORD{0, 0}, &region);
        cur_col = info.cursor.x - left;
        cur_row = info.cursor.y - top;
        body.clear();
        for (int r = 0; r < rows; r++) {
            std::wstring line;
            std::string runs;
            w::WORD run_attr = 0;
            int run_len = 0;
            for (int c = 0; c < cols; c++) {
                const w::CHAR_INFO& cell = cells[size_t(r) * cols + c];
                if (!(cell.attributes & w::LVB_TRAILING_BYTE)) line += cell.ch ? cell.ch : L' ';
                if (run_len && cell.attributes == run_attr) {
                    run_len++;
                    continue;
                }
                if (run_len) runs += " " + hex_attr(run_attr) + "*" + std::to_string(run_len);
                run_attr = cell.attributes;
                run_len = 1;
            }
            runs += " " + hex_attr(run_attr) + "*" + std::to_string(run_len);
            while (!line.empty() && line.back() == L' ') line.pop_back();
            char tag[8];
            std::snprintf(tag, sizeof tag, "%02d", r);
            body += "T" + std::string(tag) + " " + narrow(line) + "\n";
            body += "A" + std::string(tag) + runs + "\n";
        }
    };
    std::string body;
    int cur_col = 0, cur_row = 0;
    bool paused = false;
    if (at_pause) {
        const uint64_t until = w::GetTickCount64() + timeout;
        while (w::GetTickCount64() < until) {
            w::DWORD now = 0;
            if (have_mode && w::GetConsoleMode(in, &now) && !(now & w::IN_PROCESSED)) {
                paused = true;
                break;
            }
            if (w::WaitForSingleObject(pi.process, 10) == w::WAIT_DONE) break;
        }
        if (paused) {
            snapshot(body, cur_col, cur_row);
            if (!queue_keys()) w::TerminateProcess(pi.process, 98);
        }
    }

    std::string exit_text;
    int status = 0;
    if (w::WaitForSingleObject(pi.process, w::DWORD(timeout)) != w::WAIT_DONE) {
        w::TerminateProcess(pi.process, 99);
        w::WaitForSingleObject(pi.process, w::WAIT_INFINITE);
        exit_text = "timeout";
        status = 4;
    } else {
        w::DWORD code = 0;
        w::GetExitCodeProcess(pi.process, &code);
        exit_text = std::to_string(code);
    }
    w::CloseHandle(pi.process);

    w::DWORD mode_after = 0;
    bool mode_kept = !have_mode || (w::GetConsoleMode(in, &mode_after) && mode_after == mode);
    if (!paused) snapshot(body, cur_col, cur_row);
    char head[120];
    std::snprintf(head, sizeof head, "size %dx%d cursor %d,%d exit %s input-mode %s", rows, cols,
                  cur_col, cur_row, exit_text.c_str(), mode_kept ? "kept" : "changed");
    std::string text = head;
    if (buffer_rows > 0) text += " top " + std::to_string(info.window.top);
    if (at_pause) text += paused ? " at-pause" : " no-pause";
    text += "\n" + body;
    if (!write_text(dump, text)) {
        std::fprintf(stderr, "con_harness: cannot write %s\n", dump.c_str());
        return 3;
    }
    return status;
}
