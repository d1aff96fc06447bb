// q_edit.exe: the defaults editor, with its command line as UTF-8 words.
#include "editor/editor.h"
#include "platform/win32/entry.h"

int main() { return run_with_utf8_args(edit_main); }
