#include "editor/editor.h"

int main(int argc, char** argv) { return edit_main(argc, argv); }
