// The platform interface on Windows: drive letters, directories and
// attributes as Windows has them. Searches enumerate a directory whole
// ("dir\*") and filter the names with wild_match, letters compared in the
// system's upper case for names, so that matching depends neither on short
// names nor on how Windows reads patterns such as "*.";
// a walk enters a subdirectory by opening it (never through a link) and
// holds it open, without delete sharing, while it is in it.
#include <algorithm>
#include <cwchar>
#include <memory>
#include <vector>

#include "host/names.h"
#include "host/host.h"
#include "host/search_fields.h"
#include "host/wild.h"
#include "host/win32/entry.h"
#include "host/win32/win32.h"
#include "host/win32/winapi.h"

namespace w = winapi;

// An open directory: its full path ("D:\work", "D:\" at a root), and for
// the directory of a listing or a walk a handle to it, held so that it
// cannot be renamed or removed while it is used.
struct HostDir {
    std::string path;
    w::Handle handle;
};

// An open search: the directory it runs in (which enter_dir starts from)
// and, for a wildcard search, its enumeration.
struct FindState {
    DirRef dir;
    win32::DirReader reader;
    std::string pattern;  // in upper case (win32::upper_case)
    uint32_t mask = 0;
    bool match_all = false;  // "*" or "*.*": no name test needed
};

void FindStateDeleter::operator()(FindState* state) const { delete state; }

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

void fill_record(const win32::DirEntry32& e, FindRecord& rec) {
    rec.name = e.name;
    rec.attributes = e.attributes;
    rec.size = int64_t(e.size);
    rec.write_time = e.write_time;
    rec.write_date = e.write_date;
    rec.is_link = is_link(e.reparse, e.reparse_tag);
    rec.dev = rec.ino = 0;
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

// The directory at path (a directory part as find_first's, or a path
// naming the directory itself), held open; null when it is no directory.
// One that may be listed but not opened (Windows refuses even the
// attribute access) is taken without a handle.
DirRef open_path(const std::string& path) {
    if (path.find('\0') != std::string::npos) return nullptr;
    std::string full = full_path(path);
    if (full.empty()) return nullptr;
    auto dir = std::make_shared<HostDir>();
    dir->path = full;
    w::DWORD error = 0;
    if (hold_dir(full, false, dir->handle, error)) return dir;
    if (error != w::ERR_ACCESS_DENIED && error != w::ERR_SHARING_VIOLATION) return nullptr;
    uint32_t a = 0;
    if (!win32::file_attributes(full, a) || !(a & win32::WA_DIR)) return nullptr;
    return dir;
}

// The directory part of a pattern (through its last separator, or its
// drive "D:") and its last component.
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

// Names match a pattern as Windows matches them: both in upper case as the
// system maps letters for file names ("é*" finds "Été"), then wild_match.
bool next_match(FindState& state, FindRecord& rec) {
    win32::DirEntry32 e;
    while (win32::dir_read(state.reader, e)) {
        if (!state.match_all && !wild_match(state.pattern, win32::upper_case(e.name))) continue;
        fill_record(e, rec);
        if (mask_keeps(rec.attributes, state.mask)) return true;
    }
    clear_fields(rec);
    return false;
}

// "." (the directory itself) or ".." (its parent; at a root, the root) as
// a directory entry of that name.
int search_dot(const DirRef& dir, const std::string& name, uint32_t mask, FindRecord& rec) {
    std::string target = name == "." ? dir->path : parent_of(dir->path);
    uint32_t a = 0;
    if (!win32::file_attributes(target, a) || !(a & win32::WA_DIR)) return FIND_NO_MATCH;
    win32::DirEntry32 e;
    if (win32::dir_entry(target, e)) fill_record(e, rec);  // a root has no entry: no times
    rec.name = name;
    rec.attributes = a & ~uint32_t(ATTR_HIDDEN | ATTR_SYSTEM);
    rec.size = 0;
    rec.is_link = false;
    if (mask_keeps(rec.attributes, mask)) return 0;
    clear_fields(rec);
    return FIND_NO_MATCH;
}

int search_in(const DirRef& dir, const std::string& name, uint32_t mask, FindRecord& rec) {
    if (name.empty()) return FIND_NO_MATCH;
    if (name == "." || name == "..") return search_dot(dir, name, mask, rec);
    if (!has_wildcard(name)) {
        // One name: Windows finds it without regard to case. Characters that
        // no Windows name holds (some of them wildcards to FindFirstFileExW,
        // ':' the start of a stream name) match nothing.
        if (name.find_first_of("<>\"|:\\/") != std::string::npos) return FIND_NO_MATCH;
        win32::DirEntry32 e;
        if (!win32::dir_entry(join(dir->path, name), e)) return FIND_NO_MATCH;
        fill_record(e, rec);
        if (!mask_keeps(rec.attributes, mask)) {
            clear_fields(rec);
            return FIND_NO_MATCH;
        }
        std::unique_ptr<FindState, FindStateDeleter> state(new FindState);
        state->dir = dir;
        rec.reserved = std::move(state);
        return 0;
    }
    std::unique_ptr<FindState, FindStateDeleter> state(new FindState);
    if (win32::dir_open(dir->path, state->reader) != 0) return FIND_BAD_PATH;
    state->dir = dir;
    state->pattern = win32::upper_case(name);
    state->match_all = name == "*" || name == "*.*";
    state->mask = mask;
    if (!next_match(*state, rec)) return FIND_NO_MATCH;
    rec.reserved = std::move(state);
    return 0;
}

// The label of the volume that holds dir, as the one match of a label
// search.
int label_match(const std::string& dir, const std::string& pattern, FindRecord& rec) {
    std::wstring p = win32::widen(join(dir, ""));
    wchar_t root[300];
    std::string volume = dir.substr(0, 3);
    if (w::GetVolumePathNameW(p.c_str(), root, 300)) volume = win32::narrow(root, wcsnlen(root, 300));
    std::string label;
    if (!win32::volume_label(volume, label) || label.empty() || !wild_match(pattern, label))
        return FIND_NO_MATCH;
    rec.name = label;
    rec.attributes = ATTR_LABEL;
    return 0;
}

}  // namespace

