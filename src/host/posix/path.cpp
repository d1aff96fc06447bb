// Path resolution: drive form to host directories, components matched
// regardless of ASCII case, through chains of openat so that no host path
// length limit applies. Resolved directories are kept in a small cache, since
// a tree walk resolves the same prefix for every search it makes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "host/host.h"
#include "host/posix/internal.h"

namespace posix {

thread_local bool open_gives_up_at_limit = false;

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Takes "." and ".." out of a component list; a ".." at the top is dropped
// (the root's parent is the root).
void push_component(std::vector<std::string>& dirs, const std::string& c) {
    if (c.empty() || c == ".") return;
    if (c == "..") {
        if (!dirs.empty()) dirs.pop_back();
        return;
    }
    dirs.push_back(c);
}

// The cache of resolved directories: a key is the root and the components
// as they were asked for, so an exact-case and a folded spelling of the
// same name never share a slot.
const size_t cache_slots = 48;

struct CacheSlot {
    size_t hash = 0;
    std::string key;
    OpenDirRef dir;
    uint64_t used = 0;
};

std::vector<CacheSlot> cache;
uint64_t cache_tick = 0;

OpenDirRef cache_find(const std::string& key) {
    size_t h = std::hash<std::string>()(key);
    for (size_t i = 0; i < cache.size(); ++i) {
        CacheSlot& s = cache[i];
        if (s.hash != h || s.key != key) continue;
        s.used = ++cache_tick;
        return s.dir;
    }
    return nullptr;
}

void cache_put(const std::string& key, const OpenDirRef& dir) {
    CacheSlot slot;
    slot.hash = std::hash<std::string>()(key);
    slot.key = key;
    slot.dir = dir;
    slot.used = ++cache_tick;
    if (cache.size() < cache_slots) {
        cache.push_back(std::move(slot));
        return;
    }
    size_t oldest = 0;
    for (size_t i = 1; i < cache.size(); ++i)
        if (cache[i].used < cache[oldest].used) oldest = i;
    cache[oldest] = std::move(slot);
}

OpenDirRef make_dir(int fd, std::string host) {
    auto d = std::make_shared<OpenDir>();
    d->fd = Fd(fd);
    d->host = std::move(host);
    return d;
}

std::string child_host(const std::string& parent, const std::string& name) {
    return parent == "/" ? "/" + name : parent + "/" + name;
}

// A directory is opened for reading where it may be read, so that its one
// descriptor serves both its read and the lookups below it; else, where
// path resolution passes through it, only as a path, which is enough to
// look below it.
int open_dir_once(int dirfd, const char* name, bool nofollow) {
    const int follow = nofollow ? O_NOFOLLOW : 0;
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
    if (fd < 0 && errno == EACCES && !nofollow)
        fd = ::openat(dirfd, name, O_PATH | O_DIRECTORY | O_CLOEXEC | follow);
    return fd;
}

// Drops cached directories that no walk holds.
void release_idle_dirs() {
    for (size_t i = 0; i < cache.size();) {
        if (cache[i].dir.use_count() == 1)
            cache.erase(cache.begin() + long(i));
        else
            ++i;
    }
}

// A tree walk holds one directory open per level. When the process runs out
// of descriptors, its soft limit is raised to the hard one (once), then the
// cached directories no walk is using are given back, before giving up.
int open_dir_at(int dirfd, const char* name, bool nofollow = false) {
    int fd = open_dir_once(dirfd, name, nofollow);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
    if (open_gives_up_at_limit) return fd;
    static bool raised = false;
    struct rlimit rl;
    if (!raised && ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        raised = true;
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
        fd = open_dir_once(dirfd, name, nofollow);
        if (fd >= 0) return fd;
    }
    release_idle_dirs();
    return open_dir_once(dirfd, name, nofollow);
}

// The spellings the user typed, by component (see remember_spelling).
std::vector<std::string> spellings;

// Opens the directory name below parent: the spelling the user typed, then
// name as asked for (upper case), with one openat each, and only if both
// find nothing, a scan for a case-insensitive match.
OpenDirRef open_child(const OpenDir& parent, const std::string& name) {
    int fd = -1;
    for (const std::string* n : {typed_spelling(name), &name}) {
        if (!n) continue;
        fd = open_dir_at(parent.fd.fd, n->c_str());
        if (fd >= 0) return make_dir(fd, child_host(parent.host, *n));
        if (errno != ENOENT && errno != ENOTDIR) return nullptr;
    }
    DirStream stream = open_stream(parent.fd.fd);
    if (!stream) return nullptr;
    while (dirent* e = ::readdir(stream.get())) {
        unsigned char t = e->d_type;
        if (t != DT_DIR && t != DT_LNK && t != DT_UNKNOWN) continue;
        if (name == e->d_name || !same_ignoring_case(name, e->d_name)) continue;
        fd = open_dir_at(parent.fd.fd, e->d_name);
        if (fd >= 0) return make_dir(fd, child_host(parent.host, e->d_name));
    }
    return nullptr;
}

}  // namespace

