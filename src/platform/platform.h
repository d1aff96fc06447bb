// Host services in the form the programs expect of their operating system:
// drive letters, a file search one match at a time, current drive and
// directory, environment, disk space and whole-file I/O.
//
// Paths. A path names a drive ("C:"), then directories, then a last
// component; '\' and '/' both separate components. A path without a drive
// is on the current drive; a path whose directory part does not begin with a
// separator is relative to that drive's current directory. A path whose very
// first character is '/' is an absolute host path (it is how a POSIX shell
// hands paths over); a leading '\' is the root of the current drive.
// Components are matched without regard to ASCII letter case: an exact-case
// match is taken first, otherwise the first case-insensitive match in
// directory order.
//
// Drives. Drive C: is the host root "/" unless the environment variable
// QDRIVES says otherwise. QDRIVES holds assignments "L=/host/dir" separated by
// ';' (for instance "D=/mnt/data;E=/srv"); a letter may be given once, later
// assignments of the same letter win, malformed items are ignored. The
// current drive is the mapped drive whose root is the longest prefix of the
// working directory; its current directory is the rest of the working
// directory. A letter without a mapping has no current directory and its
// searches find nothing. The mapping is read again whenever QDRIVES changes,
// and the working directory at every call that needs it, so a program (or a
// test) may change either at any time.
//
// Resolved directories are kept in a small cache of bounded size, so that a
// tree walk does not reopen or rescan the same parents for every search. A
// cached directory that has been removed is looked up afresh; one reached
// through a case-insensitive match keeps that match while it stays cached,
// even if an exact-case name is made beside it later.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum : uint32_t {
    ATTR_READONLY = 0x01,  // the owner has no write permission
    ATTR_HIDDEN = 0x02,    // the name begins with '.'
    ATTR_SYSTEM = 0x04,    // neither a regular file nor a directory
    ATTR_LABEL = 0x08,     // volume label (only from a search with mask 0x08)
    ATTR_DIR = 0x10,       // a directory, symbolic links followed
    ATTR_ARCHIVE = 0x20,   // set on every regular file
};

// Results of find_first and find_next other than 0.
enum : int {
    FIND_BAD_PATH = 3,   // the directory part does not exist or cannot be read
    FIND_NO_MATCH = 18,  // nothing (more) matches
};

// The usual attribute masks of a search.
enum : uint32_t {
    FIND_ALL = 0x37,        // normal, read-only, hidden, system, directory, archive
    FIND_DIRS_HIDDEN = 0x12,
    FIND_LABEL = 0x08,
    FIND_NORMAL = 0x00,     // normal files only
};

// How much of each match a search fills in.
enum FindLevel {
    FIND_FULL,   // every field
    FIND_BRIEF,  // name, ATTR_DIR, ATTR_HIDDEN, ATTR_SYSTEM and is_link only;
                 // no per-entry stat unless the directory type needs one
    FIND_SIZES,  // as FIND_FULL but without times; directories known from their
                 // directory-entry type get only their identity (dev, ino)
    FIND_WALK,   // as FIND_BRIEF, and directories get their identity as well
};

// An open directory of the host, which searches run in and a walk goes down
// from. Shared by the searches that use it.
struct HostDir;
using DirRef = std::shared_ptr<const HostDir>;

struct FindState;  // an open search; owned by its record
struct FindStateDeleter {
    void operator()(FindState* state) const;
};

// One match of a search, and the search itself.
struct FindRecord {
    std::unique_ptr<FindState, FindStateDeleter> reserved;  // search state
    int64_t size = 0;          // bytes of a regular file; 0 for anything else
    uint32_t attributes = 0;
    uint16_t write_time = 0;   // FAT packed local time: h<<11 | m<<5 | s/2
    uint16_t write_date = 0;   // FAT packed local date: (y-1980)<<9 | m<<5 | d
    bool is_link = false;      // the entry itself is a symbolic link
    uint64_t dev = 0, ino = 0; // identity of a directory that is no link (0 when unknown)
    std::string name;          // as stored on the host
};

