#include "shared/notes.h"

#include <cstring>

#include "host/host.h"

namespace {

// Points into argv[0], which lives as long as the program.
const char* invoked = "q";

}  // namespace

void set_invoked_name(const char* argv0) {
    if (argv0 == nullptr) return;
    const char* base = argv0;
    for (const char* p = argv0; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    if (*base != '\0') invoked = base;
}

const char* invoked_name() { return invoked; }

bool write_note(const std::string& text, const char* more) {
    std::string plain;
    plain_text(invoked, std::strlen(invoked), plain);
    plain_text(": ", 2, plain);
    plain_text(text.data(), text.size(), plain);
    plain_text(more, std::strlen(more), plain);
    plain_text("\n", 1, plain);
    return write_all(2, plain.data(), plain.size());
}

void note_unwritten_output(int err) { write_note("cannot write standard output: ", describe_error(err)); }
