// Whole-file editing on Windows: the file is found and read once, and
// replaced whole by a complete new file renamed over it. No handle of the
// file stays open between the read and the replacement: a file held open
// could not be renamed over.
#include "host/files.h"

#include <algorithm>
#include <vector>

#include "host/wild.h"
#include "shared/notes.h"
#include "host/win32/win32.h"
#include "host/win32/winapi.h"

namespace w = winapi;

namespace {

void give_turn(w::HANDLE& turn) {
    if (!turn) return;
    w::ReleaseMutex(turn);
    w::CloseHandle(turn);
    turn = nullptr;
}

}  // namespace

// A file opened for editing as this host holds it (host/files.h).
struct EditHost {
    std::string path;         // the file edited (as given, or a symbolic link's target)
    uint32_t attributes = 0;  // its Windows attributes when it was read
    uint64_t serial = 0;      // the volume serial number and file index of the file read
    uint64_t index = 0;
    w::HANDLE turn = nullptr;  // the mutex that is this editor's turn at the file
    ~EditHost() { give_turn(turn); }
};

void EditHostDeleter::operator()(EditHost* host) const { delete host; }

namespace {

// The identity of the file at path (not following a link there), or false.
bool identity(const std::string& path, uint64_t& serial, uint64_t& index) {
    w::Handle f(w::CreateFileW(win32::api_path(path).c_str(), w::READ_ATTRIBUTES_ACCESS,
                               w::SHARE_READ | w::SHARE_WRITE | w::SHARE_DELETE, nullptr,
                               w::OPEN_EXISTING_FILE,
                               w::FLAG_BACKUP_SEMANTICS | w::FLAG_OPEN_REPARSE_POINT, nullptr));
    w::BY_HANDLE_FILE_INFORMATION info;
    if (!f || !w::GetFileInformationByHandle(f.h, &info)) return false;
    serial = info.volume_serial;
    index = uint64_t(info.index_high) << 32 | info.index_low;
    return true;
}

// The final path of an open file, without the "\\?\" that Windows puts
// before it (kept for a path too long to go without it).
std::string final_path(w::HANDLE h) {
    std::vector<wchar_t> buf(300);
    for (int tries = 0; tries < 4; ++tries) {
        w::DWORD n = w::GetFinalPathNameByHandleW(h, buf.data(), w::DWORD(buf.size()), 0);
        if (n == 0) return "";
        if (n < buf.size()) {
            std::string p = win32::narrow(buf.data(), n);
            if (p.compare(0, 4, "\\\\?\\") == 0 && p.size() < 240 + 4 && p.size() > 6 && p[5] == ':')
                p.erase(0, 4);
            return p;
        }
        buf.resize(n + 1);
    }
    return "";
}

// How long an editor waits for another's turn before it says so.
const w::DWORD quiet_wait_ms = 1000;

// A named mutex, waited for and then held (one left by a process that
// ended is taken over); null when there is none to be had. With shown (the
// file as the user named it), a wait of more than a second is said once a
// run on standard error, and goes on.
w::HANDLE hold_mutex(const std::wstring& name, const std::string* shown = nullptr) {
    static bool said = false;
    w::HANDLE m = w::CreateMutexW(nullptr, 0, name.c_str());
    if (!m) return nullptr;
    w::DWORD r = w::WaitForSingleObject(m, shown && !said ? quiet_wait_ms : w::WAIT_INFINITE);
    if (r == w::WAIT_TIMED_OUT) {
        said = true;
        write_note("waiting for the lock on " + *shown + ", held by ", "another process");
        r = w::WaitForSingleObject(m, w::WAIT_INFINITE);
    }
    if (r == w::WAIT_DONE || r == w::WAIT_ABANDONED_OWNER) return m;
    w::CloseHandle(m);
    return nullptr;
}

// Editors of one file take turns: each holds a mutex named after the
// file's volume and index from before its read until its replacement is
// done (at the latest until the process ends).
w::HANDLE take_turn(uint64_t serial, uint64_t index, const std::string& shown) {
    return hold_mutex(L"Local\\q_edit." + win32::hex(serial) + L"." + win32::hex(index), &shown);
}

// To tell which file a name holds, an editor opens it for a moment; a file
// open then could not be replaced. So these looks and every replacement
// hold one mutex, shared by all editors, and never meet.
struct Look {
    void* m = hold_mutex(L"Local\\q_edit.look");
    Look() = default;
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;
    ~Look() { give_turn(m); }
};

}  // namespace

