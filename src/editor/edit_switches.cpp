// The editor's switch handling: the lister's switch letters and syntax,
// applied to work_block. Unlike the lister it takes nothing but switches
// (and extension words after /C), has no /? and keeps only the foreground
// of the text colour after a colour list.
#include <cstdint>

#include "editor/editor.h"
#include "shared/exit_codes.h"
#include "shared/switches.h"

namespace {

// 0: no extension list open; 1-16: slot (from 1) of the next extension
// word; 17: the list is full. Kept from one argument to the next.
int ext_collect = 0;

const char improper_argument_message[] =
    "You used an improper argument.  Only switches are allowed!";

// Unwritable output makes any error -1.
int fail(int status, const std::string& text) { return print_message(text) < 0 ? -1 : status; }

}  // namespace

void reset_switches() { ext_collect = 0; }

int apply_switches(const char* arg) {
    Settings& s = work_block.settings;
    if (ext_collect != 0) {
        if (is_extension_word(arg, ext_collect)) {
            store_extension(work_block.ext, ext_collect, arg);
            return 0;
        }
        ext_collect = 0;
    }
    if (arg[0] != '/') return fail(EXIT_IMPROPER_ARGUMENT, improper_argument_message);

    const char* p = arg;
    while (*p == '/') {
        ++p;
        uint8_t value = 1;
        if (*p == '-') {
            value = 0;
            ++p;
        }
        char letter = upper_ascii(*p);
        if (letter == '\0') return fail(EXIT_IMPROPER_SWITCH, improper_switch_message);
        ++p;
        int code = apply_common_switch(letter, value, p, s);
        if (code > 0) return fail(code, switch_message(letter));
        if (code == not_common_switch) {
            switch (letter) {
            case 'B':
                s.show_free = s.show_ext = s.sum_dirs = 0;
                s.show_path = s.show_info = s.recurse = 0;
                s.min_height = 1;
                break;
            case 'S':
                s.recurse = value;
                if (value == 1) s.min_height = 1;
                break;
            case 'T': s.teletype = value; break;
            case 'A':
                if (!read_color_list(p, work_block.colors)) return fail(EXIT_BAD_VALUE, switch_message('A'));
                work_block.colors.attr[COLOR_TEXT] &= 0x0F;
                break;
            case 'C':
                // A new extension list; what follows in this argument is not read.
                work_block.ext.slot[0][0] = 0;
                ext_collect = 1;
                return 0;
            default: return fail(EXIT_IMPROPER_SWITCH, improper_switch_message);
            }
        }
        if (*p != '/' && *p != '\0') return fail(EXIT_TRAILING_TEXT, switch_message(letter));
    }
    return 0;
}
