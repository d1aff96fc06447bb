// The walk of a listing over a host that reads each directory whole
// (host/listing.h): the top, then with plan.tree every directory below it,
// depth first and pre-order; with plan.sums the size of everything below
// each kept directory. Each directory is read once for the listing, when
// the walk gets to it, and once for each sum that covers it; what is kept
// and entered is what the host marked by walk_rules.h.
#include <memory>
#include <vector>

#include "host/host.h"
#include "host/listing.h"
#include "host/walk_rules.h"
#include "host/wild.h"

struct Walk {
    std::string top;
    Plan plan;
    bool started = false;
    std::string where, reason;  // why the top could not be read (whole)
    // The directories from the top down to the one next_dir last gave:
    // each with the entry after the last one entered below it, and the
    // length of the path below the top up to it.
    struct Level {
        HostDirPtr dir;
        size_t next = 0;
        size_t rel_len = 0;
    };
    std::vector<Level> levels;
    std::string rel;
    size_t entry = 0;  // the next entry of the current directory to look at
};

void WalkDeleter::operator()(Walk* walk) const { delete walk; }

WalkPtr open_walk(const std::string& top, const Plan& plan) {
    WalkPtr w(new Walk);
    w->top = top;
    w->plan = plan;
    return w;
}

namespace {

// The next entry from `from` on in dir's listing that carries flag; the
// listing's size when none does.
size_t next_with(const Listing& l, size_t from, uint8_t flag) {
    while (from < l.entries.size() && !(l.entries[from].flags & flag)) ++from;
    return from;
}

// The size of everything below the directory entry i of dir names. Each
// directory is read once, and what its entries add is added at once; the
// directories it enters wait in a list, the last one first, each holding
// on to the directory that listed it (and its descriptor) only until it is
// read: the sum needs no descriptor for each level of a deep tree, and
// reads what a host reading ahead reads side by side in the same way.
int64_t sum_below(HostDir& dir, size_t i, const Plan& plan, bool& no_files, bool& short_sum) {
    struct Waiting {
        std::shared_ptr<HostDir> parent;
        size_t index;
    };
    std::vector<Waiting> waiting;
    int64_t sum = 0;
    auto add = [&](HostDirPtr read) {
        std::shared_ptr<HostDir> d(std::move(read));
        const Listing& l = listing_of(*d);
        if (l.out_of_reach) short_sum = true;
        for (size_t k = 0; k < l.entries.size(); ++k) {
            const Listed& e = l.entries[k];
            if (e.flags & LISTED_ENTERS)
                waiting.push_back(Waiting{d, k});
            else
                sum += sum_adds(e.attributes, (e.flags & LISTED_LINK) != 0, e.size);
        }
    };
    HostDirPtr first = read_below(dir, i, ReadFor::sum, plan, no_files);
    if (!first) return 0;
    add(std::move(first));
    while (!waiting.empty() && !no_files) {
        Waiting w = std::move(waiting.back());
        waiting.pop_back();
        HostDirPtr below = read_below(*w.parent, w.index, ReadFor::sum, plan, no_files);
        w.parent.reset();
        if (below) add(std::move(below));
    }
    return sum;
}

}  // namespace

int next_dir(Walk& w, WalkDir& dir) {
    if (!w.started) {
        w.started = true;
        // A top that cannot be read is a directory that keeps nothing.
        HostDirPtr top = read_top(w.top, w.plan, w.where, w.reason);
        if (!top) {
            dir.rel.clear();
            dir.files = dir.dirs = 0;
            return WALK_OK;
        }
        w.levels.push_back(Walk::Level{std::move(top), 0, 0});
    } else {
        // The next directory in pre-order: the first the current one enters,
        // else the next one its parent enters, and so on up.
        if (!w.plan.tree) {
            w.levels.clear();
            return WALK_END;
        }
        for (;;) {
            if (w.levels.empty()) return WALK_END;
            Walk::Level& up = w.levels.back();
            const Listing& l = listing_of(*up.dir);
            const size_t i = next_with(l, up.next, LISTED_ENTERS);
            if (i >= l.entries.size()) {
                w.levels.pop_back();
                if (!w.levels.empty()) w.rel.resize(w.levels.back().rel_len);
                continue;
            }
            up.next = i + 1;
            bool no_files = false;
            HostDirPtr below = read_below(*up.dir, i, ReadFor::listing, w.plan, no_files);
            if (no_files) return WALK_NO_FILES;
            if (!below) continue;
            w.rel.resize(up.rel_len);
            w.rel += l.name(i);
            w.rel += '\\';
            w.levels.push_back(Walk::Level{std::move(below), 0, w.rel.size()});
            break;
        }
    }
    const Listing& l = listing_of(*w.levels.back().dir);
    dir.rel = w.rel;
    dir.files = dir.dirs = 0;
    for (const Listed& e : l.entries)
        if (e.flags & LISTED_KEPT) ++((e.attributes & ATTR_DIR) ? dir.dirs : dir.files);
    w.entry = 0;
    return WALK_OK;
}

int next_entry(Walk& w, FindRecord& rec) {
    if (w.levels.empty()) return WALK_END;
    HostDir& dir = *w.levels.back().dir;
    const Listing& l = listing_of(dir);
    const size_t i = next_with(l, w.entry, LISTED_KEPT);
    if (i >= l.entries.size()) return WALK_END;
    w.entry = i + 1;
    const Listed& e = l.entries[i];
    rec.name.assign(l.name(i));
    rec.attributes = e.attributes;
    rec.size = e.size;
    rec.write_time = e.write_time;
    rec.write_date = e.write_date;
    rec.is_link = (e.flags & LISTED_LINK) != 0;
    rec.sum_short = false;
    if (w.plan.sums && (e.flags & LISTED_ENTERS)) {
        int64_t ahead = 0;
        if (sum_ahead(dir, i, w.plan, ahead)) {
            rec.size += ahead;
        } else {
            bool no_files = false;
            rec.size += sum_below(dir, i, w.plan, no_files, rec.sum_short);
            if (no_files) return WALK_NO_FILES;
        }
    }
    return WALK_OK;
}

bool walk_failure(const Walk& w, std::string& where, std::string& reason) {
    if (w.reason.empty()) return false;
    where = w.where;
    reason = w.reason;
    return true;
}

size_t literal_entry(const Listing& l, const std::string& mask, const std::string* typed) {
    const size_t n = l.entries.size();
    auto exact = [&](const std::string& s) {
        for (size_t i = 0; i < n; ++i)
            if (s == l.name(i)) return i;
        return n;
    };
    if (typed) {
        size_t i = exact(*typed);
        if (i < n) return i;
    }
    size_t i = exact(mask);
    if (i < n) return i;
    for (i = 0; i < n; ++i)
        if (same_ignoring_case(mask, l.name(i))) return i;
    return n;
}