namespace {

// Opens the file at path once it is this editor's turn at it: its entry
// in e, f open for reading, info its identity, turn the turn held (null
// where the system has no named objects). The first look tells which file
// it is, and the look after the wait must find the same one (else the file
// another editor made is looked at anew); each new file in the name is
// another editor's finished edit, and the turns are taken however often
// that happens. The file is not held open while the editor waits, since
// the editor whose turn it is could not replace it then. OPEN_OK or the
// failure of open_for_edit.
int open_in_turn(const std::string& path, win32::DirEntry32& e, w::Handle& f,
                 w::BY_HANDLE_FILE_INFORMATION& info, w::HANDLE& turn) {
    uint64_t turn_serial = 0, turn_index = 0;
    bool turns = true;
    for (;;) {
        // As a search for normal files finds it: hidden and system files and
        // directories are not found.
        if (!win32::dir_entry(path, e) ||
            (e.attributes & (win32::WA_DIR | win32::WA_HIDDEN | win32::WA_SYSTEM)))
            return OPEN_NOT_FOUND;
        uint64_t serial = 0, index = 0;
        {
            Look look;
            w::Handle opened(w::CreateFileW(win32::api_path(path).c_str(), w::GENERIC_READ_ACCESS,
                                            w::SHARE_READ | w::SHARE_WRITE | w::SHARE_DELETE, nullptr,
                                            w::OPEN_EXISTING_FILE, 0, nullptr));
            if (!opened) return OPEN_NO_OPEN;
            if (!w::GetFileInformationByHandle(opened.h, &info) || (info.attributes & w::FA_DIRECTORY))
                return OPEN_NO_LOAD;
            serial = info.volume_serial;
            index = uint64_t(info.index_high) << 32 | info.index_low;
            // Once it is this editor's turn at the file, no other editor
            // replaces it: it may stay open to be read.
            if (!turns || (turn && serial == turn_serial && index == turn_index)) {
                std::swap(f.h, opened.h);
                return OPEN_OK;
            }
        }
        give_turn(turn);
        turn = take_turn(serial, index, path);
        turns = turn != nullptr;  // without named objects, one look
        turn_serial = serial;
        turn_index = index;
    }
}

// Reads h to its end into data, which must then hold exactly size bytes;
// one byte more than expected is enough to tell a file that grew.
bool read_exactly(w::HANDLE h, uint64_t size, std::string& data) {
    data.reserve(size_t(size) + 16);
    std::vector<char> buf(1 << 16);
    for (;;) {
        size_t want = std::min(buf.size(), size_t(size) + 1 - data.size());
        if (want == 0) break;
        w::DWORD n = 0;
        if (!w::ReadFile(h, buf.data(), w::DWORD(want), &n, nullptr)) return false;
        if (n == 0) break;
        data.append(buf.data(), n);
    }
    return data.size() == size;
}

}  // namespace

int open_for_edit(const std::string& path, EditFile& file) {
    file = EditFile();
    if (path.empty() || path.find('\0') != std::string::npos || has_wildcard(path))
        return OPEN_NOT_FOUND;
    size_t cut = path.find_last_of("\\/:");
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    if (base.empty() || base == "." || base == "..") return OPEN_NOT_FOUND;
    std::unique_ptr<EditHost, EditHostDeleter> host(new EditHost);
    win32::DirEntry32 e;
    w::Handle f;
    w::BY_HANDLE_FILE_INFORMATION info;
    const int rc = open_in_turn(path, e, f, info, host->turn);
    if (rc != OPEN_OK) return rc;
    // The size is the one the directory lists. The name as the directory
    // holds it, not as typed: the new file takes it, so its letter case
    // stays, and a short name gives the long one.
    uint64_t size = e.size;
    std::string target = path.substr(0, cut == std::string::npos ? 0 : cut + 1) + e.name;
    if (e.reparse) {
        // A symbolic link, which lists no size: its target is edited, and
        // the link stays.
        target = final_path(f.h);
        if (target.empty()) return OPEN_NO_LOAD;
        size = uint64_t(info.size_high) << 32 | info.size_low;
    }
    std::string data;
    if (size > uint64_t(data.max_size() - 16)) return OPEN_NO_MEMORY;
    if (!read_exactly(f.h, size, data)) return OPEN_NO_LOAD;

    host->path = target;
    host->attributes = uint32_t(info.attributes);
    host->serial = info.volume_serial;
    host->index = uint64_t(info.index_high) << 32 | info.index_low;
    file.host = std::move(host);
    file.data = std::move(data);
    return OPEN_OK;
}

bool owner_can_write(const EditFile& file) { return (file.host->attributes & w::FA_READONLY) == 0; }

int commit_edit(const EditFile& file) {
    const EditHost& h = *file.host;
    Look look;
    // Windows would let the rename replace a read-only file: the attribute
    // as it is now decides.
    uint32_t a = 0;
    if (!win32::file_attributes(h.path, a)) return REPLACE_CHANGED;
    if (a & win32::WA_READONLY) return REPLACE_REFUSED;
    uint64_t serial = 0, index = 0;
    if (!identity(h.path, serial, index) || serial != h.serial || index != h.index)
        return REPLACE_CHANGED;
    uint32_t error = 0;
    switch (win32::replace_whole(h.path, file.data, &error)) {
    case win32::WREPLACE_OK: return REPLACE_OK;
    case win32::WREPLACE_READ_ONLY:
    case win32::WREPLACE_IN_USE: return REPLACE_REFUSED;  // a running program's executable
    case win32::WREPLACE_NO_TEMP:
        return error == w::ERR_ACCESS_DENIED ? REPLACE_REFUSED : REPLACE_NO_TEMP;
    case win32::WREPLACE_NO_WRITE: return REPLACE_NO_WRITE;
    case win32::WREPLACE_NOT_FILE: return REPLACE_CHANGED;
    default: return REPLACE_NO_RENAME;
    }
}
