// Volume, space, current directory, environment and own path on Windows.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "host/win32/win32.h"
#include "host/win32/winapi.h"

namespace win32 {

namespace {

void set_error(uint32_t* error) {
    if (error) *error = uint32_t(winapi::GetLastError());
}

// Calls get(buffer, size) -> length with a buffer grown until the result
// fits; get returns the length without the NUL, or the size needed (NUL
// included) when the buffer was too small, or 0 on failure.
template <typename Get>
bool fetch(Get get, std::wstring& out) {
    std::vector<wchar_t> buf(260);
    for (int tries = 0; tries < 8; tries++) {
        winapi::DWORD n = get(buf.data(), winapi::DWORD(buf.size()));
        if (n == 0) return false;
        if (n < buf.size()) {
            out.assign(buf.data(), n);
            return true;
        }
        buf.resize(std::max<size_t>(n + 1, buf.size() * 2));
    }
    return false;
}

}  // namespace

std::wstring api_path(const std::string& path) {
    std::wstring p = widen(path);
    // Device paths ("\\?\", "\\.\") reach the file system as they are.
    if (p.size() < 240 || p.compare(0, 4, L"\\\\?\\") == 0 || p.compare(0, 4, L"\\\\.\\") == 0)
        return p;
    std::wstring full;
    if (!fetch([&p](wchar_t* b, winapi::DWORD n) {
            return winapi::GetFullPathNameW(p.c_str(), n, b, nullptr);
        }, full))
        return p;
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':') return L"\\\\?\\" + full;
    return p;
}

bool volume_label(const std::string& root, std::string& label, uint32_t* error) {
    std::wstring r = widen(root);
    if (r.empty() || (r.back() != L'\\' && r.back() != L'/')) r += L'\\';
    wchar_t name[262] = {};
    if (!winapi::GetVolumeInformationW(r.c_str(), name, 261, nullptr, nullptr, nullptr, nullptr,
                                       0)) {
        set_error(error);
        return false;
    }
    label = narrow(name, wcsnlen(name, 261));
    return true;
}

bool disk_space(const std::string& dir, uint64_t& avail, uint64_t& total, uint32_t* error) {
    std::wstring d = widen(dir);
    if (!d.empty() && d.back() != L'\\' && d.back() != L'/') d += L'\\';
    uint64_t a = 0, t = 0, f = 0;
    if (!winapi::GetDiskFreeSpaceExW(d.empty() ? nullptr : d.c_str(), &a, &t, &f)) {
        set_error(error);
        return false;
    }
    avail = a;
    total = t;
    return true;
}

std::string current_directory() {
    std::wstring dir;
    // GetCurrentDirectoryW returns the size needed, NUL included, when the
    // buffer is too small; the length without it otherwise.
    if (!fetch([](wchar_t* b, winapi::DWORD n) { return winapi::GetCurrentDirectoryW(n, b); },
               dir))
        return "";
    return narrow(dir);
}

int current_drive_number() {
    std::string dir = current_directory();
    if (dir.size() < 2 || dir[1] != ':') return 0;
    char c = dir[0];
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    return 0;
}

std::string drive_directory(int drive) {
    if (drive < 1 || drive > 26) return "";
    wchar_t rel[3] = {wchar_t(L'A' + drive - 1), L':', 0};
    std::wstring full;
    if (!fetch([&rel](wchar_t* b, winapi::DWORD n) {
            return winapi::GetFullPathNameW(rel, n, b, nullptr);
        }, full))
        return std::string(1, char('A' + drive - 1)) + ":\\";
    // A directory other than a root comes without its trailing backslash.
    if (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    return narrow(full);
}

uint32_t drive_mask() { return uint32_t(winapi::GetLogicalDrives()); }

bool get_env(const std::string& name, std::string& value) {
    if (name.empty() || name.find('=') != std::string::npos) return false;
    std::wstring n = widen(name);
    std::vector<wchar_t> buf(256);
    for (int tries = 0; tries < 8; tries++) {
        winapi::SetLastError(0);
        winapi::DWORD got = winapi::GetEnvironmentVariableW(n.c_str(), buf.data(),
                                                            winapi::DWORD(buf.size()));
        if (got == 0) {
            // Zero is both "not set" and "set to the empty value".
            if (winapi::GetLastError() == winapi::ERR_ENVVAR_NOT_FOUND) return false;
            value.clear();
            return true;
        }
        if (got < buf.size()) {
            value = narrow(buf.data(), got);
            return true;
        }
        buf.resize(got + 1);
    }
    return false;
}

std::vector<std::string> program_args() {
    const wchar_t* line = winapi::GetCommandLineW();
    return split_command_line(line ? std::wstring(line) : std::wstring());
}

std::string module_path() {
    std::vector<wchar_t> buf(260);
    for (int tries = 0; tries < 8; tries++) {
        winapi::DWORD n = winapi::GetModuleFileNameW(nullptr, buf.data(), winapi::DWORD(buf.size()));
        if (n == 0) return "";
        // A path that does not fit comes back cut to the buffer's size.
        if (n < buf.size()) return narrow(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
    return "";
}

std::string error_text(uint32_t code) {
    wchar_t text[512];
    winapi::DWORD n = winapi::FormatMessageW(
        winapi::FORMAT_FROM_SYSTEM | winapi::FORMAT_IGNORE_INSERTS, nullptr, winapi::DWORD(code),
        0, text, 512, nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
    if (n == 0) return "Windows error " + std::to_string(code);
    return narrow(text, n);
}

bool file_attributes(const std::string& path, uint32_t& attributes, uint32_t* error) {
    winapi::DWORD a = winapi::GetFileAttributesW(api_path(path).c_str());
    if (a == winapi::INVALID_ATTRIBUTES) {
        set_error(error);
        return false;
    }
    attributes = uint32_t(a) & (WA_READONLY | WA_HIDDEN | WA_SYSTEM | WA_DIR | WA_ARCHIVE);
    return true;
}

}  // namespace win32
