#include "host/names.h"

std::string program_name_of(const std::string& path, const char* separators) {
    std::string base = path;
    size_t slash = base.find_last_of(separators);
    if (slash != std::string::npos) base.erase(0, slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    if (base.size() > 12) base.erase(12);
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return base;
}
