// The editor's output, its end when memory runs short, and the host's
// conventions --help and --version (where the build has them) before the
// run sequence.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/build.h"
#include "editor/editor.h"
#include "host/host.h"
#include "shared/exit_codes.h"
#include "shared/notes.h"
#include "shared/switches.h"

namespace {

struct Piece {
    const char* text;
    size_t len;
};

// Writes the n pieces to fd. A failed write of standard output is said on
// standard error, once a run (the usage has twelve lines); one of standard
// error can be said nowhere.
bool put(int fd, const Piece* pieces, int n) {
    for (int i = 0; i < n; ++i) {
        if (write_all(fd, pieces[i].text, pieces[i].len)) continue;
        static bool noted = false;
        if (fd == 1 && !noted) {
            noted = true;
            note_unwritten_output(errno);
        }
        return false;
    }
    return true;
}

int write_line(int fd, const char* text) {
    const Piece line[] = {{text, std::strlen(text)}, {line_end, sizeof line_end - 1}};
    return put(fd, line, 2) ? '\n' : -1;
}

}  // namespace

int line_output(const char* text) { return write_line(1, text); }

int error_line(const char* text) { return write_line(message_fd, text); }

// "\n\r%s\n\r" as the host's text output writes it (build.h, message_edge).
int print_message(const std::string& text) {
    const size_t edge = sizeof message_edge - 1;
    const Piece message[] = {{message_edge, edge}, {text.data(), text.size()}, {message_edge, edge}};
    return put(message_fd, message, 3) ? 0 : -1;
}

// Memory that runs short anywhere ends the run as a buffer that cannot be
// had does, without any exception (a build may have none).
void edit_out_of_memory() { std::exit(error_line("There is not enough memory.") & 0xFF); }

int edit_main(int argc, char** argv) {
    set_invoked_name(argc > 0 ? argv[0] : nullptr);
    reset_switches();
    // The host's conventions: the exact words --help (the usage, status 0)
    // and --version (one line), in any position.
    for (int i = 1; long_options && i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return show_usage() < 0 ? -1 : EXIT_DONE;
        if (std::strcmp(argv[i], "--version") == 0)
            return line_output((std::string(invoked_name()) + " " Q_EDIT_VERSION).c_str()) < 0 ? -1 : EXIT_DONE;
    }
    return edit_run(argc, argv);
}