const std::string* typed_spelling(const std::string& name) {
    for (const std::string& s : spellings)
        if (s != name && same_ignoring_case(s, name.c_str())) return &s;
    return nullptr;
}

DirStream open_stream(int dirfd) {
    int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return nullptr;
    }
    return DirStream(d);
}

bool split_path(const std::string& path, SplitPath& out) {
    out = SplitPath();
    if (path.find('\0') != std::string::npos) return false;
    size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        out.root = "/";  // an absolute host path
    } else {
        int drive;
        if (path.size() >= 2 && path[1] == ':' &&
            ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
            drive = (path[0] & ~0x20) - 'A' + 1;
            i = 2;
        } else {
            drive = current_drive();
        }
        const std::string* root = mapped_root(drive);
        if (!root) return false;
        out.root = *root;
        if (i >= path.size() || !is_sep(path[i])) {
            // Relative to the drive's current directory, if the working
            // directory lies on the drive; its root otherwise.
            std::string cwd, rest;
            if (working_dir(cwd) && below_root(*root, cwd, rest)) {
                size_t k = 0;
                while (k < rest.size()) {
                    size_t j = rest.find('/', k);
                    if (j == std::string::npos) j = rest.size();
                    push_component(out.dirs, rest.substr(k, j - k));
                    k = j + 1;
                }
            }
        }
    }
    size_t last_sep = std::string::npos;
    for (size_t k = path.size(); k > i; --k)
        if (is_sep(path[k - 1])) {
            last_sep = k - 1;
            break;
        }
    if (last_sep == std::string::npos) {
        out.last = path.substr(i);
        return true;
    }
    size_t k = i;
    while (k < last_sep) {
        size_t j = k;
        while (j < last_sep && !is_sep(path[j])) ++j;
        push_component(out.dirs, path.substr(k, j - k));
        k = j + 1;
    }
    out.last = path.substr(last_sep + 1);
    return true;
}

OpenDirRef resolve_dirs(const std::string& root, const std::vector<std::string>& dirs, size_t count) {
    if (count > dirs.size()) count = dirs.size();
    // key = root NUL c1 / c2 / ...; ends[n] is the length of the key of the
    // first n components.
    std::string key = root;
    key += '\0';
    std::vector<size_t> ends(count + 1);
    ends[0] = key.size();
    for (size_t n = 0; n < count; ++n) {
        if (n) key += '/';
        key += dirs[n];
        ends[n + 1] = key.size();
    }
    OpenDirRef dir;
    size_t start = count + 1;
    while (start > 0) {
        --start;
        dir = cache_find(key.substr(0, ends[start]));
        if (dir) break;
    }
    if (!dir) {
        int fd = open_dir_at(AT_FDCWD, root.c_str());
        if (fd < 0) return nullptr;
        dir = make_dir(fd, root);
        cache_put(key.substr(0, ends[0]), dir);
        start = 0;
    }
    for (size_t n = start; n < count; ++n) {
        dir = open_child(*dir, dirs[n]);
        if (!dir) return nullptr;
        cache_put(key.substr(0, ends[n + 1]), dir);
    }
    return dir;
}

