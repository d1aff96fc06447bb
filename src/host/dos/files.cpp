// The editor's file services of files.h over DOS handles. A file is found
// with a search of attribute 0 (normal files, read-only and archive ones
// among them), read whole into one buffer of its size plus 16 bytes, and
// replaced by writing the new image to a temporary file in the same
// directory first: only when that is proven complete is the old file
// deleted and the temporary renamed to its name (function 56h), so that a
// failed write never costs the old file. Complete means read back whole
// from DOS after the close: its size in the directory and every byte. A
// write that DOS took as done may still be lost: a redirector or a drive
// that buffers (DOSBox's host folders among them) can report a write and
// its close as done on a full disk and keep only part of the file. The temporary is a new file that DOS makes only
// under a name no file has (function 5Bh), so no file but the one named is
// ever overwritten or deleted.
#include "host/files.h"

#include <string.h>

#include "host/dos/runtime/rt.h"
#include "host/dos/dos.h"

// A file opened for editing as this host holds it (host/files.h): nothing
// stays open between the read and the replacement, and there are no turns
// to take, as DOS runs one program at a time.
struct EditHost {
    std::string path;  // the file as the user named it
    uint8_t attr = 0;  // its attributes when it was found
};

void EditHostDeleter::operator()(EditHost* host) const { delete host; }

namespace {

// The largest file a 16-bit program holds.
constexpr uint32_t max_file = 65535;

// Reads n bytes whole; false on an error or a short read.
bool read_whole(int handle, char* p, size_t n) {
    while (n > 0) {
        int got = dos_read(handle, p, n);
        if (got <= 0) return false;
        p += got, n -= size_t(got);
    }
    return true;
}

// The file at path holds exactly data: its size as the directory gives it,
// and its bytes read back one block at a time, with nothing after them.
bool reads_back(const char* path, const std::string& data) {
    DosFind rec;
    if (dos_find_first(path, 0, rec) != 0 || rec.size != data.size()) return false;
    int handle = dos_open(path, DOS_READ);
    if (handle < 0) return false;
    char block[512];
    bool same = true;
    for (size_t at = 0; same && at < data.size();) {
        size_t n = data.size() - at < sizeof block ? data.size() - at : sizeof block;
        same = read_whole(handle, block, n) && memcmp(block, data.data() + at, n) == 0;
        at += n;
    }
    same = same && dos_read(handle, block, 1) == 0;
    dos_close(handle);
    return same;
}

bool write_whole(int handle, const char* p, size_t n) {
    while (n > 0) {
        int done = dos_write(handle, p, n);
        if (done <= 0) return false;
        p += done, n -= size_t(done);
    }
    return true;
}

// Makes the temporary beside path: Q_EDIT.$$$ in the directory part of
// path, or, when a file has that name (one of the user's, or the file being
// edited), the first of Q_EDIT.$00 to Q_EDIT.$99 that none has. The handle
// and the name, or a negative handle when none can be made.
int create_temp(const std::string& path, std::string& temp) {
    size_t cut = path.find_last_of("\\/:");
    const std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    for (int i = -1; i < 100; ++i) {
        temp = dir + "Q_EDIT.$";
        if (i < 0) {
            temp += "$$";
        } else {
            temp += char('0' + i / 10);
            temp += char('0' + i % 10);
        }
        int handle = dos_create_new(temp.c_str(), 0);
        if (handle != -DOS_FILE_EXISTS) return handle;
    }
    return -DOS_FILE_EXISTS;
}

}  // namespace

int open_for_edit(const std::string& path, EditFile& file) {
    DosFind rec;
    if (path.empty() || path.size() > 127 || dos_find_first(path.c_str(), 0, rec) != 0)
        return OPEN_NOT_FOUND;
    if (rec.size > max_file) return OPEN_NO_LOAD;
    const size_t size = rec.size;
    // One block of the size and 16 spare bytes, and room for the heap's own
    // bookkeeping beside it; the request cannot overflow below 64 KB.
    if (rt_heap_largest() < size + 16 + 16) return OPEN_NO_MEMORY;
    std::string data;
    data.reserve(size + 16);
    data.resize(size);
    int handle = dos_open(path.c_str(), DOS_READ);
    if (handle < 0) return OPEN_NO_OPEN;
    char extra;
    bool ok = read_whole(handle, &data[0], size) && dos_read(handle, &extra, 1) == 0;
    dos_close(handle);
    if (!ok) return OPEN_NO_LOAD;
    file.host.reset(new EditHost);
    file.host->path = path;
    file.host->attr = rec.attr;
    file.data.swap(data);
    return OPEN_OK;
}

bool owner_can_write(const EditFile& file) { return (file.host->attr & 0x01) == 0; }

int commit_edit(const EditFile& file) {
    const std::string& path = file.host->path;
    std::string temp;
    int handle = create_temp(path, temp);
    if (handle < 0) return REPLACE_NO_TEMP;
    if (!write_whole(handle, file.data.data(), file.data.size())) {
        dos_close(handle);
        dos_delete(temp.c_str());
        return REPLACE_NO_WRITE;
    }
    if (dos_close(handle) != 0) {
        dos_delete(temp.c_str());
        return REPLACE_NO_WRITE;
    }
    if (!reads_back(temp.c_str(), file.data)) {
        dos_delete(temp.c_str());
        return REPLACE_NO_WRITE;
    }
    if (dos_delete(path.c_str()) != 0) {
        dos_delete(temp.c_str());
        return REPLACE_REFUSED;
    }
    // The new image is complete: it takes the old name. Should DOS refuse,
    // it stays under the temporary's name.
    if (dos_rename(temp.c_str(), path.c_str()) != 0) return REPLACE_NO_RENAME;
    return REPLACE_OK;
}
