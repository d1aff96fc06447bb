// The run sequence on this host: start-up, the host's --help and --version,
// the listing and the /S totals, the one error reporter, and the end of
// the run with standard output checked.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lister/lister.h"
#include "shared/exit_codes.h"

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
