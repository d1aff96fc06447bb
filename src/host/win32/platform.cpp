// The platform interface on Windows: drive letters, directories and
// attributes as Windows has them. A walk reads each directory whole in one
// enumeration ("dir\*", with everything Windows tells of each entry) and
// filters the names with wild_match, letters compared in the system's
// upper case for names, so that matching depends neither on short names
// nor on how Windows reads patterns such as "*."; it enters a
// subdirectory by opening it (never through a link) and holds it open,
// without delete sharing, while it is in it.
#include <algorithm>
#include <cwchar>
#include <memory>
#include <vector>

#include "host/names.h"
#include "host/host.h"
#include "host/listing.h"
#include "host/walk_rules.h"
#include "host/wild.h"
#include "host/win32/entry.h"
#include "host/win32/win32.h"
#include "host/win32/winapi.h"

namespace w = winapi;

// An open directory of a walk: its full path ("D:\work", "D:\" at a root),
// a handle to it, held so that it cannot be renamed or removed while the
// walk is in it, and its one read.
struct HostDir {
    std::string path;
    w::Handle handle;
    Listing listing;
};

void HostDirDeleter::operator()(HostDir* dir) const { delete dir; }

const Listing& listing_of(const HostDir& dir) { return dir.listing; }

// Nothing is read ahead here: the walk adds up every sum itself.
bool sum_ahead(HostDir&, size_t, const Plan&, int64_t&) { return false; }

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// A link is a reparse point that names another entry (a symbolic link, a
// junction: the tag's name-surrogate bit), or one whose tag is not told.
// The other reparse points (placeholders of cloud files, deduplicated
// files) are files and directories with contents of their own, listed,
// summed and entered as any other.
bool is_link(bool reparse, uint32_t tag) {
    return reparse && (tag == 0 || (tag & w::REPARSE_TAG_NAME_SURROGATE));
}

// The full path of path as Windows resolves it (relative and
// drive-relative forms against the current directories, "." and ".."
// taken out), without a trailing separator except at a root; "" on failure.
std::string full_path(const std::string& path) {
    std::wstring p = win32::widen(path.empty() ? std::string(".") : path);
    std::vector<wchar_t> buf(300);
    for (int tries = 0; tries < 8; ++tries) {
        w::DWORD n = w::GetFullPathNameW(p.c_str(), w::DWORD(buf.size()), buf.data(), nullptr);
        if (n == 0) return "";
        if (n < buf.size()) {
            std::string out = win32::narrow(buf.data(), n);
            // A root keeps its separator: "D:\", and "\\server\share\".
            while (out.size() > 1 && is_sep(out.back()) && out[out.size() - 2] != ':' &&
                   !is_sep(out[out.size() - 2]))
                out.pop_back();
            return out;
        }
        buf.resize(n + 1);
    }
    return "";
}

std::string join(const std::string& dir, const std::string& name) {
    return (!dir.empty() && is_sep(dir.back())) ? dir + name : dir + "\\" + name;
}

// The parent of a full path; a root is its own parent.
std::string parent_of(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos) return path;
    if (cut + 1 == path.size()) return path;  // a root ("D:\")
    std::string up = path.substr(0, cut);
    if (up.size() == 2 && up[1] == ':') up += '\\';
    return up;
}

// Opens the directory at the full path into out, which holds it for as
// long as it lives; with FILE_FLAG_OPEN_REPARSE_POINT when links must not
// be followed. Sharing read and write but not delete keeps it from being
// renamed or removed meanwhile. False, out unchanged and error set, when it
// cannot be opened, is no directory, or (no_links) is a link.
bool hold_dir(const std::string& path, bool no_links, w::Handle& out, w::DWORD& error) {
    w::DWORD flags = w::FLAG_BACKUP_SEMANTICS;
    if (no_links) flags |= w::FLAG_OPEN_REPARSE_POINT;
    // Sharing rules bind only opens with data access: the listing access
    // makes the missing delete sharing count.
    w::HANDLE h = w::CreateFileW(win32::api_path(path).c_str(),
                                 w::LIST_DIRECTORY_ACCESS | w::READ_ATTRIBUTES_ACCESS,
                                 w::SHARE_READ | w::SHARE_WRITE, nullptr, w::OPEN_EXISTING_FILE,
                                 flags, nullptr);
    if (h == w::INVALID_HANDLE) {
        error = w::GetLastError();
        return false;
    }
    w::Handle held(h);
    w::BY_HANDLE_FILE_INFORMATION info;
    if (!w::GetFileInformationByHandle(h, &info) || !(info.attributes & w::FA_DIRECTORY)) {
        error = w::ERR_DIRECTORY;
        return false;
    }
    if (no_links && (info.attributes & w::FA_REPARSE_POINT)) {
        w::FILE_ATTRIBUTE_TAG_INFO tag = {0, 0};
        if (!w::GetFileInformationByHandleEx(h, w::FILE_ATTRIBUTE_TAG_INFO_CLASS, &tag, sizeof tag))
            tag.reparse_tag = 0;
        if (is_link(true, tag.reparse_tag)) {
            error = w::ERR_DIRECTORY;
            return false;
        }
    }
    std::swap(out.h, held.h);
    return true;
}

