// The parts of the Win32 API that the Windows build calls, declared here from
// their documented signatures and record layouts (64-bit Windows: LLP64, so
// a DWORD is an unsigned long of 32 bits and a handle is a pointer). Only
// what the programs and their tests use is declared. A translation unit that
// includes this must not also include the toolchain's own Windows headers.
#pragma once

#include <cstdint>

namespace winapi {

using BOOL = int;
using WORD = unsigned short;
using DWORD = unsigned long;
using SHORT = short;
using WCHAR = wchar_t;
using HANDLE = void*;
using UINT = unsigned int;

static_assert(sizeof(DWORD) == 4 && sizeof(WCHAR) == 2, "a 64-bit Windows target");

inline HANDLE const INVALID_HANDLE = reinterpret_cast<HANDLE>(intptr_t(-1));

// Error codes of GetLastError.
enum : DWORD {
    ERR_FILE_NOT_FOUND = 2,
    ERR_PATH_NOT_FOUND = 3,
    ERR_TOO_MANY_OPEN_FILES = 4,
    ERR_ACCESS_DENIED = 5,
    ERR_NOT_ENOUGH_MEMORY = 8,
    ERR_WRITE_FAULT = 29,
    ERR_HANDLE_DISK_FULL = 39,
    ERR_BROKEN_PIPE = 109,
    ERR_DISK_FULL = 112,
    ERR_NO_DATA = 232,
    ERR_PIPE_NOT_CONNECTED = 233,
    ERR_NO_MORE_FILES = 18,
    ERR_SHARING_VIOLATION = 32,
    ERR_FILE_EXISTS = 80,
    ERR_INSUFFICIENT_BUFFER = 122,
    ERR_ALREADY_EXISTS = 183,
    ERR_ENVVAR_NOT_FOUND = 203,
    ERR_INVALID_HANDLE = 6,
    ERR_INVALID_FLAGS = 1004,
    ERR_DIRECTORY = 267,
};

// File attribute bits.
enum : DWORD {
    FA_READONLY = 0x01,
    FA_HIDDEN = 0x02,
    FA_SYSTEM = 0x04,
    FA_DIRECTORY = 0x10,
    FA_ARCHIVE = 0x20,
    FA_NORMAL = 0x80,
    FA_REPARSE_POINT = 0x400,
};
inline constexpr DWORD INVALID_ATTRIBUTES = 0xFFFFFFFF;

// CreateFileW.
enum : DWORD {
    GENERIC_READ_ACCESS = 0x80000000,
    GENERIC_WRITE_ACCESS = 0x40000000,
    SHARE_READ = 1,
    SHARE_WRITE = 2,
    SHARE_DELETE = 4,
    CREATE_NEW_FILE = 1,
    CREATE_ALWAYS_FILE = 2,
    OPEN_EXISTING_FILE = 3,
    LIST_DIRECTORY_ACCESS = 0x01,
    READ_ATTRIBUTES_ACCESS = 0x80,
    FLAG_BACKUP_SEMANTICS = 0x02000000,  // directories may be opened
    FLAG_OPEN_REPARSE_POINT = 0x00200000,  // the link itself, not what it leads to
};

// Reparse tags: bit 29 marks a name surrogate (a link to another name:
// symbolic links, junctions), which the other reparse points (placeholders
// of cloud files, deduplicated files) are not.
enum : DWORD { REPARSE_TAG_NAME_SURROGATE = 0x20000000 };

// GetFileInformationByHandleEx with the class FileAttributeTagInfo.
enum : int { FILE_ATTRIBUTE_TAG_INFO_CLASS = 9 };
struct FILE_ATTRIBUTE_TAG_INFO {
    DWORD attributes;
    DWORD reparse_tag;
};

// MoveFileExW.
enum : DWORD {
    MOVE_REPLACE_EXISTING = 0x1,
    MOVE_WRITE_THROUGH = 0x8,
};

// FindFirstFileExW.
enum : int { FIND_INFO_BASIC = 1, FIND_SEARCH_NAME_MATCH = 0 };
enum : DWORD { FIND_LARGE_FETCH = 2 };

struct FILETIME {
    DWORD low;
    DWORD high;
};

struct SYSTEMTIME {
    WORD year, month, day_of_week, day, hour, minute, second, milliseconds;
};

struct WIN32_FIND_DATAW {
    DWORD attributes;
    FILETIME creation_time;
    FILETIME access_time;
    FILETIME write_time;
    DWORD size_high;
    DWORD size_low;
    DWORD reserved0;  // the reparse tag when FA_REPARSE_POINT is set
    DWORD reserved1;
    WCHAR name[260];
    WCHAR short_name[14];
};
static_assert(sizeof(WIN32_FIND_DATAW) == 592, "find record layout");

// What GetFileInformationByHandle tells of an open file.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD attributes;
    FILETIME creation_time;
    FILETIME access_time;
    FILETIME write_time;
    DWORD volume_serial;
    DWORD size_high;
    DWORD size_low;
    DWORD links;
    DWORD index_high;
    DWORD index_low;
};
static_assert(sizeof(BY_HANDLE_FILE_INFORMATION) == 52, "file information layout");

