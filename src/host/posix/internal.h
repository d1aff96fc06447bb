// Pieces of the POSIX platform layer that its source files share, and that
// the tests reach directly. Not for use outside src/host/posix and tests.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/host.h"
#include "host/listing.h"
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

// A directory that path resolution opened: its descriptor (opened for
// reading where the directory may be read, else O_PATH) and its host path.
// Shared, so that a cached directory outlives its eviction while a walk
// uses it.
struct OpenDir {
    Fd fd;
    std::string host;
};
using OpenDirRef = std::shared_ptr<const OpenDir>;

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
// exact-case first (the spelling the user typed before the given one),
// else the first case-insensitive match that is a directory. Resolved
// directories are kept in a small cache. Returns null when some component
// cannot be found or opened.
OpenDirRef resolve_dirs(const std::string& root, const std::vector<std::string>& dirs, size_t count);

// Drops dir from the cache (a cached directory found removed: the name may
// have been made again and must be looked up afresh).
void forget_dir(const OpenDirRef& dir);

// Looks up name in the directory dirfd: the typed spelling, then exact
// case, else the first case-insensitive match in directory order. Fills
// found with the host name.
bool lookup_name(int dirfd, const std::string& name, std::string& found);

// The spelling the user typed of name (remember_spelling) when it differs
// from name in ASCII letter case alone; null otherwise.
const std::string* typed_spelling(const std::string& name);

// Opens the directory name below dirfd for reading, without following a
// symbolic link, raising the open-file limit once when it is reached and
// then giving back cached directories no walk is using. -1 with errno set
// on failure.
int open_dir_below(int dirfd, const char* name);
// Set on a thread whose opens give up at once at the open-file limit (the
// read-ahead's, which then stop reading ahead): the limit and the cache of
// resolved directories are the lister's thread's.
extern thread_local bool open_gives_up_at_limit;

// Opens the directory that path names as an O_PATH descriptor, one
// component at a time: from the root for a path that begins with '/', else
// from the directory start (AT_FDCWD for the working directory), so that no
// length limit applies to the whole. Symbolic links among the components
// are followed, as the kernel follows them; empty components and "." stay
// where they are, ".." goes to the parent. An empty path is start itself.
Fd open_dir_path(int start, const std::string& path);

// Why the directory path names (a drive path) cannot be opened and read:
// where (the directory as the host names it, or the part of its path that
// fails) and err (an errno); false when it can.
bool why_unreadable(const std::string& path, std::string& where, int& err);

// ---- reading directories (read.cpp) ----

// What a walk's directory holds besides its listing: the identity of each
// entry the walk may enter, as it was when the directory was read, so that
// what is opened later is what was listed.
struct Ident {
    uint32_t index;  // of the entry in the listing
    uint64_t dev, ino;
};

// A descriptor shared by those that use it (a walk's directory, the
// read-ahead's workers), closed when the last of them lets it go.
using FdRef = std::shared_ptr<const Fd>;

// A directory read for a walk: its descriptor (while the walk may still
// open directories below it), its listing, and the identities of the
// entries it may enter; what it was read for. Shared by the walk and the
// read-ahead, which may read it before the walk gets to it.
struct DirRead;
using DirReadRef = std::shared_ptr<DirRead>;

// One entry of a read that the walk enters, as the read-ahead has it
// (readahead.cpp): who reads that directory, and what a worker read.
enum : uint8_t {
    SLOT_FREE,    // nobody reads it yet
    SLOT_WORKER,  // a worker reads it
    SLOT_DONE,    // a worker read it: result, made in epoch, for the walk to take
    SLOT_LEFT,    // the walk reads it itself (a worker could not, or none had it)
    SLOT_TAKEN,   // the walk took the worker's read
};
struct DirSlot {
    std::atomic<uint8_t> state{SLOT_FREE};
    unsigned epoch = 0;
    DirReadRef result;
};
// The slots of a read, one for each of its idents, in their order.
struct DirSlots {
    std::unique_ptr<DirSlot[]> slot;
    size_t n = 0;
    // The read-ahead's count of the reads it holds, which a read never
    // taken leaves when it goes.
    std::shared_ptr<std::atomic<long>> ahead;
    ~DirSlots();
};

