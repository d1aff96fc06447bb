// Low-level Windows host services with plain signatures: text conversion,
// directory enumeration, time stamps, volume and space queries, the current
// directory, the environment, the program's own path and whole-file reading
// and replacing. Text is UTF-8 on this side and UTF-16 towards Windows.
// Every call that fails reports the Windows error code (GetLastError) where
// it takes an error argument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

// --- text --------------------------------------------------------------------

// UTF-8 to UTF-16. A byte that does not begin a valid UTF-8 sequence (stray
// continuation bytes, overlong forms, encoded surrogates, values beyond
// U+10FFFF, sequences cut short) becomes one U+FFFD; code points above
// U+FFFF become surrogate pairs.
std::wstring widen(const std::string& utf8);
// UTF-16 to UTF-8. A surrogate without its partner becomes U+FFFD.
std::string narrow(const std::wstring& utf16);
std::string narrow(const wchar_t* utf16, size_t len);
// The UTF-16 form of the code point cp (no surrogate) in units: one unit,
// or a surrogate pair for one beyond U+FFFF. Returns the count of units.
int utf16_units(uint32_t cp, wchar_t units[2]);

// The code page that text for a file or a pipe is written in, as the
// system's own console programs write it: the console's output code page,
// or without a console the OEM code page.
unsigned output_code_page();
// UTF-8 text in code page page. Code page 65001 (UTF-8) takes it as it is.
// In any other, a character the page holds becomes its bytes there
// (WideCharToMultiByte, no look-alike substitutes), and one it does not
// hold becomes as many '?' as the columns it takes on the screen (none for
// a combining mark, two for a wide character), so that what a listing
// lines up in columns stays lined up; so do bytes that are not UTF-8, one
// '?' each.
std::string to_code_page(const std::string& utf8, unsigned page);

// Text in upper case as the system maps letters for file names
// (LCMapStringEx, the invariant locale's simple case mapping: "été" gives
// "ÉTÉ", as NTFS compares names); UTF-8 in and out. ASCII text is mapped
// without a system call; text the system cannot map is returned as it is.
std::string upper_case(const std::string& utf8);

// A path in the form the file calls take: widened, and when it holds 240
// characters or more, made full (GetFullPathNameW: '/' becomes '\', "."
// and ".." are resolved) and given the prefix "\\?\" ("\\?\UNC\" for a
// network path), which lifts the limit of 260 characters. Shorter paths,
// and paths that begin with "\\?\" or "\\.\" already, are passed as they
// are, so relative and drive-relative forms keep their meaning.
std::wstring api_path(const std::string& path);

// --- command line ----------------------------------------------------------

// Splits a Windows command line into words as the C runtime does for argv:
// words are separated by blanks and tabs outside quotes; '"' opens and
// closes quoting (and is dropped); inside quotes "" is one literal '"';
// 2n backslashes before a '"' give n backslashes and the quote acts, 2n+1
// give n backslashes and a literal '"'; other backslashes are literal. The
// first word (the program) ends at the first blank outside quotes, its
// backslashes always literal. An empty line gives no words.
//
// One exception, for the folder paths that command-prompt users type: a
// last word that ends in a quote a backslash escaped ("C:\Program Files\"
// as typed, where the backslash ends the path and the quote was to close
// it) ends in that backslash instead: C:\Program Files\. Blanks that follow
// inside the quote left open go with it. No Windows name holds a '"'.
std::vector<std::string> split_command_line(const std::wstring& line);
// The process's own arguments in UTF-8, program name first
// (GetCommandLineW split as above), so that names outside the ANSI code
// page arrive whole.
std::vector<std::string> program_args();

// --- directories -------------------------------------------------------------

// Attribute bits of an entry, in the form the programs use.
enum : uint32_t {
    WA_READONLY = 0x01,
    WA_HIDDEN = 0x02,
    WA_SYSTEM = 0x04,
    WA_DIR = 0x10,
    WA_ARCHIVE = 0x20,
};

struct DirEntry32 {
    std::string name;         // UTF-8, as the file system stores it
    uint32_t attributes = 0;  // WA_* bits only; every other Windows bit dropped
    bool reparse = false;     // a reparse point (a symbolic link or junction)
    uint32_t reparse_tag = 0; // its tag (0 when the entry is no reparse point)
    uint64_t size = 0;        // bytes; 0 for a directory
    uint16_t write_time = 0;  // FAT packed local time: h<<11 | m<<5 | s/2
    uint16_t write_date = 0;  // FAT packed local date: (y-1980)<<9 | m<<5 | d
};

// An open enumeration of one directory; closes itself when it goes out of
// scope, at the end of the listing, or when opened again.
struct DirReader {
    void* handle = nullptr;
    bool pending = false;  // the first entry has been read but not handed out
    DirEntry32 first;
    DirReader() = default;
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;
    ~DirReader();
    void close();
};

// Starts listing the directory dir ("C:\work", "C:\work\", "C:\", "." or a
// relative path), through FindFirstFileExW on dir + "\*". "." and ".." are
// never returned. Returns 0, or the Windows error: 2 or 3 for a directory
// that does not exist, 267 for a path that names a file, 5 when access is
// denied. An empty directory (of a drive root, which has no "." and "..")
// opens with 0 and its first dir_read returns false.
uint32_t dir_open(const std::string& dir, DirReader& reader);
// The next entry in the file system's order; false at the end (the search
// is then closed) or when the reader is not open.
bool dir_read(DirReader& reader, DirEntry32& entry);

