// PC text attributes as the SGR colours of a terminal.
#include "console/internal.h"

namespace {

// The ANSI colour number of each PC colour 0-7.
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string sgr_for(uint8_t attr) {
    if (attr == terminal_attr) return "\x1b[0m";
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    std::string s = "\x1b[0;";
    s += std::to_string(fg < 8 ? 30 + ansi_colour[fg] : 90 + ansi_colour[fg - 8]);
    if (bg) s += ";" + std::to_string(40 + ansi_colour[bg]);
    if (attr & 0x80) s += ";5";
    return s + "m";
}
