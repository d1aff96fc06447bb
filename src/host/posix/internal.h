// Pieces of the POSIX platform layer that its source files share, and that
// the tests reach directly. Not for use outside src/host/posix and tests.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/wild.h"

namespace posix {

// An owned file descriptor, closed when it goes.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept;
    ~Fd();
    int release() { int f = fd; fd = -1; return f; }
    explicit operator bool() const { return fd >= 0; }
};

// A descriptor shared by the directories that use it and the read-ahead's
// workers, closed when the last of them goes.
using FdRef = std::shared_ptr<const Fd>;

struct Snapshot;
enum : uint8_t { PLAN_NONE = 0, PLAN_TREE = 1, PLAN_SUM = 2 };

}  // namespace posix

// An open directory: a descriptor (opened for reading where the directory may
// be read, else O_PATH) and, for one resolved from a path, its host path (""
// for one a walk entered from its parent, so that a deep walk does not keep a
// path per level). Shared, so that a cached directory outlives its eviction
// while a search uses it.
//
// A directory handed to the lister (by open_dir or enter_dir) is one of the
// listing's: while any of them lives the read-ahead may run, and it ends
// when the last one goes. Such directories live on the lister's thread only;
// the read-ahead's workers hold the descriptor, never the directory.
struct HostDir {
    posix::FdRef dfd;
    std::string host;
    // The read-ahead of this directory's last listing (readahead.cpp), and
    // how the walk that entered it goes on below it. Main thread only.
    mutable std::shared_ptr<posix::Snapshot> snap;
    uint8_t plan = posix::PLAN_NONE;
    bool listing = false;  // one of the listing's (counted by the read-ahead)
    int fd() const { return dfd->fd; }
    HostDir() = default;
    HostDir(const HostDir&) = delete;
    HostDir& operator=(const HostDir&) = delete;
    ~HostDir();
};

