// The terminal's colours: whether it takes them and on which background
// (term_colour_mode), and PC text attributes as its SGR colours, on a dark
// or a light background, or none at all.
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/posix/terminal.h"
#include "host/screen.h"

namespace {

// The ANSI colour number of each PC colour 0-7.
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// On a light background the PC colours that are light themselves (white and
// light grey) become the terminal's own foreground, and the bright colours
// their dark counterparts. Green, cyan and brown are too light even then in
// common palettes (xterm's reach about 2.2:1, 2.0:1 and 1.7:1 on white):
// with 256 colours they take darker shades (#008700, #008787, #875f00),
// which keep a contrast of 3:1 or more against white; with fewer there is
// no such shade, and they take the terminal's own foreground, bold where
// the colour was bright, so that the bright ones still stand out.
std::string light_foreground(int fg, bool wide_palette) {
    if (fg == 7 || fg == 15) return "39";
    if (fg == 8) return "90";
    const int dark = fg & 7;
    if (dark == 2 || dark == 3 || dark == 6) {
        if (!wide_palette) return fg >= 8 ? "39;1" : "39";
        return dark == 2 ? "38;5;28" : dark == 3 ? "38;5;30" : "38;5;94";
    }
    return std::to_string(30 + ansi_colour[dark]);
}

}  // namespace

std::string sgr_for(uint8_t attr, int mode, bool wide_palette) {
    if (mode == COLOURS_NONE) return "";
    if (attr == terminal_attr) return "\x1b[0m";
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    std::string s = "\x1b[0;";
    // A cell with a background of its own keeps its colours: it is read
    // against that background, not the terminal's.
    if (mode == COLOURS_LIGHT && bg == 0)
        s += light_foreground(fg, wide_palette);
    else
        s += std::to_string(fg < 8 ? 30 + ansi_colour[fg] : 90 + ansi_colour[fg - 8]);
    if (bg) s += ";" + std::to_string(40 + ansi_colour[bg]);
    if (attr & 0x80) s += ";5";
    return s + "m";
}

// terminfo, from ncurses' libtinfo: the two calls needed, declared here
// rather than through its header, whose capability macros would reach into
// this file.
extern "C" int setupterm(const char* term, int fd, int* err);
extern "C" int tigetnum(const char* name);

namespace {

int colour_mode = -1;
bool wide_palette = false;

// COLORFGBG is "fg;bg" (sometimes "fg;default;bg"): the last field is the
// background's colour number. 7 and 9-15 are light backgrounds.
int background_from_colorfgbg(const char* value) {
    const char* last = std::strrchr(value, ';');
    if (!last || last[1] == '\0') return -1;
    char* end = nullptr;
    long bg = std::strtol(last + 1, &end, 10);
    if (*end != '\0' || bg < 0) return -1;
    return (bg == 7 || (bg >= 9 && bg <= 15)) ? COLOURS_LIGHT : COLOURS_DARK;
}

// One hex field of an rgb: reply (1 to 4 digits) as a fraction of its range.
double hex_fraction(const std::string& s) {
    if (s.empty() || s.size() > 4) return -1;
    unsigned long v = std::strtoul(s.c_str(), nullptr, 16);
    return double(v) / double((1ul << (4 * s.size())) - 1);
}

// The background from the body of an OSC 11 answer, "11;rgb:R/G/B" with 1
// to 4 hex digits a field: light or dark by its luminance; -1 when the body
// is not such an answer.
int background_from_answer(const std::string& body) {
    if (body.compare(0, 7, "11;rgb:") != 0) return -1;
    const std::string fields = body.substr(7);
    const size_t a = fields.find('/'), b = fields.find('/', a + 1);
    if (a == std::string::npos || b == std::string::npos) return -1;
    const double r = hex_fraction(fields.substr(0, a));
    const double g = hex_fraction(fields.substr(a + 1, b - a - 1));
    const double bl = hex_fraction(fields.substr(b + 1));
    if (r < 0 || g < 0 || bl < 0) return -1;
    const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    return luminance > 0.5 ? COLOURS_LIGHT : COLOURS_DARK;
}

}  // namespace

int term_colour_mode() {
    if (colour_mode >= 0) return colour_mode;
    colour_mode = COLOURS_DARK;
    if (const char* no_colour = getenv("NO_COLOR"))
        if (no_colour[0] != '\0') return colour_mode = COLOURS_NONE;
    int err = 0;
    const int out_fd = term_out_fd();
    if (setupterm(nullptr, out_fd >= 0 ? out_fd : 1, &err) == 0 && err == 1) {
        const int colours = tigetnum("colors");
        if (colours < 8) return colour_mode = COLOURS_NONE;
        wide_palette = colours >= 256;
    }
    int background = -1;
    if (const char* fgbg = getenv("COLORFGBG")) background = background_from_colorfgbg(fgbg);
    // The terminal's answer to an OSC 11 query: asked only where neither
    // told, and read as term_ask reads answers (keys typed before any
    // answer are kept for the key reads, and with keys already waiting
    // there is no query at all).
    if (background < 0) background = term_ask("\x1b]11;?\x1b\\", background_from_answer);
    if (background >= 0) colour_mode = background;
    return colour_mode;
}

bool term_wide_palette() {
    term_colour_mode();
    return wide_palette;
}
