// Start-up steps of every build: the state, the console and its colours,
// the environment variable, the stored switches and the target. The run
// sequence itself, its error reporter and its end are in program.cpp.
#include <utility>
#include <vector>

#include "lister/build.h"
#include "lister/lister.h"
#include "shared/exit_codes.h"

Settings& cfg = defaults_block.payload.settings;
ColorTable& colors = defaults_block.payload.colors;
ExtensionTable& exts = defaults_block.payload.ext;
State st;

void restore_screen() {
    con_set_attr(st.start_attr);
    if (restore_tail[0] != '\0') con_print("%s", restore_tail);
}

namespace {

// Relative luminance of the 16 colours of the standard VGA palette (their
// sRGB levels 00, 55, AA and FF), in ten-thousandths: what the contrast
// ratio of two colours, (L1 + 0.05) / (L2 + 0.05) with L1 the lighter,
// is made of.
constexpr uint16_t luminance[16] = {0,    290,  2875, 3165, 855,  1145, 1504, 4020,
                                    908,  1565, 7411, 8067, 2841, 3498, 9344, 10000};

// True when a foreground reads on a background: a contrast ratio of 1.5:1
// or more. Every factory colour reads on black (the least, blue, is
// 1.58:1), so a black screen keeps them all; the pairs that a coloured
// screen makes of them and that plainly cannot be read lie at 1.35:1 and
// below (light red, green and cyan on light grey; light grey, green and
// light red on cyan), and the few between (dark grey on brown 1.42:1,
// brown on red 1.48:1) are as faint.
bool reads(int fore, int back) {
    long a = long(luminance[fore]) + 500, b = long(luminance[back]) + 500;
    if (a < b) std::swap(a, b);
    return 2 * a >= 3 * b;  // a / b >= 1.5
}

// Black reads better than white on the background when its contrast is
// the higher: (L + 0.05) / 0.05 > 1.05 / (L + 0.05).
bool black_reads_better(int back) {
    const long b = long(luminance[back]) + 500;
    return b * b > 500L * 10500;
}

}  // namespace

// A stored colour with the screen's background added. Where the sum does
// not read (its foreground and background less than 1.5:1 apart, as light
// grey files on a cyan screen) and the stored colour did, the foreground
// becomes black or white, whichever reads better on that background (black
// on green, cyan and light grey, white on the others); every colour that
// reads, and every one on a black screen, stays as it is.
static uint8_t on_screen_bg(uint8_t stored, int bg) {
    const uint8_t sum = uint8_t(stored + bg);
    auto fore = [](uint8_t a) { return a & 0x0F; };
    auto back = [](uint8_t a) { return (a >> 4) & 0x07; };
    if (reads(fore(sum), back(sum)) || !reads(fore(stored), back(stored))) return sum;
    return uint8_t((sum & 0xF0) | (black_reads_better(back(sum)) ? PC_BLACK : PC_WHITE));
}

void adapt_colors() {
    st.screen_bg = st.start_attr & 0x70;
    for (int i = 0; i < 15; ++i) colors.attr[i] = on_screen_bg(colors.attr[i], st.screen_bg);
}

void start_console() {
    con_select(cfg.teletype);
    con_get_info(st.screen_info);
    st.start_attr = st.screen_info.attr;
    adapt_colors();
}

