// The seam between the programs and the host they run on. Everything a host
// gives is declared here and in the two headers beside it (host/screen.h:
// the screen back end; host/files.h: the editor's file replacement); a host
// is one folder below src/host that defines all of it, and nothing that
// shared code calls is left for a host to replace undeclared.
//
// What a host gives:
// - the file search, one match at a time, and the open directories a walk
//   goes down through (find_first ... find_close);
// - drives, the current drive and directory, host paths and the
//   environment (current_drive ... get_env);
// - disk space and the volume label (query_disk_space; the label is a
//   search with mask FIND_LABEL);
// - why a directory cannot be read (dir_read_failure);
// - output: writes to a descriptor, the buffer size, the plain-text form of
//   the teletype sink, the text of a failed write, and whether standard
//   output is the screen (write_all ... output_is_screen);
// - the program's name (program_name) and its start: the host's main calls
//   the program's entry point and arranges for memory that runs short to
//   reach the program's out-of-memory routine (q_main ... edit_out_of_memory).
//
// Paths. A path names a drive ("C:"), then directories, then a last
// component; '\' and '/' both separate components. A path without a drive
// is on the current drive; a path whose directory part does not begin with a
// separator is relative to that drive's current directory. On hosts whose
// shell hands over host paths, a path whose very first character is '/' is
// an absolute host path; a leading '\' is the root of the current drive.
// Components are matched without regard to ASCII letter case: an exact-case
// match is taken first, otherwise the first case-insensitive match in
// directory order. A DOS host takes DOS paths of at most 127 characters and
// lets DOS match them.
//
// Drives. How letters map to the host's file systems is the host's (the
// POSIX host: C: is "/" unless QDRIVES maps letters to directories; see its
// drives.cpp). A letter without a mapping has no current directory and its
// searches find nothing.
#pragma once

#include <cstddef>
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

// What the caller will read of each match: a host that has every field at
// no cost (DOS, Windows) fills them all and may ignore the level.
enum FindLevel {
    FIND_FULL,   // every field
    FIND_BRIEF,  // name, ATTR_DIR, ATTR_HIDDEN, ATTR_SYSTEM and is_link only
    FIND_SIZES,  // as FIND_FULL but without times
    FIND_WALK,   // as FIND_BRIEF, for a search whose directories may be entered
};

#if Q_BUILD_DOS

// The DOS build: a match is the 43-byte record DOS fills (its disk transfer
// area). The search's state lives in its first 21 bytes, so a search needs
// no closing and searches nest with one record each.
struct __attribute__((packed)) FindRecord {
    uint8_t reserved[21];  // the search state; kept between calls
    uint8_t attributes;
    uint16_t write_time;   // FAT packed local time: h<<11 | m<<5 | s/2
    uint16_t write_date;   // FAT packed local date: (y-1980)<<9 | m<<5 | d
    uint32_t size;
    char name[13];         // an 8.3 name and its NUL
};
static_assert(sizeof(FindRecord) == 43, "DOS find record");
// A directory of the DOS build is a path, ending in '\\', kept by the host
// as the first len bytes of the one path a walk grows and cuts back: a
// DirRef stays valid while the directories opened or entered after it lie
// below it (a depth-first walk), until the next open_dir.
struct DirRef {
    uint16_t len = 0;
};
inline const char* record_name(const FindRecord& rec) { return rec.name; }
inline bool record_is_link(const FindRecord&) { return false; }

#else

// An open directory of the host, which searches run in and a walk goes down
// from. Shared by the searches that use it; what it holds is the host's.
struct HostDir;
using DirRef = std::shared_ptr<const HostDir>;

struct FindState;  // an open search, the host's own; owned by its record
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
inline const char* record_name(const FindRecord& rec) { return rec.name.c_str(); }
inline bool record_is_link(const FindRecord& rec) { return rec.is_link; }

#endif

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

// Opens the directory that rec's current match names, from dir, the
// directory its search runs in: never through a symbolic link, and only when it is still
// the directory the search saw (same device and inode). ENTER_OK with out
// set; ENTER_SKIP when it was removed or replaced, or cannot be opened;
// ENTER_NO_FILES when the process can open no more files.
enum : int { ENTER_OK = 0, ENTER_SKIP = 1, ENTER_NO_FILES = 2 };
int enter_dir(const DirRef& dir, const FindRecord& rec, DirRef& out);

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

