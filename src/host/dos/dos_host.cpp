// The walk, drives, environment, disk space and program name of host.h
// over the DOS calls of dos.h. Paths are DOS paths; DOS matches names
// without regard to letter case and gives them in upper case.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "host/dos/dos.h"
#include "host/dos/runtime/rt.h"
#include "host/host.h"
#include "host/names.h"
#include "host/walk_rules.h"

// The find record of host.h is the transfer area DOS fills.
static_assert(sizeof(FindRecord) == sizeof(DosFind), "find record");
static_assert(offsetof(FindRecord, attributes) == offsetof(DosFind, attr), "find record");
static_assert(offsetof(FindRecord, size) == offsetof(DosFind, size), "find record");
static_assert(offsetof(FindRecord, name) == offsetof(DosFind, name), "find record");

namespace {

DosFind& dta(FindRecord& rec) { return reinterpret_cast<DosFind&>(rec); }

// The one path a walk grows and cuts back: the top, then the directories
// a /Z sum has entered below it, each ending in '\'. DOS paths have at most
// 127 characters.
char walk_path[130];

// Sets the path to its first len bytes followed by n bytes of text; false
// when that would pass a DOS path's length (the path keeps its first len).
bool walk_set(size_t len, const char* text, size_t n) {
    if (len + n > 127) return false;
    memcpy(walk_path + len, text, n);
    walk_path[len + n] = '\0';
    return true;
}

// The size of everything below the directory named by the first len
// bytes of the path followed by match's name: depth first, one search per
// level, each in a record of its own and the length of its path. A
// directory that a search found, and so exists, but whose path DOS refuses
// ("path not found": past DOS's path limit) or that does not fit a DOS path
// at all is out of reach: the sum is then short.
uint64_t sum_below(size_t len, const FindRecord& match, bool& short_sum) {
    struct Level {
        FindRecord rec;
        uint16_t len;
        int status;
    };
    std::vector<Level> stack;
    uint64_t sum = 0;
    auto enter = [&](size_t at, const FindRecord& r) {
        const size_t n = strlen(r.name);
        if (!walk_set(at, r.name, n) || !walk_set(at + n, "\\*.*", 4)) {
            short_sum = true;
            return;
        }
        stack.emplace_back();
        Level& l = stack.back();
        l.len = uint16_t(at + n + 1);
        l.status = dos_find_first(walk_path, FIND_ALL, dta(l.rec));
        if (l.status == 3) short_sum = true;
    };
    enter(len, match);
    while (!stack.empty() && !rt_break_noted()) {
        Level& top = stack.back();
        if (top.status != 0) {
            stack.pop_back();
            continue;
        }
        // The level's search moves on before a directory below is entered:
        // top is not used again once a level is pushed, as the stack may move.
        const FindRecord r = top.rec;
        const size_t at = top.len;
        top.status = dos_find_next(dta(top.rec));
        if (walk_enters(r.name, r.attributes, false)) {
            enter(at, r);
            continue;
        }
        sum += uint64_t(sum_adds(r.attributes, false, int64_t(r.size)));
    }
    return sum;
}

}  // namespace

// The walk of a listing: the target alone (the DOS build has no tree
// walk), counted in one DOS search and handed over from a second, with a
// /Z sum of each kept directory; the table is all the memory it needs.
struct Walk {
    Plan plan;
    uint16_t top_len = 0;  // of the top in walk_path; 0xFFFF: a path too long for DOS
    int state = 0;         // 0 before the top, 1 at it, 2 past it
    int status = -1;       // of the handing-over search (-1: not begun)
    FindRecord rec;        // its record
};

void WalkDeleter::operator()(Walk* walk) const { delete walk; }

WalkPtr open_walk(const std::string& top, const Plan& plan) {
    WalkPtr w(new Walk);
    w->plan = plan;
    w->top_len = walk_set(0, top.data(), top.size()) ? uint16_t(top.size()) : 0xFFFF;
    return w;
}

