// The help screen: usage, switch descriptions, the colour sample and the
// switches in force after the stored defaults, the environment variable and
// the command line. /? writes it to the screen, whatever /T says; the
// host's --help writes the same text as plain text on standard output.
#include <cstdarg>
#include <cstdio>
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

// The help goes through one writer twice: first to measure the width of
// each of its lines, then to write it, pausing at full pages where it does
// not fit. A line ends at each line feed; on the screen it takes the rows
// its text wraps onto and the one its line feed leads to (a text exactly
// as wide as the screen wraps before its line feed).
struct HelpPager {
    bool plain = false;       // to standard output, as plain text: no colours, no pauses
    bool writing = false;
    std::vector<int> widths;  // of each line, in cells, from the measuring pass
    bool paged = false;       // the help does not fit: pause at full pages
    size_t line = 0;          // the line being written
    int width = 0;            // of the line being measured
    int used = 0;             // screen lines of the page so far
    bool line_start = true;
    bool stopped = false;     // Esc or Ctrl-C at a pause
    // The screen lines of line i as the screen is now (a pause may have
    // found it resized).
    int height(size_t i) const {
        const int cols = st.screen_info.cols > 0 ? st.screen_info.cols : 80;
        return i < widths.size() ? widths[i] / cols + 1 : 1;
    }
};

void Q_PRINTF(3, 4) out(HelpPager& p, int fg, const char* fmt, ...) {
    if (p.stopped) return;
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (p.plain) {
        tty_print("%s", text);
        return;
    }
    if (p.writing) con_set_attr(uint8_t(st.screen_bg + fg));
    size_t from = 0;  // what is not written yet
    for (size_t i = 0; text[i] != '\0'; ++i) {
        const char c = text[i];
        if (c == '\r') continue;
        if (p.writing && p.paged && p.line_start) {
            const int page = st.screen_info.rows - 2 < 1 ? 1 : st.screen_info.rows - 2;
            if (p.used > 0 && p.used + p.height(p.line) > page) {
                screen_print("%.*s\r", int(i - from), text + from);
                from = i;
                if (pause_page()) {
                    p.stopped = true;
                    return;
                }
                p.used = 0;
            }
        }
        p.line_start = false;
        if (c == '\n') {
            if (p.writing)
                p.used += p.height(p.line++);
            else
                p.widths.push_back(p.width);
            p.width = 0;
            p.line_start = true;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++p.width;  // a character (UTF-8 continuation bytes are not)
        }
    }
    if (p.writing) screen_print("%s", text + from);
}

void help_text(HelpPager& p) {
    const std::string name = host_text(st.prog_name);
    out(p, PC_LIGHT_CYAN, "%s", help_banner);
    out(p, PC_YELLOW, help_usage_1, name.c_str());
    out(p, PC_YELLOW, "%s", help_usage_2);
    out(p, PC_YELLOW, "   [/H(1-9)] [/C [ext 1] ... [ext 16]] [/A[f1],[f2][:b2],...,[f19][:b19]]\n\n\r");
    out(p, PC_WHITE, "  /W  Shows just names (Wide)              /T  Output is in teletype mode\n\r");
    out(p, PC_WHITE, "  /N  Shows names, sizes (Normal)          /F  Shows free space on disk\n\r");
    out(p, PC_WHITE, "  /D  Shows names, sizes, dates (Detail)   /E  Shows highlighting extensions\n\r");
    out(p, PC_WHITE, "  /L  Shows all information (Long)         /P  Shows path of directory\n\r");
    out(p, PC_WHITE, "  /B  Shows only bare information          /I  Shows directory information\n\r");
    out(p, PC_WHITE, help_desc_6);
    out(p, PC_WHITE, help_desc_7);
    out(p, PC_WHITE, " /J%%  Just show files (%% = F), directories (%% = D), or all (%% = A)\n\r");
    out(p, PC_WHITE, " /O%%  Changes sort order, '-' before %% does reverse sort \n\r");
    out(p, PC_WHITE, "          %% =  N:name  S:size  E:extension  D:date  U:unsorted\n\r");
    out(p, PC_WHITE, "  /C  Change highlighting extensions (1-3 letters for 1-16 extensions)\n\r");
    out(p, PC_WHITE, "  /A(colors)  Alter color scheme, where colors are:");
    for (int n = PC_BLACK; n <= PC_WHITE; ++n) out(p, n, "%d", n);
    out(p, PC_WHITE, "\n\r          foregnd(0-15), backgnd(0-7);  Order:text,dir,file,ext1,...,ext16\n\r");
    out(p, PC_YELLOW, "\nTo set default switches: ");
    out(p, PC_WHITE, "'SET %s=(command line arguments)'\n\r", name.c_str());
    out(p, PC_YELLOW, "Current switches (except /A, /C): ");
    out(p, PC_WHITE, "%s\n", current_switches(cfg).c_str());
}

}  // namespace

void show_help(bool plain) {
    HelpPager p;
    if (plain) {
        p.plain = true;
        help_text(p);
        return;
    }
    // A help that does not fit the screen (its first line would leave the
    // screen before the cursor reaches the row below its last) pauses as a
    // listing does, whenever a page of the screen's rows less two is
    // written: the pause line then takes the next row, and the row above
    // the page (the command's own, on the first) stays in sight. Where it
    // fits nothing pauses; nor without a screen to pause on.
    help_text(p);
    int total = 0;
    for (size_t i = 0; i < p.widths.size(); ++i) total += p.height(i);
    p.paged = con_has_terminal() && total > st.screen_info.rows - 1;
    p.writing = true;
    p.line_start = true;
    help_text(p);
    if (!p.stopped) restore_screen();
}
