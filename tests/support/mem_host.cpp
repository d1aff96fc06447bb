// The in-memory host (support/mem_host.h).
#include "support/mem_host.h"

#include <cstring>
#include <map>

#include "host/names.h"
#include "host/listing.h"
#include "host/walk_rules.h"
#include "console/console.h"
#include "host/wild.h"

using mem_host::Node;

struct HostDir {
    const Node* node;
    Listing listing;
    std::vector<const Node*> nodes;  // of the listing's entries
};

void HostDirDeleter::operator()(HostDir* dir) const { delete dir; }

namespace {

struct Host {
    std::map<char, std::unique_ptr<Node>> roots;
    std::map<const Node*, const Node*> parents;
    int drive = 3;
    std::string dir;
    std::map<std::string, std::string> env;
    std::map<char, std::string> labels;
    std::map<char, DiskSpace> spaces;
    std::string out, err;
};

Host& host() {
    static Host h;
    return h;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool same_letters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool is_dir(const Node* n) { return (n->attributes & ATTR_DIR) != 0; }

// The child of dir named name: exact case first, else the first that
// matches without regard to ASCII case.
const Node* child(const Node* dir, const std::string& name) {
    for (const auto& c : dir->children)
        if (c->name == name) return c.get();
    for (const auto& c : dir->children)
        if (same_letters(c->name, name)) return c.get();
    return nullptr;
}

const Node* parent_of(const Node* n) {
    auto it = host().parents.find(n);
    return it == host().parents.end() ? n : it->second;
}

std::vector<std::string> components(const std::string& rest) {
    std::vector<std::string> parts(1);
    for (char c : rest) {
        if (c == '\\' || c == '/')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// The drive letter of path (fallback when it names none), with the rest of
// the path after it in rest.
char drive_of(const std::string& path, char fallback, std::string& rest) {
    rest = path;
    if (rest.size() < 2 || rest[1] != ':') return fallback;
    rest.erase(0, 2);
    return upper(path[0]);
}

// The child of dir whose name is exactly name, or null.
Node* made_child(const Node* dir, const std::string& name) {
    for (const auto& c : dir->children)
        if (c->name == name) return c.get();
    return nullptr;
}

// Splits a path into its drive's root and the components below the start
// directory (the root for an absolute path, else the current directory).
// Null when the drive has no root.
const Node* start_of(const std::string& path, std::vector<std::string>& parts) {
    std::string rest;
    const char letter = drive_of(path, char('A' + host().drive - 1), rest);
    auto root = host().roots.find(letter);
    if (root == host().roots.end()) return nullptr;
    const Node* at = root->second.get();
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) {
        if (letter == char('A' + host().drive - 1) && !host().dir.empty())
            rest = host().dir + "\\" + rest;
    } else {
        rest.erase(0, 1);
    }
    parts = components(rest);
    return at;
}

// Walks the directories named by parts; null when one is missing or is no
// directory one may enter.
const Node* walk(const Node* at, const std::vector<std::string>& parts, size_t count) {
    for (size_t i = 0; i < count && at; ++i) {
        const std::string& p = parts[i];
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            at = parent_of(at);
            continue;
        }
        const Node* next = child(at, p);
        at = next && is_dir(next) && !next->is_link ? next : nullptr;
    }
    return at;
}

// The directory d read for what: every child in the order it was made.
HostDirPtr read_node(const Node* d, ReadFor what, const Plan& plan) {
    HostDirPtr dir(new HostDir{d, Listing(), {}});
    Listing& l = dir->listing;
    if (d->out_of_reach) {
        l.out_of_reach = true;
        return dir;
    }
    const bool literal = !has_wildcard(plan.mask);
    const Node* named = literal && what == ReadFor::listing ? child(d, plan.mask) : nullptr;
    for (const auto& c : d->children) {
        Listed& e = l.add(c->name.c_str(), c->name.size());
        dir->nodes.push_back(c.get());
        e.attributes = c->attributes;
        e.size = is_dir(c.get()) ? 0 : c->size;
        e.write_time = c->write_time;
        e.write_date = c->write_date;
        if (c->is_link) e.flags |= LISTED_LINK;
        const bool enters = walk_enters(c->name.c_str(), c->attributes, c->is_link);
        if (what == ReadFor::sum) {
            if (enters) e.flags |= LISTED_ENTERS;
            continue;
        }
        const bool matched = literal ? c.get() == named : wild_match(plan.mask, c->name);
        if (matched && plan_keeps(plan, c->name.c_str(), c->attributes)) {
            e.flags |= LISTED_KEPT;
            if (plan.sums && enters) e.flags |= LISTED_ENTERS;
        }
        if (plan.tree && enters) e.flags |= LISTED_ENTERS;
    }
    return dir;
}

}  // namespace

// --- the test's side ---------------------------------------------------------

namespace mem_host {

void reset() {
    Host& h = host();
    h = Host();
    h.roots['C'] = std::make_unique<Node>();
    h.roots['C']->attributes = ATTR_DIR;
}

Node& add(const std::string& path, int64_t size) {
    Host& h = host();
    std::string rest;
    const char letter = drive_of(path, 'C', rest);
    if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
    auto& root = h.roots[letter];
    if (!root) {
        root = std::make_unique<Node>();
        root->attributes = ATTR_DIR;
    }
    Node* at = root.get();
    std::vector<std::string> parts = components(rest);
    const bool dir = parts.back().empty();
    if (dir) parts.pop_back();
    for (size_t i = 0; i < parts.size(); ++i) {
        Node* next = made_child(at, parts[i]);
        if (!next) {
            at->children.push_back(std::make_unique<Node>());
            next = at->children.back().get();
            next->name = parts[i];
            if (i + 1 < parts.size() || dir) next->attributes = ATTR_DIR;
            h.parents[next] = at;
        }
        at = next;
    }
    if (!dir && !parts.empty()) at->size = size;
    return *at;
}

Node* find(const std::string& path) {
    std::string rest;
    auto root = host().roots.find(drive_of(path, 'C', rest));
    if (root == host().roots.end()) return nullptr;
    Node* at = root->second.get();
    for (const std::string& part : components(rest))
        if (!part.empty() && !(at = made_child(at, part))) return nullptr;
    return at;
}

uint16_t fat_date(int year, int month, int day) { return uint16_t((year - 1980) << 9 | month << 5 | day); }
uint16_t fat_time(int hour, int minute, int second) { return uint16_t(hour << 11 | minute << 5 | second / 2); }

void set_current(int drive, const std::string& dir) {
    host().drive = drive;
    host().dir = dir;
}

void set_env(const std::string& name, const std::string& value) { host().env[name] = value; }
void set_label(char drive, const std::string& label) { host().labels[upper(drive)] = label; }

void set_space(char drive, bool known, const DiskSpace& space) {
    if (known)
        host().spaces[upper(drive)] = space;
    else
        host().spaces.erase(upper(drive));
}

std::string& written(int fd) { return fd == 2 ? host().err : host().out; }

}  // namespace mem_host

// --- host.h ------------------------------------------------------------------

HostDirPtr read_top(const std::string& top, const Plan& plan, std::string& where, std::string& reason) {
    std::vector<std::string> parts;
    const Node* at = start_of(top, parts);
    if (at) at = walk(at, parts, parts.size());
    if (!at) {
        where = top;
        reason = "No such directory";
        return nullptr;
    }
    return read_node(at, ReadFor::listing, plan);
}

HostDirPtr read_below(HostDir& parent, size_t i, ReadFor what, const Plan& plan, bool&) {
    const Node* n = parent.nodes[i];
    if (!is_dir(n) || n->is_link) return nullptr;
    return read_node(n, what, plan);
}

const Listing& listing_of(const HostDir& dir) { return dir.listing; }

// Nothing is read ahead here: the walk adds up every sum itself.
bool sum_ahead(HostDir&, size_t, const Plan&, int64_t&) { return false; }

bool find_entry(const std::string& path, uint32_t attr_mask, bool& dir) {
    std::vector<std::string> parts;
    const Node* at = start_of(path, parts);
    if (!at) return false;
    const std::string last = parts.back();
    at = walk(at, parts, parts.size() - 1);
    if (!at || last.empty()) return false;
    const Node* n = last == "." ? at : last == ".." ? parent_of(at) : child(at, last);
    if (!n) return false;
    uint32_t attributes = n->attributes | (last == "." || last == ".." ? uint32_t(ATTR_DIR) : 0u);
    if (!mask_keeps(attributes, attr_mask)) return false;
    dir = (attributes & ATTR_DIR) != 0;
    return true;
}

bool volume_label(const std::string& dir, std::string& label) {
    char letter = dir.size() >= 2 && dir[1] == ':' ? upper(dir[0]) : char('A' + host().drive - 1);
    auto it = host().labels.find(letter);
    if (it == host().labels.end() || it->second.empty()) return false;
    label = it->second;
    return true;
}

int current_drive() { return host().drive; }

bool current_dir(int drive, std::string& dir) {
    if (!host().roots.count(char('A' + drive - 1))) return false;
    dir = drive == host().drive ? host().dir : "";
    return true;
}

// The lister of a POSIX build takes host paths; none of them names
// anything here.
std::string drive_path_from_host(const std::string&) { return ""; }
void remember_spelling(const std::string&) {}
bool names_host_entry(const std::string&) { return false; }
bool working_dir_known() { return true; }

bool get_env(const std::string& name, std::string& value) {
    auto it = host().env.find(name);
    if (it == host().env.end()) return false;
    value = it->second;
    return true;
}

bool query_disk_space(const std::string& dir, DiskSpace& space) {
    if (dir.empty()) return false;
    auto it = host().spaces.find(upper(dir[0]));
    if (it == host().spaces.end()) return false;
    space = it->second;
    return true;
}

// Standard output is the tests' capture, never a screen.
bool output_is_screen() { return false; }

std::string program_name(const char* argv0) { return argv0 ? program_name_of(argv0, "/\\") : ""; }

bool write_all(int fd, const char* p, size_t n) {
    mem_host::written(fd).append(p, n);
    return true;
}

const char* describe_error(int err) { return std::strerror(err); }

extern const size_t out_flush_at = 32 * 1024;
