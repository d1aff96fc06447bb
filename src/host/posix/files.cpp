// Whole-file editing on the host: one open and read of the file, and an
// atomic replacement relative to its directory's descriptor.
#include "host/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "host/posix/internal.h"
#include "shared/notes.h"

using posix::Fd;
using posix::open_dir_path;

void EditHostDeleter::operator()(EditHost* host) const { delete host; }

namespace {

// Splits a host path at its last '/': the directory ("." when there is
// none, "/" for the root) and the last component ("" after a trailing '/').
void split_host(const std::string& path, std::string& dir, std::string& base) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        base = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
}

// A search for normal files finds no hidden (dot) names, and "." or ".."
// or an empty name are no files.
bool visible_name(const std::string& base) { return !base.empty() && base[0] != '.'; }

// The text of the symbolic link name in dirfd.
bool read_link(int dirfd, const std::string& name, std::string& target) {
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = ::readlinkat(dirfd, name.c_str(), buf.data(), buf.size());
        if (n < 0) return false;
        if (size_t(n) < buf.size()) {
            target.assign(buf.data(), size_t(n));
            return true;
        }
        if (buf.size() > (1u << 20)) return false;
        buf.resize(buf.size() * 2);
    }
}

// As many links as the kernel follows in one path.
const int max_links = 40;

// The process that holds the flock on the file st describes, as the
// kernel's lock table tells it: "process 1234 (name)", or "" when the
// table does not say.
std::string lock_holder(const struct stat& st) {
    FILE* f = std::fopen("/proc/locks", "re");
    if (!f) return "";
    std::string holder;
    char line[256];
    while (holder.empty() && std::fgets(line, sizeof line, f)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's
        // line has "->" after the number.
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long ino = 0;
        if (std::strstr(line, "->") ||
            std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &major, &minor, &ino) != 7)
            continue;
        if (std::strcmp(kind, "FLOCK") != 0 || pid <= 0 || major != ::major(st.st_dev) ||
            minor != ::minor(st.st_dev) || ino != uint64_t(st.st_ino))
            continue;
        holder = "process " + std::to_string(pid);
        std::string comm;
        if (FILE* c = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re")) {
            char name[64];
            if (std::fgets(name, sizeof name, c)) comm = name;
            std::fclose(c);
        }
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (!comm.empty()) holder += " (" + comm + ")";
    }
    std::fclose(f);
    return holder;
}

// How long an editor waits for another's lock before it says so.
const long quiet_wait_ms = 1000;

void wake(int) {}

long ms_between(const struct timespec& a, const struct timespec& b) {
    return (b.tv_sec - a.tv_sec) * 1000 + (b.tv_nsec - a.tv_nsec) / 1000000;
}

// One editor's wait for its turns: when it began, and whether it was said.
struct Waiting {
    std::string shown;  // the file as the user named it
    bool began = false;
    bool said = false;
    struct timespec start = {};
};

