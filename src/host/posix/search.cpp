// The file search: one match per call, with attribute bits, FAT stamps and
// the identity of directories made from what the host tells, and the entry
// of a walk into a listed directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/search_fields.h"
#include "host/posix/internal.h"
#include "host/wild.h"

struct FindState {
    posix::DirRef dir;          // the directory searched (for fstatat and enter_dir)
    posix::ListingRef listing;  // its names; null for a search of one named entry
    size_t pos = 0;             // the next entry of listing
    std::string pattern;
    uint32_t mask = 0;
    FindLevel level = FIND_FULL;
    bool match_all = false;  // "*" or "*.*": no name test needed
};

void FindStateDeleter::operator()(FindState* state) const { delete state; }

namespace posix {

namespace {

uint32_t type_bits(mode_t mode) {
    if (S_ISDIR(mode)) return ATTR_DIR;
    if (S_ISREG(mode)) return 0;
    return ATTR_SYSTEM;
}

// The fields a directory entry tells without a stat: its kind from the
// directory-entry type, no size, no time. Used when the entry cannot be
// looked at (a directory that may be read but not searched), so that it is
// still listed, and counted, with what is known of it.
uint32_t kind_from_dtype(unsigned char dtype, FindRecord& rec) {
    switch (dtype) {
    case DT_DIR: return ATTR_DIR;
    case DT_REG: return ATTR_ARCHIVE;
    case DT_LNK: rec.is_link = true; return ATTR_SYSTEM;
    default: return ATTR_SYSTEM;
    }
}

void set_identity(FindRecord& rec, const struct stat& st) {
    rec.dev = uint64_t(st.st_dev);
    rec.ino = uint64_t(st.st_ino);
}

// Fills the other fields of rec for the entry rec.name of the directory
// dirfd, whose directory-entry type is dtype. False when the entry has gone
// meanwhile.
bool fill_entry(int dirfd, unsigned char dtype, FindLevel level, FindRecord& rec) {
    const std::string& name = rec.name;
    rec.size = 0;
    rec.write_time = rec.write_date = 0;
    rec.is_link = false;
    rec.dev = rec.ino = 0;
    uint32_t attr = (!name.empty() && name[0] == '.') ? uint32_t(ATTR_HIDDEN) : 0u;
    const char* n = name.c_str();
    struct stat st;
    // A stat that fails for another reason than the entry having gone leaves
    // the entry with the fields its directory entry gives.
    auto unknown = [&]() {
        if (errno == ENOENT) return false;
        rec.is_link = false;
        attr |= kind_from_dtype(dtype, rec);
        if (level == FIND_BRIEF || level == FIND_WALK) attr &= ~uint32_t(ATTR_ARCHIVE);
        rec.attributes = attr;
        return true;
    };
    if (level == FIND_BRIEF || level == FIND_WALK) {
        // The entry type alone tells all but links and unknown types.
        switch (dtype) {
        case DT_DIR:
            if (level == FIND_WALK) {
                // What the entry is now, as the walk will enter it.
                if (::fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) return unknown();
                if (!S_ISDIR(st.st_mode)) {
                    rec.is_link = S_ISLNK(st.st_mode);
                    attr |= rec.is_link ? (::fstatat(dirfd, n, &st, 0) == 0 ? type_bits(st.st_mode)
                                                                            : uint32_t(ATTR_SYSTEM))
                                        : type_bits(st.st_mode);
                    break;
                }
                set_identity(rec, st);
            }
            attr |= ATTR_DIR;
            break;
        case DT_REG: break;
        case DT_LNK:
        case DT_UNKNOWN:
            if (dtype == DT_UNKNOWN) {
                if (::fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) return unknown();
                rec.is_link = S_ISLNK(st.st_mode);
                if (S_ISDIR(st.st_mode)) set_identity(rec, st);
            } else {
                rec.is_link = true;
            }
            if (rec.is_link)
                attr |= ::fstatat(dirfd, n, &st, 0) == 0 ? type_bits(st.st_mode) : uint32_t(ATTR_SYSTEM);
            else
                attr |= type_bits(st.st_mode);
            break;
        default: attr |= ATTR_SYSTEM; break;
        }
        rec.attributes = attr;
        return true;
    }
    if (level == FIND_SIZES && dtype == DT_DIR) {
        if (::fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) return unknown();
        if (S_ISDIR(st.st_mode)) {
            set_identity(rec, st);
            rec.attributes = attr | ATTR_DIR;
            return true;
        }
        dtype = DT_UNKNOWN;  // no longer what the listing said: looked at in full below
    }
    if (dtype == DT_LNK || dtype == DT_UNKNOWN) {
        if (::fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) return unknown();
        rec.is_link = S_ISLNK(st.st_mode);
        struct stat target;
        // A dangling link keeps its own times and counts as a system entry.
        if (rec.is_link && ::fstatat(dirfd, n, &target, 0) == 0) st = target;
    } else if (::fstatat(dirfd, n, &st, 0) != 0) {
        return unknown();
    }
    attr |= type_bits(st.st_mode);
    if (S_ISDIR(st.st_mode) && !rec.is_link) set_identity(rec, st);
    if (S_ISREG(st.st_mode)) {
        attr |= ATTR_ARCHIVE;
        rec.size = st.st_size;
    }
    if (!(st.st_mode & S_IWUSR)) attr |= ATTR_READONLY;
    rec.attributes = attr;
    if (level != FIND_SIZES) fat_stamp(st.st_mtime, rec.write_time, rec.write_date);
    return true;
}

bool next_match(FindState& state, FindRecord& rec) {
    if (!state.listing) {
        clear_fields(rec);
        return false;
    }
    int fd = state.dir->fd.fd;
    const Listing& l = *state.listing;
    while (state.pos < l.entries.size()) {
        const auto& e = l.entries[state.pos++];
        rec.name.assign(l.names.c_str() + e.first);
        if (!state.match_all && !wild_match(state.pattern, rec.name)) continue;
        if (!fill_entry(fd, e.second, state.level, rec)) continue;
        if (mask_keeps(rec.attributes, state.mask)) return true;
    }
    clear_fields(rec);
    return false;
}


}  // namespace

}  // namespace posix

