// The DOS services of interrupt 21h the DOS programs bind to, as plain
// functions over char buffers. Paths are NUL-terminated DOS paths of at most
// 127 characters; DOS matches and stores names in upper case.
//
// Errors are the DOS error codes (2 file not found, 3 path not found, 4 no
// handle left, 5 access denied, 6 bad handle, 15 bad drive, 18 no more
// files); a function that returns a count or a handle returns the negative
// error code on failure.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The disk transfer area of a directory search, 43 bytes, as DOS fills it.
struct __attribute__((packed)) DosFind {
    uint8_t reserved[21];  // the search state; keep it between calls
    uint8_t attr;          // 0x01 read-only, 0x02 hidden, 0x04 system, 0x08 label, 0x10 dir, 0x20 archive
    uint16_t time;         // FAT packed: h<<11 | m<<5 | s/2
    uint16_t date;         // FAT packed: (y-1980)<<9 | m<<5 | d
    uint32_t size;
    char name[13];         // 8.3, NUL-terminated
};
static_assert(sizeof(DosFind) == 43, "DOS find record");

// Starts a search for pattern (wildcards in its last component) with the
// attribute mask (function 4Eh; hidden, system and directory entries only
// when the mask holds their bits, 0x08 alone the volume label). The record
// is the transfer area for the call; the program's previous one is set
// again afterwards. Returns 0 and fills rec, or the DOS error (2, 3 or 18
// when nothing matches).
int dos_find_first(const char* pattern, uint16_t attr_mask, DosFind& rec);
// The next match of the search rec holds (function 4Fh); 0 or 18 at the
// end. A search needs no closing; searches nest with one record each.
int dos_find_next(DosFind& rec);

// The current drive, 0 for A (function 19h).
int dos_current_drive();
// The current directory of drive (1 for A, 0 the current drive) into out,
// which must hold 65 bytes: without drive and leading backslash, "" at the
// root (function 47h). False, with out unchanged, for a bad drive.
bool dos_current_dir(int drive, char* out);

// Allocation information of drive (1 for A, 0 the current drive), function
// 36h. False for a bad drive (DOS returns AX = FFFFh).
struct DosDiskSpace {
    uint16_t avail_units = 0, total_units = 0, unit_sectors = 0, sector_bytes = 0;
};
bool dos_disk_space(int drive, DosDiskSpace& space);

// File handles. mode of dos_open: 0 read, 1 write, 2 both. dos_create
// makes the file (or truncates it) with the attributes (0 normal) and opens
// it for both.
enum : int { DOS_READ = 0, DOS_WRITE = 1, DOS_READ_WRITE = 2 };
int dos_open(const char* path, int mode);
int dos_create(const char* path, uint16_t attr);
// Makes the file only when no file of that name exists (function 5Bh):
// the handle, or -80 when the name is taken, or another -error.
enum : int { DOS_FILE_EXISTS = 80 };
int dos_create_new(const char* path, uint16_t attr);
// Reads or writes n bytes, at most FFF0h in one call: the count done (0 at
// the end of the file; a write short of n means the disk is full or n was
// cut to FFF0h), or -error. A write of 0 bytes truncates the file at its
// position, as DOS does.
int dos_read(int handle, void* buf, size_t n);
int dos_write(int handle, const void* buf, size_t n);
int dos_close(int handle);         // 0 or the error
int dos_delete(const char* path);  // function 41h: 0 or the error (5 read-only)
int dos_rename(const char* from, const char* to);  // function 56h: 0 or the error

// Ends the program with the exit code (0-255) after the atexit functions
// (function 4Ch).
[[noreturn]] void dos_exit(int code);