int find_first(const std::string& pattern, uint32_t attr_mask, FindRecord& rec, FindLevel) {
    find_close(rec);
    clear_fields(rec);
    if (pattern.find('\0') != std::string::npos) return FIND_BAD_PATH;
    std::string dir_part, last;
    split_pattern(pattern, dir_part, last);
    if (attr_mask == FIND_LABEL) {
        std::string full = full_path(dir_part);
        uint32_t a = 0;
        if (full.empty() || !win32::file_attributes(full, a) || !(a & win32::WA_DIR))
            return FIND_BAD_PATH;
        return label_match(full, last, rec);
    }
    DirRef dir = open_path(dir_part);
    if (!dir) return FIND_BAD_PATH;
    return search_in(dir, last, attr_mask, rec);
}

DirRef open_dir(const std::string& path) { return open_path(path); }

int find_first_in(const DirRef& dir, const std::string& name, uint32_t attr_mask, FindRecord& rec,
                  FindLevel) {
    find_close(rec);
    clear_fields(rec);
    if (!dir) return FIND_BAD_PATH;
    return search_in(dir, name, attr_mask, rec);
}

int enter_dir(const DirRef&, const FindRecord& rec, DirRef& out) {
    out.reset();
    const FindState* state = rec.reserved.get();
    if (!state || !state->dir || rec.name.empty() || rec.name == "." || rec.name == ".." ||
        !(rec.attributes & ATTR_DIR) || rec.is_link)
        return ENTER_SKIP;
    auto d = std::make_shared<HostDir>();
    d->path = join(state->dir->path, rec.name);
    // What is there now must be a directory and no link: a link swapped in
    // since the listing is not followed. The open tells it, and
    // so does the name's entry, looked at once the directory is held (and
    // so can no longer be renamed or replaced); some file systems tell
    // only one of the two.
    w::DWORD error = 0;
    if (!hold_dir(d->path, true, d->handle, error))
        return error == w::ERR_TOO_MANY_OPEN_FILES ? ENTER_NO_FILES : ENTER_SKIP;
    win32::DirEntry32 now;
    if (!win32::dir_entry(d->path, now) || !(now.attributes & win32::WA_DIR) ||
        is_link(now.reparse, now.reparse_tag))
        return ENTER_SKIP;
    out = std::move(d);
    return ENTER_OK;
}

int find_next(FindRecord& rec) {
    if (!rec.reserved || !rec.reserved->reader.handle) {
        rec.reserved.reset();
        clear_fields(rec);
        return FIND_NO_MATCH;
    }
    if (next_match(*rec.reserved, rec)) return 0;
    rec.reserved.reset();
    return FIND_NO_MATCH;
}

void find_close(FindRecord& rec) { rec.reserved.reset(); }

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

// Windows paths are drive paths already, and no word beginning with '/'
// names one.
std::string drive_path_from_host(const std::string&) { return ""; }


// Windows resolves letter case itself.
void remember_spelling(const std::string&) {}

bool names_host_entry(const std::string&) { return false; }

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

bool dir_read_failure(const std::string& dir, std::string& where, std::string& reason) {
    if (dir.find('\0') != std::string::npos) return false;
    std::string full = full_path(dir);
    if (full.empty()) return false;
    win32::DirReader reader;
    const uint32_t error = win32::dir_open(full, reader);
    if (error == 0) return false;
    where = full;
    reason = win32::error_text(error);
    return true;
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
