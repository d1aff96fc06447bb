// The lister's start on POSIX hosts.
#include <new>

#include "host/host.h"
#include "host/posix/internal.h"

namespace {

// Memory that runs short ends the run with the lister's message; on a
// worker of the read-ahead the failure is passed up to the worker, which
// turns the read-ahead off and leaves the walk to the lister's thread.
void no_memory() {
    if (posix::readahead_worker()) throw std::bad_alloc();
    q_out_of_memory();
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler(no_memory);
    posix::allow_own_process();
    return q_main(argc, argv);
}
