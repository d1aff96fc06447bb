// A FUSE file system for the read-ahead's tests, whose server answers as
// a test tells it: slowly, or never.
//
//   slowfs MOUNTPOINT hang   a/ (3000 files), then b/ (3 files), then HANG/,
//                            whose reading never answers
//   slowfs MOUNTPOINT slow   d0/ ... d9/ (100 files each); every request
//                            waits 20 ms first
//
// Directories list their entries in the order above. Nothing is cached by
// the kernel, so that every look at an entry is a request. It runs in the
// foreground until it is unmounted or killed.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool slow = false;

void wait_a_little() {
    if (slow) ::usleep(20000);
}

struct Dir {
    std::string name;
    int files;
};

const std::vector<Dir>& dirs() {
    static const std::vector<Dir> hang = {{"a", 3000}, {"b", 3}, {"HANG", 0}};
    static std::vector<Dir> slow_dirs;
    if (slow_dirs.empty())
        for (int i = 0; i < 10; ++i) slow_dirs.push_back({"d" + std::to_string(i), 100});
    return slow ? slow_dirs : hang;
}

std::string file_name(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "f%04d", i);
    return buf;
}

// The directory path names ("/a"), or null; file is set to the file's
// number within it for "/a/f012", else -1.
const Dir* lookup(const std::string& path, int& file) {
    file = -1;
    for (const Dir& d : dirs()) {
        const std::string top = "/" + d.name;
        if (path == top) return &d;
        if (path.compare(0, top.size() + 1, top + "/") == 0) {
            const std::string rest = path.substr(top.size() + 1);
            for (int i = 0; i < d.files; ++i)
                if (rest == file_name(i)) {
                    file = i;
                    return &d;
                }
            return nullptr;
        }
    }
    return nullptr;
}

void* init(struct fuse_conn_info*, struct fuse_config* cfg) {
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return nullptr;
}

int getattr(const char* path, struct stat* st, struct fuse_file_info*) {
    wait_a_little();
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    int file = -1;
    const Dir* d = lookup(path, file);
    if (!d) return -ENOENT;
    if (file < 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    } else {
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_size = file + 1;
    }
    return 0;
}

int readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
    wait_a_little();
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    if (std::strcmp(path, "/") == 0) {
        for (const Dir& d : dirs()) fill(buf, d.name.c_str(), nullptr, 0, fuse_fill_dir_flags(0));
        return 0;
    }
    int file = -1;
    const Dir* d = lookup(path, file);
    if (!d || file >= 0) return -ENOTDIR;
    if (d->name == "HANG")
        for (;;) ::pause();  // never answers
    for (int i = 0; i < d->files; ++i) fill(buf, file_name(i).c_str(), nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int opendir(const char* path, struct fuse_file_info*) {
    wait_a_little();
    int file = -1;
    if (std::strcmp(path, "/") != 0 && (!lookup(path, file) || file >= 0)) return -ENOTDIR;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "hang") != 0 && std::strcmp(argv[2], "slow") != 0)) {
        std::fprintf(stderr, "usage: slowfs MOUNTPOINT hang|slow\n");
        return 2;
    }
    slow = std::strcmp(argv[2], "slow") == 0;
    struct fuse_operations ops = {};
    ops.init = init;
    ops.getattr = getattr;
    ops.readdir = readdir;
    ops.opendir = opendir;
    char* args[] = {argv[0], argv[1], const_cast<char*>("-f"), nullptr};
    return fuse_main(3, args, &ops, nullptr);
}
