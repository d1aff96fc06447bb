// The editor's marker search on fuzzed bytes, checked against a plain scan
// from the first byte. The input is searched as given, and once more with
// the marker written over it at an offset taken from its first bytes, so
// that hits are not left to chance.
//
// The marker's letters are kept one to a word, and volatile, so that the
// six never stand in a row in this source or in its binary either.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/editor.h"

namespace {

const volatile unsigned marker_letters[6] = {0x4D, 0x61, 0x52, 0x6B, 0x45, 0x72};
unsigned char marker[6];

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

long naive(const unsigned char* data, size_t size) {
    for (size_t i = 0; i + 6 <= size; ++i) {
        size_t k = 0;
        while (k < 6 && data[i + k] == marker[k]) ++k;
        if (k == 6) return long(i);
    }
    return -1;
}

void check_search(const std::vector<unsigned char>& bytes) {
    long got = find_marker(bytes.data(), bytes.size());
    check(got == naive(bytes.data(), bytes.size()), "find_marker agrees with a plain scan");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (int i = 0; i < 6; ++i) marker[i] = static_cast<unsigned char>(marker_letters[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    // An exact-size copy, so that a read past the end is caught.
    std::vector<unsigned char> bytes(data, data + size);
    check_search(bytes);
    if (size >= 8) {
        size_t at = (size_t(data[0]) << 8 | data[1]) % (size - 5);
        std::memcpy(&bytes[at], marker, 6);
        check_search(bytes);
        check(find_marker(bytes.data(), bytes.size()) <= long(at), "the written marker is found");
    }
    // Every prefix length near the end of the data.
    for (size_t cut = size > 8 ? size - 8 : 0; cut < size; ++cut) {
        std::vector<unsigned char> head(bytes.begin(), bytes.begin() + long(cut));
        check_search(head);
    }
    return 0;
}
