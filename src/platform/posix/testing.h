// What the tests of the POSIX host reach that the programs do not.
#pragma once

#include <cstddef>
#include <string>

#include "platform/posix/internal.h"

namespace posix {

// Number of directories the cache of resolved directories holds (it stays
// bounded however many a walk resolves).
size_t cached_dirs();

// The time zone is read once per process; after a change of TZ the next
// stamps follow it once this is called.
void forget_time_zone();

}  // namespace posix

// The host directory that is the root of drive (1 for A), or "" when the
// letter has no mapping.
std::string drive_root(int drive);