// Standard handles for GetStdHandle.
enum : DWORD {
    STD_INPUT = DWORD(-10),
    STD_OUTPUT = DWORD(-11),
    STD_ERROR = DWORD(-12),
};
enum : DWORD { FILE_TYPE_CHAR = 2 };

struct COORD {
    SHORT x, y;
};
struct SMALL_RECT {
    SHORT left, top, right, bottom;
};
struct CONSOLE_SCREEN_BUFFER_INFO {
    COORD size;
    COORD cursor;
    WORD attributes;
    SMALL_RECT window;
    COORD max_window;
};
struct CHAR_INFO {
    WCHAR ch;  // the union's Unicode member
    WORD attributes;
};

// Cell attribute bits beyond the PC text attribute's eight.
enum : WORD { LVB_LEADING_BYTE = 0x0100, LVB_TRAILING_BYTE = 0x0200 };

// Console input modes.
enum : DWORD {
    IN_PROCESSED = 0x1,
    IN_LINE = 0x2,
    IN_ECHO = 0x4,
};
// Console output modes: text that reaches the right edge goes on in the
// next row (scrolling at the bottom).
enum : DWORD { OUT_WRAP_AT_EOL = 0x2 };

struct KEY_EVENT_RECORD {
    BOOL key_down;
    WORD repeat_count;
    WORD virtual_key;
    WORD virtual_scan;
    WCHAR ch;  // the union's Unicode member
    DWORD control_keys;
};
struct INPUT_RECORD {
    WORD event_type;
    union {
        KEY_EVENT_RECORD key;
        unsigned char other[16];  // mouse, buffer size, menu and focus events
    } event;
};
static_assert(sizeof(INPUT_RECORD) == 20, "input record layout");
enum : WORD { KEY_EVENT_TYPE = 1, FOCUS_EVENT_TYPE = 0x10 };

// Virtual key codes the console layer looks at.
enum : WORD {
    VK_CANCEL_KEY = 0x03,
    VK_RETURN_KEY = 0x0D,
    VK_SHIFT_KEY = 0x10,
    VK_CONTROL_KEY = 0x11,
    VK_MENU_KEY = 0x12,
    VK_CAPITAL_KEY = 0x14,
    VK_ESCAPE_KEY = 0x1B,
    VK_LWIN_KEY = 0x5B,
    VK_RWIN_KEY = 0x5C,
    VK_APPS_KEY = 0x5D,
    VK_NUMLOCK_KEY = 0x90,
    VK_SCROLL_KEY = 0x91,
    VK_LSHIFT_KEY = 0xA0,
    VK_RMENU_KEY = 0xA5,
};
enum : DWORD { LEFT_CTRL_PRESSED = 0x08 };

// Console control events.
using CtrlHandler = BOOL (*)(DWORD event);  // __stdcall on 32-bit x86

struct SECURITY_ATTRIBUTES {
    DWORD length;
    void* descriptor;
    BOOL inherit;
};

struct STARTUPINFOW {
    DWORD cb;
    WCHAR* reserved;
    WCHAR* desktop;
    WCHAR* title;
    DWORD x, y, x_size, y_size, x_chars, y_chars, fill_attribute, flags;
    WORD show_window;
    WORD reserved2_size;
    unsigned char* reserved2;
    HANDLE std_input, std_output, std_error;
};
struct PROCESS_INFORMATION {
    HANDLE process;
    HANDLE thread;
    DWORD process_id;
    DWORD thread_id;
};
enum : DWORD {
    WAIT_INFINITE = 0xFFFFFFFF, WAIT_DONE = 0, WAIT_ABANDONED_OWNER = 0x80, WAIT_TIMED_OUT = 0x102,
    STARTF_STD_HANDLES = 0x100
};

