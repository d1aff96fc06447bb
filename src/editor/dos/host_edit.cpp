// The editor's run in the DOS build: its output on handle 1, where a line
// end is CR LF as DOS text files have it, and its end with "There is not
// enough memory." (status 10) when the heap runs short anywhere (the
// run-time calls rt_out_of_memory: there are no exceptions).
#include <string.h>

#include <string>

#include "dos/rt.h"
#include "editor/editor.h"

namespace {

bool put(const char* text, size_t n) { return rt_write(1, text, n) == int(n); }

}  // namespace

int line_output(const char* text) {
    if (!put(text, strlen(text)) || !put("\r\n", 2)) return -1;
    return '\n';
}

// "\n\r%s\n\r" through the text stream: each "\n" leaves as CR LF.
int print_message(const std::string& text) {
    if (!put("\r\n\r", 3) || !put(text.data(), text.size()) || !put("\r\n\r", 3)) return -1;
    return 0;
}

void rt_out_of_memory() { rt_exit(line_output("There is not enough memory.") & 0xFF); }

int edit_main(int argc, char** argv) {
    reset_switches();
    return edit_run(argc, argv);
}
