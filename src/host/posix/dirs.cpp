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

void HostDirDeleter::operator()(HostDir* dir) const { delete dir; }

const Listing& listing_of(const HostDir& dir) { return dir.listing; }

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
HostDirPtr named_only(int dirfd, const Plan& plan) {
    std::string found;
    if (!lookup_name(dirfd, plan.mask, found)) return nullptr;
    HostDirPtr dir(new HostDir);
    dir->fd = Fd(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    dir->listing.add(found.c_str(), found.size());
    Plan one = plan;
    one.tree = false;  // nothing below it can be found
    look_entries(dirfd, ReadFor::listing, one, *dir, std::vector<unsigned char>(1, DT_UNKNOWN));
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
    // The walk reads through the resolved directory's descriptor (from its
    // start), which path resolution opened only as a path where the
    // directory may be passed through but not read.
    HostDirPtr dir(new HostDir);
    dir->fd = Fd(::fcntl(d->fd.fd, F_DUPFD_CLOEXEC, 0));
    err = dir->fd ? read_dir(dir->fd.fd, ReadFor::listing, plan, *dir) : errno;
    if (err == EBADF) {
        err = EACCES;
        if (!has_wildcard(plan.mask)) {
            if (HostDirPtr one = named_only(d->fd.fd, plan)) return one;
        }
    }
    if (err != 0) {
        where = d->host;
        reason = std::strerror(err);
    }
    return dir;
}

HostDirPtr read_below(HostDir& parent, size_t i, ReadFor what, const Plan& plan, bool& no_files) {
    uint64_t dev = 0, ino = 0;
    if (!ident_of(parent, i, dev, ino)) return nullptr;
    const char* name = parent.listing.name(i);
    int fd = open_dir_below(parent.fd.fd, name);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) no_files = true;
        return nullptr;
    }
    HostDirPtr dir(new HostDir);
    dir->fd = Fd(fd);
    // Replaced since its parent was read (by another directory moved in
    // under its name, say): what is there now is not what was listed.
    struct stat st;
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_dev) != dev || uint64_t(st.st_ino) != ino) return nullptr;
    read_dir(fd, what, plan, *dir);
    return dir;
}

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
