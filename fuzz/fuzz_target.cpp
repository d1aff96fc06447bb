// Target resolution on fuzzed masks: resolve_target with the input as the
// completed path-and-mask argument, then normalize_path on its own with
// the input as the directory part.
//
// search_dir must begin with a drive letter, a colon and a backslash, end
// in a backslash and hold no ".", ".." or empty component; search_mask
// holds no backslash. Normalising is checked against a plain component
// stack, and a normalised path is normalised again unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lister/lister.h"
#include "support/lister_reset.h"
#include "sandbox.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The components of dir after its root "X:\", split at each backslash.
std::vector<std::string> components(const std::string& dir) {
    std::vector<std::string> out(1);
    for (size_t i = 3; i < dir.size(); ++i) {
        if (dir[i] == '\\')
            out.emplace_back();
        else
            out.back() += dir[i];
    }
    return out;
}

// normalize_path as a stack of components: "." and empty components go,
// ".." takes back the one before it and fails directly below the root.
bool reference(const std::string& dir, std::string& out) {
    if (dir.size() < 3) {
        out = dir;
        return true;
    }
    std::vector<std::string> parts = components(dir), kept;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& c = parts[i];
        bool last = i + 1 == parts.size();
        if (c == "." || (c.empty() && !last)) continue;
        if (c == "..") {
            if (kept.empty()) return false;
            kept.pop_back();
            continue;
        }
        kept.push_back(c + (last ? "" : "\\"));
    }
    out = dir.substr(0, 3);
    for (const std::string& c : kept) out += c;
    return true;
}

// No ".", ".." or empty component between the root and the last backslash.
bool clean(const std::string& dir) {
    std::vector<std::string> parts = components(dir);
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (parts[i].empty() || parts[i] == "." || parts[i] == "..") return false;
    return true;
}

void check_normalize(const std::string& dir) {
    std::string got = dir, want;
    bool ok = normalize_path(got);
    check(ok == reference(dir, want), "normalize_path fails as the stack does");
    if (!ok) return;
    check(got == want, "normalize_path gives what the stack gives");
    if (dir.size() < 3) return;
    check(got.compare(0, 3, dir, 0, 3) == 0, "the root stays");
    check(clean(got), "no dot, dot-dot or empty component");
    std::string again = got;
    check(normalize_path(again) && again == got, "normalising twice changes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    sandbox::enter(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);

    lister_reset();
    st.mask = input;
    bool ok = resolve_target();
    const std::string& dir = st.search_dir;
    check(dir.size() >= 3 && dir[1] == ':' && dir[2] == '\\', "drive, colon and root");
    check(dir.back() == '\\', "the directory ends in a backslash");
    check(st.search_mask.find('\\') == std::string::npos, "the mask has no backslash");
    if (ok) check(clean(dir), "no dot, dot-dot or empty component in the target");

    // The directory part as resolve_target hands it over: a root, then
    // components each ending in a backslash.
    check_normalize("C:\\" + input + "\\");
    // And as given, with anything after the last backslash.
    check_normalize(input);
    return 0;
}
