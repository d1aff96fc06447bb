// A DOS program that exercises the run-time: std::string, std::vector,
// std::sort, new and delete, the formatted print, 64-bit division, the
// environment, colored cells on the text screen and text through handle 1.
//
// DEMO [/E:n] [words...] writes the words sorted, a line of formatted
// values, the heap test and DEMOVAR to standard output; paints row 0 with
// "DEMO" in four attributes and row 1 with 'x' in yellow on blue; puts the
// cursor at row 3, column 5; exits with n (default 7).
// DEMO /PRINT writes each case of print_cases.h, formatted, on a line.
// DEMO /SCROLL writes the row letters A, B, ... down the first column,
// scrolls the screen up by one row with a red fill and exits with 0.
// DEMO /OOM allocates with plain new until the heap is exhausted, which
// ends the program through the run-time's out-of-memory hook.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "host/dos/screen.h"
#include "host/dos/runtime/rt.h"
#include "host/dos/dos.h"
#include "print_cases.h"

namespace {

std::string out;
const std::vector<int> primes = {2, 3, 5, 7, 11};  // built by a static constructor

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    char buf[200];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    out.append(buf, n < int(sizeof buf) ? size_t(n) : sizeof buf - 1);
}

// Allocates blocks of 1 KB until the heap is exhausted; gives all back.
int exhaust_heap() {
    std::vector<char*> blocks;
    blocks.reserve(80);
    for (;;) {
        char* p = new (std::nothrow) char[1024];
        if (!p || blocks.size() == 80) {
            delete[] p;
            break;
        }
        p[0] = p[1023] = char(blocks.size());
        blocks.push_back(p);
    }
    int n = int(blocks.size());
    for (char* p : blocks)
        delete[] p;
    return n;
}

}  // namespace

// Where /OOM keeps its blocks, so that the allocations cannot be elided.
char* volatile demo_sink;

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "/OOM") {
        for (;;)
            demo_sink = new char[1000];
    }
    if (argc == 2 && std::string(argv[1]) == "/PRINT") {
        for (const PrintCase& c : print_cases) {
            char buf[64];
            int n = 0;
            switch (c.kind) {
            case PK_INT: n = snprintf(buf, sizeof buf, c.fmt, int(c.num)); break;
            case PK_LONG: n = snprintf(buf, sizeof buf, c.fmt, long(c.num)); break;
            case PK_LLONG: n = snprintf(buf, sizeof buf, c.fmt, c.num); break;
            case PK_UINT: n = snprintf(buf, sizeof buf, c.fmt, unsigned(c.num)); break;
            case PK_STR: n = snprintf(buf, sizeof buf, c.fmt, c.str); break;
            case PK_CHAR: n = snprintf(buf, sizeof buf, c.fmt, int(c.num)); break;
            }
            out += std::to_string(n) + " " + buf + "\r\n";
        }
        dos_write(1, out.data(), out.size());
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "/SCROLL") {
        VidInfo screen;
        vid_get_info(screen);
        for (int r = 0; r < screen.rows; ++r)
            vid_fill(screen, r, 0, uint8_t('A' + r), 0x07, 1);
        vid_scroll_up(screen, 0, screen.rows - 1, 0x4E);
        return 0;
    }
    int code = 7;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string w = argv[i];
        if (w.compare(0, 3, "/E:") == 0)
            code = atoi(w.c_str() + 3);
        else
            words.push_back(w);
    }
    std::sort(words.begin(), words.end());
    out = "sorted:";
    for (const std::string& w : words)
        out += " " + w;
    out += "\r\n";

    say("[%s][%-12s][%c][%d][%2d][%02d][%li][%03li][%8ld][%7ld][%%][%u][%x]\r\n", "str", "left",
        'c', -42, 5, 7, 123456789L, 5L, -1234567L, 99L, 65535u, 0xBEEFu);
    long long big = 1234567890123LL;
    say("div %lld %lld %lld\r\n", big / 1000, big % 1000, -big / 7);

    size_t before = rt_heap_free();
    size_t largest = rt_heap_largest();
    int blocks = exhaust_heap();
    int* numbers = new int[100];
    for (int i = 0; i < 100; ++i)
        numbers[i] = i;
    long sum = 0;
    for (int i = 0; i < 100; ++i)
        sum += numbers[i];
    delete[] numbers;
    // After all blocks are back, the free space is one block again.
    bool whole = rt_heap_free() == before && rt_heap_largest() == largest;
    say("heap %s, %s KB, sum %ld\r\n", whole ? "whole" : "leaked", blocks > 50 ? "over 50" : "under 50", sum);

    char var[64];
    say("DEMOVAR=%s\r\n", rt_env_value("DEMOVAR", var, sizeof var) >= 0 ? var : "(none)");
    say("stack %s\r\n", rt_stack_peak() > 64 && rt_stack_peak() < 1024 ? "under 1 KB" : "odd");
    say("primes %d sum %d\r\n", int(primes.size()), primes[0] + primes[1] + primes[2] + primes[3] + primes[4]);
    say("drive %c\r\n", 'A' + dos_current_drive());

    VidInfo screen;
    vid_get_info(screen);
    say("cursor %d,%d ", screen.cur_row, screen.cur_col);
    static const uint8_t attrs[4] = {0x0C, 0x1F, 0x2E, 0x70};
    uint16_t cells[4];
    for (int i = 0; i < 4; ++i)
        cells[i] = uint16_t(attrs[i] << 8 | uint8_t("DEMO"[i]));
    vid_put_cells(screen, 0, 0, cells, 4);
    vid_fill(screen, 1, 0, 'x', 0x1E, screen.cols);
    vid_set_cursor(3, 5);
    say("screen %dx%d attr %02x\r\n", screen.cols, screen.rows, screen.attr);

    dos_write(1, out.data(), out.size());
    return code;
}
