// Where the editor's two builds differ, named in one place (Q_BUILD_DOS,
// set by the build, selects).
#pragma once

#include "shared/block.h"

#if Q_BUILD_DOS
// The last usage line carries no version.
constexpr char usage_last_line[] = "   Please report problems on the project's bug tracker.";
#else
constexpr char usage_last_line[] =
    "   Q_EDIT version " Q_EDIT_VERSION ".  Please report problems on the project's bug tracker.";
#endif
