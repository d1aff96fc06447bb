// Q.EXE's start: the run-time's main and its out-of-memory hook.
#include "host/dos/runtime/rt.h"
#include "host/host.h"

void rt_out_of_memory() {
    q_out_of_memory();
}

int main(int argc, char** argv) { return q_main(argc, argv); }
