// The path-and-mask completion on fuzzed words, in a small tree whose
// entries the completion looks up (a directory gains "\*", a name without
// wildcards and without a dot gains ".*").
//
// The result is never empty, has no '/' and no lower-case ASCII letter;
// with its '*' taken out it begins with the word (upper-cased, '/' as '\')
// with its '*' taken out, since the completion only appends and inserts
// stars. Completing a completed mask gives it back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lister/lister.h"
#include "sandbox.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::string without_stars(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '*') out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    sandbox::enter(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // A word comes from the command line or the environment: no NUL in it.
    std::string word;
    for (size_t i = 0; i < size && data[i] != 0; ++i) word += char(data[i]);

    std::string mask = complete_mask(word);
    check(!mask.empty(), "the mask is never empty");
    for (char c : mask) {
        check(c != '/', "no slash in the mask");
        check(c < 'a' || c > 'z', "no lower-case letter in the mask");
    }
    std::string folded = word;
    for (char& c : folded) c = (c == '/') ? '\\' : (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    std::string bare = without_stars(folded);
    check(without_stars(mask).compare(0, bare.size(), bare) == 0, "the word begins the mask");
    check(complete_mask(mask) == mask, "a completed mask completes to itself");
    return 0;
}
