// The run sequence: start-up, the host's --help and --version where the
// build has them, the listing and the /S totals, the one error reporter, and
// the end of the run with standard output checked.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lister/lister.h"
#include "shared/exit_codes.h"

namespace {

// At most one note per run, after it, where a word seems to have meant
// something else or the output went elsewhere than asked: the first of
// these that applies. Nothing of what was listed changes.
std::string run_hint(bool help) {
    // Without hints (the DOS build) none of their words is used, nor asked
    // of the host.
    if constexpr (!usage_hints) {
        return "";
    } else {
        const std::string name = invoked_name();  // as the user typed it
        // "-la", "--json": a switch in another program's style, taken as a
        // path that names nothing (the path listed may be another one, as
        // in "q -l /usr").
        if (!help && !st.dash_word.empty())
            return "nothing is named " + st.dash_word + "; switches begin with '/', for example " + name +
                   " /L; see " + name + " " + help_word;
        // The target could not be read, or not all of it.
        if (!st.failed_reason.empty())
            return "cannot read " + host_text(st.failed_where) + ": " + st.failed_reason;
        // Many path words, of which only the last counts: a mask a POSIX
        // shell expanded, a path with spaces the command prompt split.
        if (st.path_words > 1)
            return std::to_string(st.path_words) + " path arguments were given and only the last is listed; " +
                   several_paths_advice(name);
        // The screen sink wrote on the screen while standard output, which
        // then stays empty, is a file or a pipe.
        if (con_screen_written() && !output_is_screen())
            return help ? std::string("the help went to the ") + screen_word + ", not to standard output"
                        : std::string("the listing went to the ") + screen_word +
                              "; /T writes it to a pipe or file";
        return "";
    }
}

}  // namespace

// Flushes what is left and gives the screen back; when standard output
// could not be written the run is not reported as a success.
int finish(int code) {
    bool written = con_flush();
    int err = errno;
    con_shutdown();
    if (!written) {
        note_unwritten_output(err);
        return code == 0 ? EXIT_NO_OUTPUT : code;
    }
    return code;
}

namespace {

// The end of a run that went as asked: finish, then the run's hint, once
// the screen has been given back and unless standard output failed.
int end_run(bool help) {
    if (!usage_hints) return finish(EXIT_DONE);
    const std::string note = run_hint(help);
    const int code = finish(EXIT_DONE);
    if (code == EXIT_DONE && !note.empty()) con_note(note);
    return code;
}

}  // namespace

void show_error(const std::string& message) {
    if (con_teletype()) {
        // Plain output is for pipes and files: the error line goes to
        // standard error (on DOS handle 2, which DOS leaves on the
        // console), so that `q /T /X > list` leaves list empty, after what
        // the listing had written so far and where the user sees it. The
        // closing tail of a build that writes one goes with it, onto the
        // screen the line is on.
        const std::string tail = std::string("\n\r") + restore_tail;
        con_error_line("\n\r", message, tail.c_str());
        con_set_attr(st.start_attr);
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

void stop_on_break() {
    if constexpr (polls_breaks) {
        if (!break_requested()) return;
        restore_screen();
        std::exit(finish(EXIT_DONE));
    }
}

void walk_limit() {
    con_set_attr(st.start_attr);
    con_note("no more directories can be opened (the limit of open files is reached); "
             "the listing stops here");
    std::exit(finish(EXIT_WALK_LIMIT));
}

// Memory can run short not only for the entry table but for anything a
// listing holds (names, the sort's order): every such failure ends the run
// with the table's message and code, never with an abort, and without any
// exception (a build may have none). The table of the directory being
// listed is given back first, and reporting may itself need memory: a
// second failure meanwhile writes the line as it is and ends at once.
namespace {

// The line a second failure writes, made at start so that writing it needs
// no memory.
std::string memory_line;

}  // namespace

void q_out_of_memory() {
    static bool reporting = false;
    if (reporting) {
        write_all(con_teletype() ? 2 : 1, memory_line.data(), memory_line.size());
        std::_Exit(EXIT_NO_MEMORY);
    }
    reporting = true;
    release_table();
    die(EXIT_NO_MEMORY, no_memory_message);
}

// The host's conventions beside /?: the exact words --help and --version,
// in any position. --help writes the help for the settings that the other
// words give (a faulty word is passed over) as plain text on standard
// output, so that it can be piped and paged as other programs' help is;
// --version prints one line.
// Returns -1 when neither word is there, else the exit code.
static int host_conventions(int argc, char** argv) {
    if (!long_options) return -1;
    int first = 0;
    for (int i = 1; i < argc && first == 0; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0) first = i;
    if (first == 0) return -1;
    if (std::strcmp(argv[first], "--version") == 0) {
        tty_write(std::string(invoked_name()) + " " Q_VERSION "\n");
        return finish(EXIT_DONE);
    }
    std::string message;
    for (const std::string& word : env_words()) apply_word(word, message);
    apply_word("", message);
    st.path_words = 0;  // only the command line's count
    st.dash_word.clear();
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "--version") != 0)
            apply_word(argv[i], message);
    show_help(true);
    return end_run(true);
}

int q_main(int argc, char** argv) {
    const std::string line = std::string("\n") + no_memory_message + "\n";
    plain_text(line.data(), line.size(), memory_line);
    check_stored_switches();
    start_console();
    st.prog_name = program_name(argc > 0 ? argv[0] : "q");
    set_invoked_name(argc > 0 ? argv[0] : nullptr);
    if (argc > 0) {
        int code = host_conventions(argc, argv);
        if (code >= 0) return code;
    }
    read_env_switches();
    parse_arg("");
    st.path_words = 0;  // only the command line's count
    st.dash_word.clear();
    for (int i = 1; i < argc; ++i) parse_arg(argv[i]);
    if (st.help_requested) {
        show_help();
        return end_run(true);
    }
    // A target that names no drive, or a directory relative to one, needs the
    // working directory: when it has been removed, nothing sensible is there
    // to list (least of all the drive's root).
    const bool rooted = st.off_drives || (st.mask.size() >= 3 && st.mask[1] == ':' && st.mask[2] == '\\') ||
                        unc_root_length(st.mask) != 0;
    if (!rooted && !working_dir_known())
        die(EXIT_NO_WORKING_DIR, "The current directory cannot be found.");
    if (!resolve_target()) die(EXIT_BAD_VALUE, "Invalid directory");
    list_target();
    if (!st.abort_requested) print_tree_totals();
    restore_screen();
    return end_run(false);
}
