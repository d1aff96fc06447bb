// Wildcard matching of a last path component: '*' any run of characters
// (dots included), '?' one character (one UTF-8 sequence; a stray byte counts
// as one), ASCII letters regardless of case, and a pattern ending in ".*"
// also matches a name without a dot ("*.*" matches every name). Time is
// bounded by pattern length times name length. Names without wildcards are
// compared under the same rule for letters (same_ignoring_case).
#pragma once

#include <string>

bool wild_match(const std::string& pattern, const std::string& name);

// Lower case for A-Z only: names are compared without regard to ASCII case.
inline char fold_case(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// True when a and the NUL-terminated name are equal but for the case of
// ASCII letters (a holding a NUL byte never is).
bool same_ignoring_case(const std::string& a, const char* name);

// True when s holds '*' or '?'.
inline bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }
