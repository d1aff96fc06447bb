// q.exe: the lister, with its command line as UTF-8 words.
#include <new>

#include "host/host.h"
#include "host/win32/entry.h"

int main() {
    std::set_new_handler(q_out_of_memory);
    return run_with_utf8_args(q_main);
}
