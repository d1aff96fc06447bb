// The rules every walk follows, whichever host reads its directories: which
// entries a listing keeps, which directories a walk enters, and what a /Z
// sum adds. A host's walk and any host that reads ahead of it take them from
// here, so that both agree on what comes next.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/host.h"
#include "shared/block.h"

// An entry that is hidden, system or a directory passes the attribute mask
// only when the mask holds each of those bits it has.
inline bool mask_keeps(uint32_t attributes, uint32_t attr_mask) {
    return (attributes & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIR) & ~attr_mask) == 0;
}

// A listing keeps an entry whose name its mask matched when its attributes
// pass the attribute mask, it is no directory whose name begins with '.'
// (those are never listed, counted or entered), and /J lets it through.
inline bool plan_keeps(const Plan& plan, const char* name, uint32_t attributes) {
    if (!mask_keeps(attributes, plan.attr_mask)) return false;
    if (attributes & ATTR_DIR) return name[0] != '.' && plan.only != ONLY_FILES;
    return plan.only != ONLY_DIRS;
}

// A walk (and a /Z sum) enters a directory that is no symbolic link, so
// that a cycle of links cannot make it loop and a link cannot lead it out
// of its tree, whose name does not begin with '.' and can be written in a
// '\'-separated path.
inline bool walk_enters(const char* name, uint32_t attributes, bool is_link) {
    return (attributes & ATTR_DIR) != 0 && name[0] != '.' && !is_link && std::strchr(name, '\\') == nullptr;
}

// What an entry below a summed directory adds to the sum by itself: a file
// its size. A directory adds what lies below it if the sum enters it and
// nothing otherwise; a link adds nothing, as what it names is counted where
// it lies (or lies outside the tree), never twice.
inline int64_t sum_adds(uint32_t attributes, bool is_link, int64_t size) {
    return (is_link || (attributes & ATTR_DIR) != 0) ? 0 : size;
}
