// The file search: one match per call, with attribute bits, FAT stamps and
// the volume label made from what the host tells.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/posix_internal.h"

struct FindState {
    posix::DirStream dir;
    std::string pattern;
    uint32_t mask = 0;
    FindLevel level = FIND_FULL;
    bool match_all = false;  // "*" or "*.*": no name test needed
    std::string name;        // scratch for the current entry's name
};

void FindStateDeleter::operator()(FindState* state) const { delete state; }

namespace posix {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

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
    rec.name.clear();
}

uint32_t type_bits(mode_t mode) {
    if (S_ISDIR(mode)) return ATTR_DIR;
    if (S_ISREG(mode)) return 0;
    return ATTR_SYSTEM;
}

// Fills rec for the entry name of the directory dirfd, whose directory-entry
// type is dtype. False when the entry has gone meanwhile.
bool fill_entry(int dirfd, const std::string& name, unsigned char dtype, FindLevel level,
                FindRecord& rec) {
    clear_fields(rec);
    rec.name = name;
    uint32_t attr = (!name.empty() && name[0] == '.') ? uint32_t(ATTR_HIDDEN) : 0u;
    const char* n = name.c_str();
    struct stat st;
    if (level == FIND_BRIEF) {
        // The entry type alone tells all but links and unknown types.
        switch (dtype) {
        case DT_DIR: attr |= ATTR_DIR; break;
        case DT_REG: break;
        case DT_LNK:
        case DT_UNKNOWN:
            if (dtype == DT_UNKNOWN) {
                if (::fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
                rec.is_link = S_ISLNK(st.st_mode);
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
    if (dtype == DT_LNK || dtype == DT_UNKNOWN) {
        if (::fstatat(dirfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        rec.is_link = S_ISLNK(st.st_mode);
        struct stat target;
        // A dangling link keeps its own times and counts as a system entry.
        if (rec.is_link && ::fstatat(dirfd, n, &target, 0) == 0) st = target;
    } else if (::fstatat(dirfd, n, &st, 0) != 0) {
        return false;
    }
    attr |= type_bits(st.st_mode);
    if (S_ISREG(st.st_mode)) {
        attr |= ATTR_ARCHIVE;
        rec.size = st.st_size;
    }
    if (!(st.st_mode & S_IWUSR)) attr |= ATTR_READONLY;
    rec.attributes = attr;
    fat_stamp(st.st_mtime, rec.write_time, rec.write_date);
    return true;
}

bool next_match(FindState& state, FindRecord& rec) {
    int fd = ::dirfd(state.dir.get());
    while (dirent* e = ::readdir(state.dir.get())) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        state.name.assign(n);
        if (!state.match_all && !wild_match(state.pattern, state.name)) continue;
        if (!fill_entry(fd, state.name, e->d_type, state.level, rec)) continue;
        if (mask_keeps(rec.attributes, state.mask)) return true;
    }
    clear_fields(rec);
    return false;
}

int label_match(const Dir& dir, const std::string& pattern, FindRecord& rec) {
    struct stat st;
    std::string label;
    if (::fstat(dir.fd.fd, &st) != 0 || !find_label("/dev/disk/by-label", st.st_dev, label) ||
        !wild_match(pattern, label))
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

void fat_stamp(time_t t, uint16_t& time, uint16_t& date) {
    // Files of one directory tend to share their times. Every zone's offset
    // is a multiple of 15 minutes and changes only on a local hour, so one
    // conversion serves every stamp of the same quarter hour, and adding the
    // seconds into it never crosses a local hour.
    static time_t cached_start = 1;
    static struct tm cached;
    struct tm tm;
    int year;
    time_t start = t - ((t % 900) + 900) % 900;
    bool ok = true;
    if (start == cached_start) {
        tm = cached;
        int secs = int(t - start) + tm.tm_min * 60 + tm.tm_sec;
        tm.tm_min = secs / 60;
        tm.tm_sec = secs % 60;
    } else if ((ok = ::localtime_r(&start, &tm) != nullptr)) {
        cached_start = start;
        cached = tm;
        int secs = int(t - start) + tm.tm_min * 60 + tm.tm_sec;
        tm.tm_min = secs / 60;
        tm.tm_sec = secs % 60;
    }
    if (ok)
        year = tm.tm_year + 1900;
    else
        year = t < 0 ? 0 : 9999;  // beyond what the host can convert
    if (year < 1980) {
        date = uint16_t(1 << 5 | 1);
        time = 0;
    } else if (year > 2107) {
        date = uint16_t(127 << 9 | 12 << 5 | 31);
        time = uint16_t(23 << 11 | 59 << 5 | 29);
    } else {
        date = uint16_t((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
        time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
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

int find_first(const std::string& pattern, uint32_t attr_mask, FindRecord& rec, FindLevel level) {
    find_close(rec);
    clear_fields(rec);
    SplitPath p;
    if (!split_path(pattern, p)) return FIND_BAD_PATH;
    DirRef dir = resolve_dirs(p.root, p.dirs, p.dirs.size());
    if (!dir) return FIND_BAD_PATH;
    if (attr_mask == FIND_LABEL) return label_match(*dir, p.last, rec);
    if (p.last.empty()) return FIND_NO_MATCH;

    if (!has_wildcard(p.last)) {
        bool found;
        if (p.last == "." || p.last == "..") {
            // The directory itself, or its parent (the root's parent is the
            // root), reported as a directory entry of that name.
            DirRef d = dir;
            if (p.last == ".." && !p.dirs.empty())
                d = resolve_dirs(p.root, p.dirs, p.dirs.size() - 1);
            found = d && fill_entry(d->fd.fd, ".", DT_DIR, level, rec);
            rec.name = p.last;
            rec.attributes &= ~uint32_t(ATTR_HIDDEN);
        } else {
            std::string name;
            unsigned char dtype = DT_UNKNOWN;
            found = lookup_name(dir->fd.fd, p.last, name, dtype) &&
                    fill_entry(dir->fd.fd, name, dtype, level, rec);
        }
        if (found && mask_keeps(rec.attributes, attr_mask)) return 0;
        clear_fields(rec);
        return FIND_NO_MATCH;
    }

    std::unique_ptr<FindState, FindStateDeleter> state(new FindState);
    state->dir = open_stream(dir->fd.fd);
    if (!state->dir) return FIND_BAD_PATH;
    state->pattern = p.last;
    state->match_all = p.last == "*" || p.last == "*.*";
    state->mask = attr_mask;
    state->level = level;
    if (!next_match(*state, rec)) return FIND_NO_MATCH;
    rec.reserved = std::move(state);
    return 0;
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