struct DirRead {
    FdRef fd;
    Listing listing;
    std::vector<Ident> idents;  // by index, ascending
    ReadFor what = ReadFor::listing;
    bool top = false;  // the walk's top: the walk is over when it goes
    std::unique_ptr<DirSlots> slots;  // a listing of a tree read ahead of
    std::atomic<bool> passed{false};  // the walk is done with it, or will never take it
};

}  // namespace posix

// An open directory of a walk: the read the walk took.
struct HostDir {
    posix::DirReadRef read;
};

namespace posix {

// Reads every name of the directory dirfd (open for reading, at its start:
// a descriptor opened afresh or rewound) but "." and "..", into l, with
// each one's directory-entry type in types (cleared first): 0, or the
// errno of a read that failed (l holds what came before).
int read_names(int dirfd, Listing& l, std::vector<unsigned char>& types);
// Looks at entries [begin, end) of dir's listing (of the directory dirfd;
// types as read_names gave them) for dir.what by plan: what the read needs
// of each (host/listing.h), as walk_rules.h decides; the identities of
// those it marks LISTED_ENTERS go to idents, in order. named is the entry a
// mask without wildcards names (named_entry).
void look_entries(int dirfd, const Plan& plan, DirRead& dir, const std::vector<unsigned char>& types,
                  size_t named, size_t begin, size_t end, std::vector<Ident>& idents);
// The entry of dir's listing that the plan's mask names when it has no
// wildcards; the listing's size when there is none or it has wildcards.
size_t named_entry(const Plan& plan, const DirRead& dir);
// read_names, then look_entries over all of them: the directory dirfd
// read for dir.what by plan into dir. 0, or the errno of the read.
int read_dir(int dirfd, const Plan& plan, DirRead& dir);

// Opens entry i of the read parent (one it marks LISTED_ENTERS) for
// reading, never through a link, and only while it is the directory that
// was listed: its descriptor, or -1 with errno set (ESTALE when it is no
// longer that directory).
int open_entered(const DirRead& parent, size_t i);

// Where entry i of dir is among its idents (and its slots): dir.idents.size()
// when it has no identity (it is no directory a walk enters).
size_t ident_at(const DirRead& dir, size_t i);
// The identity of entry i of dir; false when it has none.
bool ident_of(const DirRead& dir, size_t i, uint64_t& dev, uint64_t& ino);

// A directory a sum enters: its name in the directory parent, and its
// identity there when that was read.
struct SumDir {
    FdRef parent;
    std::string name;
    uint64_t dev = 0, ino = 0;
};
// Opens the directory d for reading as open_entered does: never through a
// link, and only while it is the directory that was read. -1 with errno set
// (ESTALE when it is no longer that directory).
int open_sum_dir(const SumDir& d);
// Reads the directory dir (open for reading, at its start) for a sum, as a
// read for ReadFor::sum and the walk's adding up of it do: adds to sum
// what its entries add (sum_adds), and appends the directories it enters
// (walk_enters) to dirs, with dir as their parent. Looks at whether stop
// has become true between chunks of entries, and gives up (ECANCELED) when
// it has. 0, or the errno of a read that failed (what came before counts).
int read_for_sum(const FdRef& dir, int64_t& sum, std::vector<SumDir>& dirs, const std::atomic<bool>* stop);

// ---- the read-ahead (readahead.cpp) ----

// Begins reading ahead of the walk whose top was read as top, by plan:
// workers read the directories the walk will enter, in its order. Nothing
// begins for a walk that enters none, on one CPU, or with QTHREADS=1.
void readahead_begin(const DirReadRef& top, const Plan& plan);
// The lister looks at the entries of a directory it read (read_names gave
// types; named as named_entry gives it) for a listing by plan, as
// look_entries over all of them does: true when the workers and the
// lister did it together, a chunk each at a time, which they do for a
// large directory where there are workers to be had (the workers of the
// walk whose top it is, if its walk has not begun); false when the caller
// is to do it alone.
bool readahead_look(int dirfd, const Plan& plan, DirRead& dir, const std::vector<unsigned char>& types,
                    size_t named);
// The walk is over: what was read ahead goes, and the workers stop when
// their job is done (nobody waits for them).
void readahead_end();
// The walk enters entry index of parent: true with read set when a worker
// has read it since the last key wait or stop (waiting for one that reads
// it now); false when the walk reads it itself, and then, where it could
// read it, tells readahead_read_here what it read (never null): its entries
// come next in the walk.
bool readahead_take(const DirRead& parent, size_t index, DirReadRef& read);
void readahead_read_here(const DirReadRef& read);
// The walk adds up the size below entry index of parent (a listing's entry
// that the sums enter): true with it in sum when the read-ahead worked it
// out, with the lister's thread joining the work on it, since the last key
// wait or stop; false when the walk is to add it up itself.
bool readahead_sum(const DirRead& parent, size_t index, int64_t& sum);
// The process can open no more files: the read-ahead gives back every
// descriptor it holds (waiting for the reads under way) and stays off for
// the rest of the walk.
void readahead_give_back_files();
// True on a thread of the read-ahead.
bool readahead_worker();

// ---- the walk's own process (supervisor.cpp) ----

// The program (its main) lets a walk with workers run in a process of its
// own: own_process then forks, the parent waits to end as the child's run
// ends, and the child returns to go on with the run. Without the leave
// (the tests, which list in their own process), nothing forks.
void allow_own_process();
void own_process();
// Takes sig the default way at once, whatever handles or blocks it: a
// fatal signal ends the process, a stop stops it. Safe in a handler.
inline void die_of(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}
// A fatal signal ends the process: its parent is told first (the
// terminal's handler calls it, where the program has it).
void own_process_dies_of(int sig) __attribute__((weak));
// At its end, the child says that a worker is held (by a server that took
// its read and never answers), which keeps the child from ending: the
// parent then ends at once rather than wait for it. Otherwise the parent
// ends only once the child has, so that nothing of the walk (a descriptor
// of a directory, a line on standard error) outlives the process the shell
// waited for.
void own_process_held();

// Wildcard matching and names compared regardless of case live in
// host/wild.h; the POSIX host uses them as they are.
using ::same_ignoring_case;
using ::wild_match;

// ---- the editor's files (files.cpp) ----

}  // namespace posix

// A file opened for editing as this host holds it (host/files.h).
struct EditHost {
    posix::Fd dir;         // the directory that holds the file (O_PATH)
    posix::Fd fd;          // the file itself, open for reading; its lock is the editor's turn
    std::string name;      // the file's name in that directory
    uint64_t dev = 0;      // identity of the file read, from fstat of fd
    uint64_t ino = 0;
    uint32_t mode = 0;     // its type and permission bits
    uint32_t uid = 0;      // its owner and group
    uint32_t gid = 0;
};

namespace posix {

// ---- times (time.cpp) ----

// FAT packed local time and date of t, clamped to 1980-01-01 00:00:00 ..
// 2107-12-31 23:59:58.
void fat_stamp(time_t t, uint16_t& time, uint16_t& date);

// ---- volume labels (label.cpp) ----

// Label of the file system on device dev, from the links in label_dir
// (normally /dev/disk/by-label) whose target device is dev. Names have their
// "\xHH" escapes decoded.
bool find_label(const std::string& label_dir, dev_t dev, std::string& label);

// Decodes the "\xHH" escapes of a name in /dev/disk/by-label.
std::string decode_label(const std::string& name);

}  // namespace posix
