// What the tests of the POSIX host reach that the programs do not.
#pragma once

#include "host/posix/internal.h"

namespace posix {

// The time zone is read once per process; after a change of TZ the next
// stamps follow it once this is called.
void forget_time_zone();

}  // namespace posix