std::vector<std::string> env_words() {
    std::vector<std::string> words;
    std::string value;
    if (!get_env(st.prog_name, value)) return words;
    size_t pos = 0;
    while (pos < env_word_limit && pos < value.size()) {
        if (value[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t end = value.find(' ', pos);
        if (end == std::string::npos) end = value.size();
        words.push_back(value.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

void read_env_switches() {
    for (const std::string& word : env_words()) parse_arg(word);
}

size_t unc_root_length(const std::string& path) {
    if (!unc_paths || path.compare(0, 2, "\\\\") != 0) return 0;
    // The components of the root after the two backslashes: a server and
    // its share; or a prefix "?" or "." and the one component it names, or
    // "UNC" and a server and its share.
    bool prefix = false;
    size_t pos = 2, want = 2;
    for (size_t k = 0; k < want; ++k) {
        size_t end = path.find('\\', pos);
        if (end == std::string::npos) end = path.size();
        const std::string comp = path.substr(pos, end - pos);
        if (k == 0) prefix = comp == "?" || comp == ".";
        if (comp.empty() || (!(prefix && k == 0) && comp.find_first_of("*?") != std::string::npos))
            return pos;
        if (prefix && k == 1 && comp == "UNC") want = 4;
        if (end == path.size()) return end;
        pos = end + 1;
    }
    return pos;
}

bool normalize_path(std::string& dir, size_t root_len) {
    // dir is its root ("X:\") followed by components each ending in '\'.
    if (dir.size() < root_len) return true;
    std::string out = dir.substr(0, root_len);
    std::vector<size_t> starts;  // where each kept component begins in out
    size_t pos = root_len;
    while (pos < dir.size()) {
        size_t end = dir.find('\\', pos);
        std::string comp = dir.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        bool last = end == std::string::npos;
        if (comp == "." || (comp.empty() && !last)) {
            // removed together with its backslash (as is an empty component
            // between two backslashes, which the host never sees either)
        } else if (comp == "..") {
            if (starts.empty()) {
                if (climb_above_root_is_error) return false;
                // Left where it is, directly below the root; the scan goes on.
                out += comp;
                if (!last) out += '\\';
            } else {
                out.resize(starts.back());
                starts.pop_back();
            }
        } else {
            starts.push_back(out.size());
            out += comp;
            if (!last) out += '\\';
        }
        if (last) break;
        pos = end + 1;
    }
    dir = out;
    return true;
}

bool resolve_target() {
    const std::string& mask = st.mask;
    if (st.off_drives) {
        // A host path on no drive: shown as given, and searched nowhere.
        const size_t cut = mask.rfind('/');
        st.search_dir = mask.substr(0, cut + 1);
        st.search_mask = mask.substr(cut + 1);
        return true;
    }
    if (unc_root_length(mask) != 0) {
        // A network or device path: its root stands where a drive's would,
        // and what follows it is cut and normalised as a drive path's rest.
        std::string dir = mask;
        if (unc_root_length(dir) == dir.size() && dir.back() != '\\') dir += mask_below;
        const size_t root = unc_root_length(dir);
        const size_t cut = dir.rfind('\\');
        st.search_mask = dir.substr(cut + 1);
        dir.resize(cut + 1);
        st.search_dir = dir;
        const bool ok = normalize_path(st.search_dir, root);
        return ok || !climb_above_root_is_error;
    }
    char letter;
    std::string rest;
    if (mask.size() >= 2 && mask[1] == ':') {
        letter = mask[0];
        rest = mask.substr(2);
    } else {
        letter = char('A' + current_drive() - 1);
        rest = mask;
    }
    std::string dir;
    dir += letter;
    dir += ':';
    if (rest.empty() || rest[0] != '\\') {
        dir += '\\';
        std::string cur;
        if (current_dir(drive_number(letter), cur) && !cur.empty()) {
            dir += cur;
            dir += '\\';
        }
    }
    dir += rest;
    bool ok = true;
    if (normalize_whole_target) normalize_path(dir);  // one path, pattern included
    size_t cut = dir.rfind('\\');
    st.search_mask = dir.substr(cut + 1);
    dir.resize(cut + 1);
    st.search_dir = dir;
    if (!normalize_whole_target) ok = normalize_path(st.search_dir);
    return ok || !climb_above_root_is_error;
}

// The stored bytes come from the editor, which writes only values in their
// ranges; a block patched by other means is taken as built for any switch
// byte outside its range, so that nothing later meets a layout, height or
// key it has no form for.
void check_stored_switches() {
    const Settings& built = factory_defaults.settings;
    auto keep = [](uint8_t& value, uint8_t built_value, int low, int high) {
        if (value < low || value > high) value = built_value;
    };
    keep(cfg.layout, built.layout, LAYOUT_WIDE, LAYOUT_LONG);
    keep(cfg.only, built.only, ONLY_ALL, ONLY_DIRS);
    keep(cfg.sort_key, built.sort_key, SORT_NONE, SORT_DATE);
    if (cfg.sort_dir != 1 && cfg.sort_dir != 0xFF) cfg.sort_dir = built.sort_dir;
    keep(cfg.min_height, built.min_height, 1, 9);
    keep(cfg.show_free, built.show_free, 0, 1);
    keep(cfg.show_ext, built.show_ext, 0, 1);
    keep(cfg.sum_dirs, built.sum_dirs, 0, 1);
    keep(cfg.show_path, built.show_path, 0, 1);
    keep(cfg.show_info, built.show_info, 0, 1);
    keep(cfg.recurse, built.recurse, 0, 1);
    keep(cfg.group_dirs, built.group_dirs, 0, 1);
    keep(cfg.teletype, built.teletype, 0, 1);
}

