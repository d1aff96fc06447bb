// Reading one directory for a walk: every name in getdents64 reads of the
// directory's own descriptor, then a look (fstatat) at each entry the walk
// needs and at nothing else.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "host/posix/internal.h"
#include "host/walk_rules.h"
#include "shared/block.h"

namespace posix {

namespace {

// The layout of one record that getdents64 gives.
struct RawDirent {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

uint32_t type_bits(mode_t mode) {
    if (S_ISDIR(mode)) return ATTR_DIR;
    if (S_ISREG(mode)) return ATTR_ARCHIVE;
    return ATTR_SYSTEM;
}

// The fields a directory entry tells without a look: its kind from the
// directory-entry type, no size, no time. For an entry that cannot be
// looked at (a directory that may be read but not searched), so that it is
// still listed, and counted, with what is known of it.
uint32_t kind_from_dtype(unsigned char dtype, Listed& e) {
    switch (dtype) {
    case DT_DIR: return ATTR_DIR;
    case DT_REG: return ATTR_ARCHIVE;
    case DT_LNK: e.flags |= LISTED_LINK; return ATTR_SYSTEM;
    default: return ATTR_SYSTEM;
    }
}

// Looks at entry e (name, directory-entry type dtype) as a listing shows
// it: attributes (links followed), a file's size, and with times its
// stamp; the identity of a directory that is no link in id. False when the
// entry has gone meanwhile.
bool look_listed(int dirfd, const char* name, unsigned char dtype, bool times, Listed& e,
                 struct stat& id) {
    struct stat sb;
    uint32_t attr = name[0] == '.' ? uint32_t(ATTR_HIDDEN) : 0u;
    id.st_ino = 0;
    if (::fstatat(dirfd, name, &sb, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        e.attributes = attr | kind_from_dtype(dtype, e);
        return true;
    }
    if (S_ISLNK(sb.st_mode)) {
        e.flags |= LISTED_LINK;
        // A dangling link keeps its own times and counts as a system entry.
        struct stat target;
        if (::fstatat(dirfd, name, &target, 0) == 0) sb = target;
        else sb.st_mode = S_IFLNK | (sb.st_mode & 07777);
    } else if (S_ISDIR(sb.st_mode)) {
        id = sb;
    }
    attr |= type_bits(sb.st_mode);
    if (S_ISREG(sb.st_mode)) e.size = int64_t(sb.st_size);
    if (!(sb.st_mode & S_IWUSR)) attr |= ATTR_READONLY;
    e.attributes = attr;
    if (times) fat_stamp(sb.st_mtime, e.write_time, e.write_date);
    return true;
}

// The kind, and for a file the size, of an entry below a summed directory,
// and the identity of a directory that is no link. A link adds nothing and
// is not looked at, nor is anything that is neither a file nor a directory.
// False when the entry has gone meanwhile.
bool look_summed(int dirfd, const char* name, unsigned char dtype, Listed& e, struct stat& id) {
    id.st_ino = 0;
    if (dtype == DT_LNK) {
        e.flags |= LISTED_LINK;
        e.attributes = ATTR_SYSTEM;
        return true;
    }
    if (dtype != DT_REG && dtype != DT_DIR && dtype != DT_UNKNOWN) {
        e.attributes = ATTR_SYSTEM;
        return true;
    }
    struct stat sb;
    if (::fstatat(dirfd, name, &sb, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        e.attributes = kind_from_dtype(dtype, e);
        return true;
    }
    if (S_ISLNK(sb.st_mode)) {
        e.flags |= LISTED_LINK;
        e.attributes = ATTR_SYSTEM;
        return true;
    }
    e.attributes = type_bits(sb.st_mode);
    if (S_ISREG(sb.st_mode)) e.size = int64_t(sb.st_size);
    if (S_ISDIR(sb.st_mode)) id = sb;
    return true;
}

// What the directory-entry type tells of whether a listing could keep the
// entry before it is looked at: a file where only directories are kept, a
// directory where only files are, a dot-named directory never.
bool may_keep(const Plan& plan, const char* name, unsigned char dtype) {
    if (dtype == DT_REG) return plan.only != ONLY_DIRS;
    if (dtype == DT_DIR) return plan.only != ONLY_FILES && name[0] != '.';
    return true;
}

}  // namespace

int read_names(int dirfd, Listing& l, std::vector<unsigned char>& types) {
    char buf[32 * 1024];
    constexpr size_t buf_size = sizeof buf;
    types.clear();
    for (bool first = true;; first = false) {
        long n = ::syscall(SYS_getdents64, dirfd, buf, buf_size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (first) {
            // Most directories come whole in the first read: room for its
            // entries at once, and growth as a vector grows beyond it.
            size_t count = 0, bytes = 0;
            for (long off = 0; off < n;) {
                const RawDirent* d = reinterpret_cast<const RawDirent*>(buf + off);
                off += d->reclen;
                ++count;
                bytes += d->reclen - offsetof(RawDirent, name);
            }
            l.entries.reserve(count);
            l.names.reserve(bytes);
            types.reserve(count);
        }
        for (long off = 0; off < n;) {
            const RawDirent* d = reinterpret_cast<const RawDirent*>(buf + off);
            off += d->reclen;
            const char* name = d->name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            l.add(name, std::strlen(name));
            types.push_back(d->type);
        }
    }
}

size_t named_entry(const Plan& plan, const DirRead& dir) {
    const Listing& l = dir.listing;
    if (dir.what != ReadFor::listing || plan.mask.empty() || has_wildcard(plan.mask)) return l.entries.size();
    return literal_entry(l, plan.mask, typed_spelling(plan.mask));
}

void look_entries(int dirfd, const Plan& plan, DirRead& dir, const std::vector<unsigned char>& types,
                  size_t named, size_t begin, size_t end, std::vector<Ident>& idents) {
    Listing& l = dir.listing;
    const ReadFor what = dir.what;
    const bool literal = !has_wildcard(plan.mask);
    const bool match_all = plan.mask == "*" || plan.mask == "*.*";
    struct stat id;
    for (size_t i = begin; i < end; ++i) {
        Listed& e = l.entries[i];
        const char* name = l.name(i);
        const unsigned char dtype = types[i];
        bool gone = false;
        if (what == ReadFor::sum) {
            gone = !look_summed(dirfd, name, dtype, e, id);
            if (!gone && walk_enters(name, e.attributes, (e.flags & LISTED_LINK) != 0)) e.flags |= LISTED_ENTERS;
        } else {
            // A mask without wildcards (an empty one too) matches the one
            // entry named_entry found, if any.
            const bool matched = literal ? i == named : match_all || wild_match(plan.mask, name);
            id.st_ino = 0;
            bool looked = false;
            if (matched && may_keep(plan, name, dtype)) {
                looked = true;
                gone = !look_listed(dirfd, name, dtype, plan.times, e, id);
                if (!gone && plan_keeps(plan, name, e.attributes)) {
                    e.flags |= LISTED_KEPT;
                    if (plan.sums && walk_enters(name, e.attributes, (e.flags & LISTED_LINK) != 0))
                        e.flags |= LISTED_ENTERS;
                }
            }
            if (!gone && plan.tree && name[0] != '.' &&
                (dtype == DT_DIR || dtype == DT_UNKNOWN || (looked && (e.attributes & ATTR_DIR)))) {
                // A directory the walk may enter: what it is now is what is
                // entered later, if it is still that.
                if (!looked) {
                    struct stat sb;
                    if (::fstatat(dirfd, name, &sb, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(sb.st_mode)) {
                        id = sb;
                        e.attributes |= ATTR_DIR;
                    }
                }
                if (id.st_ino != 0 && walk_enters(name, ATTR_DIR, false)) e.flags |= LISTED_ENTERS;
            }
        }
        if (gone) {
            e.flags = 0;  // neither kept nor entered
            continue;
        }
        if (id.st_ino != 0 && (e.flags & LISTED_ENTERS))
            idents.push_back(Ident{uint32_t(i), uint64_t(id.st_dev), uint64_t(id.st_ino)});
    }
}

int read_dir(int dirfd, const Plan& plan, DirRead& dir) {
    // One buffer of types a thread, kept from read to read.
    thread_local std::vector<unsigned char> types;
    const int err = read_names(dirfd, dir.listing, types);
    const size_t named = named_entry(plan, dir);
    if (!readahead_look(dirfd, plan, dir, types, named))
        look_entries(dirfd, plan, dir, types, named, 0, dir.listing.entries.size(), dir.idents);
    return err;
}

namespace {

// Opens the directory name below dirfd, and keeps it only while it is the
// directory of identity dev, ino.
int open_checked(int dirfd, const char* name, uint64_t dev, uint64_t ino) {
    int fd = open_dir_below(dirfd, name);
    if (fd < 0) return -1;
    // Replaced since its parent was read (by another directory moved in
    // under its name, say): what is there now is not what was listed.
    struct stat st;
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_dev) != dev || uint64_t(st.st_ino) != ino) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

}  // namespace

int open_sum_dir(const SumDir& d) { return open_checked(d.parent->fd, d.name.c_str(), d.dev, d.ino); }

int read_for_sum(const FdRef& dir, int64_t& sum, std::vector<SumDir>& dirs, const std::atomic<bool>* stop) {
    // The names of one directory at a time, in buffers a thread keeps from
    // read to read (but for one of a very large directory).
    thread_local Listing l;
    thread_local std::vector<unsigned char> types;
    l.entries.clear();
    l.names.clear();
    const int dirfd = dir->fd;
    const int err = read_names(dirfd, l, types);
    const size_t n = l.entries.size();
    // Cleared once: its device is read only where look_summed set its
    // inode, which not every compiler can tell (s390x's g++ warns).
    struct stat id{};
    for (size_t i = 0; i < n; ++i) {
        if (stop && i % 64 == 0 && stop->load(std::memory_order_relaxed)) return ECANCELED;
        Listed& e = l.entries[i];
        const char* name = l.name(i);
        if (!look_summed(dirfd, name, types[i], e, id)) continue;  // gone meanwhile
        const bool link = (e.flags & LISTED_LINK) != 0;
        if (walk_enters(name, e.attributes, link)) {
            if (id.st_ino != 0) dirs.push_back(SumDir{dir, name, uint64_t(id.st_dev), uint64_t(id.st_ino)});
            continue;
        }
        sum += sum_adds(e.attributes, link, e.size);
    }
    if (l.entries.capacity() > 65536) {
        l.entries = decltype(l.entries)();
        l.names = decltype(l.names)();
        types = std::vector<unsigned char>();
    }
    return err;
}

int open_entered(const DirRead& parent, size_t i) {
    uint64_t dev = 0, ino = 0;
    if (!ident_of(parent, i, dev, ino)) {
        errno = ESTALE;
        return -1;
    }
    return open_checked(parent.fd->fd, parent.listing.name(i), dev, ino);
}

size_t ident_at(const DirRead& dir, size_t i) {
    auto it = std::lower_bound(dir.idents.begin(), dir.idents.end(), i,
                               [](const Ident& a, size_t k) { return a.index < k; });
    return it != dir.idents.end() && it->index == i ? size_t(it - dir.idents.begin()) : dir.idents.size();
}

bool ident_of(const DirRead& dir, size_t i, uint64_t& dev, uint64_t& ino) {
    const size_t k = ident_at(dir, i);
    if (k == dir.idents.size()) return false;
    dev = dir.idents[k].dev;
    ino = dir.idents[k].ino;
    return true;
}

}  // namespace posix
