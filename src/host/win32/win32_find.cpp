// Directory enumeration and time stamps for the Windows host layer.
#include <cwchar>

#include "host/win32/win32.h"
#include "host/win32/winapi.h"

namespace win32 {

namespace {

uint32_t pc_attributes(winapi::DWORD a) {
    return uint32_t(a) & (WA_READONLY | WA_HIDDEN | WA_SYSTEM | WA_DIR | WA_ARCHIVE);
}

void fill(const winapi::WIN32_FIND_DATAW& data, DirEntry32& e) {
    e.name = narrow(data.name, wcsnlen(data.name, sizeof data.name / sizeof data.name[0]));
    e.attributes = pc_attributes(data.attributes);
    e.reparse = (data.attributes & winapi::FA_REPARSE_POINT) != 0;
    e.reparse_tag = e.reparse ? uint32_t(data.reserved0) : 0;
    e.size = (e.attributes & WA_DIR) ? 0 : uint64_t(data.size_high) << 32 | data.size_low;
    fat_stamp(uint64_t(data.write_time.high) << 32 | data.write_time.low, e.write_time,
              e.write_date);
}

bool is_dot_name(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

}  // namespace

void fat_pack(int year, int month, int day, int hour, int minute, int second, uint16_t& time,
              uint16_t& date) {
    if (year < 1980) {
        year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    } else if (year > 2107) {
        year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 59;
    }
    date = uint16_t((year - 1980) << 9 | month << 5 | day);
    time = uint16_t(hour << 11 | minute << 5 | second / 2);
}

void fat_stamp(uint64_t file_time, uint16_t& time, uint16_t& date) {
    winapi::FILETIME ft = {winapi::DWORD(file_time), winapi::DWORD(file_time >> 32)};
    winapi::SYSTEMTIME utc, local;
    // Beyond what SYSTEMTIME holds (year 30827) the conversion fails; such a
    // stamp is as late as the packed form allows.
    if (!winapi::FileTimeToSystemTime(&ft, &utc)) {
        fat_pack(9999, 12, 31, 23, 59, 59, time, date);
        return;
    }
    if (!winapi::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    fat_pack(local.year, local.month, local.day, local.hour, local.minute, local.second, time,
             date);
}

bool dir_entry(const std::string& path, DirEntry32& entry, uint32_t* error) {
    winapi::WIN32_FIND_DATAW data;
    winapi::HANDLE h = winapi::FindFirstFileExW(api_path(path).c_str(), winapi::FIND_INFO_BASIC,
                                                &data, winapi::FIND_SEARCH_NAME_MATCH, nullptr, 0);
    if (h == winapi::INVALID_HANDLE) {
        if (error) *error = uint32_t(winapi::GetLastError());
        return false;
    }
    winapi::FindClose(h);
    fill(data, entry);
    return true;
}

DirReader::~DirReader() { close(); }

void DirReader::close() {
    if (handle) winapi::FindClose(handle);
    handle = nullptr;
    pending = false;
}

uint32_t dir_open(const std::string& dir, DirReader& reader) {
    reader.close();
    std::wstring pattern = api_path(dir.empty() ? std::string(".") : dir);
    if (pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':')
        pattern += L'\\';
    pattern += L'*';
    winapi::WIN32_FIND_DATAW data;
    winapi::HANDLE h = winapi::FindFirstFileExW(pattern.c_str(), winapi::FIND_INFO_BASIC, &data,
                                                winapi::FIND_SEARCH_NAME_MATCH, nullptr,
                                                winapi::FIND_LARGE_FETCH);
    if (h == winapi::INVALID_HANDLE) {
        winapi::DWORD err = winapi::GetLastError();
        // A drive root that holds nothing reports "no file" rather than an
        // empty listing, and a path naming a file reports what the file
        // system chooses: both are told apart by the path's own attributes.
        winapi::DWORD a = winapi::GetFileAttributesW(
            api_path(dir.empty() ? std::string(".") : dir).c_str());
        if (a != winapi::INVALID_ATTRIBUTES && !(a & winapi::FA_DIRECTORY))
            return winapi::ERR_DIRECTORY;
        if (a != winapi::INVALID_ATTRIBUTES && err == winapi::ERR_FILE_NOT_FOUND) return 0;
        return err ? uint32_t(err) : uint32_t(winapi::ERR_PATH_NOT_FOUND);
    }
    reader.handle = h;
    // Skip "." and ".." up front so that the first dir_read has an entry
    // ready or knows the directory is empty.
    for (;;) {
        if (!is_dot_name(data.name)) {
            fill(data, reader.first);
            reader.pending = true;
            return 0;
        }
        if (!winapi::FindNextFileW(h, &data)) {
            reader.close();
            return 0;
        }
    }
}

bool dir_read(DirReader& reader, DirEntry32& entry) {
    if (!reader.handle) return false;
    if (reader.pending) {
        reader.pending = false;
        entry = std::move(reader.first);
        return true;
    }
    winapi::WIN32_FIND_DATAW data;
    while (winapi::FindNextFileW(reader.handle, &data)) {
        if (is_dot_name(data.name)) continue;
        fill(data, entry);
        return true;
    }
    reader.close();
    return false;
}

}  // namespace win32
