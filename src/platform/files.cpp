// Whole-file reading and replacing on the host.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/posix_internal.h"

using posix::Fd;

int read_file(const std::string& host_path, std::string& data) {
    Fd fd(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return READ_NO_OPEN;
    data.clear();
    struct stat st;
    if (::fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(size_t(st.st_size));
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = ::read(fd.fd, buf.data(), buf.size());
        if (n > 0) {
            data.append(buf.data(), size_t(n));
        } else if (n == 0) {
            return READ_OK;
        } else if (errno != EINTR) {
            return READ_FAILED;
        }
    }
}

namespace {

bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// The mode a newly created file gets from the process's umask.
mode_t new_file_mode() {
    mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

int replace_file(const std::string& host_path, const std::string& data) {
    if (host_path.empty() || host_path.find('\0') != std::string::npos) return REPLACE_NO_TEMP;
    std::string target = host_path;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    bool have_old = ::stat(target.c_str(), &st) == 0;

    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // The temporary's name must fit the host's name limit however long the
    // old name is.
    std::string temp = (dir == "/" ? "" : dir) + "/." + base.substr(0, 200) + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    Fd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return REPLACE_NO_TEMP;
    temp = name.data();

    bool written = write_all(fd.fd, data);
    if (written && have_old) {
        // Keeping the owner is possible only for a privileged process; the
        // permission bits are set after it, since a change of owner may
        // clear the set-id bits.
        if (::fchown(fd.fd, st.st_uid, st.st_gid) != 0) {
        }
        written = ::fchmod(fd.fd, st.st_mode & 07777) == 0;
    } else if (written) {
        written = ::fchmod(fd.fd, new_file_mode()) == 0;
    }
    bool committed = written && ::fsync(fd.fd) == 0;
    committed = ::close(fd.release()) == 0 && committed;
    if (!written || !committed) {
        ::unlink(temp.c_str());
        return written ? REPLACE_NO_CLOSE : REPLACE_NO_WRITE;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return REPLACE_NO_RENAME;
    }
    // Make the rename itself durable; the file is in place either way.
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d) ::fsync(d.fd);
    return REPLACE_OK;
}

bool owner_can_write(const std::string& host_path) {
    struct stat st;
    return ::stat(host_path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}
