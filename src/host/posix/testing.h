// What the tests of the POSIX host reach that the programs do not.
#pragma once

#include <cstddef>
#include <string>

#include "host/posix/internal.h"

namespace posix {

// Number of directories the cache of resolved directories holds (it stays
// bounded however many a walk resolves).
size_t cached_dirs();

// The next read-ahead worker to start fails at once, as an allocation that
// finds no memory would make it.
void fail_next_worker_job();

// The steps of commit_edit before the write: makes the temporary for file
// (as commit_edit does) and returns REPLACE_OK with its descriptor in fd
// and its name in name ("" while it is unnamed), or REPLACE_REFUSED or
// REPLACE_NO_TEMP. A named temporary is armed: the signal handler removes
// it. drop_temp closes it and removes and disarms a named one.
int make_temp(const EditFile& file, int& fd, std::string& name);
void drop_temp(const EditFile& file, int fd, const std::string& name);

// The time zone is read once per process; after a change of TZ the next
// stamps follow it once this is called.
void forget_time_zone();

}  // namespace posix

// The host directory that is the root of drive (1 for A), or "" when the
// letter has no mapping.
std::string drive_root(int drive);

// Resolves a path (as for find_first, no wildcards) to the host path of the
// entry it names, matching components as host.h describes. An empty last
// component (a trailing separator), "." or ".." name a directory. Returns
// false when some component does not exist or the drive has no mapping.
bool host_path(const std::string& path, std::string& out);
