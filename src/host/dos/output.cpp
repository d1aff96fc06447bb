// Writes to the standard handles, for both programs.
#include <errno.h>

#include "host/dos/runtime/rt.h"
#include "host/host.h"

// The output buffer lives in the one 64 KB data segment beside the entry
// table: it stays small.
extern const size_t out_flush_at = 512;

// The output buffer's writes go through DOS handles; a write that falls
// short (a full disk) is an error.
bool write_all(int fd, const char* p, size_t n) {
    if (rt_write(fd, p, n) == int(n)) return true;
    errno = EIO;
    return false;
}
