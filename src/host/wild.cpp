// Wildcard matching of a last path component, as the lister's searches
// match names on the hosts whose own search does not (the host's names are
// enumerated whole and filtered here).
#include "host/wild.h"

namespace {

// Length of the UTF-8 character at s[i]: a lead byte and the continuation
// bytes after it; a stray byte counts as one character.
size_t char_len(const std::string& s, size_t i) {
    size_t n = 1;
    if (static_cast<unsigned char>(s[i]) >= 0xC0)
        while (n < 4 && i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
            ++n;
    return n;
}

// '*' and '?' matching with one backtrack point: on a mismatch the last
// '*' takes one more character and matching resumes after it. Time is
// bounded by pattern length times name length.
bool match_plain(const std::string& p, const std::string& s) {
    size_t pi = 0, si = 0;
    size_t star = std::string::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = ++pi;
            mark = si;
        } else if (pi < p.size() && p[pi] == '?') {
            ++pi;
            si += char_len(s, si);
        } else if (pi < p.size() && fold_case(p[pi]) == fold_case(s[si])) {
            ++pi;
            ++si;
        } else if (star != std::string::npos) {
            mark += char_len(s, mark);
            si = mark;
            pi = star;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool wild_match(const std::string& pattern, const std::string& name) {
    if (match_plain(pattern, name)) return true;
    size_t n = pattern.size();
    return n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*' &&
           name.find('.') == std::string::npos && match_plain(pattern.substr(0, n - 2), name);
}

bool same_ignoring_case(const std::string& a, const char* name) {
    for (size_t i = 0; i < a.size(); ++i)
        if (name[i] == '\0' || fold_case(a[i]) != fold_case(name[i])) return false;
    return name[a.size()] == '\0';
}
