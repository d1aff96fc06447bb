// Shared test helpers: temporary trees, files with chosen sizes and times,
// and running the built programs detached from any terminal.
#pragma once

// Which sanitizer the tests were built with, where one changes what a test
// can do (a limit of the address space cannot hold their run-times).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Q_TEST_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define Q_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define Q_TEST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define Q_TEST_TSAN 1
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace testing_helpers {

// A temporary directory removed with everything below it.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/qtestXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

inline void make_dir(const std::string& path) { mkdir(path.c_str(), 0755); }

// Real subdirectories of dir (no dot-names, no links), in the order readdir
// gives them: the order a walk enters them in.
inline std::vector<std::string> subdirs(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        struct stat sb;
        if (n[0] != '.' && lstat((dir + "/" + n).c_str(), &sb) == 0 && S_ISDIR(sb.st_mode))
            out.push_back(n);
    }
    closedir(d);
    return out;
}

// Maps a drive letter to a host directory through QDRIVES for as long as it
// lives, then puts QDRIVES back as it was.
struct DriveMapping {
    std::string old;
    bool had = false;
    DriveMapping(char letter, const std::string& dir) {
        if (const char* d = getenv("QDRIVES")) {
            had = true;
            old = d;
        }
        setenv("QDRIVES", (std::string(1, letter) + "=" + dir).c_str(), 1);
    }
    ~DriveMapping() {
        if (had)
            setenv("QDRIVES", old.c_str(), 1);
        else
            unsetenv("QDRIVES");
    }
    DriveMapping(const DriveMapping&) = delete;
    DriveMapping& operator=(const DriveMapping&) = delete;
};

// Sets the modification (and access) time of path to a local time.
inline void set_mtime(const std::string& path, int year, int month = 1, int day = 1, int hour = 0,
                      int minute = 0, int second = 0) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = mktime(&t);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

// A file of size bytes; with a stamp, its modification time is set to that
// local time (year, month, day, hour, minute, second).
inline void make_file(const std::string& path, long size = 0, int year = 0, int month = 1,
                      int day = 1, int hour = 0, int minute = 0, int second = 0) {
    {
        std::ofstream f(path, std::ios::binary);
        if (size > 0) {
            f.seekp(size - 1);
            f.put('x');
        }
    }
    if (year != 0) set_mtime(path, year, month, day, hour, minute, second);
}

struct RunResult {
    int code = -1;    // exit status, or 128 + signal
    std::string out;  // standard output
    std::string err;  // standard error
};

inline std::string read_all(int fd) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    return s;
}

// Runs binary with args in its own session (so it has no controlling
// terminal and runs in teletype mode), with extra "NAME=value" environment
// entries and the working directory cwd (empty: unchanged).
inline RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                             const std::vector<std::string>& env = {}, const std::string& cwd = "",
                             const std::string& stdout_path = "") {
    std::string out_tmpl = "/tmp/qoutXXXXXX", err_tmpl = "/tmp/qerrXXXXXX";
    int out_fd = mkstemp(&out_tmpl[0]);
    int err_fd = mkstemp(&err_tmpl[0]);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        int o = stdout_path.empty() ? out_fd : open(stdout_path.c_str(), O_WRONLY);
        dup2(o, 1);
        dup2(err_fd, 2);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    lseek(out_fd, 0, SEEK_SET);
    lseek(err_fd, 0, SEEK_SET);
    r.out = read_all(out_fd);
    r.err = read_all(err_fd);
    close(out_fd);
    close(err_fd);
    unlink(out_tmpl.c_str());
    unlink(err_tmpl.c_str());
    return r;
}

// The bytes of a file, as far as it can be read: "" for one that cannot be
// opened (a /proc file of a thread that has gone meanwhile).
inline std::string read_file_bytes(const std::string& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    ::close(fd);
    return out;
}

// The lines of text, each without its "\n"; a last line without one
// counts too ("a\nb" and "a\nb\n" are both two lines).
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// Counts non-overlapping occurrences of needle in hay.
inline size_t count_occurrences(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
    return n;
}

}  // namespace testing_helpers
