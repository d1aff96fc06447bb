// The defaults editor: loads a lister executable, finds its settings block
// by the marker, sets the 100 bytes behind the marker to the factory values
// or to the file's own values changed by lister switches, and writes the
// file back under the same name.
#pragma once

#include <cstddef>
#include <string>

#include "shared/block.h"

// The block being edited: filled from the file or from factory_defaults
// before any switch is applied.
extern BlockPayload work_block;

// Writes text and a line end to standard output: the usage text and the
// version line. Returns the line-end character (10), or -1 when the line
// could not be written (which a note on standard error then says, once).
int line_output(const char* text);

// line_output for a failure of the run sequence: the line goes where the
// build's messages go (build.h, message_fd). Returns 10, or -1 when it
// could not be written; the run sequence ends with that value as its status.
int error_line(const char* text);

// Writes an empty line, text and a line end where the build's messages go,
// as the lister's plain output ends its lines: one line feed where the
// message format has "\n\r" (switch errors and the failed replacement of
// the old file). Returns 0, or -1 when the line could not be written; the
// program then ends with -1 instead of the status that goes with the
// message.
int print_message(const std::string& text);

// Forgets any extension list that a /C left open; a run starts with none.
void reset_switches();

// Applies one argument (a switch argument, or an extension word after /C)
// to work_block. Returns 0 when it was applied; on an error it writes the
// message with print_message and returns the status the program ends with
// (-1 when the message could not be written).
int apply_switches(const char* arg);

// Offset of the first marker in data[0, size), or -1 when there is none.
long find_marker(const unsigned char* data, size_t size);

// Writes the usage text by line_output; returns 10, or -1 when a line could
// not be written.
int show_usage();

// The run sequence over argv after the host's own conventions: usage, load,
// marker, switches or DEFAULT, and the rewrite; returns the exit status.
int edit_run(int argc, char** argv);

// The whole run over argv, the host's conventions first (program.cpp);
// returns the exit status.
int edit_main(int argc, char** argv);
