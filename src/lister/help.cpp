// The help screen: usage, switch descriptions, the colour sample and the
// switches in force after the stored defaults, the environment variable and
// the command line. /? writes it to the screen, whatever /T says; the
// host's --help writes the same text as plain text on standard output.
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

void show_help(bool plain) {
    const int bg = st.screen_bg;
    const std::string name = host_text(st.prog_name);
    auto color = [bg](int fg) { con_set_attr(uint8_t(bg + fg)); };
    // The teletype sink takes no colours: con_set_attr changes nothing there.
    void (*const print)(const char*, ...) Q_PRINTF(1, 2) = plain ? tty_print : screen_print;

    color(PC_LIGHT_CYAN);
    print(help_banner);
    color(PC_YELLOW);
    print(help_usage_1, name.c_str());
    print(help_usage_2);
    print("   [/H(1-9)] [/C [ext 1] ... [ext 16]] [/A[f1],[f2][:b2],...,[f19][:b19]]\n\n\r");
    color(PC_WHITE);
    print("  /W  Shows just names (Wide)              /T  Output is in teletype mode\n\r");
    print("  /N  Shows names, sizes (Normal)          /F  Shows free space on disk\n\r");
    print("  /D  Shows names, sizes, dates (Detail)   /E  Shows highlighting extensions\n\r");
    print("  /L  Shows all information (Long)         /P  Shows path of directory\n\r");
    print("  /B  Shows only bare information          /I  Shows directory information\n\r");
    print(help_desc_6);
    print(help_desc_7);
    print(" /J%%  Just show files (%% = F), directories (%% = D), or all (%% = A)\n\r");
    print(" /O%%  Changes sort order, '-' before %% does reverse sort \n\r");
    print("          %% =  N:name  S:size  E:extension  D:date  U:unsorted\n\r");
    print("  /C  Change highlighting extensions (1-3 letters for 1-16 extensions)\n\r");
    print("  /A(colors)  Alter color scheme, where colors are:");
    for (int n = PC_BLACK; n <= PC_WHITE; ++n) {
        color(n);
        print("%d", n);
    }
    color(PC_WHITE);
    print("\n\r          foregnd(0-15), backgnd(0-7);  Order:text,dir,file,ext1,...,ext16\n\r");
    color(PC_YELLOW);
    print("\nTo set default switches: ");
    color(PC_WHITE);
    print("'SET %s=(command line arguments)'\n\r", name.c_str());
    color(PC_YELLOW);
    print("Current switches (except /A, /C): ");
    color(PC_WHITE);
    print("%s\n", current_switches(cfg).c_str());
    restore_screen();
}
