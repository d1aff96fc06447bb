// The run sequence of the DOS build: settings from the stored block, the
// environment variable and the command line, the help or the listing of the
// one target, and the end of the run. Every error line goes through the
// console; memory that runs short anywhere ends the run with the table's
// message and exit code 5 (the run-time calls rt_out_of_memory: there are
// no exceptions).
#include <stdlib.h>

#include "dos/rt.h"
#include "lister/lister.h"
#include "shared/exit_codes.h"

int finish(int code) {
    con_shutdown();
    return code;
}

void show_error(const std::string& message) {
    con_set_attr(colors.attr[COLOR_TEXT]);
    con_print("\n\r%s\n\r", message.c_str());
    restore_screen();
}

void die(int code, const std::string& message) {
    show_error(message);
    exit(finish(code));
}

void rt_out_of_memory() {
    // Reporting may need memory itself: a second failure meanwhile writes
    // the line as it is and ends at once, leaving the half-made message in
    // the buffer unwritten.
    static bool reporting = false;
    if (reporting) {
        static const char line[] = "\r\nThere is not enough memory to load up all of the directory's information.\r\n";
        rt_write(1, line, sizeof line - 1);
        _Exit(EXIT_NO_MEMORY);
    }
    reporting = true;
    release_table();
    die(EXIT_NO_MEMORY, no_memory_message);
}

int q_main(int argc, char** argv) {
    check_stored_switches();
    start_console();
    st.prog_name = program_name(argc > 0 ? argv[0] : "Q");
    read_env_switches();
    parse_arg("");
    for (int i = 1; i < argc; ++i) parse_arg(argv[i]);
    if (st.help_requested) {
        show_help();
        return finish(EXIT_DONE);
    }
    resolve_target();
    list_target();
    restore_screen();
    return finish(EXIT_DONE);
}
