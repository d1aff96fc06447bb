// The tests' reset of the lister between cases: the block and the run-time
// state back to their built-in values, and the console as at start.
#include "support/lister_reset.h"

void lister_reset() {
    defaults_block.payload = factory_defaults;
    st = State();
    con_reset();
}