using namespace posix;

namespace {

// A resolved directory that is still there: one removed since it was
// resolved (and cached) is looked up afresh, as the name may have been made
// again.
DirRef live_dir(const SplitPath& p, struct stat& dst) {
    DirRef dir = resolve_dirs(p.root, p.dirs, p.dirs.size());
    if (!dir) return nullptr;
    if (::fstat(dir->fd.fd, &dst) != 0 || dst.st_nlink == 0) {
        forget_dir(dir);
        dir = resolve_dirs(p.root, p.dirs, p.dirs.size());
        if (!dir || ::fstat(dir->fd.fd, &dst) != 0 || dst.st_nlink == 0) return nullptr;
    }
    return dir;
}

// The search state of a search that yields one match: it holds the
// directory, so that the match can be entered, and no names.
std::unique_ptr<FindState, FindStateDeleter> single_state(const DirRef& dir) {
    std::unique_ptr<FindState, FindStateDeleter> state(new FindState);
    state->dir = dir;
    return state;
}

int search_in(const DirRef& dir, const struct stat& dst, const std::string& name,
              uint32_t attr_mask, FindRecord& rec, FindLevel level) {
    if (name.empty()) return FIND_NO_MATCH;
    if (!has_wildcard(name)) {
        unsigned char dtype = DT_UNKNOWN;
        bool found = lookup_name(dir->fd.fd, name, rec.name, dtype) &&
                     fill_entry(dir->fd.fd, dtype, level, rec);
        if (found && mask_keeps(rec.attributes, attr_mask)) {
            rec.reserved = single_state(dir);
            return 0;
        }
        clear_fields(rec);
        return FIND_NO_MATCH;
    }
    std::unique_ptr<FindState, FindStateDeleter> state(new FindState);
    state->listing = listing_of(*dir, dst);
    if (!state->listing) return FIND_BAD_PATH;
    state->dir = dir;
    state->pattern = name;
    state->match_all = name == "*" || name == "*.*";
    state->mask = attr_mask;
    state->level = level;
    if (!next_match(*state, rec)) return FIND_NO_MATCH;
    rec.reserved = std::move(state);
    return 0;
}

}  // namespace

