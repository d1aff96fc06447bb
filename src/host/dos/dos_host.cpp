// The search, drives, environment, disk space and program name of host.h
// over the DOS calls of dos.h. Paths are DOS paths; DOS matches names
// without regard to letter case and gives them in upper case.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "host/dos/dos.h"
#include "host/dos/runtime/rt.h"
#include "host/host.h"
#include "host/names.h"

// The find record of host.h is the transfer area DOS fills.
static_assert(sizeof(FindRecord) == sizeof(DosFind), "find record");
static_assert(offsetof(FindRecord, attributes) == offsetof(DosFind, attr), "find record");
static_assert(offsetof(FindRecord, size) == offsetof(DosFind, size), "find record");
static_assert(offsetof(FindRecord, name) == offsetof(DosFind, name), "find record");

namespace {

DosFind& dta(FindRecord& rec) { return reinterpret_cast<DosFind&>(rec); }

// The path of the directory last opened and those entered below it; a
// DirRef is a length of it. DOS paths have at most 127 characters.
char walk_path[130];
size_t walk_len = 0;

// Sets the path to its first len bytes followed by text; false when that
// would pass a DOS path's length.
bool walk_set(size_t len, const char* text, size_t n) {
    if (len + n > 127) return false;
    memcpy(walk_path + len, text, n);
    walk_len = len + n;
    walk_path[walk_len] = '\0';
    return true;
}

}  // namespace

int find_first(const std::string& pattern, uint32_t attr_mask, FindRecord& rec, FindLevel) {
    // DOS takes at most a 128-byte path; a longer one names nothing.
    if (pattern.size() > 127) return FIND_BAD_PATH;
    return dos_find_first(pattern.c_str(), uint16_t(attr_mask), dta(rec));
}

int find_next(FindRecord& rec) { return dos_find_next(dta(rec)); }

void find_close(FindRecord&) {}

// A directory is its path: a search in it is a search for the path and the
// pattern, and a directory below it adds its name.
// A path too long for DOS names no directory: searches in it find nothing.
constexpr uint16_t no_dir = 0xFFFF;

DirRef open_dir(const std::string& path) {
    return DirRef{walk_set(0, path.data(), path.size()) ? uint16_t(walk_len) : no_dir};
}

// A directory that a search found, and so exists, but whose path DOS
// refuses ("path not found": past DOS's path limit) or that does not fit a
// DOS path at all is out of reach: its search says so (FIND_OUT_OF_REACH).
int find_first_in(const DirRef& dir, const std::string& name, uint32_t attr_mask, FindRecord& rec,
                  FindLevel) {
    const int refused = dir.entered ? FIND_OUT_OF_REACH : FIND_BAD_PATH;
    if (dir.len == no_dir || !walk_set(dir.len, name.data(), name.size())) return refused;
    const int r = dos_find_first(walk_path, uint16_t(attr_mask), dta(rec));
    return r == 3 ? refused : r;
}

int enter_dir(const DirRef& dir, const FindRecord& rec, DirRef& out) {
    if (dir.len == no_dir) return ENTER_SKIP;
    const size_t n = strlen(rec.name);
    out.entered = true;
    out.len = walk_set(dir.len, rec.name, n) && walk_set(dir.len + n, "\\", 1) ? uint16_t(walk_len) : no_dir;
    return ENTER_OK;
}

int current_drive() { return dos_current_drive() + 1; }

bool current_dir(int drive, std::string& dir) {
    char buf[65];
    if (!dos_current_dir(drive, buf)) return false;
    dir = buf;
    return true;
}

// A DOS command line holds no host paths: the word that begins with '/' is
// always switches, and DOS itself tells the current directory.
void remember_spelling(const std::string&) {}
bool names_host_entry(const std::string&) { return false; }
std::string drive_path_from_host(const std::string&) { return std::string(); }
bool working_dir_known() { return true; }

bool get_env(const std::string& name, std::string& value) {
    long n = rt_env_value(name.c_str(), nullptr, 0);
    if (n < 0) return false;
    value.assign(size_t(n), '\0');
    if (n > 0) rt_env_value(name.c_str(), &value[0], size_t(n) + 1);
    return true;
}

// Function 36h on the drive of dir: clusters of sectors.
bool query_disk_space(const std::string& dir, DiskSpace& space) {
    DosDiskSpace s;
    if (dir.empty() || !dos_disk_space(dir[0] - 'A' + 1, s)) return false;
    space.avail_units = s.avail_units;
    space.total_units = s.total_units;
    space.unit_sectors = s.unit_sectors;
    space.sector_bytes = s.sector_bytes;
    return true;
}

std::string program_name(const char* argv0) {
    return argv0 ? program_name_of(argv0, "\\/:") : std::string();
}

bool heap_has_room(size_t bytes) { return rt_heap_largest() >= bytes; }

bool break_requested() { return rt_break_noted(); }
