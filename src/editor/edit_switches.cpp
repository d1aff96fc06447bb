// The editor's switch handling: the lister's switch letters and syntax,
// applied to work_block. Unlike the lister it takes nothing but switches
// (and extension words after /C), has no /? and keeps only the foreground
// of the text colour after a colour list.
#include <cstdint>

#include "editor/editor.h"
#include "shared/exit_codes.h"
#include "shared/switches.h"

namespace {

// 0: no extension list open; 1-16: slot (from 1) of the next extension
// word; 17: the list is full. Kept from one argument to the next.
int ext_collect = 0;

const char improper_argument_message[] =
    "You used an improper argument.  Only switches are allowed!";

// Unwritable output makes any error -1.
int fail(int status, const std::string& text) { return print_message(text) < 0 ? -1 : status; }

}  // namespace

void reset_switches() { ext_collect = 0; }

int apply_switches(const char* arg) {
    if (ext_collect != 0) {
        if (is_extension_word(arg, ext_collect)) {
            store_extension(work_block.ext, ext_collect, arg);
            return 0;
        }
        ext_collect = 0;
    }
    if (arg[0] != '/') return fail(EXIT_IMPROPER_ARGUMENT, improper_argument_message);

    const SwitchRun run = {&work_block, &ext_collect, nullptr, 0, true};
    char letter = 0;
    const int code = apply_switch_run(arg, run, letter);
    return code == 0 ? 0 : fail(code, switch_error(code, letter));
}