// The path argument as the user typed it, before it was upper-cased: a
// lookup of a component (the last one too) that differs from one of its
// components only in ASCII letter case tries that spelling first, before
// the upper-case form and before it reads the directory, so that the name
// typed wins over its other letter cases and a directory that may be
// passed through but not read is still found.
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

// Why the directory dir (a path as for open_dir) cannot be read, for a note
// after a listing that showed nothing: false when it can be read, or when
// the host cannot tell (DOS); else true, with the directory as the host
// names it (or the part of its path that fails) in where and the host's
// text of the failure in reason ("Permission denied").
bool dir_read_failure(const std::string& dir, std::string& where, std::string& reason);

// Space of the file system that holds the directory dir (a path as for
// find_first, naming a directory). The space is avail_units (free to
// unprivileged users) and total_units of unit_sectors sectors of
// sector_bytes each; a POSIX host gives fragments (unit_sectors 1), DOS its
// clusters. The products are formed in 64 bits. Returns false when it
// cannot be told.
using DiskCount = uint64_t;
struct DiskSpace {
    DiskCount avail_units = 0;
    DiskCount total_units = 0;
    DiskCount unit_sectors = 0;
    DiskCount sector_bytes = 0;
};
bool query_disk_space(const std::string& dir, DiskSpace& space);

// The program's name as the settings use it: the base name of argv0 (after
// the last '/' or '\'), cut at its last dot unless that dot begins the
// name (".q" stays ".Q"), upper case (ASCII), at most 12 chars; "" for null.
std::string program_name(const char* argv0);

// --- output --------------------------------------------------------------

// Writes all n bytes to fd (1 standard output, 2 standard error),
// retrying after interrupts and partial writes. False on an error, with
// errno telling which.
bool write_all(int fd, const char* p, size_t n);
// How much output the console layer holds before it is written (a DOS
// program keeps it small in its one data segment).
extern const size_t out_flush_at;
// Appends text in the plain form this host's standard output takes, which
// the teletype sink and every line on standard error are written in. Text
// is UTF-8 with the lister's line ends ("\n\r", "\r\n", or a lone "\n");
// the POSIX and Windows hosts fold each to one "\n" and write other control
// characters as '?'; DOS writes each "\n" as CR LF and the program's own
// characters in code page 437.
void plain_text(const char* text, size_t n, std::string& dst);
// A name or path of the host as the console layer takes it (UTF-8 made
// safe to show): DOS names are code page 437, other hosts' names UTF-8.
std::string host_text(const std::string& text);
// What a failed write's errno means, for a line on standard error.
const char* describe_error(int err);
// True when standard output is the screen that the screen sink writes on
// (a terminal, a console window); false when it is a file or a pipe. DOS,
// which writes its screen directly, says true.
bool output_is_screen();

// True when the heap still holds a free block of at least bytes: a DOS
// program, in its one data segment, refuses a directory whose table would
// leave too little for the rest of the run. Other hosts always have room.
bool heap_has_room(size_t bytes);

// True once the user has asked the program to stop by a break that reaches
// no key read: on DOS a Ctrl-Break (int 1Bh, the BIOS's break flag) or a
// Ctrl-C that DOS's break check saw (int 23h), neither of which ends the
// program by itself. Other hosts stop a program by their own means (POSIX
// signals, the Windows console's control events) and always say false.
bool break_requested();

// --- the programs' start ---------------------------------------------------

// The entry points of the two programs, which the host's main calls with
// the command line as the program's words (argv[0] the program as invoked).
// Each program defines its own; a host's main for one of them calls only
// that one.
int q_main(int argc, char** argv);
int edit_main(int argc, char** argv);
// What the program does when memory runs short anywhere (it ends the run
// with its message); the host's start arranges for every failed
// allocation to call it (a new-handler, or the DOS run-time's hook).
[[noreturn]] void q_out_of_memory();
[[noreturn]] void edit_out_of_memory();
