// The seam between the programs and the host they run on. Everything a host
// gives is declared here and in the headers beside it (host/screen.h: the
// screen back end; host/files.h: the editor's file replacement; for hosts
// that read a directory whole, host/listing.h); a host is one folder below
// src/host that defines what its programs call of it, and nothing more:
// what a build's programs call only where its build.h says so (the host
// paths of a POSIX shell, the DOS heap and breaks, the hints on standard
// error) is declared for every build but defined only by the hosts whose
// programs call it.
//
// What a host gives:
// - the walk of a listing, one whole directory at a time (Plan ...
//   walk_failure), the lookup of one named entry (find_entry) and the
//   volume label (volume_label);
// - drives, the current drive and directory, and the environment
//   (current_drive ... get_env); where the shell hands over host paths,
//   what a host path names (drive_path_from_host ... names_host_entry);
// - disk space (query_disk_space);
// - output: writes to a descriptor, the buffer size, the plain-text form of
//   the teletype sink, the text of a failed write, and, where the lister
//   gives hints, whether standard output is the screen (write_all ...
//   output_is_screen);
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
// drives.cpp). A letter without a mapping has no current directory, and a
// walk there finds nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum : uint32_t {
    ATTR_READONLY = 0x01,  // the owner has no write permission
    ATTR_HIDDEN = 0x02,    // the name begins with '.'
    ATTR_SYSTEM = 0x04,    // neither a regular file nor a directory
    ATTR_LABEL = 0x08,     // volume label (DOS: only from a search with mask 0x08)
    ATTR_DIR = 0x10,       // a directory, symbolic links followed
    ATTR_ARCHIVE = 0x20,   // set on every regular file
};

// The usual attribute masks of a listing or a lookup: an entry that is
// hidden, system or a directory is kept only where the mask holds each of
// those bits it has.
enum : uint32_t {
    FIND_ALL = 0x37,        // normal, read-only, hidden, system, directory, archive
    FIND_DIRS_HIDDEN = 0x12,
    FIND_NORMAL = 0x00,     // normal files only
};

#if Q_BUILD_DOS

// The DOS build: a match is the 43-byte record DOS fills (its disk transfer
// area), which the lister keeps whole.
struct __attribute__((packed)) FindRecord {
    uint8_t reserved[16];  // DOS's search state, with the five bytes below; in a record
    uint8_t sum_short;     // next_entry hands over, whether its /Z sum is short (as
    uint32_t size_high;    // non-DOS records tell) and the high half of the sum
    uint8_t attributes;
    uint16_t write_time;   // FAT packed local time: h<<11 | m<<5 | s/2
    uint16_t write_date;   // FAT packed local date: (y-1980)<<9 | m<<5 | d
    uint32_t size;
    char name[13];         // an 8.3 name and its NUL
};
static_assert(sizeof(FindRecord) == 43, "DOS find record");

#else

// One entry of a listing as the host hands it over.
struct FindRecord {
    int64_t size = 0;          // bytes of a regular file (with a /Z sum, of a directory); else 0
    uint32_t attributes = 0;
    uint16_t write_time = 0;   // FAT packed local time: h<<11 | m<<5 | s/2
    uint16_t write_date = 0;   // FAT packed local date: (y-1980)<<9 | m<<5 | d
    bool is_link = false;      // the entry itself is a symbolic link
    // A /Z sum that could not search some directory below (one the host
    // cannot reach, as DOS cannot a path past its limit) is short.
    bool sum_short = false;
    std::string name;          // as stored on the host
};

#endif

// --- directories -------------------------------------------------------------
//
// The lister reads directories as one walk per listing. It declares first
// what it will read (a Plan); then the walk hands it one directory at a
// time, each read once and whole: first how many entries the plan keeps
// there, so that the lister can make its table at that size, then those
// entries one by one, in the host's order, with the fields the plan asks
// for. Which entries a listing keeps, which directories a walk enters and
// in which order, and what a /Z sum adds are the rules of
// host/walk_rules.h, which every host's walk follows.
//
// A plan's mask matches names as the host matches them: '*' any run of
// characters (dots included), '?' one character, letters regardless of
// case, and a mask ending in ".*" also matches a name without a dot (the
// POSIX and in-memory hosts: host/wild.h; DOS lets DOS match). A mask
// without wildcards keeps the one entry of that name: the spelling the
// user typed first (remember_spelling), then the mask's own, then the
// first entry that differs from it in letter case alone. An empty mask
// keeps nothing.
//
// Attributes follow symbolic links; a link whose target is missing counts
// as a system entry with the link's own times.

// What a listing reads, declared before its first directory.
struct Plan {
    std::string mask = "*";         // the name pattern of the kept entries
    uint32_t attr_mask = FIND_ALL;  // hidden, system and directory entries kept where it says
    uint8_t only = 0;               // /J: ONLY_ALL, ONLY_FILES or ONLY_DIRS (shared/block.h)
    bool times = true;              // the kept entries' stamps are read
    bool tree = false;              // every directory below the top is listed too
    bool sums = false;              // a kept directory's size is that of everything below it
};

