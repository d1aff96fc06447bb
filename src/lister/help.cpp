// The help screen: usage, switch descriptions, the colour sample and the
// switches in force after the stored defaults, the environment variable and
// the command line. Always written to the screen, whatever /T says.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lister/lister.h"

std::string current_switches(const Settings& c) {
    static const char* const layouts[] = {"/W ", "/N ", "/D ", "/L "};
    static const char* const keys[] = {"U ", "N ", "E ", "S ", "D "};
    std::string s;
    if (c.layout < 4) s += layouts[c.layout];
    s += "/J";
    s += c.only == 0 ? "A " : c.only == 1 ? "F " : "D ";
    if (c.show_free) s += "/F ";
    if (c.show_ext) s += "/E ";
    if (c.sum_dirs) s += "/Z ";
    s += "/O";
    if (c.sort_dir == 0xFF) s += "-";
    if (c.sort_key < 5) s += keys[c.sort_key];
    if (c.show_path) s += "/P ";
    if (c.show_info) s += "/I ";
    s += "/H" + std::to_string(c.min_height) + " ";
    if (walking(c)) s += "/S ";
    if (c.group_dirs) s += "/G ";
    if (c.teletype) s += "/T ";
    return s;
}

namespace {

// The help's text as pieces, each in a foreground on the screen's
// background. A piece is written as it is, or formatted with the program's
// name; SWITCHES and SAMPLE stand for the switches in force and the colour
// sample (0 to 15 run together, each in its own colour); END ends a line.
enum Kind : uint8_t { TEXT, NAMED, SWITCHES, SAMPLE, END };
struct Piece {
    Kind kind;
    uint8_t fg;
    const char* text;
};

const Piece help_text[] = {
    {TEXT, PC_LIGHT_CYAN, help_banner},
    {NAMED, PC_YELLOW, help_usage_1},
    {TEXT, PC_YELLOW, help_usage_2},
    {TEXT, PC_YELLOW, "   [/H(1-9)] [/C [ext 1] ... [ext 16]] [/A[f1],[f2][:b2],...,[f19][:b19]]"},
    {END, 0, nullptr},
    {END, 0, nullptr},
    {TEXT, PC_WHITE, "  /W  Shows just names (Wide)              /T  Output is in teletype mode"},
    {END, 0, nullptr},
    {TEXT, PC_WHITE, "  /N  Shows names, sizes (Normal)          /F  Shows free space on disk"},
    {END, 0, nullptr},
    {TEXT, PC_WHITE, "  /D  Shows names, sizes, dates (Detail)   /E  Shows highlighting extensions"},
    {END, 0, nullptr},
    {TEXT, PC_WHITE, "  /L  Shows all information (Long)         /P  Shows path of directory"},
    {END, 0, nullptr},
    {TEXT, PC_WHITE, "  /B  Shows only bare information          /I  Shows directory information"},
    {END, 0, nullptr},
    {NAMED, PC_WHITE, help_desc_6},
    {NAMED, PC_WHITE, help_desc_7},
    {TEXT, PC_WHITE, " /J%  Just show files (% = F), directories (% = D), or all (% = A)"},
    {END, 0, nullptr},
    {TEXT, PC_WHITE, " /O%  Changes sort order, '-' before % does reverse sort "},
    {END, 0, nullptr},
    {TEXT, PC_WHITE, "          % =  N:name  S:size  E:extension  D:date  U:unsorted"},
    {END, 0, nullptr},
    {TEXT, PC_WHITE, "  /C  Change highlighting extensions (1-3 letters for 1-16 extensions)"},
    {END, 0, nullptr},
    {TEXT, PC_WHITE, "  /A(colors)  Alter color scheme, where colors are:"},
    {SAMPLE, 0, nullptr},
    {END, 0, nullptr},
    {TEXT, PC_WHITE, "          foregnd(0-15), backgnd(0-7);  Order:text,dir,file,ext1,...,ext16"},
    {END, 0, nullptr},
    {TEXT, PC_YELLOW, ""},  // the empty line in the colour of the line it leads to
    {END, 0, nullptr},
    {TEXT, PC_YELLOW, "To set default switches: "},
    {NAMED, PC_WHITE, "'SET %s=(command line arguments)'"},
    {END, 0, nullptr},
    {TEXT, PC_YELLOW, "Current switches (except /A, /C): "},
    {SWITCHES, PC_WHITE, nullptr},
};

// A piece's text. The build's usage and description texts end in "\n\r",
// which ends the piece's line; those formats take "%%" for '%'.
std::string piece_text(const Piece& p, const std::string& name, bool& ends_line) {
    ends_line = false;
    if (p.kind == SWITCHES) return current_switches(cfg);
    if (p.kind == TEXT && p.text[0] != '\0' && std::strchr(p.text, '\n') == nullptr) return p.text;
    char buf[160];
    std::snprintf(buf, sizeof buf, p.text, name.c_str());
    std::string t = buf;
    size_t end = t.find_first_of("\n\r");
    if (end != std::string::npos) {
        ends_line = true;
        t.erase(end);
    }
    return t;
}

}  // namespace

void show_help() {
    const int bg = st.screen_bg;
    const std::string name = host_text(st.prog_name);
    const size_t n = sizeof help_text / sizeof help_text[0];
    // Each line's width, in the order of the lines.
    std::vector<int> widths(1, 0);
    for (size_t i = 0; i < n; ++i) {
        const Piece& p = help_text[i];
        bool ends = p.kind == END;
        if (p.kind == SAMPLE)
            widths.back() += 22;  // 0 to 9, then 10 to 15
        else if (!ends)
            widths.back() += text_width(piece_text(p, name, ends));
        if (ends) widths.push_back(0);
    }
    // The screen lines a line takes, the one its line end leads to
    // included: a line exactly as wide as the screen wraps before it.
    auto height = [](int width) { return width / (st.screen_info.cols > 0 ? st.screen_info.cols : 80) + 1; };
    // A help that does not fit the screen (its first line would leave the
    // screen before the cursor reaches the row below its last) pauses as a
    // listing does, whenever a page of the screen's rows less two is
    // written: the pause line then takes the next row, and the row above
    // the page (the command's own, on the first) stays in sight. Where it
    // fits nothing pauses; nor without a screen to pause on.
    int total = 0;
    for (int w : widths) total += height(w);
    const bool paged = con_has_terminal() && total > st.screen_info.rows - 1;
    int used = 0;  // screen lines of the page so far
    size_t line = 0;
    bool line_open = false;
    for (size_t i = 0; i < n; ++i) {
        const Piece& p = help_text[i];
        if (!line_open) {
            const int page = st.screen_info.rows - 2 < 1 ? 1 : st.screen_info.rows - 2;
            if (paged && used > 0 && used + height(widths[line]) > page) {
                if (pause_page()) return;
                used = 0;
            }
            line_open = true;
        }
        bool ends = p.kind == END;
        if (p.kind == SAMPLE) {
            for (int k = PC_BLACK; k <= PC_WHITE; ++k) {
                con_set_attr(uint8_t(bg + k));
                screen_print("%d", k);
            }
        } else if (!ends) {
            con_set_attr(uint8_t(bg + p.fg));
            screen_print("%s", piece_text(p, name, ends).c_str());
        }
        if (ends) {
            screen_print("\n\r");
            used += height(widths[line++]);
            line_open = false;
        }
    }
    // The last line ends with a line feed alone.
    screen_print("\n");
    restore_screen();
}
