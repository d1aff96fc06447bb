// Notes on standard error, for both programs: one line that begins with the
// program's name as it was invoked (the file name of argv[0]), so that
// every such line of either program names it the same way.
#pragma once

#include <string>

// Takes the name from argv0: what follows its last '/' or '\'. Until it is
// set (and for a null or empty name) the name is "q".
void set_invoked_name(const char* argv0);
const char* invoked_name();

// Writes "<name>: " + text + more + a line end to standard error at once,
// in the host's plain form. False when standard error could not be written.
bool write_note(const std::string& text, const char* more = "");

// The note for standard output that could not be written, err being the
// errno of the failed write: "<name>: cannot write standard output: " and
// what err means.
void note_unwritten_output(int err);
