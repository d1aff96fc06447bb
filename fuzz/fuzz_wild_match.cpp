// The wildcard matcher on a fuzzed pattern and name: the input is split at
// its first NUL byte (without one, the first half is the pattern).
//
// Cheap truths: "*" and "*.*" match every name; a pattern without '*' and
// '?' matches itself and its case-swapped form; matching ignores ASCII
// case on either side; a pattern with a '*' put in front still matches;
// and a pattern that ends in ".*" matches a name without a dot whenever
// the pattern without those two characters does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/wild.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::string swap_case(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
        else if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\0');
    std::string pattern = cut == std::string::npos ? input.substr(0, size / 2) : input.substr(0, cut);
    std::string name = cut == std::string::npos ? input.substr(size / 2) : input.substr(cut + 1);

    bool hit = wild_match(pattern, name);
    check(wild_match("*", name), "* matches every name");
    check(wild_match("*.*", name), "*.* matches every name");
    check(wild_match(swap_case(pattern), name) == hit, "the pattern's case does not count");
    check(wild_match(pattern, swap_case(name)) == hit, "the name's case does not count");
    if (hit) check(wild_match("*" + pattern, name), "a leading star keeps a match");
    if (pattern.find_first_of("*?") == std::string::npos) {
        check(wild_match(pattern, pattern), "a plain pattern matches itself");
        check(wild_match(pattern, swap_case(pattern)), "and its case-swapped form");
    }
    // (Once only: what is left must not end in ".*" itself, as the rule is
    // not applied again to it.)
    size_t n = pattern.size();
    if (n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 && name.find('.') == std::string::npos) {
        std::string rest = pattern.substr(0, n - 2);
        size_t r = rest.size();
        if ((r < 2 || rest.compare(r - 2, 2, ".*") != 0) && wild_match(rest, name))
            check(hit, "a final .* is optional for a name without a dot");
    }
    return 0;
}
