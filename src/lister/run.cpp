// Start-up and run sequence: settings from the stored block, the
// environment variable and the command line, the target, the listing, and
// the one error reporter.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "lister/build.h"
#include "lister/lister.h"
#include "shared/exit_codes.h"

Settings& cfg = defaults_block.payload.settings;
ColorTable& colors = defaults_block.payload.colors;
ExtensionTable& exts = defaults_block.payload.ext;
State st;

namespace {

// Flushes what is left and gives the terminal back; when standard output
// could not be written the run is not reported as a success.
int finish(int code) {
    bool written = con_flush();
    int err = errno;
    con_shutdown();
    if (!written) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n",
                     st.prog_name.empty() ? "q" : st.prog_name.c_str(), std::strerror(err));
        return code == 0 ? 1 : code;
    }
    return code;
}

}  // namespace

void restore_screen() {
    con_set_attr(st.start_attr);
    if (restore_tail[0] != '\0') con_print("%s", restore_tail);
}

void show_error(const std::string& message) {
    if (con_teletype()) {
        // Plain output is for pipes and files: the error line goes to
        // standard error, so that `q /T /X > list` leaves list empty, after
        // what the listing had written so far.
        con_flush();
        std::fprintf(stderr, "\n%s\n", message.c_str());
        std::fflush(stderr);
        restore_screen();
        return;
    }
    con_set_attr(colors.attr[COLOR_TEXT]);
    con_print("\n\r%s\n\r", message.c_str());
    restore_screen();
}

void die(int code, const std::string& message) {
    show_error(message);
    std::exit(finish(code));
}

void walk_limit() {
    con_set_attr(st.start_attr);
    con_flush();
    std::fprintf(stderr, "%s: no more directories can be opened (the limit of open files is reached); "
                 "the listing stops here\n", st.prog_name.empty() ? "q" : st.prog_name.c_str());
    std::exit(finish(EXIT_WALK_LIMIT));
}

void adapt_colors() {
    st.screen_bg = st.start_attr & 0x70;
    for (int i = 0; i < 15; ++i) colors.attr[i] = uint8_t(colors.attr[i] + st.screen_bg);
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

bool normalize_path(std::string& dir) {
    // dir is "X:\" followed by components each ending in '\'.
    if (dir.size() < 3) return true;
    std::string out = dir.substr(0, 3);
    std::vector<size_t> starts;  // where each kept component begins in out
    size_t pos = 3;
    while (pos < dir.size()) {
        size_t end = dir.find('\\', pos);
        std::string comp = dir.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        bool last = end == std::string::npos;
        if (comp == "." || (comp.empty() && !last)) {
            // removed together with its backslash (as is an empty component
            // between two backslashes, which the host never sees either)
        } else if (comp == "..") {
            if (starts.empty()) return false;
            out.resize(starts.back());
            starts.pop_back();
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
    size_t cut = dir.rfind('\\');
    st.search_mask = dir.substr(cut + 1);
    dir.resize(cut + 1);
    st.search_dir = dir;
    return normalize_path(st.search_dir) || !climb_above_root_is_error;
}

// The stored bytes come from the editor, which writes only values in their
// ranges; a block patched by other means is taken as built for any switch
// byte outside its range, so that nothing later meets a layout, height or
// key it has no form for.
static void check_stored_switches() {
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

static int run(int argc, char** argv);

namespace {

// Memory can run short not only for the entry table but for anything a
// listing holds (names, the sort's order): every such failure ends the run
// with the table's message and code, never with an abort, and without any
// exception (a build may have none). Reporting may itself need memory: a
// second failure meanwhile writes the line as it is and ends at once.
void out_of_memory() {
    static bool reporting = false;
    if (reporting) {
        static const char line[] = "\nThere is not enough memory to load up all of the directory's information.\n";
        std::FILE* to = con_teletype() ? stderr : stdout;
        std::fputs(line, to);
        std::fflush(to);
        std::_Exit(EXIT_NO_MEMORY);
    }
    reporting = true;
    die(EXIT_NO_MEMORY, no_memory_message);
}

}  // namespace

int q_main(int argc, char** argv) {
    std::set_new_handler(out_of_memory);
    return run(argc, argv);
}

// The host's conventions beside /?: the exact words --help and --version,
// in any position. --help shows the help for the settings that the other
// words give (a faulty word is passed over); --version prints one line.
// Returns -1 when neither word is there, else the exit code.
static int host_conventions(int argc, char** argv) {
    int first = 0;
    for (int i = 1; i < argc && first == 0; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0) first = i;
    if (first == 0) return -1;
    if (std::strcmp(argv[first], "--version") == 0) {
        const char* base = std::strrchr(argv[0], '/');
        std::printf("%s %s\n", base ? base + 1 : argv[0], Q_VERSION);
        return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_NO_OUTPUT;
    }
    std::string message;
    for (const std::string& word : env_words()) apply_word(word, message);
    apply_word("", message);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "--version") != 0)
            apply_word(argv[i], message);
    show_help();
    return finish(EXIT_DONE);
}

static int run(int argc, char** argv) {
    check_stored_switches();
    start_console();
    st.prog_name = program_name(argc > 0 ? argv[0] : "q");
    if (argc > 0) {
        int code = host_conventions(argc, argv);
        if (code >= 0) return code;
    }
    read_env_switches();
    parse_arg("");
    st.path_words = 0;  // only the command line's count
    for (int i = 1; i < argc; ++i) parse_arg(argv[i]);
    // A shell that expanded an unquoted mask hands over many path words, of
    // which only the last counts.
    if (st.path_words > 1) {
        const char* slash = std::strrchr(argv[0], '/');
        const char* name = slash ? slash + 1 : argv[0];
        std::fprintf(stderr, "%s: %d path arguments were given and only the last is listed; "
                     "quote a mask to keep the shell from expanding it (%s '*.txt')\n",
                     name, st.path_words, name);
    }
    if (st.help_requested) {
        show_help();
        return finish(EXIT_DONE);
    }
    // A target that names no drive, or a directory relative to one, needs the
    // working directory: when it has been removed, nothing sensible is there
    // to list (least of all the drive's root).
    const bool rooted = st.mask.size() >= 3 && st.mask[1] == ':' && st.mask[2] == '\\';
    if (!rooted && !working_dir_known())
        die(EXIT_NO_WORKING_DIR, "The current directory cannot be found.");
    if (!resolve_target()) die(EXIT_BAD_VALUE, "Invalid directory");
    list_target();
    if (!st.abort_requested) print_tree_totals();
    restore_screen();
    return finish(EXIT_DONE);
}
