// The editor's output, its end when memory runs short, and the host's
// conventions --help and --version (where the build has them) before the
// run sequence.
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/build.h"
#include "editor/editor.h"
#include "host/host.h"
#include "shared/exit_codes.h"
#include "shared/switches.h"

namespace {

bool put(const char* text, size_t n) { return write_all(1, text, n); }

}  // namespace

int line_output(const char* text) {
    if (!put(text, std::strlen(text)) || !put(line_end, sizeof line_end - 1)) return -1;
    return '\n';
}

// "\n\r%s\n\r" as the host's text output writes it (build.h, message_edge).
int print_message(const std::string& text) {
    if (!put(message_edge, sizeof message_edge - 1) || !put(text.data(), text.size()) ||
        !put(message_edge, sizeof message_edge - 1))
        return -1;
    return 0;
}

// Memory that runs short anywhere ends the run as a buffer that cannot be
// had does, without any exception (a build may have none).
void edit_out_of_memory() { std::exit(line_output("There is not enough memory.") & 0xFF); }

int edit_main(int argc, char** argv) {
    reset_switches();
    // The host's conventions: the exact words --help (the usage, status 0)
    // and --version (one line), in any position.
    for (int i = 1; long_options && i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return show_usage() < 0 ? -1 : EXIT_DONE;
        if (std::strcmp(argv[i], "--version") == 0) {
            const char* base = std::strrchr(argv[0], '/');
            return line_output((std::string(base ? base + 1 : argv[0]) + " " Q_EDIT_VERSION).c_str()) < 0
                       ? -1 : EXIT_DONE;
        }
    }
    return edit_run(argc, argv);
}
