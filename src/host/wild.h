// Wildcard matching of a last path component: '*' any run of characters
// (dots included), '?' one character (one UTF-8 sequence; a stray byte counts
// as one), ASCII letters regardless of case, and a pattern ending in ".*"
// also matches a name without a dot ("*.*" matches every name). Time is
// bounded by pattern length times name length.
#pragma once

#include <string>

bool wild_match(const std::string& pattern, const std::string& name);

// True when s holds '*' or '?'.
inline bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }
