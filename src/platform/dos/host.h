// The platform services of the DOS build, under the names the programs use
// on every host: attribute bits, the file search on the caller's 43-byte
// find record, the current drive and directory, the environment and the
// program's name. Paths are DOS paths; DOS matches names without regard to
// letter case and gives them in upper case.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/dos/dos.h"

enum : uint32_t {
    ATTR_READONLY = 0x01,
    ATTR_HIDDEN = 0x02,
    ATTR_SYSTEM = 0x04,
    ATTR_LABEL = 0x08,
    ATTR_DIR = 0x10,
    ATTR_ARCHIVE = 0x20,
};

// The usual attribute masks of a search.
enum : uint32_t {
    FIND_ALL = 0x37,
    FIND_DIRS_HIDDEN = 0x12,
    FIND_LABEL = 0x08,
    FIND_NORMAL = 0x00,
};

// DOS fills every field of every match; the level is taken and ignored.
enum FindLevel { FIND_FULL, FIND_BRIEF, FIND_SIZES, FIND_WALK };

// The record is the transfer area of its search: the search lives in its
// first 21 bytes, so it needs no closing and searches nest by using one
// record each.
using FindRecord = DosFind;

// Starts a search for pattern (wildcards in its last component) with the
// attribute mask (0x08 alone: the volume label). 0 and the first match, or
// non-zero for no match, a missing path or drive, or a pattern of more than
// 127 characters.
int find_first(const std::string& pattern, uint32_t attr_mask, FindRecord& rec,
               FindLevel level = FIND_FULL);
// 0 and the next match, or non-zero at the end.
int find_next(FindRecord& rec);
inline void find_close(FindRecord&) {}

// The current drive: 1 for A.
int current_drive();
// The current directory of drive (1 for A), without drive and leading
// backslash, "" at the root; false, dir unchanged, when DOS cannot tell.
bool current_dir(int drive, std::string& dir);

// Looks up a variable of the program's DOS environment by its exact name.
bool get_env(const std::string& name, std::string& value);

// The program's name as the settings use it: the base name of argv0 (after
// the last '\', '/' or ':'), cut at its last dot unless that dot begins the
// name, upper case, at most 12 characters; "" for null.
std::string program_name(const char* argv0);

// A DOS command line holds no host paths: the word that begins with '/' is
// always switches.
inline void remember_spelling(const std::string&) {}
inline bool names_host_entry(const std::string&) { return false; }
inline std::string drive_path_from_host(const std::string&) { return std::string(); }