// Starts a new, independent search for pattern (a path whose last component
// may hold '*' and '?'), keeping matches whose attributes fit attr_mask:
// an entry that is hidden, system or a directory is kept only when the mask
// holds each of those bits it has. A mask of exactly 0x08 searches only for
// the volume label of the file system that holds the directory part (one
// match at most, the label as its name and ATTR_LABEL as its attributes);
// bit 0x08 in any other mask is ignored. Returns 0 and fills rec with the
// first match, or non-zero when nothing matches or the directory does not
// exist or cannot be read. "." and ".." are never returned by a wildcard
// search. A pattern whose last component is empty ("C:\") matches nothing.
// A search that rec already holds is closed first.
//
// Attributes follow symbolic links; a link whose target is missing counts
// as a system entry with the link's own times. Matches come in the host's
// directory order.
//
// Wildcards: '*' matches any run of characters (dots included), '?' exactly
// one character (one UTF-8 sequence), letters match regardless of ASCII case, and a pattern that
// ends in ".*" also matches names without a dot ("*.*" matches every name).
// A last component without wildcards matches the entry of that name (exact
// case first, else the first case-insensitive match); "." and ".." there
// name the directory itself and its parent (at a drive root, the root).
// Such a search yields its one match and nothing more.
int find_first(const std::string& pattern, uint32_t attr_mask, FindRecord& rec,
               FindLevel level = FIND_FULL);

// The directory that path names (as find_first's directory part, or a path
// whose last component names the directory itself), or null when it does
// not exist or cannot be opened.
DirRef open_dir(const std::string& path);

// find_first for the last component name (wildcards as for find_first, no
// separators) in the open directory dir; a null dir finds nothing.
int find_first_in(const DirRef& dir, const std::string& name, uint32_t attr_mask, FindRecord& rec,
                  FindLevel level = FIND_FULL);

// Opens the directory that rec's current match names, from the directory its
// search runs in: never through a symbolic link, and only when it is still
// the directory the search saw (same device and inode). ENTER_OK with out
// set; ENTER_SKIP when it was removed or replaced, or cannot be opened;
// ENTER_NO_FILES when the process can open no more files.
enum : int { ENTER_OK = 0, ENTER_SKIP = 1, ENTER_NO_FILES = 2 };
int enter_dir(const FindRecord& rec, DirRef& out);

// Fills rec with the next match of the search it holds; returns 0, or
// non-zero when there is none (the search is then closed).
int find_next(FindRecord& rec);

// Gives back the search that rec holds, if any. Safe to call at any time;
// a record's destructor does the same.
void find_close(FindRecord& rec);

// The current drive: 1 for A, 3 for C, ... 26 for Z. When no mapped drive
// holds the working directory (or it cannot be read), C.
int current_drive();

// The current directory of drive (1 for A), without drive letter and without
// a leading backslash, components separated by '\'; "" at the root. Returns
// false (and leaves dir alone) when the drive has no mapping or the working
// directory does not lie on it.
bool current_dir(int drive, std::string& dir);

// Maps an absolute host path to drive form: the drive whose root is the
// longest prefix of it, then the rest with '\' separators ("/usr/include"
// gives "C:\usr\include"). Returns "" when no drive holds it.
std::string drive_path_from_host(const std::string& host_path);

// A path as a POSIX shell hands it over, made absolute in the host form
// ("/..."): a relative one is taken below the working directory, whatever
// drives QDRIVES maps. Returns it unchanged when the working directory
// cannot be read.
std::string shell_path(const std::string& path);

// Resolves a path (as for find_first, no wildcards) to the host path of the
// entry it names, matching components as described above. An empty last
// component (a trailing separator), "." or ".." name a directory. Returns
// false when some component does not exist or the drive has no mapping.
bool host_path(const std::string& path, std::string& out);

// The path argument as the user typed it, before it was upper-cased: a
// lookup of a component that differs from one of its components only in
// ASCII letter case tries that spelling before it reads the directory, so a
// directory that may be passed through but not read is still found.
void remember_spelling(const std::string& path);

// For a word given where switches are expected: true when host (an absolute
// host path, of any length) names an existing entry, or its part up to the
// last '/' is an existing directory other than the root, or its first
// component names an existing entry of the root (as /tmp, /home, /usr do).
bool names_host_entry(const std::string& host);

// False when the working directory cannot be found (it was removed): a
// current drive and directory cannot be told then.
bool working_dir_known();

// Looks up an environment variable by its exact name.
bool get_env(const std::string& name, std::string& value);

// Space of the file system that holds the directory dir (a path as for
// find_first, naming a directory). A unit is one fragment of the file
// system: avail_units are the fragments free to unprivileged users,
// unit_sectors is 1 and sector_bytes the fragment size. Returns false when
// it cannot be told.
struct DiskSpace {
    uint64_t avail_units = 0;
    uint64_t total_units = 0;
    uint64_t unit_sectors = 0;
    uint64_t sector_bytes = 0;
};
bool query_disk_space(const std::string& dir, DiskSpace& space);

// The program's name as the settings use it: the base name of argv0 (after
// the last '/' or '\'), cut at its last dot unless that dot begins the
// name (".q" stays ".Q"), upper case (ASCII), at most 12 chars; "" for null.
std::string program_name(const char* argv0);