extern "C" {

// The 64-bit target has one calling convention; only 32-bit x86 needs the
// callee-pops convention spelled out.
#if defined(__i386__)
#define Q_WINAPI __stdcall
#else
#define Q_WINAPI
#endif

DWORD Q_WINAPI GetLastError();
void Q_WINAPI SetLastError(DWORD code);

HANDLE Q_WINAPI FindFirstFileExW(const WCHAR* name, int info_level, WIN32_FIND_DATAW* data,
                                 int search_op, void* filter, DWORD flags);
BOOL Q_WINAPI FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
BOOL Q_WINAPI FindClose(HANDLE search);

BOOL Q_WINAPI FileTimeToSystemTime(const FILETIME* file_time, SYSTEMTIME* system_time);
BOOL Q_WINAPI SystemTimeToFileTime(const SYSTEMTIME* system_time, FILETIME* file_time);
BOOL Q_WINAPI SystemTimeToTzSpecificLocalTime(const void* zone, const SYSTEMTIME* utc,
                                              SYSTEMTIME* local);
BOOL Q_WINAPI TzSpecificLocalTimeToSystemTime(const void* zone, const SYSTEMTIME* local,
                                              SYSTEMTIME* utc);
BOOL Q_WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access,
                          const FILETIME* write);

BOOL Q_WINAPI GetVolumeInformationW(const WCHAR* root, WCHAR* label, DWORD label_size,
                                    DWORD* serial, DWORD* max_component, DWORD* fs_flags,
                                    WCHAR* fs_name, DWORD fs_name_size);
BOOL Q_WINAPI GetVolumePathNameW(const WCHAR* path, WCHAR* root, DWORD size);
BOOL Q_WINAPI GetDiskFreeSpaceExW(const WCHAR* dir, uint64_t* avail, uint64_t* total,
                                  uint64_t* total_free);
DWORD Q_WINAPI GetLogicalDrives();

DWORD Q_WINAPI GetCurrentDirectoryW(DWORD size, WCHAR* buffer);
BOOL Q_WINAPI SetCurrentDirectoryW(const WCHAR* dir);
DWORD Q_WINAPI GetFullPathNameW(const WCHAR* name, DWORD size, WCHAR* buffer, WCHAR** file_part);
DWORD Q_WINAPI GetEnvironmentVariableW(const WCHAR* name, WCHAR* buffer, DWORD size);
BOOL Q_WINAPI SetEnvironmentVariableW(const WCHAR* name, const WCHAR* value);
WCHAR* Q_WINAPI GetCommandLineW();
DWORD Q_WINAPI GetModuleFileNameW(void* module, WCHAR* buffer, DWORD size);
DWORD Q_WINAPI GetTempPathW(DWORD size, WCHAR* buffer);
DWORD Q_WINAPI GetCurrentProcessId();
uint64_t Q_WINAPI GetTickCount64();
void Q_WINAPI Sleep(DWORD ms);

HANDLE Q_WINAPI CreateFileW(const WCHAR* name, DWORD access, DWORD share, void* security,
                            DWORD disposition, DWORD flags, HANDLE template_file);
BOOL Q_WINAPI ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* done, void* overlapped);
BOOL Q_WINAPI WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* done,
                        void* overlapped);
BOOL Q_WINAPI FlushFileBuffers(HANDLE file);
BOOL Q_WINAPI GetFileSizeEx(HANDLE file, int64_t* size);
BOOL Q_WINAPI SetFilePointerEx(HANDLE file, int64_t distance, int64_t* position, DWORD method);
BOOL Q_WINAPI SetEndOfFile(HANDLE file);
BOOL Q_WINAPI CloseHandle(HANDLE object);
BOOL Q_WINAPI GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
BOOL Q_WINAPI GetFileInformationByHandleEx(HANDLE file, int info_class, void* info, DWORD size);
DWORD Q_WINAPI GetFinalPathNameByHandleW(HANDLE file, WCHAR* path, DWORD size, DWORD flags);
DWORD Q_WINAPI GetFileType(HANDLE file);
DWORD Q_WINAPI GetFileAttributesW(const WCHAR* name);
BOOL Q_WINAPI SetFileAttributesW(const WCHAR* name, DWORD attributes);
BOOL Q_WINAPI DeleteFileW(const WCHAR* name);
BOOL Q_WINAPI CreateDirectoryW(const WCHAR* name, void* security);
BOOL Q_WINAPI RemoveDirectoryW(const WCHAR* name);
BOOL Q_WINAPI CopyFileW(const WCHAR* from, const WCHAR* to, BOOL fail_if_exists);
BOOL Q_WINAPI MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags);

// Error texts and code pages.
enum : DWORD { FORMAT_FROM_SYSTEM = 0x1000, FORMAT_IGNORE_INSERTS = 0x200 };
DWORD Q_WINAPI FormatMessageW(DWORD flags, const void* source, DWORD id, DWORD language,
                              WCHAR* buffer, DWORD size, void* arguments);