// The directory at path (a drive path naming it), held open; null with
// error set when it is no directory. One that may be listed but not opened
// (Windows refuses even the attribute access) is taken without a handle.
HostDirPtr open_path(const std::string& path, uint32_t& error) {
    error = w::ERR_PATH_NOT_FOUND;
    if (path.find('\0') != std::string::npos) return nullptr;
    std::string full = full_path(path);
    if (full.empty()) return nullptr;
    HostDirPtr dir(new HostDir);
    dir->path = full;
    w::DWORD held = 0;
    if (hold_dir(full, false, dir->handle, held)) return dir;
    error = held;
    if (held != w::ERR_ACCESS_DENIED && held != w::ERR_SHARING_VIOLATION) return nullptr;
    uint32_t a = 0;
    if (!win32::file_attributes(full, a) || !(a & win32::WA_DIR)) return nullptr;
    return dir;
}

// The entry of dir that a mask without wildcards names, as Windows finds a
// name (without regard to case), in e; false when there is none.
// Characters that no Windows name holds (some of them wildcards to
// FindFirstFileExW, ':' the start of a stream name) name nothing.
bool named_entry(const std::string& dir, const std::string& name, win32::DirEntry32& e) {
    if (name.empty() || name.find_first_of("<>\"|:\\/") != std::string::npos) return false;
    return win32::dir_entry(join(dir, name), e);
}

// Reads the directory held in dir for what by plan: one enumeration, with
// every field Windows gives of an entry. 0, or the Windows error.
uint32_t read_into(HostDir& dir, ReadFor what, const Plan& plan) {
    win32::DirReader reader;
    const uint32_t error = win32::dir_open(dir.path, reader);
    if (error != 0) return error;
    const bool literal = !has_wildcard(plan.mask);
    const bool match_all = plan.mask == "*" || plan.mask == "*.*";
    win32::DirEntry32 e;
    const std::string named =
        what == ReadFor::listing && literal && named_entry(dir.path, plan.mask, e) ? e.name : "";
    // Names match a mask as Windows matches them: both in upper case as the
    // system maps letters for file names ("é*" finds "Été"), then wild_match.
    const std::string mask = literal || match_all ? plan.mask : win32::upper_case(plan.mask);
    Listing& l = dir.listing;
    while (win32::dir_read(reader, e)) {
        Listed& x = l.add(e.name.data(), e.name.size());
        x.attributes = e.attributes;
        x.size = int64_t(e.size);
        x.write_time = e.write_time;
        x.write_date = e.write_date;
        const bool link = is_link(e.reparse, e.reparse_tag);
        if (link) x.flags |= LISTED_LINK;
        const bool enters = walk_enters(e.name.c_str(), e.attributes, link);
        if (what == ReadFor::sum) {
            if (enters) x.flags |= LISTED_ENTERS;
            continue;
        }
        const bool matched = plan.mask.empty() ? false
                             : literal       ? e.name == named
                                             : match_all || wild_match(mask, win32::upper_case(e.name));
        if (matched && plan_keeps(plan, e.name.c_str(), e.attributes)) {
            x.flags |= LISTED_KEPT;
            if (plan.sums && enters) x.flags |= LISTED_ENTERS;
        }
        if (plan.tree && enters) x.flags |= LISTED_ENTERS;
    }
    return 0;
}

// The directory part of a path (through its last separator, or its drive
// "D:") and its last component.
void split_pattern(const std::string& pattern, std::string& dir, std::string& last) {
    size_t cut = pattern.find_last_of("\\/");
    if (cut == std::string::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
    if (cut == std::string::npos) {
        dir.clear();
        last = pattern;
    } else {
        dir = pattern.substr(0, cut + 1);
        last = pattern.substr(cut + 1);
    }
}

}  // namespace

HostDirPtr read_top(const std::string& top, const Plan& plan, std::string& where, std::string& reason) {
    uint32_t error = 0;
    HostDirPtr dir = open_path(top, error);
    if (dir) error = read_into(*dir, ReadFor::listing, plan);
    if (error == 0) return dir;
    const std::string full = dir ? dir->path : full_path(top);
    where = full.empty() ? top : full;
    // Told as the listing of the directory fails ("Path not found." for one
    // that is not there), not as the open of it.
    win32::DirReader reader;
    if (!dir && !full.empty()) {
        if (const uint32_t listing = win32::dir_open(full, reader)) error = listing;
    }
    reason = win32::error_text(error);
    return nullptr;
}