// The directory entry of path itself, as its directory lists it
// (FindFirstFileExW on path, which must hold no wildcards): Windows finds
// the name without regard to letter case, and by its short name too. False
// (error set) when there is none; a drive root has no entry of its own.
bool dir_entry(const std::string& path, DirEntry32& entry, uint32_t* error = nullptr);

// A Windows file time (100 ns units since 1601, UTC) in the local time of
// that moment (the time zone's rule for that date, daylight saving time
// included) as FAT packed time and date. Stamps before 1980-01-01 00:00:00
// local give 1980-01-01 00:00:00; stamps after 2107-12-31 23:59:59 give
// 2107-12-31 23:59:58. Odd seconds round down.
void fat_stamp(uint64_t file_time, uint16_t& time, uint16_t& date);
// The same for a local calendar time (year, month 1-12, ...), clamped alike.
void fat_pack(int year, int month, int day, int hour, int minute, int second, uint16_t& time,
              uint16_t& date);

// --- drives, directory, environment -----------------------------------------

// The label of the volume whose root is root ("C:\" or "C:"; a missing
// backslash is added). Returns false (error set) when the volume cannot be
// queried; a volume without a label gives true and "".
bool volume_label(const std::string& root, std::string& label, uint32_t* error = nullptr);

// Space of the volume that holds dir: bytes free to this user (quotas
// applied) and total bytes. Returns false (error set) when it cannot be
// told.
bool disk_space(const std::string& dir, uint64_t& avail, uint64_t& total,
                uint32_t* error = nullptr);

// The process's current directory, "C:\work" ("C:\" at a root); "" when it
// cannot be read. A UNC current directory is returned as it is.
std::string current_directory();
// The drive of the current directory, 1 for A ... 26 for Z; 0 when the
// current directory has no drive letter (a UNC path) or cannot be read.
int current_drive_number();

// The current directory of drive (1 for A), "D:\sub" or "D:\" at its
// root, as Windows resolves the drive-relative path "D:" (GetFullPathNameW):
// the process's current directory when it is on that drive, else the
// directory that the hidden variable "=D:" holds (command prompts keep it),
// else the root. "" for a number outside 1..26.
std::string drive_directory(int drive);

// The drives that exist: bit 0 for A, bit 2 for C, ... (GetLogicalDrives).
uint32_t drive_mask();

// Looks up an environment variable. Windows matches the name without regard
// to letter case. Returns false when it is not set; a variable set to the
// empty value gives true and "".
bool get_env(const std::string& name, std::string& value);

// The full path of the running program's own executable.
std::string module_path();

// Windows' own text of an error code (FormatMessageW, in the user's
// language), without its line end: "The system cannot find the path
// specified." for 3. "Windows error N" when the system has no text for it.
std::string error_text(uint32_t code);

// --- files -------------------------------------------------------------------

enum : int { WREAD_OK = 0, WREAD_NO_OPEN = 1, WREAD_FAILED = 2 };
// Reads the whole file at path into data; WREAD_OK, or WREAD_NO_OPEN (it
// cannot be opened: missing, a directory, locked) or WREAD_FAILED.
int read_whole(const std::string& path, std::string& data, uint32_t* error = nullptr);

enum : int {
    WREPLACE_OK = 0,
    WREPLACE_READ_ONLY = 1,  // the old file has the read-only attribute: left alone
    WREPLACE_NO_TEMP = 2,    // no temporary file can be made in the same directory
    WREPLACE_NO_WRITE = 3,   // the new data cannot be written and flushed whole
    WREPLACE_IN_USE = 4,     // the old file is open without delete sharing (a running program)
    WREPLACE_FAILED = 5,     // the temporary could not take the old file's place otherwise
    WREPLACE_NOT_FILE = 6,   // path names a directory
};
// Replaces the file at path (or creates it) with data: writes a temporary
// file with a unique name in the same directory (with the old file's hidden
// and system bits), flushes it to the disk, then renames it over the old
// file with MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
// so the old file is either whole or replaced whole. A read-only file is
// refused before anything is written (Windows itself would let the rename
// replace it). A file that a program holds open without write sharing (the
// executable of a running program: Windows error 32 when it is opened for
// writing) is refused with WREPLACE_IN_USE before anything is written; a
// rename refused with error 5 or 32 gives WREPLACE_IN_USE too. On any
// failure the temporary is removed and the old file is as it was.
//
// ReplaceFileW is not used: wine's moves a running executable aside to a
// file "rf*.tmp" of its own beside it, puts the new file in its place,
// reports success and leaves that file behind.
int replace_whole(const std::string& path, const std::string& data, uint32_t* error = nullptr);

// v in lower-case hexadecimal digits, without leading zeros ("0" for 0),
// for the names of the editor's temporaries and turns.
std::wstring hex(uint64_t v);

// The attributes of path as WA_* bits, or false (error set) when it does
// not exist.
bool file_attributes(const std::string& path, uint32_t& attributes, uint32_t* error = nullptr);

}  // namespace win32