enum : UINT { CP_UTF8_PAGE = 65001 };
enum : DWORD { WC_NO_BEST_FIT = 0x400 };
UINT Q_WINAPI GetConsoleOutputCP();
UINT Q_WINAPI GetOEMCP();
int Q_WINAPI WideCharToMultiByte(UINT page, DWORD flags, const WCHAR* text, int length, char* out,
                                 int out_size, const char* default_char, BOOL* used_default);
// Letter case as the system maps it for names (LCMapStringEx with the
// invariant locale, "").
enum : DWORD { LCMAP_TO_UPPER = 0x200 };
int Q_WINAPI LCMapStringEx(const WCHAR* locale, DWORD flags, const WCHAR* text, int length,
                           WCHAR* out, int out_size, void* version, void* reserved, intptr_t param);

HANDLE Q_WINAPI GetStdHandle(DWORD which);
BOOL Q_WINAPI GetConsoleMode(HANDLE console, DWORD* mode);
BOOL Q_WINAPI SetConsoleMode(HANDLE console, DWORD mode);
BOOL Q_WINAPI GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info);
BOOL Q_WINAPI SetConsoleCursorPosition(HANDLE console, COORD position);
BOOL Q_WINAPI WriteConsoleOutputW(HANDLE console, const CHAR_INFO* cells, COORD size,
                                  COORD from, SMALL_RECT* region);
BOOL Q_WINAPI ReadConsoleOutputW(HANDLE console, CHAR_INFO* cells, COORD size, COORD from,
                                 SMALL_RECT* region);
BOOL Q_WINAPI ReadConsoleOutputAttribute(HANDLE console, WORD* attributes, DWORD count,
                                         COORD from, DWORD* done);
BOOL Q_WINAPI FillConsoleOutputCharacterW(HANDLE console, WCHAR ch, DWORD count, COORD from,
                                          DWORD* done);
BOOL Q_WINAPI FillConsoleOutputAttribute(HANDLE console, WORD attribute, DWORD count,
                                         COORD from, DWORD* done);
BOOL Q_WINAPI ScrollConsoleScreenBufferW(HANDLE console, const SMALL_RECT* scroll,
                                         const SMALL_RECT* clip, COORD destination,
                                         const CHAR_INFO* fill);
BOOL Q_WINAPI SetConsoleTextAttribute(HANDLE console, WORD attributes);
BOOL Q_WINAPI SetConsoleWindowInfo(HANDLE console, BOOL absolute, const SMALL_RECT* window);
BOOL Q_WINAPI SetConsoleScreenBufferSize(HANDLE console, COORD size);
BOOL Q_WINAPI WriteConsoleW(HANDLE console, const WCHAR* text, DWORD count, DWORD* done,
                            void* reserved);
BOOL Q_WINAPI ReadConsoleInputW(HANDLE console, INPUT_RECORD* records, DWORD count, DWORD* done);
BOOL Q_WINAPI PeekConsoleInputW(HANDLE console, INPUT_RECORD* records, DWORD count, DWORD* done);
BOOL Q_WINAPI WriteConsoleInputW(HANDLE console, const INPUT_RECORD* records, DWORD count,
                                 DWORD* done);
BOOL Q_WINAPI FlushConsoleInputBuffer(HANDLE console);
BOOL Q_WINAPI SetConsoleCtrlHandler(CtrlHandler handler, BOOL add);

BOOL Q_WINAPI CreateProcessW(const WCHAR* application, WCHAR* command_line, void* process_security,
                             void* thread_security, BOOL inherit_handles, DWORD flags,
                             void* environment, const WCHAR* current_dir, STARTUPINFOW* startup,
                             PROCESS_INFORMATION* info);
BOOL Q_WINAPI CreatePipe(HANDLE* read, HANDLE* write, SECURITY_ATTRIBUTES* security, DWORD size);
DWORD Q_WINAPI WaitForSingleObject(HANDLE object, DWORD ms);
HANDLE Q_WINAPI CreateMutexW(SECURITY_ATTRIBUTES* security, BOOL initial_owner, const WCHAR* name);
BOOL Q_WINAPI ReleaseMutex(HANDLE mutex);
BOOL Q_WINAPI GetExitCodeProcess(HANDLE process, DWORD* code);
BOOL Q_WINAPI TerminateProcess(HANDLE process, UINT code);

#undef Q_WINAPI

}  // extern "C"

// Closes a handle when it goes out of scope.
struct Handle {
    HANDLE h = INVALID_HANDLE;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle ? handle : INVALID_HANDLE) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h != INVALID_HANDLE) CloseHandle(h);
    }
    explicit operator bool() const { return h != INVALID_HANDLE; }
};

}  // namespace winapi
