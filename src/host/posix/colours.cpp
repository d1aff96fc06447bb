// PC text attributes as the SGR colours of a terminal, on a dark or a light
// background, or none at all.
#include "host/screen.h"
#include "host/posix/terminal.h"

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
