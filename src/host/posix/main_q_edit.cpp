// The editor's start on POSIX hosts.
#include <csignal>
#include <new>

#include "host/host.h"

int main(int argc, char** argv) {
    std::set_new_handler(edit_out_of_memory);
    // A closed pipe on standard output is a failed write (status -1), not a
    // silent end by signal.
    std::signal(SIGPIPE, SIG_IGN);
    // A file size limit (ulimit -f) below the new file's size is a write
    // that fails (EFBIG: "I can't write to the file.", and the temporary
    // removed), not an end by SIGXFSZ that would leave a named temporary
    // behind.
    std::signal(SIGXFSZ, SIG_IGN);
    return edit_main(argc, argv);
}
