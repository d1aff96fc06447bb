// A small directory tree for the fuzz targets whose code looks at the file
// system (the path argument's completion, the current drive and directory).
// Drive C: is the sandbox root and D: its WORK directory, which holds the
// working directory WORK/SUB, so that no fuzzed path reaches the host's own
// tree through a drive letter. The tree is removed when the process ends.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace sandbox {

inline std::string& root() {
    static std::string path;
    return path;
}

inline int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

inline void remove_tree() {
    if (!root().empty()) ::nftw(root().c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

inline void touch(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::close(fd);
}

// libFuzzer reads its corpus and writes new inputs and crash files after
// the target's start-up, by the paths it was given: those relative to the
// working directory the run began in are made absolute here, before the
// sandbox becomes the working directory. Without an artifact prefix,
// crash files go to that first directory, as they would without a sandbox.
inline void absolute_arguments(int* argc, char*** argv, const std::string& cwd) {
    static std::vector<std::string> text;
    static std::vector<char*> pointers;
    auto absolute = [&](const std::string& path) {
        return path.empty() || path[0] == '/' ? path : cwd + "/" + path;
    };
    bool has_prefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        if (i > 0 && arg[0] != '-') {
            arg = absolute(arg);
        } else {
            for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
                size_t n = std::strlen(flag);
                if (arg.compare(0, n, flag) == 0) {
                    arg = flag + absolute(arg.substr(n));
                    if (flag[1] != 'd') has_prefix = true;
                }
            }
        }
        text.push_back(arg);
    }
    if (!has_prefix) text.push_back("-artifact_prefix=" + cwd + "/");
    for (std::string& arg : text) pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);
    *argc = int(text.size());
    *argv = pointers.data();
}

// Makes the tree, maps the drives and enters WORK/SUB, after making the
// fuzzer's paths absolute. Ends the process when the tree cannot be made:
// every input would then mean something else.
inline void enter(int* argc, char*** argv) {
    char* here = ::getcwd(nullptr, 0);
    if (!here) {
        std::perror("getcwd");
        std::exit(2);
    }
    absolute_arguments(argc, argv, here);
    std::free(here);

    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qfuzzXXXXXX";
    if (!::mkdtemp(&tmpl[0])) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    root() = tmpl;
    std::atexit(remove_tree);
    const std::string r = root();
    for (const char* dir : {"/WORK", "/WORK/SUB", "/WORK/Mixed.Dir", "/WORK/.cache", "/DOCS"})
        ::mkdir((r + dir).c_str(), 0755);
    for (const char* file : {"/WORK/A.TXT", "/WORK/b.txt", "/WORK/NOEXT", "/WORK/.hidden",
                             "/WORK/SUB/x.c", "/WORK/SUB/Q.EXE", "/DOCS/readme.md"})
        touch(r + file);
    ::symlink("../DOCS", (r + "/WORK/docs.lnk").c_str());
    ::setenv("QDRIVES", ("C=" + r + ";D=" + r + "/WORK").c_str(), 1);
    if (::chdir((r + "/WORK/SUB").c_str()) != 0) {
        std::perror("chdir");
        std::exit(2);
    }
}

}  // namespace sandbox