struct Walk;  // the host's
struct WalkDeleter {
    void operator()(Walk* walk) const;
};
using WalkPtr = std::unique_ptr<Walk, WalkDeleter>;

// The walk of a listing whose top is the directory top (a drive path that
// ends in '\', as the lister's search_dir): the top, then with plan.tree
// every directory below it that the walk enters, depth first and
// pre-order, the directories of each in the host's order. Never null; a
// top that cannot be read is a directory that keeps nothing (walk_failure
// tells why).
WalkPtr open_walk(const std::string& top, const Plan& plan);

// One directory of a walk, as next_dir hands it over.
struct WalkDir {
    std::string rel;  // its path below the top: "" for the top, else names each followed by '\'
    long files = 0;   // the files and the directories the plan keeps there
    long dirs = 0;
};

enum : int {
    WALK_OK = 0,        // a directory (an entry) is there
    WALK_END = 1,       // the walk (the directory) has no more
    WALK_NO_FILES = 2,  // the process can open no more files: the walk cannot go on
};
// Moves to the next directory of the walk. A directory below the top that
// cannot be read, or that is no longer the directory its parent listed,
// is passed over, and so is everything below it.
int next_dir(Walk& walk, WalkDir& dir);

// The next entry the plan keeps in the directory next_dir gave, in the
// host's order: WALK_OK with rec filled, or WALK_END after the last
// (dir.files + dir.dirs at most, fewer when the directory changed
// meanwhile). With plan.sums a kept directory's size is its own reported
// size plus the sizes of everything below it.
int next_entry(Walk& walk, FindRecord& rec);

// Why the walk could not read its top, or not all of it: true with the
// directory as the host names it (or the part of its path that fails) in
// where and the host's own text of the failure in reason ("Permission
// denied"; on Windows the system's message, "Access is denied."); false
// when the top was read whole. A DOS host cannot tell and
// has none.
bool walk_failure(const Walk& walk, std::string& where, std::string& reason);

// Looks up the one entry that path names (its last component without
// wildcards, matched as a mask without wildcards is), kept only where
// attr_mask allows. True when there is one, with is_dir telling whether it
// is a directory.
bool find_entry(const std::string& path, uint32_t attr_mask, bool& is_dir);

// The label of the volume that holds the directory dir (a drive path that
// ends in '\'): true with the label as the host gives it, false when there
// is none.
bool volume_label(const std::string& dir, std::string& label);

// --- drives, paths and the environment ---------------------------------------

// The current drive: 1 for A, 3 for C, ... 26 for Z. When no mapped drive
// holds the working directory (or it cannot be read), C.
int current_drive();

// The current directory of drive (1 for A), without drive letter and without
// a leading backslash, components separated by '\'; "" at the root. Returns
// false (and leaves dir alone) when the drive has no mapping or the working
// directory does not lie on it.
bool current_dir(int drive, std::string& dir);

// False when the working directory cannot be found (it was removed): a
// current drive and directory cannot be told then.
bool working_dir_known();

// Looks up an environment variable by its exact name.
bool get_env(const std::string& name, std::string& value);

// Where the shell hands over host paths (the lister's build.h says so with
// host_path_words; only those hosts define these three):
//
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

// Space of the file system that holds the directory dir (a drive path
// naming a directory). The space is avail_units (free to unprivileged
// users) and total_units of unit_sectors sectors of sector_bytes each; a
// POSIX host gives fragments (unit_sectors 1), DOS its clusters. The
// products are formed in 64 bits. Returns false when it cannot be told.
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
// errno telling which (on Windows, the Windows error code).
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
// What a failed write's errno means, for a line on standard error, in the
// system's own words.
const char* describe_error(int err);
// True when standard output is the screen that the screen sink writes on
// (a terminal, a console window); false when it is a file or a pipe. Asked
// only for the hints after a run (the lister's build.h: usage_hints), which
// the DOS build has none of.
bool output_is_screen();

// --- the DOS host's own ----------------------------------------------------------
//
// Declared for every build, defined by the DOS host only: the lister reads
// them where its build.h says the host has them.

// True when the heap still holds a free block of at least bytes: a DOS
// program, in its one data segment, refuses a directory whose table would
// leave too little for the rest of the run (build.h: checks_heap_room).
bool heap_has_room(size_t bytes);

// True once the user has asked the program to stop by a break that reaches
// no key read: a Ctrl-Break (int 1Bh, the BIOS's break flag) or a Ctrl-C
// that DOS's break check saw (int 23h), neither of which ends the program
// by itself (build.h: polls_breaks). Other hosts stop a program by their
// own means (POSIX signals, the Windows console's control events).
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