namespace {

// The search of the top for the plan's mask, from its first match.
int first_match(Walk& w) {
    if (w.top_len == 0xFFFF || !walk_set(w.top_len, w.plan.mask.data(), w.plan.mask.size())) return 3;
    return dos_find_first(walk_path, uint16_t(w.plan.attr_mask), dta(w.rec));
}

}  // namespace

int next_dir(Walk& w, WalkDir& dir) {
    if (w.state++ != 0) return WALK_END;
    dir.rel.clear();
    dir.files = dir.dirs = 0;
    for (int r = first_match(w); r == 0 && !rt_break_noted(); r = dos_find_next(dta(w.rec)))
        if (plan_keeps(w.plan, w.rec.name, w.rec.attributes)) ++((w.rec.attributes & ATTR_DIR) ? dir.dirs : dir.files);
    return WALK_OK;
}

int next_entry(Walk& w, FindRecord& rec) {
    if (w.state != 1) return WALK_END;
    for (;;) {
        w.status = w.status < 0 ? first_match(w) : dos_find_next(dta(w.rec));
        if (w.status != 0 || rt_break_noted()) {
            w.state = 2;
            return WALK_END;
        }
        if (plan_keeps(w.plan, w.rec.name, w.rec.attributes)) break;
    }
    rec = w.rec;
    rec.sum_short = 0;
    rec.size_high = 0;
    if (w.plan.sums && walk_enters(rec.name, rec.attributes, false)) {
        bool short_sum = false;
        const uint64_t sum = uint64_t(rec.size) + sum_below(w.top_len, rec, short_sum);
        rec.size = uint32_t(sum);
        rec.size_high = uint32_t(sum >> 32);
        rec.sum_short = short_sum ? 1 : 0;
    }
    return WALK_OK;
}

bool find_entry(const std::string& path, uint32_t attr_mask, bool& is_dir) {
    // DOS takes at most a 128-byte path; a longer one names nothing.
    FindRecord rec;
    if (path.size() > 127 || dos_find_first(path.c_str(), uint16_t(attr_mask), dta(rec)) != 0) return false;
    is_dir = (rec.attributes & ATTR_DIR) != 0;
    return true;
}

bool volume_label(const std::string& dir, std::string& label) {
    char pattern[] = " :*.*";
    pattern[0] = dir.empty() ? 'C' : dir[0];
    FindRecord rec;
    if (dos_find_first(pattern, ATTR_LABEL, dta(rec)) != 0) return false;
    label = rec.name;
    return true;
}

int current_drive() { return dos_current_drive() + 1; }

bool current_dir(int drive, std::string& dir) {
    char buf[65];
    if (!dos_current_dir(drive, buf)) return false;
    dir = buf;
    return true;
}

// DOS itself tells the current directory.
bool working_dir_known() { return true; }

bool get_env(const std::string& name, std::string& value) {
    long n = rt_env_value(name.c_str(), nullptr, 0);
    if (n < 0) return false;
    value.assign(size_t(n), '\0');
    if (n > 0) rt_env_value(name.c_str(), &value[0], size_t(n) + 1);
    return true;
}

// Function 36h on the drive of dir: clusters of sectors.
bool query_disk_space(const std::string& dir, DiskSpace& space) {
    DosDiskSpace s;
    if (dir.empty() || !dos_disk_space(dir[0] - 'A' + 1, s)) return false;
    space.avail_units = s.avail_units;
    space.total_units = s.total_units;
    space.unit_sectors = s.unit_sectors;
    space.sector_bytes = s.sector_bytes;
    return true;
}

std::string program_name(const char* argv0) {
    return argv0 ? program_name_of(argv0, "\\/:") : std::string();
}

bool heap_has_room(size_t bytes) { return rt_heap_largest() >= bytes; }

bool break_requested() { return rt_break_noted(); }
