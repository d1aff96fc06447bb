// Files and directories for the Windows tests, made from the Windows side:
// a temporary directory removed with its contents, files with given data,
// attributes and write times, and directory listings.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/win32/win32.h"
#include "host/win32/winapi.h"

namespace win_files {

using namespace win32;
namespace w = winapi;

// A temporary directory below the Windows temporary path, removed with
// everything below it at the end.
struct WinTemp {
    std::string path;  // no trailing backslash
    WinTemp() {
        wchar_t buf[300];
        w::DWORD n = w::GetTempPathW(300, buf);
        std::string base = narrow(buf, n);
        for (unsigned i = 0;; i++) {
            path = base + "qwt" + std::to_string(w::GetCurrentProcessId()) + "_" + std::to_string(i);
            if (w::CreateDirectoryW(widen(path).c_str(), nullptr)) break;
        }
    }
    ~WinTemp() { remove_tree(path); }
    static void remove_tree(const std::string& dir) {
        DirReader r;
        if (dir_open(dir, r) != 0) return;
        DirEntry32 e;
        std::vector<DirEntry32> all;
        while (dir_read(r, e)) all.push_back(e);
        for (const DirEntry32& x : all) {
            std::wstring p = api_path(dir + "\\" + x.name);
            w::SetFileAttributesW(p.c_str(), w::FA_NORMAL);
            if (x.attributes & WA_DIR)
                remove_tree(dir + "\\" + x.name);
            else
                w::DeleteFileW(p.c_str());
        }
        w::RemoveDirectoryW(api_path(dir).c_str());
    }
    std::string operator/(const std::string& name) const { return path + "\\" + name; }
};

inline void make_file(const std::string& path, const std::string& data) {
    w::Handle f(w::CreateFileW(widen(path).c_str(), w::GENERIC_WRITE_ACCESS, 0, nullptr,
                               w::CREATE_ALWAYS_FILE, w::FA_NORMAL, nullptr));
    ASSERT_TRUE(bool(f)) << path;
    w::DWORD n = 0;
    ASSERT_TRUE(w::WriteFile(f.h, data.data(), w::DWORD(data.size()), &n, nullptr));
}

inline void set_attr(const std::string& path, w::DWORD attributes) {
    ASSERT_TRUE(w::SetFileAttributesW(widen(path).c_str(), attributes)) << path;
}

// Sets the last-write time of path to a UTC calendar time.
inline void set_utc_mtime(const std::string& path, int y, int mo, int d, int h, int mi, int s) {
    w::SYSTEMTIME st = {w::WORD(y), w::WORD(mo), 0, w::WORD(d), w::WORD(h), w::WORD(mi), w::WORD(s), 0};
    w::FILETIME ft;
    ASSERT_TRUE(w::SystemTimeToFileTime(&st, &ft));
    w::Handle f(w::CreateFileW(widen(path).c_str(), w::GENERIC_WRITE_ACCESS,
                               w::SHARE_READ | w::SHARE_WRITE, nullptr, w::OPEN_EXISTING_FILE, 0x02000000,
                               nullptr));  // backup semantics: directories open too
    ASSERT_TRUE(bool(f)) << path;
    ASSERT_TRUE(w::SetFileTime(f.h, nullptr, nullptr, &ft));
}

inline std::map<std::string, DirEntry32> list(const std::string& dir) {
    std::map<std::string, DirEntry32> out;
    DirReader r;
    EXPECT_EQ(dir_open(dir, r), 0u) << dir;
    DirEntry32 e;
    while (dir_read(r, e)) out[e.name] = e;
    return out;
}

inline std::string slurp(const std::string& path) {
    std::string data;
    EXPECT_EQ(read_whole(path, data), WREAD_OK) << path;
    return data;
}

inline uint16_t date_of(int y, int m, int d) { return uint16_t((y - 1980) << 9 | m << 5 | d); }
inline uint16_t time_of(int h, int m, int s) { return uint16_t(h << 11 | m << 5 | s / 2); }


}  // namespace win_files

using namespace win_files;
