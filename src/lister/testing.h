// What the tests reach that a run of the lister does not: the entry field
// printers one field at a time (print_entry writes a whole cell in one
// piece) and a reset of all the lister's state between cases.
#pragma once

#include "lister/lister.h"

void print_attributes(const DirEntry& e);
void print_stamp(const DirEntry& e, bool seconds);
void print_size(const DirEntry& e, bool dir_sum);
void print_name(const DirEntry& e, bool uncut);

// Puts the block and the run-time state back to their built-in values.
void lister_reset();
