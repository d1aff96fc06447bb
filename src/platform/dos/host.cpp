// The platform services of host.h over the DOS calls of dos.h.
#include "platform/dos/host.h"

#include <stdlib.h>
#include <string.h>

int find_first(const std::string& pattern, uint32_t attr_mask, FindRecord& rec, FindLevel) {
    // DOS takes at most a 128-byte path; a longer one names nothing.
    if (pattern.size() > 127) return 3;
    return dos_find_first(pattern.c_str(), uint16_t(attr_mask), rec);
}

int find_next(FindRecord& rec) { return dos_find_next(rec); }

int current_drive() { return dos_current_drive() + 1; }

bool current_dir(int drive, std::string& dir) {
    char buf[65];
    if (!dos_current_dir(drive, buf)) return false;
    dir = buf;
    return true;
}

bool get_env(const std::string& name, std::string& value) {
    const char* v = getenv(name.c_str());
    if (v == nullptr) return false;
    value = v;
    return true;
}

std::string program_name(const char* argv0) {
    if (argv0 == nullptr) return std::string();
    const char* base = argv0;
    for (const char* p = argv0; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    std::string name = base;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (name.size() > 12) name.resize(12);
    return name;
}