// Waits until no other process holds the file's lock, then holds it: an
// exclusive flock on the descriptor read, given back when that descriptor
// is closed (when the edit is done, or the process ends). A file system
// without such locks gives none, and the run goes on without. Once the
// editor has waited for a second (over all its turns), it says once on
// standard error what it waits for, and waits on until the lock is free or
// a signal ends it: a timer interrupts the wait to look at the time.
void take_turn(int fd, Waiting& w) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    if (!w.began) {
        w.began = true;
        ::clock_gettime(CLOCK_MONOTONIC, &w.start);
    }
    struct sigaction act, old_act;
    std::memset(&act, 0, sizeof act);
    act.sa_handler = wake;
    sigemptyset(&act.sa_mask);  // no SA_RESTART: the timer ends the flock
    const bool timed = !w.said && ::sigaction(SIGALRM, &act, &old_act) == 0;
    struct itimerval tick, old_tick;
    std::memset(&tick, 0, sizeof tick);
    tick.it_interval.tv_usec = 100000;
    tick.it_value.tv_usec = 100000;
    if (timed) ::setitimer(ITIMER_REAL, &tick, &old_tick);
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (w.said || ms_between(w.start, now) < quiet_wait_ms) continue;
        w.said = true;
        struct stat st;
        const std::string holder = ::fstat(fd, &st) == 0 ? lock_holder(st) : "";
        write_note("waiting for the lock on " + w.shown + ", held by ",
                   holder.empty() ? "another process" : holder.c_str());
    }
    if (!timed) return;
    // The timer stopped and a tick it may still have sent taken, before
    // SIGALRM's own action is back.
    sigset_t alarm, old_mask;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::sigprocmask(SIG_BLOCK, &alarm, &old_mask);
    ::setitimer(ITIMER_REAL, &old_tick, nullptr);
    sigset_t pending;
    struct timespec none = {0, 0};
    if (::sigpending(&pending) == 0 && sigismember(&pending, SIGALRM)) ::sigtimedwait(&alarm, nullptr, &none);
    ::sigaction(SIGALRM, &old_act, nullptr);
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file path names, as open_for_edit takes it: its directory in d, its
// name there in base and its entry in st, symbolic links resolved. False
// when it names no file that may be edited.
bool find_edited(const std::string& path, Fd& d, std::string& base, struct stat& st) {
    if (path.find('\0') != std::string::npos) return false;
    std::string dir;
    split_host(path, dir, base);
    if (!visible_name(base)) return false;
    // The directories are opened one by one, so that a path of any length
    // is found.
    d = open_dir_path(AT_FDCWD, dir);
    if (!d || ::fstatat(d.fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // A symbolic link is resolved once, here, link by link: a relative
    // target lies in the link's own directory. From then on only the
    // target's directory and name are used, so a link swapped in later is
    // never followed.
    for (int links = 0; S_ISLNK(st.st_mode); ++links) {
        std::string target;
        if (links == max_links || !read_link(d.fd, base, target)) return false;
        split_host(target, dir, base);
        d = open_dir_path(d.fd, dir);
        if (!d || base.empty() || ::fstatat(d.fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    }
    // The name edited is held to the rule for names as well: a link to a
    // hidden file finds nothing, as the hidden name itself does.
    return visible_name(base);
}

// A size no buffer can hold; any other failure to allocate is the
// program's new-handler's to report.
bool too_large(const struct stat& st) { return uint64_t(st.st_size) > uint64_t(std::string().max_size() - 16); }

// Opens base in the directory dirfd (st its entry) once it is this
// editor's turn at it: f open and locked, fst its identity, st the entry
// then. Editors of one file take turns: each holds the file's lock from
// its open until its replacement is done, and one that had to wait finds
// the name holding the file the other made, which it then reads anew. So
// runs at once add up as runs one after the other do, however many there
// are: each new file in the name is another editor's finished edit, and
// this one waits its turn at that file in the same way. OPEN_OK or the
// failure of open_for_edit.
int open_in_turn(int dirfd, const std::string& base, const std::string& shown, struct stat& st, Fd& f,
                 struct stat& fst) {
    Waiting waiting;
    waiting.shown = shown;
    for (int turn = 0;; ++turn) {
        if (turn > 0 && ::fstatat(dirfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return OPEN_NOT_FOUND;
        if (!S_ISREG(st.st_mode)) return OPEN_NOT_FOUND;
        if (too_large(st)) return OPEN_NO_MEMORY;
        // O_NONBLOCK: should the entry have become a FIFO, the open must
        // not wait.
        f = Fd(::openat(dirfd, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!f) return OPEN_NO_OPEN;
        if (::fstat(f.fd, &fst) != 0) return OPEN_NO_LOAD;
        // Replaced between the look and the open (by another editor, as
        // likely as not): the name is looked at again.
        if (!same_file(fst, st)) continue;
        if (!S_ISREG(fst.st_mode)) return OPEN_NO_LOAD;
        take_turn(f.fd, waiting);
        // The entry once the turn is this editor's: its size is the one to
        // read, and another file in its place is read instead.
        if (::fstatat(dirfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, fst)) break;
    }
    return too_large(st) ? OPEN_NO_MEMORY : OPEN_OK;
}

// Reads fd to its end into data, which must then hold exactly size bytes;
// one byte more than expected is enough to tell a file that grew.
bool read_exactly(int fd, size_t size, std::string& data) {
    data.reserve(size + 16);
    std::vector<char> buf(1 << 16);
    for (;;) {
        size_t want = std::min(buf.size(), size + 1 - data.size());
        if (want == 0) break;
        ssize_t n = ::read(fd, buf.data(), want);
        if (n > 0) {
            data.append(buf.data(), size_t(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return data.size() == size;
}

}  // namespace

int open_for_edit(const std::string& path, EditFile& file) {
    file = EditFile();
    Fd d, f;
    std::string base;
    struct stat st, fst;
    if (!find_edited(path, d, base, st)) return OPEN_NOT_FOUND;
    const int rc = open_in_turn(d.fd, base, path, st, f, fst);
    if (rc != OPEN_OK) return rc;
    std::string data;
    if (!read_exactly(f.fd, size_t(st.st_size), data)) return OPEN_NO_LOAD;

    file.host.reset(new EditHost);
    EditHost& h = *file.host;
    h.dir = std::move(d);
    h.fd = std::move(f);
    h.name = base;
    h.dev = uint64_t(fst.st_dev);
    h.ino = uint64_t(fst.st_ino);
    h.mode = uint32_t(fst.st_mode);
    h.uid = uint32_t(fst.st_uid);
    h.gid = uint32_t(fst.st_gid);
    file.data = std::move(data);
    return OPEN_OK;
}

bool owner_can_write(const EditFile& file) { return (file.host->mode & S_IWUSR) != 0; }

namespace {

// ---- the named temporary and the signals that would leave it behind ----

const int cleanup_signals[3] = {SIGINT, SIGTERM, SIGHUP};

// What the handler removes. Set and cleared only while the three signals
// are held back, so that the handler never sees them half-changed.
volatile sig_atomic_t temp_armed = 0;
int armed_dir = -1;
char armed_name[256];
struct sigaction saved_actions[3];
bool handler_set[3];

// Removes the armed temporary, then ends the process by the same signal
// (held back until the handler returns). Only async-signal-safe calls.
void remove_temp_on_signal(int sig) {
    if (temp_armed) {
        ::unlinkat(armed_dir, armed_name, 0);
        temp_armed = 0;
    }
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// Holds SIGINT, SIGTERM and SIGHUP back for as long as it lives; one that
// arrives meanwhile is delivered when it goes.
struct HeldSignals {
    sigset_t old;
    HeldSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : cleanup_signals) sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &old);
    }
    ~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &old, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

// Both with the signals held back. A signal the process ignores stays
// ignored (a run under nohup keeps running).
void arm(int dir_fd, const std::string& name) {
    std::memcpy(armed_name, name.c_str(), name.size() + 1);
    armed_dir = dir_fd;
    temp_armed = 1;
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_handler = remove_temp_on_signal;
    sigemptyset(&act.sa_mask);
    for (int i = 0; i < 3; ++i) {
        if (handler_set[i] || ::sigaction(cleanup_signals[i], nullptr, &saved_actions[i]) != 0)
            continue;
        if (saved_actions[i].sa_handler == SIG_IGN) continue;
        handler_set[i] = ::sigaction(cleanup_signals[i], &act, nullptr) == 0;
    }
}

void disarm() {
    temp_armed = 0;
    for (int i = 0; i < 3; ++i)
        if (handler_set[i]) {
            ::sigaction(cleanup_signals[i], &saved_actions[i], nullptr);
            handler_set[i] = false;
        }
}

// A hidden name beside the old file, unique with good odds; the callers
// create it exclusively and try again when it exists. It fits the host's
// name limit however long the old name is.
std::string temp_name(const std::string& base) {
    static uint64_t state = 0;
    if (state == 0) {
        struct timespec ts;
        ::clock_gettime(CLOCK_REALTIME, &ts);
        state = (uint64_t(ts.tv_sec) << 30) ^ uint64_t(ts.tv_nsec) ^ (uint64_t(::getpid()) << 20) ^ 1;
    }
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name = "." + base.substr(0, 200) + ".";
    for (int i = 0; i < 6; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        name += digits[state % 62];
    }
    return name;
}

// A directory that refuses changes is the old file that cannot be deleted;
// anything else (no space, no quota, ...) is a new file that cannot be made.
int temp_failure(int err) {
    return err == EACCES || err == EPERM || err == EROFS ? REPLACE_REFUSED : REPLACE_NO_TEMP;
}

// Gives the complete unnamed temporary fd a hidden name in the directory.
int link_temp(const EditHost& h, int fd, std::string& name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; tries < 100; ++tries) {
        std::string n = temp_name(h.name);
        if (::linkat(AT_FDCWD, proc.c_str(), h.dir.fd, n.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name = n;
            return REPLACE_OK;
        }
        if (errno != EEXIST) return temp_failure(errno);
    }
    return REPLACE_NO_TEMP;
}

// ---- the new image ----

bool write_at(int fd, const char* p, size_t len, off_t at) {
    while (len > 0) {
        ssize_t n = ::pwrite(fd, p, len, at);
        if (n > 0) {
            p += n;
            len -= size_t(n);
            at += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool all_zero(const char* p, size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

// Writes data[from, to), a hole of the old file, as far as the new image
// has anything but zeros there, block by block.
bool write_nonzero(int fd, const std::string& data, off_t from, off_t to) {
    const off_t block = 4096;
    for (off_t at = from; at < to;) {
        off_t end = std::min(to, (at / block + 1) * block);
        const char* p = data.data() + at;
        if (!all_zero(p, size_t(end - at)) && !write_at(fd, p, size_t(end - at), at)) return false;
        at = end;
    }
    return true;
}

// Writes file.data to out with the old file's holes kept: the data ranges
// of the old file (SEEK_DATA and SEEK_HOLE over its descriptor) are written
// whole, the holes only where the new image is not zero; a file system
// without a hole map gives one data range. Then out is cut to the size.
bool write_image(const EditFile& file, int out) {
    const std::string& data = file.data;
    const int old = file.host->fd.fd;
    const off_t size = off_t(data.size());
    for (off_t at = 0; at < size;) {
        off_t start = ::lseek(old, at, SEEK_DATA);
        if (start < 0) start = errno == ENXIO ? size : at;  // ENXIO: a hole to the end
        start = std::min(start, size);
        off_t end = size;
        if (start < size) {
            end = ::lseek(old, start, SEEK_HOLE);
            if (end <= start || end > size) end = size;
        }
        if (!write_nonzero(out, data, at, start)) return false;
        if (!write_at(out, data.data() + start, size_t(end - start), start)) return false;
        at = end;
    }
    return ::ftruncate(out, size) == 0;
}

// Copies the extended attributes of from to to (file capabilities, access
// lists, user attributes); one that cannot be read or set is skipped.
void copy_xattrs(int from, int to) {
    ssize_t n = ::flistxattr(from, nullptr, 0);
    if (n <= 0) return;
    std::vector<char> names(static_cast<size_t>(n));
    n = ::flistxattr(from, names.data(), names.size());
    if (n <= 0) return;
    std::vector<char> value;
    for (const char* p = names.data(); p < names.data() + n; p += std::strlen(p) + 1) {
        ssize_t len = ::fgetxattr(from, p, nullptr, 0);
        if (len < 0) continue;
        value.resize(size_t(len) + 1);
        len = ::fgetxattr(from, p, value.data(), size_t(len));
        if (len >= 0) ::fsetxattr(to, p, value.data(), size_t(len), 0);
    }
}

// Makes the temporary for the file h holds: REPLACE_OK with its descriptor in fd and
// its name in name ("" while it is unnamed), or REPLACE_REFUSED or
// REPLACE_NO_TEMP. A named temporary is armed: the signal handler removes
// it. drop_temp closes it and removes and disarms a named one.
int make_temp(const EditHost& h, int& fd, std::string& name) {
    name.clear();
    // Naming an unnamed file later takes /proc/self/fd.
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd = ::openat(h.dir.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) return REPLACE_OK;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return temp_failure(errno);
    }
    HeldSignals held;
    for (int tries = 0; tries < 100; ++tries) {
        std::string n = temp_name(h.name);
        fd = ::openat(h.dir.fd, n.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = n;
            arm(h.dir.fd, name);
            return REPLACE_OK;
        }
        if (errno != EEXIST) return temp_failure(errno);
    }
    return REPLACE_NO_TEMP;
}

void drop_temp(const EditHost& h, int fd, const std::string& name) {
    if (fd >= 0) ::close(fd);
    if (name.empty()) return;
    HeldSignals held;
    ::unlinkat(h.dir.fd, name.c_str(), 0);
    disarm();
}

}  // namespace

int commit_edit(const EditFile& file) {
    const EditHost& h = *file.host;
    int fd = -1;
    std::string name;
    int rc = make_temp(h, fd, name);
    if (rc != REPLACE_OK) return rc;

    bool written = write_image(file, fd);
    if (written) {
        // Keeping the owner is possible only for a privileged process; the
        // permission bits come after it, since a change of owner may clear
        // the set-id bits, and the attributes last, since a change of owner
        // or a write clears file capabilities.
        if (::fchown(fd, uid_t(h.uid), gid_t(h.gid)) != 0) {
        }
        written = ::fchmod(fd, mode_t(h.mode & 07777)) == 0;
    }
    if (written) copy_xattrs(h.fd.fd, fd);
    // A flush that fails is a write that fails: the data may not be on the
    // disk.
    if (!written || ::fsync(fd) != 0) {
        drop_temp(h, fd, name);
        return REPLACE_NO_WRITE;
    }

    // From naming to renaming the signals wait: the complete file is either
    // renamed or removed before one of them can end the process.
    HeldSignals held;
    if (name.empty() && (rc = link_temp(h, fd, name)) != REPLACE_OK) {
        ::close(fd);
        return rc;
    }
    auto give_up = [&](int code) {
        ::unlinkat(h.dir.fd, name.c_str(), 0);
        disarm();
        return code;
    };
    if (::close(fd) != 0) return give_up(REPLACE_NO_WRITE);
    struct stat now;
    if (::fstatat(h.dir.fd, h.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        uint64_t(now.st_dev) != h.dev || uint64_t(now.st_ino) != h.ino)
        return give_up(REPLACE_CHANGED);
    if (::renameat(h.dir.fd, name.c_str(), h.dir.fd, h.name.c_str()) != 0)
        return give_up(REPLACE_NO_RENAME);
    disarm();
    // Make the rename itself durable; the file is in place either way.
    Fd d(::openat(h.dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d) ::fsync(d.fd);
    return REPLACE_OK;
}
