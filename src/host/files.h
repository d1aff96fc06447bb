// Whole-file editing on the host, for the defaults editor: a file is opened
// and read whole once, and later replaced whole by a new image (on POSIX
// relative to a descriptor of its directory opened once).
#pragma once

#include <memory>
#include <string>

// What the host holds of a file opened for editing: its name as the host
// reaches it, the identity, mode and owner of what was read, its open
// descriptors and the editor's turn at it. The host's own record.
struct EditHost;
struct EditHostDeleter {
    void operator()(EditHost* host) const;
};

// A file opened for editing: its bytes, and the host's hold on it, given
// back when it goes. It can be moved but not copied.
struct EditFile {
    std::string data;  // what open_for_edit read, and what commit_edit
                       // writes (the caller edits it between)
    std::unique_ptr<EditHost, EditHostDeleter> host;  // null until opened
};

// Results of open_for_edit.
enum : int {
    OPEN_OK = 0,
    OPEN_NOT_FOUND = 1,  // no regular file of that name, or the name begins with '.'
    OPEN_NO_MEMORY = 2,  // no buffer for the file's size (plus 16 spare bytes)
    OPEN_NO_OPEN = 3,    // it exists but cannot be opened for reading
    OPEN_NO_LOAD = 4,    // a read failed, or the file changed while it was read
};

// Opens the file at path for editing and reads it whole into file.data.
// path is a host path exactly as the shell gives it: '/' separates
// components, a relative path starts at the working directory, names are
// matched exactly (no case folding, '\' is an ordinary character), and no
// length limit applies. The last component must not be empty or begin with
// '.', and must name a regular file or a symbolic link that leads to one
// whose own name does not begin with '.' either. A symbolic link there is
// resolved once, here: file then stands for the link's target, in the
// target's directory and under the target's name, and the link itself is
// never changed. The size is taken from the entry (once it is this editor's
// turn, below) and the buffer sized by it; the file opened must be that
// same entry (device and inode) and must read back exactly that many bytes,
// otherwise OPEN_NO_LOAD. On success file holds the data and the host's
// hold (both descriptors, the identity, mode and owner from fstat of the
// descriptor read); on failure file is left empty.
//
// Editors of one file take turns: file holds the file's turn (an exclusive
// lock on fd) from before the read until it goes, so past commit_edit. One
// that has to wait for another finds, once it is its turn, the file the
// other made in the old one's place, and reads that one instead, waiting
// its turn at that one in the same way, however often: runs at once end as
// runs one after the other do. A file replaced between the look at its
// name and its open is looked at again. A wait of more than a second is
// said once on standard error ("<name>: waiting for the lock on <path>,
// held by process <pid> (<command>)", or "by another process" where the
// host does not tell), and the wait goes on until the lock is free or a
// signal ends the process.
int open_for_edit(const std::string& path, EditFile& file);

// True when the owner of the opened file may write it (the opposite of the
// read-only attribute of a search).
bool owner_can_write(const EditFile& file);

// Results of commit_edit.
enum : int {
    REPLACE_OK = 0,
    REPLACE_REFUSED = 1,    // the directory refuses changes (EACCES, EPERM or
                            // EROFS when the new file is made or named)
    REPLACE_NO_TEMP = 2,    // no new file can be made for lack of space, quota
                            // or any other reason
    REPLACE_NO_WRITE = 3,   // the data cannot be written whole, flushed to the disk
                            // and closed, or the mode set
    REPLACE_CHANGED = 4,    // the name no longer refers to the file read
    REPLACE_NO_RENAME = 5,  // the new file cannot take the old one's place
};

// Replaces the opened file by one holding file.data, atomically: the new
// image is written to a temporary file in the same directory, given the old
// file's owner (where allowed), permission bits and extended attributes
// (file capabilities among them; those the process may not set are skipped),
// flushed to the disk, and renamed over the old name, which is then flushed
// as well. Holes of the old file stay holes: only the byte ranges that hold
// data in the old file (and any block of the new image that is not all zero
// elsewhere) are written, and the file is cut to its size.
//
// The temporary is an unnamed file (O_TMPFILE) that gets a name only once it
// is complete, so that no end of the process, not even SIGKILL, leaves a
// part-written file behind. Where the file system has no unnamed files it is
// a named hidden file beside the old one, removed by a handler when SIGINT,
// SIGTERM or SIGHUP ends the process meanwhile (each of those that is not
// ignored); the handler then ends the process by the same signal. Those
// three signals are held back while the complete file is named and renamed.
//
// Right before the rename the name must still refer to the file that was
// read (device and inode, not following a symbolic link); otherwise nothing
// is renamed and REPLACE_CHANGED is returned. Other names (hard links) of the
// old file keep the old contents. On any failure the temporary is removed
// and every file is left as it was.
int commit_edit(const EditFile& file);
