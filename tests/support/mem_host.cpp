// The in-memory host (support/mem_host.h).
#include "support/mem_host.h"

#include <cstring>
#include <map>

#include "host/names.h"
#include "host/screen.h"
#include "host/search_fields.h"
#include "console/console.h"
#include "host/wild.h"

using mem_host::Node;

struct HostDir {
    const Node* node;
};

struct FindState {
    DirRef dir;                         // the directory searched
    std::vector<const Node*> matches;   // what is left to give, in order
    size_t next = 0;
    const Node* current = nullptr;      // the match rec holds (null for "." and "..")
};

void FindStateDeleter::operator()(FindState* state) const { delete state; }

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

// Splits a path into its drive's root and the components below the start
// directory (the root for an absolute path, else the current directory).
// Null when the drive has no root.
const Node* start_of(const std::string& path, std::vector<std::string>& parts) {
    char letter = char('A' + host().drive - 1);
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        letter = upper(rest[0]);
        rest.erase(0, 2);
    }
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

void fill(FindRecord& rec, const Node* n, const std::string& name) {
    clear_fields(rec);
    rec.name = name;
    rec.attributes = n->attributes;
    rec.size = is_dir(n) ? 0 : n->size;
    rec.write_time = n->write_time;
    rec.write_date = n->write_date;
    rec.is_link = n->is_link;
    if (is_dir(n) && !n->is_link) {
        rec.dev = 1;
        rec.ino = uint64_t(reinterpret_cast<uintptr_t>(n));
    }
}

int give_next(FindRecord& rec) {
    FindState& s = *rec.reserved;
    if (s.next >= s.matches.size()) {
        find_close(rec);
        return FIND_NO_MATCH;
    }
    s.current = s.matches[s.next++];
    fill(rec, s.current, s.current->name);
    return 0;
}

int search(const DirRef& dir, const std::string& name, uint32_t mask, FindRecord& rec) {
    find_close(rec);
    if (!dir) return FIND_BAD_PATH;
    if (dir->node->out_of_reach) return FIND_OUT_OF_REACH;
    if (name.empty()) return FIND_NO_MATCH;
    rec.reserved.reset(new FindState);
    FindState& s = *rec.reserved;
    s.dir = dir;
    const Node* d = dir->node;
    if (name == "." || name == "..") {
        const Node* n = name == "." ? d : parent_of(d);
        fill(rec, n, name);
        rec.attributes |= ATTR_DIR;
        s.current = n;
        return 0;
    }
    if (has_wildcard(name)) {
        for (const auto& c : d->children)
            if (wild_match(name, c->name) && mask_keeps(c->attributes, mask)) s.matches.push_back(c.get());
    } else if (const Node* c = child(d, name)) {
        if (mask_keeps(c->attributes, mask)) s.matches.push_back(c);
    }
    return give_next(rec);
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
    char letter = 'C';
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        letter = upper(rest[0]);
        rest.erase(0, 2);
    }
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
        Node* next = nullptr;
        for (auto& c : at->children)
            if (c->name == parts[i]) next = c.get();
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

DirRef open_dir(const std::string& path) {
    std::vector<std::string> parts;
    const Node* at = start_of(path, parts);
    if (!at) return nullptr;
    at = walk(at, parts, parts.size());
    return at ? std::make_shared<const HostDir>(HostDir{at}) : nullptr;
}

int find_first(const std::string& pattern, uint32_t attr_mask, FindRecord& rec, FindLevel) {
    find_close(rec);
    std::vector<std::string> parts;
    const Node* at = start_of(pattern, parts);
    if (!at) return FIND_BAD_PATH;
    const std::string last = parts.back();
    at = walk(at, parts, parts.size() - 1);
    if (!at) return FIND_BAD_PATH;
    if (attr_mask == FIND_LABEL) {
        char letter = pattern.size() >= 2 && pattern[1] == ':' ? upper(pattern[0]) : char('A' + host().drive - 1);
        auto it = host().labels.find(letter);
        if (it == host().labels.end() || it->second.empty()) return FIND_NO_MATCH;
        clear_fields(rec);
        rec.name = it->second;
        rec.attributes = ATTR_LABEL;
        return 0;
    }
    return search(std::make_shared<const HostDir>(HostDir{at}), last, attr_mask, rec);
}

int find_first_in(const DirRef& dir, const std::string& name, uint32_t attr_mask, FindRecord& rec,
                  FindLevel) {
    return search(dir, name, attr_mask, rec);
}

int enter_dir(const DirRef&, const FindRecord& rec, DirRef& out) {
    out = nullptr;
    const Node* n = rec.reserved ? rec.reserved->current : nullptr;
    if (!n || !is_dir(n) || n->is_link) return ENTER_SKIP;
    out = std::make_shared<const HostDir>(HostDir{n});
    return ENTER_OK;
}

int find_next(FindRecord& rec) {
    if (!rec.reserved) return FIND_NO_MATCH;
    return give_next(rec);
}

void find_close(FindRecord& rec) { rec.reserved.reset(); }

int current_drive() { return host().drive; }

bool current_dir(int drive, std::string& dir) {
    if (!host().roots.count(char('A' + drive - 1))) return false;
    dir = drive == host().drive ? host().dir : "";
    return true;
}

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

// Every directory of the tree can be read.
bool dir_read_failure(const std::string&, std::string&, std::string&) { return false; }

// Standard output is the tests' capture, never a screen.
bool output_is_screen() { return false; }

std::string program_name(const char* argv0) { return argv0 ? program_name_of(argv0, "/\\") : ""; }

bool write_all(int fd, const char* p, size_t n) {
    mem_host::written(fd).append(p, n);
    return true;
}

extern const size_t out_flush_at = 32 * 1024;

// No screen of its own: a test binds a MemScreen, else the output is plain.
namespace {
bool no_screen() { return false; }
void no_size(int& rows, int& cols) { rows = 25, cols = 80; }
bool not_resized() { return false; }
void no_state(int& col, int& row, uint8_t& attr) { col = row = 0, attr = 7; }
void nothing() {}
void no_put(int, int, const char*, size_t, int, uint8_t) {}
void no_line_feed(bool, uint8_t) {}
void no_clear(int, int, uint8_t) {}
void no_end(int, int) {}
int no_key() { return KEY_FAILED; }
bool no_key_waiting() { return false; }
void no_finish(int&) {}
}  // namespace

const ScreenOps host_screen = {
    no_screen, no_size, not_resized, no_state, nothing, no_put, nothing,
    no_line_feed, no_clear, no_end, no_key, no_key_waiting, nothing, no_finish,
};

// MemScreen tells the POSIX host's read-ahead when it waits for a key; this
// host reads nothing ahead.
namespace posix {
void readahead_key_wait(bool) {}
}  // namespace posix
