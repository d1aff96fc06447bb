// What the tests on the in-memory host share: trees on its drives made as
// the tests on real directories make theirs (paths with '/' or '\'
// separators, sizes, local stamps, names beginning with '.' hidden as the
// POSIX host has them), and a whole run of the lister on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "helpers.h"
#include "lister/lister.h"
#include "support/lister_reset.h"
#include "support/mem_host.h"

namespace mem_tree {

// path with '\' separators and no separator right after the drive.
inline std::string drive_path(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    const size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    size_t i = start;
    while (i < path.size() && path[i] == '\\') ++i;
    path.erase(start, i - start);
    return path;
}

// Names that begin with '.' are hidden, as the POSIX host has them.
inline void hide_dot_name(mem_host::Node& n, std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    const size_t at = path.find_last_of("\\:");
    if (path.compare(at == std::string::npos ? 0 : at + 1, 1, ".") == 0) n.attributes |= ATTR_HIDDEN;
}

// A directory (its missing parents too); stamped at a local time when year
// is not 0.
inline mem_host::Node& make_dir(const std::string& path, int year = 0, int month = 1, int day = 1,
                                int hour = 0, int minute = 0, int second = 0) {
    const std::string p = drive_path(path);
    mem_host::Node& n = mem_host::add(p.back() == '\\' || p.back() == ':' ? p : p + "\\");
    hide_dot_name(n, p);
    if (year != 0) {
        n.write_date = mem_host::fat_date(year, month, day);
        n.write_time = mem_host::fat_time(hour, minute, second);
    }
    return n;
}

// A file of size bytes (its missing parents made as directories); stamped
// at a local time when year is not 0.
inline mem_host::Node& make_file(const std::string& path, int64_t size = 0, int year = 0, int month = 1,
                                 int day = 1, int hour = 0, int minute = 0, int second = 0) {
    const std::string p = drive_path(path);
    mem_host::Node& n = mem_host::add(p, size);
    hide_dot_name(n, p);
    if (year != 0) {
        n.write_date = mem_host::fat_date(year, month, day);
        n.write_time = mem_host::fat_time(hour, minute, second);
    }
    return n;
}

inline mem_host::Node& touch(const std::string& path) { return make_file(path); }

// Paths on drive D: as a test's temporary directory gives them: dir / "name"
// is a path on it, and dir.path the drive itself ("D:").
struct DriveD {
    std::string path = "D:";
    std::string operator/(const std::string& rel) const { return "D:\\" + rel; }
};

// Runs the lister's entry point with args as its command line (after the
// program's name "q"), on the in-memory host as it stands: no screen, so
// it writes plain text, as the built program does without a terminal.
inline testing_helpers::RunResult run_q(const std::vector<std::string>& args) {
    lister_reset();
    mem_host::written(1).clear();
    mem_host::written(2).clear();
    std::vector<std::string> words = {"q"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    testing_helpers::RunResult r;
    r.code = q_main(int(words.size()), argv.data());
    r.out = mem_host::written(1);
    r.err = mem_host::written(2);
    lister_reset();
    return r;
}

}  // namespace mem_tree
