// Pieces of the POSIX platform layer that its source files share, and that
// the tests reach directly. Not for use outside src/platform and tests.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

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

}  // namespace posix

// An open directory: a descriptor (opened for reading where the directory may
// be read, else O_PATH) and, for one resolved from a path, its host path (""
// for one a walk entered from its parent, so that a deep walk does not keep a
// path per level). Shared, so that a cached directory outlives its eviction
// while a search uses it.
struct HostDir {
    posix::Fd fd;
    std::string host;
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
// exact-case first, else the first case-insensitive match that is a
// directory. Resolved directories are kept in a small cache. Returns null
// when some component cannot be found or opened.
DirRef resolve_dirs(const std::string& root, const std::vector<std::string>& dirs, size_t count);

// Looks up name in the directory dirfd: exact case first, else the first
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

// Wildcard matching lives in platform/wild.h; the POSIX search uses it as is.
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
