// Directory listings: every name of a directory in one getdents64 read, and
// the last listing kept while its directory is unchanged.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "host/posix/internal.h"

namespace posix {

namespace {

// The layout of one record that getdents64 gives.
struct RawDirent {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

}  // namespace

// The read goes through the directory's own descriptor, from its start: a
// listing is read whole at once, and a directory is read by one thread at a
// time (the lister, or the one worker that opened it), so no two reads
// share the descriptor.
ListingRef read_listing(int dirfd, const struct stat& st) {
    if (::lseek(dirfd, 0, SEEK_SET) != 0) return nullptr;  // not open for reading
    auto l = std::make_shared<Listing>();
    l->dev = st.st_dev;
    l->ino = st.st_ino;
    l->mtime = st.st_mtim;
    thread_local std::vector<char> buf(64 * 1024);
    for (;;) {
        long n = ::syscall(SYS_getdents64, dirfd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return l->entries.empty() ? nullptr : ListingRef(l);
        if (n == 0) break;
        for (long off = 0; off < n;) {
            const RawDirent* d = reinterpret_cast<const RawDirent*>(buf.data() + off);
            off += d->reclen;
            const char* name = d->name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            l->entries.emplace_back(uint32_t(l->names.size()), d->type);
            l->names.append(name);
            l->names.push_back('\0');
        }
    }
    return l;
}

namespace {

ListingRef last_listing;

// The names of the directory dir (whose fstat is st): the kept listing when
// it is of the same directory and the directory has not changed since, else
// a fresh read. A listing is kept only when the directory's last change lies
// well before the read, so that a change made within the same tick of the
// file system's clock cannot go unseen.
}  // namespace

ListingRef listing_of(const Dir& dir, const struct stat& st) {
    const Listing* last = last_listing.get();
    if (last && last->dev == st.st_dev && last->ino == st.st_ino &&
        last->mtime.tv_sec == st.st_mtim.tv_sec && last->mtime.tv_nsec == st.st_mtim.tv_nsec)
        return last_listing;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    ListingRef l = read_listing(dir.fd(), st);
    if (l && now.tv_sec - st.st_mtim.tv_sec >= 2)
        last_listing = l;
    else
        last_listing.reset();
    return l;
}


}  // namespace posix
