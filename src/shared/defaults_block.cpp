// The lister's stored defaults block. It must stay plain initialised,
// writable data so that its 107 bytes appear in the executable exactly as
// they are in memory; the editor finds them there by the marker. Nothing
// else in the lister may spell the marker's six letters in a row.
#include "shared/block.h"

DefaultsBlock defaults_block = {
    {'M', 'a', 'R', 'k', 'E', 'r', 0},
    Q_BUILTIN_PAYLOAD,
};