bool lookup_name(int dirfd, const std::string& name, std::string& found) {
    struct stat st;
    if (const std::string* typed = typed_spelling(name)) {
        if (::fstatat(dirfd, typed->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            found = *typed;
            return true;
        }
        if (errno != ENOENT) return false;
    }
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        found = name;
        return true;
    }
    if (errno != ENOENT) return false;
    DirStream stream = open_stream(dirfd);
    if (!stream) return false;
    while (dirent* e = ::readdir(stream.get())) {
        if (same_ignoring_case(name, e->d_name)) {
            found = e->d_name;
            return true;
        }
    }
    return false;
}

int open_dir_below(int dirfd, const char* name) { return open_dir_at(dirfd, name, true); }

Fd open_dir_path(int start, const std::string& path) {
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    Fd fd(!path.empty() && path[0] == '/' ? ::open("/", flags) : ::openat(start, ".", flags));
    for (size_t i = 0; fd && i < path.size();) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) fd = Fd(::openat(fd.fd, path.substr(i, j - i).c_str(), flags));
        i = j + 1;
    }
    return fd;
}

void forget_dir(const OpenDirRef& dir) {
    for (size_t i = 0; i < cache.size();) {
        if (cache[i].dir == dir)
            cache.erase(cache.begin() + long(i));
        else
            ++i;
    }
}

}  // namespace posix

using namespace posix;

void remember_spelling(const std::string& path) {
    spellings.clear();
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find_first_of("\\/", i);
        if (j == std::string::npos) j = path.size();
        if (j > i) spellings.push_back(path.substr(i, j - i));
        i = j + 1;
    }
}

bool names_host_entry(const std::string& host) {
    if (host.empty() || host[0] != '/' || host.find('\0') != std::string::npos) return false;
    // Its first component names an entry of the root, as /tmp, /home and
    // /usr do: then it is a path, whether the rest exists or not.
    {
        size_t end = host.find('/', 1);
        std::string first = host.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        struct stat sb;
        if (!first.empty() && first != "." && first != ".." &&
            ::fstatat(AT_FDCWD, ("/" + first).c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
    }
    // Component by component from the root, so that no length limit applies.
    const size_t end = host.find_last_of('/');
    const std::string last = host.substr(end + 1);
    Fd dir = open_dir_path(AT_FDCWD, host.substr(0, end + 1));
    if (!dir) return false;
    struct stat sb;
    if (last.empty() || ::fstatat(dir.fd, last.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0) return true;
    // The part up to the last '/' is an existing directory, if it is not the root.
    std::string part = host.substr(0, host.find_last_of('/'));
    while (!part.empty() && part.back() == '/') part.pop_back();
    return !part.empty();
}

namespace {

// errno of opening the directory at dirfd for reading, 0 when it opens.
int read_error(int dirfd) {
    int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

}  // namespace

namespace posix {

bool why_unreadable(const std::string& path, std::string& where, int& err) {
    SplitPath p;
    if (!split_path(path, p)) return false;
    push_component(p.dirs, p.last);
    const size_t n = p.dirs.size();
    err = 0;
    if (OpenDirRef d = resolve_dirs(p.root, p.dirs, n)) {
        err = read_error(d->fd.fd);
        where = d->host;
    } else {
        // The deepest directory that resolves, and what keeps the next
        // component from it: it cannot be searched, the name is not there,
        // or (for a name that differs in case alone) it cannot be read.
        OpenDirRef up;
        size_t m = n;
        while (m > 0 && !(up = resolve_dirs(p.root, p.dirs, --m))) {
        }
        if (!up) {
            int fd = ::open(p.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            err = fd < 0 ? errno : ENOENT;
            if (fd >= 0) ::close(fd);
            where = p.root;
        } else {
            const std::string* typed = typed_spelling(p.dirs[m]);
            const std::string& name = typed ? *typed : p.dirs[m];
            int fd = ::openat(up->fd.fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            err = fd < 0 ? errno : ENOENT;
            if (fd >= 0) ::close(fd);
            where = child_host(up->host, name);
            if (err == ENOENT) {
                if (int up_err = read_error(up->fd.fd)) {
                    err = up_err;
                    where = up->host;
                }
            }
        }
    }
    return err != 0;
}

}  // namespace posix
