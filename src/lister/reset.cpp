// Only the tests call this; kept in its own file so that the program does
// not link a second copy of the built-in values.
#include "lister/testing.h"

void lister_reset() {
    defaults_block.payload = factory_defaults;
    st = State();
    con_reset();
}
