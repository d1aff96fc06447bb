// The switch parser: applies one word of the environment variable or the
// command line to the settings, or completes it as the path-and-mask
// argument.
#include "host/wild.h"
#include "lister/lister.h"
#include "shared/exit_codes.h"
#include "shared/switches.h"

namespace {

// A run of switches; p stands on its first slash. A /T binds the sink at
// once, so that an error line after it goes where it says.
int run_switches(const char* p, std::string& message) {
    const SwitchRun run = {&defaults_block.payload, &st.ext_collect, &st.help_requested,
                           uint8_t(st.screen_bg), has_walk};
    const uint8_t teletype = cfg.teletype;
    char letter = 0;
    const int code = apply_switch_run(p, run, letter);
    if (cfg.teletype != teletype) con_select(cfg.teletype);
    if (code != 0) message = switch_error(code, letter);
    return code;
}

}  // namespace

std::string complete_mask(const std::string& word) {
    std::string m = word;
    for (char& c : m) c = (c == '/') ? '\\' : upper_ascii(c);
    const char* all = mask_all;
    const char* sub = mask_below;
    if (m.empty()) return all;
    // A network root named alone ("\\SERVER\SHARE", "\\?\C:") is listed whole.
    const size_t root = unc_root_length(m);
    if (root == m.size() && m.back() != '\\') return m + sub;
    if (m.back() == '\\' || m.back() == ':') return m + all;
    // The '?' of a "\\?\" prefix is no wildcard.
    if (has_wildcard(m.substr(root))) {
        if (wild_mask_gets_dot_star) {
            size_t cut = m.rfind('\\');
            std::string last = cut == std::string::npos ? m : m.substr(cut + 1);
            if (last.find('.') == std::string::npos) m += ".*";
        }
        return m;
    }
    bool dir = false;
    if (find_entry(m, FIND_DIRS_HIDDEN, dir)) {
        if (dir) return m + sub;
        if (found_file_is_mask) return m;
    }
    size_t cut = m.rfind('\\');
    if (cut != std::string::npos) {
        std::string last = m.substr(cut + 1);
        size_t dot = last.rfind('.');
        if (last == "." || last == "..")
            m += sub;
        else if (dot == std::string::npos)
            m += ".*";
        else if (dot == 0)
            m.insert(cut + 1, "*");
        return m;
    }
    size_t dot = m.rfind('.');
    if (dot == std::string::npos) return m + ".*";
    if (dot == 0 || m[dot - 1] == ':' || m[dot - 1] == '.') {
        if (m.compare(dot, std::string::npos, ".") == 0 ||
            (dot >= 1 && m.compare(dot - 1, std::string::npos, "..") == 0))
            m += sub;
        else
            m.insert(dot, "*");
    }
    return m;
}

int apply_word(const std::string& word, std::string& message) {
    if (word.empty()) {
        st.ext_collect = 0;
        return 0;
    }
    if (st.ext_collect != 0) {
        // '/' separates a path's components on this host as '\' does.
        if (is_extension_word(word.c_str(), st.ext_collect) && word.find('/') == std::string::npos) {
            store_extension(exts, st.ext_collect, word.c_str());
            return 0;
        }
        st.ext_collect = 0;
    }
    if (word[0] != '/') {
        if constexpr (host_path_words) remember_spelling(word);
        st.off_drives = false;
        st.mask = complete_mask(word);
        if (usage_hints) {
            st.path_word = word;
            // "-l" beside a path is a switch of another style, whichever
            // path argument it is: its note wins over the others.
            bool dir = false;
            if (word[0] == '-' && st.dash_word.empty() && !find_entry(st.mask, FIND_DIRS_HIDDEN, dir))
                st.dash_word = word;
        }
        ++st.path_words;
        return 0;
    }
    BlockPayload saved = defaults_block.payload;
    int saved_help = st.help_requested;
    int code = run_switches(word.c_str(), message);
    // A word beginning with '/' that fails as switches is still the path
    // argument when it plainly is a host path, whether a drive holds it or
    // not. One that no drive holds is kept as given: the lister reaches the
    // host only through its drives, so it finds nothing there, as on a
    // letter without a mapping (resolve_target).
    if constexpr (host_path_words) {
        if (code != 0 && names_host_entry(word)) {
            std::string path = drive_path_from_host(word);
            defaults_block.payload = saved;
            st.help_requested = saved_help;
            st.ext_collect = 0;
            con_select(cfg.teletype);
            st.off_drives = path.empty();
            if (st.off_drives) {
                st.mask = word;
            } else {
                remember_spelling(path);
                st.mask = complete_mask(path);
            }
            if (usage_hints) st.path_word = word;
            ++st.path_words;
            message.clear();
            return 0;
        }
    }
    return code;
}

void parse_arg(const std::string& word) {
    std::string message;
    int code = apply_word(word, message);
    if (code != 0) die(code, message);
}
