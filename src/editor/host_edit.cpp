// The editor's run on this host: its output, its end when memory runs
// short, and the host's conventions --help and --version before the run
// sequence.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "editor/editor.h"
#include "shared/exit_codes.h"
#include "shared/switches.h"

int line_output(const char* text) {
    if (std::fputs(text, stdout) == EOF || std::fputc('\n', stdout) == EOF ||
        std::fflush(stdout) == EOF)
        return -1;
    return '\n';
}

// "\n\r%s\n\r": a line feed and a carriage return are one line end on this
// host, as in the lister's plain output, so a redirected message is clean text.
int print_message(const std::string& text) {
    if (std::fputs("\n", stdout) == EOF || std::fputs(text.c_str(), stdout) == EOF ||
        std::fputs("\n", stdout) == EOF || std::fflush(stdout) == EOF)
        return -1;
    return 0;
}

namespace {

// Memory that runs short anywhere ends the run as a buffer that cannot be
// had does, without any exception (a build may have none).
void out_of_memory() { std::exit(line_output("There is not enough memory.")); }

}  // namespace

int edit_main(int argc, char** argv) {
    std::set_new_handler(out_of_memory);
    // A closed pipe on standard output is a failed write (status -1), not a
    // silent end by signal (on hosts that have the signal).
#ifdef SIGPIPE
    ::signal(SIGPIPE, SIG_IGN);
#endif
    reset_switches();
    // The host's conventions: the exact words --help (the usage, status 0)
    // and --version (one line), in any position.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return show_usage() < 0 ? -1 : EXIT_DONE;
        if (std::strcmp(argv[i], "--version") == 0) {
            const char* base = std::strrchr(argv[0], '/');
            return line_output((std::string(base ? base + 1 : argv[0]) + " " Q_EDIT_VERSION).c_str()) < 0
                       ? -1 : EXIT_DONE;
        }
    }
    return edit_run(argc, argv);
}
