// Pieces of the file search that the hosts whose find record is the shared
// one (host.h) implement alike.
#pragma once

#include <cstdint>

#include "host/host.h"

// True when a match with these attributes passes the search's mask: an
// entry that is hidden, system or a directory is kept only when the mask
// holds each of those bits it has.
inline bool mask_keeps(uint32_t attributes, uint32_t mask) {
    return (attributes & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIR) & ~mask) == 0;
}

// Every field of rec but its search state, as no match leaves them.
inline void clear_fields(FindRecord& rec) {
    rec.size = 0;
    rec.attributes = 0;
    rec.write_time = 0;
    rec.write_date = 0;
    rec.is_link = false;
    rec.dev = rec.ino = 0;
    rec.name.clear();
}
