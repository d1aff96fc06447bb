// The lister's start on POSIX hosts.
#include <new>

#include "host/host.h"
#include "host/posix/internal.h"

namespace {

// Memory that runs short ends the run with the lister's message.
void no_memory() { q_out_of_memory(); }

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler(no_memory);
    return q_main(argc, argv);
}
