// The file search: one match per call, with attribute bits, FAT stamps and
// the volume label made from what the host tells.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace posix {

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

}  // namespace posix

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

// Length of the UTF-8 character at s[i]: a lead byte and the continuation
// bytes after it; a stray byte counts as one character.
size_t char_len(const std::string& s, size_t i) {
    size_t n = 1;
    if (static_cast<unsigned char>(s[i]) >= 0xC0)
        while (n < 4 && i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
            ++n;
    return n;
}

// '*' and '?' matching with one backtrack point: on a mismatch the last
// '*' takes one more character and matching resumes after it. Time is
// bounded by pattern length times name length.
bool match_plain(const std::string& p, const std::string& s) {
    size_t pi = 0, si = 0;
    size_t star = std::string::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = ++pi;
            mark = si;
        } else if (pi < p.size() && p[pi] == '?') {
            ++pi;
            si += char_len(s, si);
        } else if (pi < p.size() && fold(p[pi]) == fold(s[si])) {
            ++pi;
            ++si;
        } else if (star != std::string::npos) {
            mark += char_len(s, mark);
            si = mark;
            pi = star;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool mask_keeps(uint32_t attributes, uint32_t mask) {
    return (attributes & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIR) & ~mask) == 0;
}

void clear_fields(FindRecord& rec) {
    rec.size = 0;
    rec.attributes = 0;
    rec.write_time = 0;
    rec.write_date = 0;
    rec.is_link = false;
    rec.dev = rec.ino = 0;
    rec.name.clear();
}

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

// The layout of one record that getdents64 gives.
struct RawDirent {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Reads every name of the directory dirfd but "." and "..".
// The read goes through the directory's own descriptor, from its start: a
// listing is read whole at once, so no two reads share the descriptor.
ListingRef read_listing(int dirfd, const struct stat& st) {
    if (::lseek(dirfd, 0, SEEK_SET) != 0) return nullptr;  // not open for reading
    auto l = std::make_shared<Listing>();
    l->dev = st.st_dev;
    l->ino = st.st_ino;
    l->mtime = st.st_mtim;
    static std::vector<char> buf(64 * 1024);
    for (;;) {
        long n = ::syscall(SYS_getdents64, dirfd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return l->entries.empty() ? nullptr : ListingRef(l);
        if (n == 0) break;
        for (long off = 0; off < n;) {
            const RawDirent* d = reinterpret_cast<const RawDirent*>(buf.data() + off);
            off += d->reclen;
            const char* name = d->name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            l->entries.emplace_back(uint32_t(l->names.size()), d->type);
            l->names.append(name);
            l->names.push_back('\0');
        }
    }
    return l;
}

ListingRef last_listing;

// The names of the directory dir (whose fstat is st): the kept listing when
// it is of the same directory and the directory has not changed since, else
// a fresh read. A listing is kept only when the directory's last change lies
// well before the read, so that a change made within the same tick of the
// file system's clock cannot go unseen.
ListingRef listing_of(const Dir& dir, const struct stat& st) {
    const Listing* last = last_listing.get();
    if (last && last->dev == st.st_dev && last->ino == st.st_ino &&
        last->mtime.tv_sec == st.st_mtim.tv_sec && last->mtime.tv_nsec == st.st_mtim.tv_nsec)
        return last_listing;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    ListingRef l = read_listing(dir.fd.fd, st);
    if (l && now.tv_sec - st.st_mtim.tv_sec >= 2)
        last_listing = l;
    else
        last_listing.reset();
    return l;
}

// The label of the file system on device dev, as the one match of a label search.
int label_match(dev_t dev, const std::string& pattern, FindRecord& rec) {
    std::string label;
    if (!find_label("/dev/disk/by-label", dev, label) || !wild_match(pattern, label))
        return FIND_NO_MATCH;
    rec.name = label;
    rec.attributes = ATTR_LABEL;
    return 0;
}

}  // namespace

bool wild_match(const std::string& pattern, const std::string& name) {
    if (match_plain(pattern, name)) return true;
    size_t n = pattern.size();
    return n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*' &&
           name.find('.') == std::string::npos && match_plain(pattern.substr(0, n - 2), name);
}

namespace {

// Year, month (1-12) and day of the day number z counted from 1970-01-01
// in the proleptic Gregorian calendar.
void civil_from_days(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

// The local time of t, broken down; false when the host cannot convert it.
// Converting through the time zone rules costs far more than the rest of a
// search step, so the zone's offset from UTC is kept per UTC day: when the
// offset is the same at both ends of a day it is the same all through it
// (no zone changes its offset twice within a day), and every stamp of that
// day is then worked out with plain arithmetic.
struct DaySlot {
    int64_t day = INT64_MIN;
    long offset = 0;
    bool uniform = false;
};
DaySlot day_slots[1024];

bool local_time(time_t t, int& year, int& mon, int& day, int& hour, int& min, int& sec) {
    DaySlot* slots = day_slots;
    const int64_t d = (t >= 0 ? t : t - 86399) / 86400;
    DaySlot& slot = slots[size_t(d) & 1023];
    if (slot.day != d) {
        struct tm a, b;
        time_t first = time_t(d * 86400), last = first + 86399;
        slot.day = d;
        slot.uniform = ::localtime_r(&first, &a) && ::localtime_r(&last, &b) &&
                       a.tm_gmtoff == b.tm_gmtoff;
        slot.offset = slot.uniform ? a.tm_gmtoff : 0;
    }
    if (!slot.uniform) {
        struct tm tm;
        if (!::localtime_r(&t, &tm)) return false;
        year = tm.tm_year + 1900, mon = tm.tm_mon + 1, day = tm.tm_mday;
        hour = tm.tm_hour, min = tm.tm_min, sec = tm.tm_sec;
        return true;
    }
    const int64_t local = int64_t(t) + slot.offset;
    const int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const int64_t secs = local - days * 86400;
    civil_from_days(days, year, mon, day);
    hour = int(secs / 3600), min = int(secs / 60 % 60), sec = int(secs % 60);
    return true;
}

}  // namespace

void forget_time_zone() {
    for (DaySlot& s : day_slots) s = DaySlot();
}

void fat_stamp(time_t t, uint16_t& time, uint16_t& date) {
    int year, mon = 1, day = 1, hour = 0, min = 0, sec = 0;
    if (!local_time(t, year, mon, day, hour, min, sec))
        year = t < 0 ? 0 : 9999;  // beyond what the host can convert
    if (year < 1980) {
        date = uint16_t(1 << 5 | 1);
        time = 0;
    } else if (year > 2107) {
        date = uint16_t(127 << 9 | 12 << 5 | 31);
        time = uint16_t(23 << 11 | 59 << 5 | 29);
    } else {
        date = uint16_t((year - 1980) << 9 | mon << 5 | day);
        time = uint16_t(hour << 11 | min << 5 | sec / 2);
    }
}

std::string decode_label(const std::string& name) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            hex(name[i + 2]) >= 0 && hex(name[i + 3]) >= 0) {
            out += char(hex(name[i + 2]) * 16 + hex(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

bool find_label(const std::string& label_dir, dev_t dev, std::string& label) {
    Fd fd(::open(label_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return false;
    DirStream stream = open_stream(fd.fd);
    if (!stream) return false;
    while (dirent* e = ::readdir(stream.get())) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        struct stat st;
        if (::fstatat(fd.fd, e->d_name, &st, 0) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev) {
            label = decode_label(e->d_name);
            return true;
        }
    }
    return false;
}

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

int enter_dir(const FindRecord& rec, DirRef& out) {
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