int find_first(const std::string& pattern, uint32_t attr_mask, FindRecord& rec, FindLevel level) {
    find_close(rec);
    clear_fields(rec);
    SplitPath p;
    if (!split_path(pattern, p)) return FIND_BAD_PATH;
    struct stat dst;
    DirRef dir = live_dir(p, dst);
    if (!dir) return FIND_BAD_PATH;
    if (attr_mask == FIND_LABEL) return label_match(dst.st_dev, p.last, rec);
    if (p.last == "." || p.last == "..") {
        // The directory itself, or its parent (the root's parent is the
        // root), reported as a directory entry of that name.
        DirRef d = dir;
        if (p.last == ".." && !p.dirs.empty()) d = resolve_dirs(p.root, p.dirs, p.dirs.size() - 1);
        rec.name = ".";
        bool found = d && fill_entry(d->fd.fd, DT_DIR, level, rec);
        rec.name = p.last;
        rec.attributes &= ~uint32_t(ATTR_HIDDEN);
        if (found && mask_keeps(rec.attributes, attr_mask)) return 0;
        clear_fields(rec);
        return FIND_NO_MATCH;
    }
    return search_in(dir, dst, p.last, attr_mask, rec, level);
}

DirRef open_dir(const std::string& path) {
    SplitPath p;
    if (!split_path(path, p)) return nullptr;
    if (p.last == "..") {
        if (!p.dirs.empty()) p.dirs.pop_back();
    } else if (!p.last.empty() && p.last != ".") {
        p.dirs.push_back(p.last);
    }
    struct stat dst;
    return live_dir(p, dst);
}

int find_first_in(const DirRef& dir, const std::string& name, uint32_t attr_mask, FindRecord& rec,
                  FindLevel level) {
    find_close(rec);
    clear_fields(rec);
    struct stat dst;
    if (!dir || ::fstat(dir->fd.fd, &dst) != 0) return FIND_BAD_PATH;
    if (name == "." || name == "..") {
        // Not reached by a walk, whose names come from listings; "." is the
        // directory itself, ".." is looked up beside it.
        rec.name = name;
        bool found = fill_entry(dir->fd.fd, DT_DIR, level, rec);
        rec.attributes &= ~uint32_t(ATTR_HIDDEN);
        if (found && mask_keeps(rec.attributes, attr_mask)) return 0;
        clear_fields(rec);
        return FIND_NO_MATCH;
    }
    return search_in(dir, dst, name, attr_mask, rec, level);
}

int enter_dir(const DirRef&, const FindRecord& rec, DirRef& out) {
    out.reset();
    const FindState* state = rec.reserved.get();
    if (!state || !state->dir || rec.name.empty() || rec.name == "." || rec.name == "..")
        return ENTER_SKIP;
    const int parent = state->dir->fd.fd;
    uint64_t dev = rec.dev, ino = rec.ino;
    struct stat st;
    if (ino == 0) {
        // The search did not look at the entry: what it is now is what is
        // entered, if it is a directory and no link.
        if (::fstatat(parent, rec.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            return ENTER_SKIP;
        dev = uint64_t(st.st_dev);
        ino = uint64_t(st.st_ino);
    }
    int fd = open_dir_below(parent, rec.name.c_str());
    if (fd < 0) return (errno == EMFILE || errno == ENFILE) ? ENTER_NO_FILES : ENTER_SKIP;
    Fd owned(fd);
    // Replaced since the search saw it (by another directory moved in under
    // its name, say): what is there now is not what was listed.
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_dev) != dev || uint64_t(st.st_ino) != ino)
        return ENTER_SKIP;
    auto d = std::make_shared<HostDir>();
    d->fd = std::move(owned);
    out = std::move(d);
    return ENTER_OK;
}

int find_next(FindRecord& rec) {
    if (!rec.reserved) {
        clear_fields(rec);
        return FIND_NO_MATCH;
    }
    if (next_match(*rec.reserved, rec)) return 0;
    rec.reserved.reset();
    return FIND_NO_MATCH;
}

void find_close(FindRecord& rec) { rec.reserved.reset(); }

