// Whole-file reading and replacing on the host, for the defaults editor.
#pragma once

#include <string>

// Reads the whole file at host_path into data. Returns READ_OK, or
// READ_NO_OPEN when it cannot be opened, READ_FAILED when a read fails
// (data unspecified then).
enum : int { READ_OK = 0, READ_NO_OPEN = 1, READ_FAILED = 2 };
int read_file(const std::string& host_path, std::string& data);

// Results of replace_file.
enum : int {
    REPLACE_OK = 0,
    REPLACE_NO_TEMP = 1,     // no temporary file can be made beside the old one
    REPLACE_NO_WRITE = 2,    // the data cannot be written whole
    REPLACE_NO_RENAME = 3,   // the temporary cannot take the old file's place
    REPLACE_NO_CLOSE = 4,    // written whole, but flushing or closing it failed
};

// Replaces the file at host_path by one holding data: writes a new file with
// a unique name in the same directory, flushes it to the disk, gives it the
// old file's permission bits (and, where allowed, its owner), then renames
// it over the old file, so that the old file is either whole or replaced
// whole. A symbolic link at host_path is followed and its target replaced.
// If there is no old file, the new one gets the usual mode of a new file.
// On failure the temporary file is removed and the old file is left as it
// was. Returns REPLACE_OK or one of the codes above.
int replace_file(const std::string& host_path, const std::string& data);

// True when the file at host_path exists and its owner has write permission
// (the opposite of the read-only attribute of a search).
bool owner_can_write(const std::string& host_path);
