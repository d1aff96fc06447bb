// An in-memory host for tests: host/host.h implemented over a tree of
// entries that a test makes, with names, attributes, sizes and stamps, on
// drives of its choosing; the current drive and directory, environment
// variables, the disk space and volume label of each drive, and what the
// programs write to standard output and standard error. Screens and keys
// come from MemScreen (support/mem_screen.h); without one there is no
// screen, and the lister writes plain text.
//
// Walks follow host.h through the shared walk (host/listing.h): entries in
// the order they were made; names match exact case first, else without
// regard to ASCII case; '*' and '?' as wild.h; for find_entry "." and ".."
// name the directory and its parent (at a root, the root). Links are
// entries marked is_link: they are listed but never entered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace mem_host {

struct Node {
    std::string name;
    uint32_t attributes = ATTR_ARCHIVE;
    int64_t size = 0;
    uint16_t write_time = 0, write_date = 0;
    bool is_link = false;
    // A directory that no search can be made in, as DOS refuses a path past
    // its limit: its searches give FIND_OUT_OF_REACH.
    bool out_of_reach = false;
    std::vector<std::unique_ptr<Node>> children;  // in the order they were made
};

// Forgets everything: drive C: with an empty root as the current drive and
// directory, no environment, no label, the disk space unknown, nothing
// written.
void reset();

// Makes the entry at path ("C:\\DIR\\NAME"; the drive may be left out for
// C:), its missing parents as directories, and returns it for the test to
// fill in. A path ending in '\\' makes a directory.
Node& add(const std::string& path, int64_t size = 0);
// The entry at path (as add takes it, each component its exact name), or
// null when there is none.
Node* find(const std::string& path);
// FAT packed stamp of a date and time, for Node's fields.
uint16_t fat_date(int year, int month, int day);
uint16_t fat_time(int hour, int minute, int second);

// The current drive (1 for A) and its current directory ("" the root,
// components separated by '\\').
void set_current(int drive, const std::string& dir);
void set_env(const std::string& name, const std::string& value);
// The volume label of a drive ("" none) and its space (known false: cannot
// be told).
void set_label(char drive, const std::string& label);
void set_space(char drive, bool known, const DiskSpace& space = DiskSpace());

// What was written to standard output (1) and standard error (2).
std::string& written(int fd);

}  // namespace mem_host
