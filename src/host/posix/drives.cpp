// Drive letters over the host file system, the current drive and directory,
// the environment, disk space and the program's name.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/names.h"
#include "host/host.h"
#include "host/posix/internal.h"

namespace posix {

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd >= 0) ::close(fd);
        fd = o.fd;
        o.fd = -1;
    }
    return *this;
}

Fd::~Fd() {
    if (fd >= 0) ::close(fd);
}

std::string clean_host_path(const std::string& host) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < host.size()) {
        size_t j = host.find('/', i);
        if (j == std::string::npos) j = host.size();
        std::string part = host.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

namespace {

struct DriveTable {
    bool parsed = false;
    bool had_env = false;
    std::string env;          // the QDRIVES value the table was made from
    std::string root[27];     // by drive number; "" when unmapped
};

DriveTable table;

// A root as given, made canonical when it exists, so that it compares with
// the working directory (which the kernel reports without links).
std::string canonical_root(const std::string& given) {
    std::string clean = clean_host_path(given);
    char* real = ::realpath(clean.c_str(), nullptr);
    if (!real) return clean;
    std::string out = real;
    std::free(real);
    return out;
}

void parse_drives(const char* env) {
    for (std::string& r : table.root) r.clear();
    table.root[3] = "/";
    if (!env) return;
    std::string text = env;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find(';', i);
        if (j == std::string::npos) j = text.size();
        std::string item = text.substr(i, j - i);
        i = j + 1;
        // "L=/dir": one letter, '=', an absolute host directory.
        if (item.size() < 3 || item[1] != '=' || item[2] != '/') continue;
        char l = item[0];
        if (l >= 'a' && l <= 'z') l = char(l - 'a' + 'A');
        if (l < 'A' || l > 'Z') continue;
        table.root[l - 'A' + 1] = canonical_root(item.substr(2));
    }
}

const DriveTable& drives() {
    const char* env = std::getenv("QDRIVES");
    bool changed = !table.parsed || table.had_env != (env != nullptr) ||
                   (env && table.env != env);
    if (changed) {
        parse_drives(env);
        table.parsed = true;
        table.had_env = env != nullptr;
        table.env = env ? env : "";
    }
    return table;
}

}  // namespace

bool below_root(const std::string& root, const std::string& host, std::string& rest) {
    if (root == "/") {
        if (host.empty() || host[0] != '/') return false;
        rest = host.substr(1);
        return true;
    }
    if (host.compare(0, root.size(), root) != 0) return false;
    if (host.size() == root.size()) {
        rest.clear();
        return true;
    }
    if (host[root.size()] != '/') return false;
    rest = host.substr(root.size() + 1);
    return true;
}

const std::string* mapped_root(int drive) {
    if (drive < 1 || drive > 26) return nullptr;
    const std::string& r = drives().root[drive];
    return r.empty() ? nullptr : &r;
}

bool working_dir(std::string& out) {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            out = buf.data();
            return !out.empty() && out[0] == '/';
        }
        if (errno != ERANGE || buf.size() > (1u << 20)) return false;
        buf.resize(buf.size() * 2);
    }
}

int drive_holding(const std::string& host, std::string& rest) {
    const DriveTable& t = drives();
    int best = 0;
    std::string below;
    for (int d = 1; d <= 26; ++d) {
        const std::string& r = t.root[d];
        if (r.empty() || !below_root(r, host, below)) continue;
        if (best == 0 || r.size() > t.root[best].size()) {
            best = d;
            rest = below;
        }
    }
    return best;
}

}  // namespace posix

using namespace posix;

bool working_dir_known() {
    std::string cwd;
    return working_dir(cwd);
}

int current_drive() {
    std::string cwd, rest;
    int d = working_dir(cwd) ? drive_holding(cwd, rest) : 0;
    return d ? d : 3;
}

bool current_dir(int drive, std::string& dir) {
    const std::string* root = mapped_root(drive);
    std::string cwd, rest;
    if (!root || !working_dir(cwd) || !below_root(*root, cwd, rest)) return false;
    for (char& c : rest)
        if (c == '/') c = '\\';
    dir = rest;
    return true;
}

std::string drive_path_from_host(const std::string& host_path) {
    if (host_path.empty() || host_path[0] != '/' ||
        host_path.find('\0') != std::string::npos)
        return "";
    std::string rest;
    int d = drive_holding(clean_host_path(host_path), rest);
    if (d == 0) return "";
    std::string out;
    out += char('A' + d - 1);
    out += ":\\";
    for (char c : rest) out += (c == '/') ? '\\' : c;
    return out;
}

bool get_env(const std::string& name, std::string& value) {
    if (name.empty() || name.find('=') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    const char* v = std::getenv(name.c_str());
    if (!v) return false;
    value = v;
    return true;
}

bool query_disk_space(const std::string& dir, DiskSpace& space) {
    SplitPath p;
    if (!split_path(dir, p)) return false;
    if (!p.last.empty()) p.dirs.push_back(p.last);
    OpenDirRef d = resolve_dirs(p.root, p.dirs, p.dirs.size());
    struct statvfs vfs;
    if (!d || ::fstatvfs(d->fd.fd, &vfs) != 0) return false;
    space.avail_units = vfs.f_bavail;
    space.total_units = vfs.f_blocks;
    space.unit_sectors = 1;
    space.sector_bytes = vfs.f_frsize;
    return true;
}

std::string program_name(const char* argv0) { return argv0 ? program_name_of(argv0, "/\\") : ""; }

