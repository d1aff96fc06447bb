// The lister's start on POSIX hosts.
#include <new>

#include "host/host.h"

int main(int argc, char** argv) {
    std::set_new_handler(q_out_of_memory);
    return q_main(argc, argv);
}
