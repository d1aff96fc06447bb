// The exit codes of both programs. The values are those users and scripts
// see; each is documented in the README's table. The editor's failures of
// its run sequence end with 10, the line end its message returns
// (editor.h, error_line), and one that cannot say so with -1.
#pragma once

enum : int {
    EXIT_DONE = 0,              // listed (also when ended at a pause), help shown, file rewritten
    EXIT_NO_OUTPUT = 1,         // the lister's standard output could not be written
    EXIT_NO_WORKING_DIR = 3,    // the working directory cannot be found (it was removed)
    EXIT_WALK_LIMIT = 4,        // a walk could open no more directories
    EXIT_NO_MEMORY = 5,         // not enough memory for a directory
    EXIT_BAD_SORT = 8,          // bad key after /O
    EXIT_BAD_VALUE = 9,         // bad /H or /A; a target above the root
    EXIT_IMPROPER_SWITCH = 11,  // a switch letter that is not known
    EXIT_TRAILING_TEXT = 12,    // characters after a complete switch
    EXIT_IMPROPER_ARGUMENT = 14,  // editor: an argument that is not a switch
    EXIT_BAD_ONLY = 15,         // bad letter after /J
    EXIT_NO_REPLACE = 19,       // editor: the old file cannot be replaced
};