namespace posix {

// An open directory stream, closed when it goes.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// A stream reading the directory dirfd (which may be an O_PATH descriptor),
// or null when it cannot be read.
DirStream open_stream(int dirfd);

// ---- drives (drives.cpp) ----

// The host directory that is the root of drive (1-26), or nullptr when the
// letter has no mapping. The table is read again whenever QDRIVES changes.
const std::string* mapped_root(int drive);

// The working directory, however long. False when it cannot be read.
bool working_dir(std::string& out);

// The drive whose root is the longest prefix of the clean absolute host
// path host (0 if none); rest gets what follows the root, without a leading
// '/'.
int drive_holding(const std::string& host, std::string& rest);

// True when root is host itself or a directory above it (both clean
// absolute host paths); rest gets the part of host below root, without a
// leading '/'.
bool below_root(const std::string& root, const std::string& host, std::string& rest);

// host with repeated '/' folded, "." dropped and ".." taken back one
// component (never above "/"), without a trailing '/'. host must begin
// with '/'.
std::string clean_host_path(const std::string& host);

// ---- paths (path.cpp) ----

using Dir = ::HostDir;
using DirRef = ::DirRef;

// A path split into its parts. The directory components are the full list
// below root: for a path relative to a drive's current directory they begin
// with that directory's components. "." and ".." among them are already
// taken out.
struct SplitPath {
    std::string root;               // host directory the components start at
    std::vector<std::string> dirs;  // directory components below root
    std::string last;               // the last component, as given ("" if none)
};

// Splits path (drive letter optional; '\' and '/' separators). False for an
// unmapped drive letter or a path holding a NUL byte.
bool split_path(const std::string& path, SplitPath& out);

// Opens root, then dirs[0 .. count-1] below it, matching each component
// by the spelling the user typed for it (remember_spelling), then exactly
// as given, else the first case-insensitive match that is a directory. Resolved directories are kept in a small cache. Returns null
// when some component cannot be found or opened.
DirRef resolve_dirs(const std::string& root, const std::vector<std::string>& dirs, size_t count);

// Looks up name in the directory dirfd: the spelling the user typed for it
// (remember_spelling) first, then name exactly, else the first
// case-insensitive match in directory order. Fills found with the host name
// and dtype with its directory-entry type (DT_UNKNOWN when not known).
bool lookup_name(int dirfd, const std::string& name, std::string& found, unsigned char& dtype);

// Lower case for A-Z only: names are compared without regard to ASCII case.
inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// True when a and b are equal but for the case of ASCII letters.
bool same_ignoring_case(const std::string& a, const std::string& b);

// Opens the directory name below dirfd without following a symbolic link
// (for reading where it may be read, else as a path), raising the open-file
// limit once when it is reached. -1 with errno set on failure.
int open_dir_below(int dirfd, const char* name);

// Opens the directory that path names as an O_PATH descriptor, one
// component at a time: from the root for a path that begins with '/', else
// from the directory start (AT_FDCWD for the working directory), so that no
// length limit applies to the whole. Symbolic links among the components
// are followed, as the kernel follows them; empty components and "." stay
// where they are, ".." goes to the parent. An empty path is start itself.
Fd open_dir_path(int start, const std::string& path);

// Drops dir from the cache (a cached directory found removed: the name may
// have been made again and must be looked up afresh).
void forget_dir(const DirRef& dir);

// ---- listings (listing.cpp) ----

// All names of one directory as one read gave them. A directory tree walk
// searches each directory up to three times in a row (to count, to fill, to
// descend); the last listing read is kept and given again while the
// directory is unchanged, so that the directory is read once.
struct Listing {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime = {0, 0};
    std::string names;                                        // each name NUL-terminated
    std::vector<std::pair<uint32_t, unsigned char>> entries;  // name offset, entry type
};
using ListingRef = std::shared_ptr<const Listing>;

// The names of the directory dir (whose fstat is st), "." and ".." left
// out: the kept listing when it is of the same directory and the directory
// has not changed since, else a fresh read. Null when it cannot be read.
ListingRef listing_of(const Dir& dir, const struct stat& st);

// Reads every name of the directory dirfd (whose fstat is st) but "." and
// "..", from its start; null when it cannot be read. Safe on any thread.
ListingRef read_listing(int dirfd, const struct stat& st);

// ---- the read-ahead (readahead.cpp) ----

// What the search takes of one stat of an entry, kept small (a large
// directory holds two a name): err is 0, or the errno of the failed call;
// size_or_ino is the size of a regular file, the inode of a directory (the
// search takes no other); when_ is the modification time, or once stamped
// its FAT stamp (time in the low 16 bits, date above).
struct Stat {
    int64_t size_or_ino = 0;
    int64_t when_ = 0;
    uint64_t dev = 0;
    uint32_t mode = 0;
    int16_t err = 0;
    bool stamped = false;
    int64_t size() const { return size_or_ino; }
    uint64_t ino() const { return uint64_t(size_or_ino); }
    int64_t mtime() const { return when_; }
    void stamp(uint16_t time, uint16_t date) {
        when_ = int64_t(uint32_t(date) << 16 | time);
        stamped = true;
    }
    uint16_t stamp_time() const { return uint16_t(when_ & 0xFFFF); }
    uint16_t stamp_date() const { return uint16_t(when_ >> 16); }
};
inline void to_stat(const struct stat& sb, Stat& s) {
    s.err = 0;
    s.stamped = false;
    s.mode = uint32_t(sb.st_mode);
    s.size_or_ino = S_ISDIR(sb.st_mode) ? int64_t(sb.st_ino) : int64_t(sb.st_size);
    s.when_ = int64_t(sb.st_mtime);
    s.dev = uint64_t(sb.st_dev);
}
// The stats a worker made of one entry, in the order the search makes them:
// the entry itself (no link followed) and what it names.
struct Slot {
    Stat own, named;
    uint8_t have = 0;  // 1: own, 2: named
};

// The searches to come in one directory, and what is looked at for them:
// a listing (count and fill passes) with the listing's mask, a /S walk's
// level (listing, then descent), a /Z sum's level.
enum : uint8_t { RECORD_FULL = 1, RECORD_WALK = 2, RECORD_SIZES = 4 };

// One read of a directory and the stats made for the searches predicted in
// it, shared by the searches that use it and the workers that fill it.
struct Snapshot {
    FdRef dfd;
    ListingRef listing;
    unsigned epoch = 0;      // read-ahead epoch it was made in (see readahead_epoch)
    uint8_t record = 0;      // RECORD_* bits: what the slots hold
    uint8_t plan = PLAN_NONE;  // the walk below it
    std::string mask;        // the listing's mask for RECORD_FULL
    bool match_all = false;  // mask matches every name
    std::unique_ptr<Slot[]> slots;                   // null: nothing recorded
    std::unique_ptr<std::atomic<uint8_t>[]> chunk;   // per chunk: CHUNK_*
    size_t chunks = 0;
    // Under the read-ahead's lock:
    size_t next_free = 0;    // no chunk below it is free
    bool abandoned = false;  // no search will use it: its chunks are left
    std::atomic<bool> range_live{false};  // its subdirectories are in the walk's queue
    std::atomic<bool> range_done{false};  // ... and all of them were taken from it
};
enum : uint8_t { CHUNK_FREE = 0, CHUNK_TAKEN = 1, CHUNK_DONE = 2 };
constexpr size_t chunk_entries = 128;

// The current epoch: data made in an earlier one is not used. It moves on
// when the lister waits for a key (the user may change the tree meanwhile)
// and when a stopped process goes on.
unsigned readahead_epoch();
// Called when the process is continued after a stop (async-signal-safe).
void readahead_continued();
// The lister waits for a key: the read-ahead rests (true), then goes on
// from where the lister is with what it reads afresh (false).
void readahead_key_wait(bool begins);

// Makes sure chunk c of snap is recorded, doing it on this thread when no
// worker has taken it, else waiting for the worker. False when it could not
// be (a worker ran out of memory: the run ends).
bool readahead_chunk(Snapshot& snap, size_t c);
// Records chunk c of snap (any thread).
void record_chunk(Snapshot& snap, size_t c);

// A search starts in dir with the listing it reads (level and pattern as
// the lister asked): the read-ahead decides whether the directory is worth
// recording in parallel and whether a walk goes on below it; returns the
// snapshot the search reads its stats from, or null (one thread).
std::shared_ptr<Snapshot> readahead_search(const HostDir& dir, const ListingRef& listing, FindLevel level,
                                           const std::string& pattern);
// The lister enters entry index of the search over snap (whose level is
// level): the walk's queue is brought up to there, and the directory a
// worker opened for it is returned when it did (null otherwise).
std::shared_ptr<Snapshot> readahead_enter(const HostDir& parent, std::shared_ptr<Snapshot>& snap,
                                          const ListingRef& listing, size_t index, FindLevel level,
                                          const std::string& pattern);
// A walk's search moves on to entry index: its remaining subdirectories are
// queued again if a key wait dropped them.
void readahead_walk_on(const std::shared_ptr<Snapshot>& snap, size_t index, FindLevel level,
                       const std::string& pattern);
// The plan of directories entered from a search of this level.
uint8_t plan_below(FindLevel level);
// The process ran short of descriptors: the read-ahead gives back every one
// it holds and stays off for the rest of the listing.
void readahead_give_back_files();
// True when a worker ran out of memory (the run is to end with the memory
// message).
bool readahead_out_of_memory();
// A worker ran out of memory: what the program does when memory runs short
// (its new-handler), on the lister's thread.
[[noreturn]] void memory_ran_short();
// True on a thread of the read-ahead.
bool readahead_worker();
// A listing directory was made, or went (main thread).
void readahead_dir_made();
void readahead_dir_gone(HostDir& dir);

// Wildcard matching lives in host/wild.h; the POSIX search uses it as is.
using ::wild_match;

// The label of the file system on device dev, as the one match of a label
// search (ATTR_LABEL); FIND_NO_MATCH when there is none or it does not match
// pattern.
int label_match(dev_t dev, const std::string& pattern, FindRecord& rec);

// ---- times (time.cpp) ----

// FAT packed local time and date of t, clamped to 1980-01-01 00:00:00 ..
// 2107-12-31 23:59:58.
void fat_stamp(time_t t, uint16_t& time, uint16_t& date);

// Label of the file system on device dev, from the links in label_dir
// (normally /dev/disk/by-label) whose target device is dev. Names have their
// "\xHH" escapes decoded.
bool find_label(const std::string& label_dir, dev_t dev, std::string& label);

// Decodes the "\xHH" escapes of a name in /dev/disk/by-label.
std::string decode_label(const std::string& name);

}  // namespace posix
