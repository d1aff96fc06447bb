#include "lister/lister.h"

int main(int argc, char** argv) { return q_main(argc, argv); }
