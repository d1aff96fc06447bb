// The file search: one match per call, with attribute bits, FAT stamps and
// the identity of directories made from what the host tells, and the entry
// of a walk into a listed directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/search_fields.h"
#include "host/posix/internal.h"
#include "host/wild.h"

struct FindState {
    posix::DirRef dir;          // the directory searched (for fstatat and enter_dir)
    posix::ListingRef listing;  // its names; null for a search of one named entry
    std::shared_ptr<posix::Snapshot> snap;  // the read-ahead's stats of them, if any
    size_t pos = 0;             // the next entry of listing
    std::string pattern;
    uint32_t mask = 0;
    FindLevel level = FIND_FULL;
    bool match_all = false;  // "*" or "*.*": no name test needed
    bool walk = false;       // a walk enters directories this search finds
};

void FindStateDeleter::operator()(FindState* state) const { delete state; }

namespace posix {

namespace {

uint32_t type_bits(uint32_t mode) {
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

void set_identity(FindRecord& rec, const Stat& st) {
    rec.dev = st.dev;
    rec.ino = st.ino();
}

}  // namespace

// Fills the other fields of rec for the entry rec.name, whose
// directory-entry type is dtype, from the stats look makes of it:
// look(false, st) looks at the entry itself, look(true, st) at what it
// names; each returns false with st.err set when the stat fails. False
// when the entry has gone meanwhile.
template <class Look>
bool fill_fields(unsigned char dtype, FindLevel level, FindRecord& rec, Look& look) {
    const std::string& name = rec.name;
    rec.size = 0;
    rec.write_time = rec.write_date = 0;
    rec.is_link = false;
    rec.dev = rec.ino = 0;
    uint32_t attr = (!name.empty() && name[0] == '.') ? uint32_t(ATTR_HIDDEN) : 0u;
    Stat st, target;
    // A stat that fails for another reason than the entry having gone leaves
    // the entry with the fields its directory entry gives.
    auto unknown = [&](const Stat& failed) {
        if (failed.err == ENOENT) return false;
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
                if (!look(false, st)) return unknown(st);
                if (!S_ISDIR(st.mode)) {
                    rec.is_link = S_ISLNK(st.mode);
                    attr |= rec.is_link ? (look(true, target) ? type_bits(target.mode) : uint32_t(ATTR_SYSTEM))
                                        : type_bits(st.mode);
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
                if (!look(false, st)) return unknown(st);
                rec.is_link = S_ISLNK(st.mode);
                if (S_ISDIR(st.mode)) set_identity(rec, st);
            } else {
                rec.is_link = true;
            }
            if (rec.is_link)
                attr |= look(true, target) ? type_bits(target.mode) : uint32_t(ATTR_SYSTEM);
            else
                attr |= type_bits(st.mode);
            break;
        default: attr |= ATTR_SYSTEM; break;
        }
        rec.attributes = attr;
        return true;
    }
    if (level == FIND_SIZES && dtype == DT_DIR) {
        if (!look(false, st)) return unknown(st);
        if (S_ISDIR(st.mode)) {
            set_identity(rec, st);
            rec.attributes = attr | ATTR_DIR;
            return true;
        }
        dtype = DT_UNKNOWN;  // no longer what the listing said: looked at in full below
    }
    if (dtype == DT_LNK || dtype == DT_UNKNOWN) {
        if (!look(false, st)) return unknown(st);
        rec.is_link = S_ISLNK(st.mode);
        // A dangling link keeps its own times and counts as a system entry.
        if (rec.is_link && look(true, target)) st = target;
    } else if (!look(true, st)) {
        return unknown(st);
    }
    attr |= type_bits(st.mode);
    if (S_ISDIR(st.mode) && !rec.is_link) set_identity(rec, st);
    if (S_ISREG(st.mode)) {
        attr |= ATTR_ARCHIVE;
        rec.size = st.size();
    }
    if (!(st.mode & S_IWUSR)) attr |= ATTR_READONLY;
    rec.attributes = attr;
    // A worker that records the stats stamps them there (RecordLook).
    if (level != FIND_SIZES && !Look::records) {
        if (st.stamped) {
            rec.write_time = st.stamp_time();
            rec.write_date = st.stamp_date();
        } else {
            fat_stamp(time_t(st.mtime()), rec.write_time, rec.write_date);
        }
    }
    return true;
}

namespace {

// Stats made now, on this thread.
struct DirectLook {
    static constexpr bool records = false;
    int dirfd;
    const char* name;
    bool operator()(bool follow, Stat& s) const {
        struct stat sb;
        if (::fstatat(dirfd, name, &sb, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            s.err = int16_t(errno != 0 ? errno : EIO);
            return false;
        }
        to_stat(sb, s);
        return true;
    }
};

// Stats made now and kept in a slot, each at most once, for a search to
// take later.
struct RecordLook {
    static constexpr bool records = true;
    DirectLook direct;
    Slot& slot;
    bool stamps = false;  // for a search that shows times: stamped here, off the lister's thread
    bool operator()(bool follow, Stat& s) {
        const uint8_t bit = follow ? 2 : 1;
        Stat& kept = follow ? slot.named : slot.own;
        if (!(slot.have & bit)) {
            direct(follow, kept);
            slot.have = uint8_t(slot.have | bit);
        }
        if (stamps && kept.err == 0 && !kept.stamped) {
            uint16_t time, date;
            fat_stamp(time_t(kept.mtime()), time, date);
            kept.stamp(time, date);
        }
        s = kept;
        return s.err == 0;
    }
};

// The stats a slot holds; missed is set when the search needs one it does
// not hold (the entry is then looked at afresh, all of it).
struct ReplayLook {
    static constexpr bool records = false;
    const Slot& slot;
    bool missed = false;
    bool operator()(bool follow, Stat& s) {
        const uint8_t bit = follow ? 2 : 1;
        if (!(slot.have & bit)) {
            missed = true;
            s.err = EIO;
            return false;
        }
        s = follow ? slot.named : slot.own;
        return s.err == 0;
    }
};

bool fill_entry(int dirfd, unsigned char dtype, FindLevel level, FindRecord& rec) {
    DirectLook look{dirfd, rec.name.c_str()};
    return fill_fields(dtype, level, rec, look);
}

}  // namespace

void record_chunk(Snapshot& snap, size_t c) {
    const Listing& l = *snap.listing;
    const size_t end = std::min(l.entries.size(), (c + 1) * chunk_entries);
    const int fd = snap.dfd->fd;
    FindRecord scratch;
    for (size_t i = c * chunk_entries; i < end; ++i) {
        const auto& e = l.entries[i];
        scratch.name.assign(l.names.c_str() + e.first);
        RecordLook look{DirectLook{fd, scratch.name.c_str()}, snap.slots[i]};
        if ((snap.record & RECORD_FULL) && (snap.match_all || wild_match(snap.mask, scratch.name))) {
            look.stamps = true;
            fill_fields(e.second, FIND_FULL, scratch, look);
            look.stamps = false;
        }
        if (snap.record & RECORD_WALK) fill_fields(e.second, FIND_WALK, scratch, look);
        if (snap.record & RECORD_SIZES) fill_fields(e.second, FIND_SIZES, scratch, look);
    }
}

namespace {

// Entry i of the state's listing, from the read-ahead's stats where they
// are of this epoch and hold what the search needs, else looked at now.
bool fill_listed(FindState& state, size_t i, unsigned char dtype, FindRecord& rec) {
    Snapshot* snap = state.snap.get();
    if (snap && snap->slots && snap->epoch == readahead_epoch()) {
        if (!readahead_chunk(*snap, i / chunk_entries)) memory_ran_short();
        ReplayLook look{snap->slots[i]};
        bool found = fill_fields(dtype, state.level, rec, look);
        if (!look.missed) return found;
    }
    return fill_entry(state.dir->fd(), dtype, state.level, rec);
}

bool next_match(FindState& state, FindRecord& rec) {
    if (!state.listing) {
        clear_fields(rec);
        return false;
    }
    const Listing& l = *state.listing;
    while (state.pos < l.entries.size()) {
        const size_t i = state.pos++;
        const auto& e = l.entries[i];
        rec.name.assign(l.names.c_str() + e.first);
        if (!state.match_all && !wild_match(state.pattern, rec.name)) continue;
        if (!fill_listed(state, i, e.second, rec)) continue;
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
    if (::fstat(dir->fd(), &dst) != 0 || dst.st_nlink == 0) {
        forget_dir(dir);
        dir = resolve_dirs(p.root, p.dirs, p.dirs.size());
        if (!dir || ::fstat(dir->fd(), &dst) != 0 || dst.st_nlink == 0) return nullptr;
    }
    return dir;
}

// A directory of the listing for the descriptor fd: counted by the
// read-ahead for as long as it lives.
DirRef listing_dir(FdRef fd, std::string host, uint8_t plan, std::shared_ptr<Snapshot> snap) {
    auto d = std::make_shared<HostDir>();
    d->dfd = std::move(fd);
    d->host = std::move(host);
    d->plan = plan;
    d->snap = std::move(snap);
    d->listing = true;
    readahead_dir_made();
    return d;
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
        bool found = lookup_name(dir->fd(), name, rec.name, dtype) &&
                     fill_entry(dir->fd(), dtype, level, rec);
        if (found && mask_keeps(rec.attributes, attr_mask)) {
            rec.reserved = single_state(dir);
            return 0;
        }
        clear_fields(rec);
        return FIND_NO_MATCH;
    }
    if (readahead_out_of_memory()) memory_ran_short();
    std::unique_ptr<FindState, FindStateDeleter> state(new FindState);
    // The read-ahead's read of the directory serves while it is the same
    // directory, unchanged since, and read in this epoch.
    const Snapshot* snap = dir->snap.get();
    if (snap && snap->epoch == readahead_epoch() && snap->listing->dev == dst.st_dev &&
        snap->listing->ino == dst.st_ino && snap->listing->mtime.tv_sec == dst.st_mtim.tv_sec &&
        snap->listing->mtime.tv_nsec == dst.st_mtim.tv_nsec) {
        state->listing = snap->listing;
        state->snap = dir->snap;
    } else {
        state->listing = listing_of(*dir, dst);
        if (!state->listing) return FIND_BAD_PATH;
    }
    state->dir = dir;
    state->pattern = name;
    state->match_all = name == "*" || name == "*.*";
    state->mask = attr_mask;
    state->level = level;
    if (dir->listing) {
        std::shared_ptr<Snapshot> s = readahead_search(*dir, state->listing, level, name);
        if (s) state->snap = std::move(s);
        state->walk = level == FIND_WALK || level == FIND_SIZES;
    }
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
        bool found = d && fill_entry(d->fd(), DT_DIR, level, rec);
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
    DirRef dir = live_dir(p, dst);
    if (!dir) return nullptr;
    // The walk's top: one of the listing's directories, on the cached one's
    // descriptor.
    return listing_dir(dir->dfd, dir->host, PLAN_NONE, nullptr);
}

int find_first_in(const DirRef& dir, const std::string& name, uint32_t attr_mask, FindRecord& rec,
                  FindLevel level) {
    find_close(rec);
    clear_fields(rec);
    struct stat dst;
    if (!dir || ::fstat(dir->fd(), &dst) != 0) return FIND_BAD_PATH;
    if (name == "." || name == "..") {
        // Not reached by a walk, whose names come from listings; "." is the
        // directory itself, ".." is looked up beside it.
        rec.name = name;
        bool found = fill_entry(dir->fd(), DT_DIR, level, rec);
        rec.attributes &= ~uint32_t(ATTR_HIDDEN);
        if (found && mask_keeps(rec.attributes, attr_mask)) return 0;
        clear_fields(rec);
        return FIND_NO_MATCH;
    }
    return search_in(dir, dst, name, attr_mask, rec, level);
}

HostDir::~HostDir() {
    if (listing) readahead_dir_gone(*this);
}

int enter_dir(const DirRef&, const FindRecord& rec, DirRef& out) {
    out.reset();
    FindState* state = rec.reserved.get();
    if (!state || !state->dir || rec.name.empty() || rec.name == "." || rec.name == "..")
        return ENTER_SKIP;
    if (readahead_out_of_memory()) memory_ran_short();
    const int parent = state->dir->fd();
    uint64_t dev = rec.dev, ino = rec.ino;
    struct stat st;
    uint8_t plan = plan_below(state->level);
    if (state->dir->listing && state->listing) {
        state->walk = true;
        // A worker may have opened and read it already: it is taken when
        // the name still holds that directory now.
        std::shared_ptr<Snapshot> ahead = readahead_enter(*state->dir, state->snap, state->listing,
                                                          state->pos - 1, state->level, state->pattern);
        if (ahead && ::fstatat(parent, rec.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode) && uint64_t(st.st_dev) == ahead->listing->dev &&
            uint64_t(st.st_ino) == ahead->listing->ino &&
            (ino == 0 || (dev == uint64_t(st.st_dev) && ino == uint64_t(st.st_ino)))) {
            FdRef fd = ahead->dfd;
            out = listing_dir(std::move(fd), std::string(), plan, std::move(ahead));
            return ENTER_OK;
        }
    }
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
    auto owned = std::make_shared<const Fd>(fd);
    // Replaced since the search saw it (by another directory moved in under
    // its name, say): what is there now is not what was listed.
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_dev) != dev || uint64_t(st.st_ino) != ino)
        return ENTER_SKIP;
    if (state->dir->listing)
        out = listing_dir(std::move(owned), std::string(), plan, nullptr);
    else {
        auto d = std::make_shared<HostDir>();
        d->dfd = std::move(owned);
        out = std::move(d);
    }
    return ENTER_OK;
}

int find_next(FindRecord& rec) {
    if (!rec.reserved) {
        clear_fields(rec);
        return FIND_NO_MATCH;
    }
    FindState& state = *rec.reserved;
    if (state.walk && state.snap) readahead_walk_on(state.snap, state.pos, state.level, state.pattern);
    if (next_match(state, rec)) return 0;
    rec.reserved.reset();
    return FIND_NO_MATCH;
}

void find_close(FindRecord& rec) { rec.reserved.reset(); }

