// The platform services of host.h over the DOS calls of dos.h.
#include "platform/names.h"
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
    return argv0 ? program_name_of(argv0, "\\/:") : std::string();
}
