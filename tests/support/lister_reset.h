// The tests' reset of all the lister's state between cases.
#pragma once

#include "lister/lister.h"

// Puts the block and the run-time state back to their built-in values, and
// the console as at program start.
void lister_reset();
