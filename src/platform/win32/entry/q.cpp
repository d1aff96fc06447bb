// q.exe: the lister, with its command line as UTF-8 words.
#include "lister/lister.h"
#include "platform/win32/entry.h"

int main() { return run_with_utf8_args(q_main); }
