// The walk of host.h for hosts that read a directory whole into memory
// (POSIX, Windows, the tests' in-memory host): the walk itself is written
// once (host/walk.cpp); such a host gives it each directory read whole, as a
// Listing, and nothing else. The DOS host, which has no room for a
// directory's names, has a walk of its own.
//
// What a host of this kind defines: read_top, read_below, listing_of,
// sum_ahead and HostDirDeleter. The walk reads the top once, then each
// directory it enters, in the order of the walk (host/walk_rules.h): for a
// listing with plan.tree, every directory below the top marked
// LISTED_ENTERS, depth first and pre-order, once each; for a listing with
// plan.sums, below each kept directory marked LISTED_ENTERS (one after the
// other, in the listing's order), every directory marked LISTED_ENTERS in
// the sum's reads, once for that sum, in no order that matters: a sum is
// the same whatever the order. The walk's own reads of a sum go last
// entered, first read, and let each directory go once those it enters are
// read. A host that reads ahead reads a listing's directories in the
// walk's order, and may work out a sum whole (sum_ahead).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/host.h"

// Memory for a listing, as operator new gives it, but asked for in the
// nothrow form and passed through the program's new-handler: a directory
// too large for memory ends the run as any allocation that fails does,
// whatever an allocator does with a throwing request that it cannot meet
// (a sanitizer's ends the process).
template <class T>
struct ListingAlloc {
    using value_type = T;
    ListingAlloc() = default;
    template <class U>
    ListingAlloc(const ListingAlloc<U>&) {}
    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        for (;;) {
            if (void* p = ::operator new(n * sizeof(T), std::nothrow)) return static_cast<T*>(p);
            std::new_handler handler = std::get_new_handler();
            if (!handler) throw std::bad_alloc();
            handler();
        }
    }
    void deallocate(T* p, size_t) { ::operator delete(p); }
    friend bool operator==(const ListingAlloc&, const ListingAlloc&) { return true; }
    friend bool operator!=(const ListingAlloc&, const ListingAlloc&) { return false; }
};

// One entry of a directory as the host read it.
struct Listed {
    uint32_t name = 0;  // offset of its NUL-terminated name in Listing::names
    int64_t size = 0;   // a file's size, where it was looked at; else 0
    uint16_t write_time = 0, write_date = 0;
    uint8_t attributes = 0;
    uint8_t flags = 0;  // LISTED_*
};
enum : uint8_t {
    LISTED_LINK = 1,    // the entry itself is a symbolic link
    LISTED_KEPT = 2,    // a read for a listing: the plan keeps it (its mask, plan_keeps)
    LISTED_ENTERS = 4,  // the walk enters it (walk_enters): a read for a listing marks
                        // them under plan.tree, and the kept ones under plan.sums; a
                        // read for a sum marks every one
};

// A directory as the host read it: every entry but "." and "..", in the
// host's order. A read for a listing fills the fields of the kept entries
// (write_time and write_date only under plan.times); a read for a sum fills
// the size of every file and the kind of every entry.
struct Listing {
    std::vector<char, ListingAlloc<char>> names;  // each NUL-terminated
    std::vector<Listed, ListingAlloc<Listed>> entries;
    // The directory exists but the host cannot read it (as DOS cannot a
    // path past its limit): a /Z sum that meets it is short. Of the hosts of
    // this kind only the tests' own marks one.
    bool out_of_reach = false;
    const char* name(size_t i) const { return names.data() + entries[i].name; }
    // Adds an entry by its name (and its NUL) and returns it.
    Listed& add(const char* name, size_t len) {
        entries.emplace_back();
        entries.back().name = uint32_t(names.size());
        names.insert(names.end(), name, name + len);
        names.push_back('\0');
        return entries.back();
    }
};

// What a directory is read for: a listing by the plan, or a /Z sum.
enum class ReadFor : uint8_t { listing, sum };

// An open directory of a walk with its listing: the host's own.
struct HostDir;
struct HostDirDeleter {
    void operator()(HostDir* dir) const;
};
using HostDirPtr = std::unique_ptr<HostDir, HostDirDeleter>;

// Reads the walk's top (a drive path ending in '\') for a listing by plan:
// called once per walk, before anything else of it. Null when it cannot be
// opened or read at all, with where and reason as walk_failure gives them;
// a directory read in part is given with what was read, and where and
// reason set.
HostDirPtr read_top(const std::string& top, const Plan& plan, std::string& where, std::string& reason);

// Reads the directory that entry i of parent's listing names (one the walk
// enters) for what: null when it is no longer the directory that parent
// listed, or it cannot be opened or read; no_files is set when the process
// can open no more files.
HostDirPtr read_below(HostDir& parent, size_t i, ReadFor what, const Plan& plan, bool& no_files);

const Listing& listing_of(const HostDir& dir);

// The size below entry i of dir (a read for a listing; an entry its sums
// enter) as a host that reads ahead worked it out: true with it in sum,
// which is what the walk's own adding up of it would give (such a host has
// no directory out of reach); false when the walk is to add it up itself,
// as it always is on a host that does not read ahead.
bool sum_ahead(HostDir& dir, size_t i, const Plan& plan, int64_t& sum);

// The entry of a mask without wildcards in l: the typed spelling, then the
// mask's own, then the first that differs from the mask in ASCII letter
// case alone; l.entries.size() when there is none.
size_t literal_entry(const Listing& l, const std::string& mask, const std::string* typed);
