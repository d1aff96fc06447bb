// Whole-file reading and replacing on Windows, for the defaults editor.
#include <algorithm>

#include "host/win32/win32.h"
#include "host/win32/winapi.h"

namespace win32 {

namespace {

using winapi::DWORD;

void set_error(uint32_t* error, DWORD code) {
    if (error) *error = uint32_t(code);
}

bool write_all(winapi::HANDLE h, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        DWORD chunk = DWORD(std::min<size_t>(data.size() - done, size_t(1) << 30));
        DWORD n = 0;
        if (!winapi::WriteFile(h, data.data() + done, chunk, &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

bool in_use_error(DWORD err) {
    return err == winapi::ERR_ACCESS_DENIED || err == winapi::ERR_SHARING_VIOLATION;
}

}  // namespace

std::wstring hex(uint64_t v) {
    std::wstring s;
    do {
        s.insert(s.begin(), L"0123456789abcdef"[v & 15]);
        v >>= 4;
    } while (v);
    return s;
}

int read_whole(const std::string& path, std::string& data, uint32_t* error) {
    winapi::Handle f(winapi::CreateFileW(api_path(path).c_str(), winapi::GENERIC_READ_ACCESS,
                                         winapi::SHARE_READ | winapi::SHARE_WRITE |
                                             winapi::SHARE_DELETE,
                                         nullptr, winapi::OPEN_EXISTING_FILE, 0, nullptr));
    if (!f) {
        set_error(error, winapi::GetLastError());
        return WREAD_NO_OPEN;
    }
    data.clear();
    int64_t size = 0;
    if (winapi::GetFileSizeEx(f.h, &size) && size > 0) data.reserve(size_t(size));
    std::string buf(1 << 16, '\0');
    for (;;) {
        DWORD n = 0;
        if (!winapi::ReadFile(f.h, &buf[0], DWORD(buf.size()), &n, nullptr)) {
            set_error(error, winapi::GetLastError());
            return WREAD_FAILED;
        }
        if (n == 0) return WREAD_OK;
        data.append(buf.data(), n);
    }
}

namespace {

// True when some program holds the file target open for running (an
// executable's image) or without write sharing, so that it cannot be
// replaced: telling so before anything is written spares a temporary.
// Other refusals of this probe (access rights) are left to the rename to
// decide.
bool held_open(const std::wstring& target) {
    winapi::HANDLE probe = winapi::CreateFileW(
        target.c_str(), winapi::GENERIC_WRITE_ACCESS,
        winapi::SHARE_READ | winapi::SHARE_WRITE | winapi::SHARE_DELETE, nullptr,
        winapi::OPEN_EXISTING_FILE, 0, nullptr);
    if (probe != winapi::INVALID_HANDLE) {
        winapi::CloseHandle(probe);
        return false;
    }
    return winapi::GetLastError() == winapi::ERR_SHARING_VIOLATION;
}

// Makes the temporary beside target, so that the last step is a rename
// within one volume, with the given attributes: its handle and name, or
// INVALID_HANDLE with the error in err. Its name is cut so that it fits
// the name limit whatever the old name's length.
winapi::HANDLE create_temp(const std::wstring& target, DWORD attributes, std::wstring& temp, DWORD& err) {
    size_t sep = target.find_last_of(L"\\/:");
    std::wstring dir = sep == std::wstring::npos ? L"" : target.substr(0, sep + 1);
    std::wstring base = sep == std::wstring::npos ? target : target.substr(sep + 1);
    winapi::HANDLE h = winapi::INVALID_HANDLE;
    for (unsigned attempt = 0; attempt < 100 && h == winapi::INVALID_HANDLE; attempt++) {
        temp = dir + L"~" + base.substr(0, 200) + L"." +
               hex(winapi::GetCurrentProcessId()) + L"-" +
               hex(uint32_t(winapi::GetTickCount64() & 0xFFFFF) + attempt * 7919u) + L".tmp";
        h = winapi::CreateFileW(temp.c_str(), winapi::GENERIC_WRITE_ACCESS, 0, nullptr,
                                winapi::CREATE_NEW_FILE, attributes, nullptr);
        if (h == winapi::INVALID_HANDLE) {
            err = winapi::GetLastError();
            if (err != winapi::ERR_FILE_EXISTS && err != winapi::ERR_ALREADY_EXISTS) break;
        }
    }
    return h;
}

// Writes data to h, flushes it to the disk and closes it; false with the
// error of the step that failed in err.
bool write_and_close(winapi::HANDLE h, const std::string& data, DWORD& err) {
    bool written = write_all(h, data) && winapi::FlushFileBuffers(h);
    if (!written) err = winapi::GetLastError();
    if (!winapi::CloseHandle(h) && written) {
        written = false;
        err = winapi::GetLastError();
    }
    return written;
}

}  // namespace

int replace_whole(const std::string& path, const std::string& data, uint32_t* error) {
    std::wstring target = api_path(path);
    if (target.empty()) {
        set_error(error, winapi::ERR_PATH_NOT_FOUND);
        return WREPLACE_NO_TEMP;
    }
    DWORD old = winapi::GetFileAttributesW(target.c_str());
    bool have_old = old != winapi::INVALID_ATTRIBUTES;
    if (have_old && (old & winapi::FA_DIRECTORY)) {
        set_error(error, winapi::ERR_ACCESS_DENIED);
        return WREPLACE_NOT_FILE;
    }
    if (have_old && (old & winapi::FA_READONLY)) {
        set_error(error, winapi::ERR_ACCESS_DENIED);
        return WREPLACE_READ_ONLY;
    }
    if (have_old && held_open(target)) {
        set_error(error, winapi::ERR_SHARING_VIOLATION);
        return WREPLACE_IN_USE;
    }

    // The new file takes the old one's hidden and system bits.
    DWORD new_attributes = have_old ? old & (winapi::FA_HIDDEN | winapi::FA_SYSTEM) : 0;
    if (!new_attributes) new_attributes = winapi::FA_NORMAL;
    std::wstring temp;
    DWORD err = 0;
    winapi::HANDLE h = create_temp(target, new_attributes, temp, err);
    if (h == winapi::INVALID_HANDLE) {
        set_error(error, err);
        return WREPLACE_NO_TEMP;
    }
    if (!write_and_close(h, data, err)) {
        winapi::DeleteFileW(temp.c_str());
        set_error(error, err);
        return WREPLACE_NO_WRITE;
    }

    if (winapi::MoveFileExW(temp.c_str(), target.c_str(),
                            winapi::MOVE_REPLACE_EXISTING | winapi::MOVE_WRITE_THROUGH))
        return WREPLACE_OK;
    err = winapi::GetLastError();
    winapi::DeleteFileW(temp.c_str());
    set_error(error, err);
    return in_use_error(err) ? WREPLACE_IN_USE : WREPLACE_FAILED;
}

}  // namespace win32
