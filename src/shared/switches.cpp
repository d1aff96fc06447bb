#include "shared/switches.h"

#include "shared/exit_codes.h"

#include <cstring>

const char improper_switch_message[] = "You used an improper switch.  Use /? for help.";

std::string switch_message(char letter) {
    std::string text = "You incorrectly used the /  switch.  Use /? for help.";
    text[26] = letter;
    return text;
}

int apply_common_switch(char letter, int flag, const char*& p, Settings& s) {
    const uint8_t value = uint8_t(flag);
    switch (letter) {
    case 'W': case '5': s.layout = LAYOUT_WIDE; break;
    case 'N': case '3': s.layout = LAYOUT_NORMAL; break;
    case 'D': case '2': s.layout = LAYOUT_DETAIL; break;
    case 'L': case '1': s.layout = LAYOUT_LONG; break;
    case 'E': s.show_ext = value; break;
    case 'F': s.show_free = value; break;
    case 'G': s.group_dirs = value; break;
    case 'I': s.show_info = value; break;
    case 'P': s.show_path = value; break;
    case 'Z':
        // The negated form too leaves the wide layout.
        s.sum_dirs = value;
        if (s.layout == LAYOUT_WIDE) s.layout = LAYOUT_NORMAL;
        break;
    case 'H':
        if (*p < '1' || *p > '9') return EXIT_BAD_VALUE;
        s.min_height = uint8_t(*p++ - '0');
        break;
    case 'J':
        switch (upper_ascii(*p)) {
        case 'A': s.only = ONLY_ALL; break;
        case 'F': s.only = ONLY_FILES; break;
        case 'D': s.only = ONLY_DIRS; break;
        default: return EXIT_BAD_ONLY;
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
        default: return EXIT_BAD_SORT;
        }
        ++p;
        break;
    default: return not_common_switch;
    }
    return 0;
}

std::string switch_error(int code, char letter) {
    return code == EXIT_IMPROPER_SWITCH ? std::string(improper_switch_message) : switch_message(letter);
}

int apply_switch_run(const char* p, const SwitchRun& run, char& letter) {
    Settings& s = run.block->settings;
    while (*p == '/') {
        ++p;
        int flag = 1;
        if (*p == '-') {
            flag = 0;
            ++p;
        }
        letter = upper_ascii(*p);
        if (letter == '\0') return EXIT_IMPROPER_SWITCH;
        ++p;  // p now stands after the letter
        int code = apply_common_switch(letter, flag, p, s);
        if (code > 0) return code;
        if (code == not_common_switch) {
            switch (letter) {
            case '?':
                if (!run.help) return EXIT_IMPROPER_SWITCH;
                *run.help = flag;
                break;
            case 'A': {
                uint8_t& text = run.block->colors.attr[COLOR_TEXT];
                if (!read_color_list(p, run.block->colors)) return EXIT_BAD_VALUE;
                text = uint8_t((text & 0x0F) + run.text_bg);
                break;
            }
            case 'B':
                if (run.recurse_switch) s.recurse = 0;
                s.show_info = s.show_path = s.sum_dirs = s.show_ext = s.show_free = 0;
                s.min_height = 1;
                break;
            case 'C':
                run.block->ext.slot[0][0] = 0;
                *run.ext_collect = 1;
                return 0;  // the rest of the word is not read
            case 'S':
                if (!run.recurse_switch) return EXIT_IMPROPER_SWITCH;
                s.recurse = uint8_t(flag);
                if (flag) s.min_height = 1;
                break;
            case 'T': s.teletype = uint8_t(flag); break;
            default: return EXIT_IMPROPER_SWITCH;
            }
        }
        if (*p != '/' && *p != '\0') return EXIT_TRAILING_TEXT;
    }
    return 0;
}

bool read_color_list(const char*& p, ColorTable& colors) {
    int entry = 0;
    int digits = 0;
    int value = 0;
    bool background = false;
    for (; *p != '\0' && *p != '/'; ++p) {
        char c = *p;
        if (c == ',' && entry == color_count - 1) return false;
        if (c == ',' && background) {
            if (digits > 0) {
                if (value > 7) return false;
                colors.attr[entry] = uint8_t((colors.attr[entry] & 0x0F) + (value << 4));
            }
            ++entry;
            digits = 0;
            value = 0;
            background = false;
        } else if (c == ':' || c == ',') {
            if (digits > 0) {
                if (value > 15) return false;
                colors.attr[entry] = uint8_t(value);
            }
            if (c == ':')
                background = true;
            else
                ++entry;
            digits = 0;
            value = 0;
        } else {
            if (c < '0' || c > '9' || digits >= 2) return false;
            value = value * 10 + (c - '0');
            ++digits;
        }
    }
    if (digits > 0) {
        if (background) {
            if (value > 7) return false;
            colors.attr[entry] = uint8_t((colors.attr[entry] & 0x0F) + (value << 4));
        } else {
            if (value > 15) return false;
            colors.attr[entry] = uint8_t(value);
        }
    }
    return true;
}

bool is_extension_word(const char* word, int ext_collect) {
    if (ext_collect <= 0 || ext_collect >= ext_slots) return false;
    size_t len = std::strlen(word);
    if (len > 3) return false;
    if (word[0] == '/') return false;
    if (len >= 2 && word[1] == ':') return false;
    if (std::strchr(word, '\\') != nullptr) return false;
    return true;
}

void store_extension(ExtensionTable& ext, int& ext_collect, const char* word) {
    char* slot = ext.slot[ext_collect - 1];
    size_t len = std::strlen(word);
    std::memcpy(slot, word, len + 1);
    for (size_t i = 0; i < len; ++i) slot[i] = upper_ascii(slot[i]);
    ext.slot[ext_collect][0] = 0;
    ++ext_collect;
}
