// The POSIX host's directories for the shared walk (host/listing.h): the
// top resolved from its drive path, each directory below it opened from its
// parent's descriptor (never through a link, and only while it is the
// directory its parent listed), each read once; the lookup of one named
// entry and the volume label.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/posix/internal.h"
#include "host/walk_rules.h"

using namespace posix;

void HostDirDeleter::operator()(HostDir* dir) const {
    // The top goes last: the walk is over.
    if (dir->read->top) readahead_end();
    dir->read->passed.store(true, std::memory_order_relaxed);
    delete dir;
}

const Listing& listing_of(const HostDir& dir) { return dir.read->listing; }

namespace {

// A resolved directory that is still there: one removed since it was
// resolved (and cached) is looked up afresh, as the name may have been made
// again.
OpenDirRef live_dir(const SplitPath& p, struct stat& dst) {
    OpenDirRef dir = resolve_dirs(p.root, p.dirs, p.dirs.size());
    if (!dir) return nullptr;
    if (::fstat(dir->fd.fd, &dst) != 0 || dst.st_nlink == 0) {
        forget_dir(dir);
        dir = resolve_dirs(p.root, p.dirs, p.dirs.size());
        if (!dir || ::fstat(dir->fd.fd, &dst) != 0 || dst.st_nlink == 0) return nullptr;
    }
    return dir;
}

// The directory a drive path names ("C:\DIR\" or "C:\DIR"), resolved.
OpenDirRef dir_of(const std::string& path, struct stat& dst) {
    SplitPath p;
    if (!split_path(path, p)) return nullptr;
    if (p.last == "..") {
        if (!p.dirs.empty()) p.dirs.pop_back();
    } else if (!p.last.empty() && p.last != ".") {
        p.dirs.push_back(p.last);
    }
    return live_dir(p, dst);
}

// A directory that may be searched but not read still gives the one entry
// a mask without wildcards names, looked up by its name.
DirReadRef named_only(int dirfd, const Plan& plan) {
    std::string found;
    if (!lookup_name(dirfd, plan.mask, found)) return nullptr;
    auto read = std::make_shared<DirRead>();
    read->fd = std::make_shared<const Fd>(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    read->listing.add(found.c_str(), found.size());
    Plan one = plan;
    one.tree = false;  // nothing below it can be found
    look_entries(dirfd, one, *read, std::vector<unsigned char>(1, DT_UNKNOWN), named_entry(one, *read), 0, 1,
                 read->idents);
    return read;
}

// Two descriptors kept in reserve from a walk's start: when the walk can
// open no more directories they are given back, so that what the process
// does on its way out (its note; a sanitizer's run-time, which opens pipes
// to look at memory) still has descriptors to work with.
Fd reserve[2];

void keep_reserve() {
    for (Fd& r : reserve)
        if (!r) r = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

HostDirPtr wrap(DirReadRef read) {
    HostDirPtr dir(new HostDir);
    dir->read = std::move(read);
    return dir;
}

}  // namespace

HostDirPtr read_top(const std::string& top, const Plan& plan, std::string& where, std::string& reason) {
    struct stat dst;
    OpenDirRef d = dir_of(top, dst);
    int err = 0;
    if (!d) {
        if (!why_unreadable(top, where, err)) err = ENOENT;
        reason = std::strerror(err);
        return nullptr;
    }
    keep_reserve();
    // The walk reads through the resolved directory's descriptor (from its
    // start), which path resolution opened only as a path where the
    // directory may be passed through but not read.
    auto read = std::make_shared<DirRead>();
    read->top = true;
    int fd = ::fcntl(d->fd.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        err = errno;
    } else {
        read->fd = std::make_shared<const Fd>(fd);
        // The descriptor is shared with the cached one, which an earlier
        // walk may have read to its end.
        err = ::lseek(fd, 0, SEEK_SET) == 0 ? read_dir(fd, plan, *read) : errno;
    }
    if (err == EBADF) {
        err = EACCES;
        if (!has_wildcard(plan.mask)) {
            if (DirReadRef one = named_only(d->fd.fd, plan)) {
                one->top = true;
                return wrap(std::move(one));
            }
        }
    }
    if (err != 0) {
        where = d->host;
        reason = std::strerror(err);
    }
    readahead_begin(read, plan);
    return wrap(std::move(read));
}

HostDirPtr read_below(HostDir& parent, size_t i, ReadFor what, const Plan& plan, bool& no_files) {
    DirReadRef read;
    if (readahead_take(*parent.read, i, read)) return wrap(std::move(read));
    int fd = open_entered(*parent.read, i);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        // The read-ahead's descriptors go first: the walk's own are the
        // ones the limit is for.
        readahead_give_back_files();
        fd = open_entered(*parent.read, i);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            no_files = true;
            for (Fd& r : reserve) r = Fd();
        }
    }
    if (fd < 0) return nullptr;
    read = std::make_shared<DirRead>();
    read->fd = std::make_shared<const Fd>(fd);
    read->what = what;
    read_dir(fd, plan, *read);
    readahead_read_here(read);
    return wrap(std::move(read));
}

bool sum_ahead(HostDir& dir, size_t i, const Plan&, int64_t& sum) { return readahead_sum(*dir.read, i, sum); }

bool find_entry(const std::string& path, uint32_t attr_mask, bool& is_dir) {
    SplitPath p;
    if (!split_path(path, p)) return false;
    struct stat dst;
    OpenDirRef dir = live_dir(p, dst);
    if (!dir || p.last.empty()) return false;
    struct stat sb;
    uint32_t attr = 0;
    if (p.last == "." || p.last == "..") {
        // The directory itself, or its parent (the root's parent is the
        // root): a directory, never hidden.
        attr = ATTR_DIR;
    } else {
        std::string found;
        if (!lookup_name(dir->fd.fd, p.last, found)) return false;
        if (found[0] == '.') attr |= ATTR_HIDDEN;
        if (::fstatat(dir->fd.fd, found.c_str(), &sb, 0) == 0) {
            if (S_ISDIR(sb.st_mode)) attr |= ATTR_DIR;
            else if (!S_ISREG(sb.st_mode)) attr |= ATTR_SYSTEM;
        } else {
            attr |= ATTR_SYSTEM;  // a link to nothing
        }
    }
    if (!mask_keeps(attr, attr_mask)) return false;
    is_dir = (attr & ATTR_DIR) != 0;
    return true;
}

bool volume_label(const std::string& dir, std::string& label) {
    struct stat dst;
    OpenDirRef d = dir_of(dir, dst);
    return d && find_label("/dev/disk/by-label", dst.st_dev, label);
}
