// Where the editor's two builds differ, named in one place (Q_BUILD_DOS,
// set by the build, selects).
#pragma once

#include "shared/block.h"

#if Q_BUILD_DOS
// The last usage line carries no version.
constexpr char usage_last_line[] = "   Please report problems on the project's bug tracker.";
// Lines end in CR LF, as DOS text files have them; a message's "\n\r"
// leaves as CR LF CR.
constexpr char line_end[] = "\r\n";
constexpr char message_edge[] = "\r\n\r";
// No words of the host's own beside the switches.
constexpr bool long_options = false;
// The messages go to standard output, as all of the editor's output does.
constexpr int message_fd = 1;
#else
constexpr char usage_last_line[] =
    "   Q_EDIT version " Q_EDIT_VERSION ".  Please report problems on the project's bug tracker.";
// A line feed and a carriage return are one line end, as in the lister's
// plain output, so a redirected message is clean text.
constexpr char line_end[] = "\n";
constexpr char message_edge[] = "\n";
// --help and --version.
constexpr bool long_options = true;
// The messages (the run sequence's failures, the switch errors and the
// failed replacement) go to standard error, as the lister's error lines of
// plain output do, so that `q_edit ... 2>/dev/null` is silent; the usage
// and the version line stay on standard output.
constexpr int message_fd = 2;
#endif
