// The editor's switch handling: the lister's switch letters and syntax,
// applied to work_block. Unlike the lister it takes nothing but switches
// (and extension words after /C), has no /? and keeps only the foreground
// of the text colour after a colour list.
#include <cstdint>

#include "editor/editor.h"
#include "shared/switches.h"

namespace {

// 0: no extension list open; 1-16: slot (from 1) of the next extension
// word; 17: the list is full. Kept from one argument to the next.
int ext_collect = 0;

const char improper_argument_message[] =
    "You used an improper argument.  Only switches are allowed!";

int fail(int status, const std::string& text) {
    print_message(text);
    return status;
}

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
    if (arg[0] != '/') return fail(14, improper_argument_message);

    const char* p = arg;
    while (*p == '/') {
        ++p;
        uint8_t value = 1;
        if (*p == '-') {
            value = 0;
            ++p;
        }
        char letter = upper_ascii(*p);
        if (letter == '\0') return fail(11, improper_switch_message);
        ++p;
        switch (letter) {
        case '1':
        case 'L': s.layout = LAYOUT_LONG; break;
        case '2':
        case 'D': s.layout = LAYOUT_DETAIL; break;
        case '3':
        case 'N': s.layout = LAYOUT_NORMAL; break;
        case '5':
        case 'W': s.layout = LAYOUT_WIDE; break;
        case 'B':
            s.show_free = s.show_ext = s.sum_dirs = 0;
            s.show_path = s.show_info = s.recurse = 0;
            s.min_height = 1;
            break;
        case 'E': s.show_ext = value; break;
        case 'F': s.show_free = value; break;
        case 'G': s.group_dirs = value; break;
        case 'I': s.show_info = value; break;
        case 'P': s.show_path = value; break;
        case 'S':
            s.recurse = value;
            if (value == 1) s.min_height = 1;
            break;
        case 'T': s.teletype = value; break;
        case 'Z':
            s.sum_dirs = value;
            if (s.layout == LAYOUT_WIDE) s.layout = LAYOUT_NORMAL;
            break;
        case 'H':
            if (*p < '1' || *p > '9') return fail(9, switch_message('H'));
            s.min_height = uint8_t(*p - '0');
            ++p;
            break;
        case 'J':
            switch (upper_ascii(*p)) {
            case 'A': s.only = ONLY_ALL; break;
            case 'F': s.only = ONLY_FILES; break;
            case 'D': s.only = ONLY_DIRS; break;
            default: return fail(15, switch_message('J'));
            }
            ++p;
            break;
        case 'O':
            if (*p == '-') {
                s.sort_dir = 0xFF;
                ++p;
            } else {
                s.sort_dir = 1;
            }
            switch (upper_ascii(*p)) {
            case 'U': s.sort_key = SORT_NONE; break;
            case 'N': s.sort_key = SORT_NAME; break;
            case 'E': s.sort_key = SORT_EXT; break;
            case 'S':
                s.sort_key = SORT_SIZE;
                if (s.layout == LAYOUT_WIDE) s.layout = LAYOUT_NORMAL;
                break;
            case 'D':
                s.sort_key = SORT_DATE;
                if (s.layout < LAYOUT_DETAIL) s.layout = LAYOUT_DETAIL;
                break;
            default: return fail(8, switch_message('O'));
            }
            ++p;
            break;
        case 'A':
            if (!read_color_list(p, work_block.colors)) return fail(9, switch_message('A'));
            work_block.colors.attr[COLOR_TEXT] &= 0x0F;
            break;
        case 'C':
            // A new extension list; what follows in this argument is not read.
            work_block.ext.slot[0][0] = 0;
            ext_collect = 1;
            return 0;
        default: return fail(11, improper_switch_message);
        }
        if (*p != '/' && *p != '\0') return fail(12, switch_message(letter));
    }
    return 0;
}