HostDirPtr read_below(HostDir& parent, size_t i, ReadFor what, const Plan& plan, bool& no_files) {
    HostDirPtr dir(new HostDir);
    dir->path = join(parent.path, parent.listing.name(i));
    // What is there now must be a directory and no link: a link swapped in
    // since the listing is not followed. The open tells it, and so does the
    // name's entry, looked at once the directory is held (and so can no
    // longer be renamed or replaced); some file systems tell only one of
    // the two.
    w::DWORD error = 0;
    if (!hold_dir(dir->path, true, dir->handle, error)) {
        if (error == w::ERR_TOO_MANY_OPEN_FILES) no_files = true;
        return nullptr;
    }
    win32::DirEntry32 now;
    if (!win32::dir_entry(dir->path, now) || !(now.attributes & win32::WA_DIR) ||
        is_link(now.reparse, now.reparse_tag))
        return nullptr;
    if (read_into(*dir, what, plan) != 0) return nullptr;
    return dir;
}

bool find_entry(const std::string& path, uint32_t attr_mask, bool& is_dir) {
    if (path.find('\0') != std::string::npos) return false;
    std::string dir_part, last;
    split_pattern(path, dir_part, last);
    uint32_t error = 0;
    HostDirPtr dir = open_path(dir_part, error);
    if (!dir || last.empty()) return false;
    uint32_t a = 0;
    if (last == "." || last == "..") {
        // The directory itself, or its parent (at a root, the root).
        const std::string target = last == "." ? dir->path : parent_of(dir->path);
        if (!win32::file_attributes(target, a) || !(a & win32::WA_DIR)) return false;
        a = ATTR_DIR;
    } else {
        win32::DirEntry32 e;
        if (!named_entry(dir->path, last, e)) return false;
        a = e.attributes;
    }
    if (!mask_keeps(a, attr_mask)) return false;
    is_dir = (a & ATTR_DIR) != 0;
    return true;
}

bool volume_label(const std::string& dir, std::string& label) {
    const std::string full = full_path(dir);
    uint32_t a = 0;
    if (full.empty() || !win32::file_attributes(full, a) || !(a & win32::WA_DIR)) return false;
    std::wstring p = win32::widen(join(full, ""));
    wchar_t root[300];
    std::string volume = full.substr(0, 3);
    if (w::GetVolumePathNameW(p.c_str(), root, 300)) volume = win32::narrow(root, wcsnlen(root, 300));
    return win32::volume_label(volume, label) && !label.empty();
}

int current_drive() {
    int d = win32::current_drive_number();
    return d ? d : 3;
}

bool current_dir(int drive, std::string& dir) {
    if (drive < 1 || drive > 26 || !(win32::drive_mask() >> (drive - 1) & 1)) return false;
    std::string d = win32::drive_directory(drive);
    if (d.size() < 3 || d[1] != ':' || !is_sep(d[2])) return false;
    std::string rest = d.substr(3);
    while (!rest.empty() && is_sep(rest.back())) rest.pop_back();
    for (char& c : rest)
        if (c == '/') c = '\\';
    dir = rest;
    return true;
}

// A current directory without a drive letter (a network path) gives no
// current drive and directory either.
bool working_dir_known() {
    std::string cwd = win32::current_directory();
    uint32_t a = 0;
    return win32::current_drive_number() != 0 && win32::file_attributes(cwd, a) &&
           (a & win32::WA_DIR);
}

bool get_env(const std::string& name, std::string& value) {
    if (name.find('\0') != std::string::npos) return false;
    return win32::get_env(name, value);
}

// GetDiskFreeSpaceExW counts bytes: one unit is one byte here.
bool query_disk_space(const std::string& dir, DiskSpace& space) {
    std::string full = full_path(dir);
    uint64_t avail = 0, total = 0;
    if (full.empty() || !win32::disk_space(full, avail, total)) return false;
    space.avail_units = avail;
    space.total_units = total;
    space.unit_sectors = 1;
    space.sector_bytes = 1;
    return true;
}

// The name is that of the executable file itself, whatever the command
// line called it; argv0 only when the module's path cannot be read.
std::string program_name(const char* argv0) {
    if (!argv0) return "";
    std::string path = win32::module_path();
    return program_name_of(path.empty() ? argv0 : path, "/\\");
}

int run_with_utf8_args(int (*main_fn)(int, char**)) {
    std::vector<std::string> args = win32::program_args();
    // The program's own word: its executable's file name without ".exe",
    // as a program of this host names itself (q_edit --version).
    std::string self = win32::module_path();
    size_t slash = self.find_last_of("/\\");
    if (slash != std::string::npos) self.erase(0, slash + 1);
    if (self.size() > 4) {
        std::string ext = self.substr(self.size() - 4);
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (ext == ".exe") self.erase(self.size() - 4);
    }
    if (args.empty()) args.push_back(self);
    if (!self.empty()) args[0] = self;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return main_fn(int(args.size()), argv.data());
}
