// q_edit.exe: the defaults editor, with its command line as UTF-8 words.
#include <new>

#include "host/host.h"
#include "host/win32/entry.h"

int main() {
    std::set_new_handler(edit_out_of_memory);
    return run_with_utf8_args(edit_main);
}
