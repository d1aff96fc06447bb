// The editor's run sequence: find and load the lister file, locate the
// settings block, build the new 100 bytes and write the file back.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <cstdlib>

#include "editor/editor.h"
#include "shared/exit_codes.h"
#include "platform/files.h"
#include "shared/switches.h"

BlockPayload work_block;

namespace {

const char* const usage_lines[] = {
    "   This program changes the default options of Q.EXE, which you may have",
    "renamed. Use of this program is simple.  You need to have Q (or whatever it",
    "is now named).  You also need to know the complete path to it, in case",
    "it is not in the current directory.  You then need the switches that you want",
    "to be default, as described by Q's help screen.  This program runs like this:",
    "",
    "   Q_EDIT (Q's path)(Q's file name) (valid Q switches)|DEFAULT",
    "",
    "   In case you want back Q's defaults, simply put the word 'DEFAULT' instead",
    "of the switches, and all the original switches come back.",
    "",
    "   Q_EDIT version " Q_EDIT_VERSION ".  Please report problems on the project's bug tracker.",
};

// The marker's letters, one to a word so that the six never stand in a
// row anywhere in this program, and volatile so that the compiler cannot
// fold the comparison into one wide constant either.
const volatile unsigned marker_letters[6] = {0x4D, 0x61, 0x52, 0x6B, 0x45, 0x72};

int show_usage() {
    int status = '\n';
    for (const char* line : usage_lines)
        if (line_output(line) < 0) status = -1;
    return status;
}

bool is_default_word(const char* word) {
    for (const char* want = "DEFAULT"; *want != '\0'; ++want, ++word)
        if (upper_ascii(*word) != *want) return false;
    return *word == '\0';
}

}  // namespace

int line_output(const char* text) {
    if (std::fputs(text, stdout) == EOF || std::fputc('\n', stdout) == EOF ||
        std::fflush(stdout) == EOF)
        return -1;
    return '\n';
}

// "\n\r%s\n\r": a line feed and a carriage return are one line end on this
// host, as in the lister's plain output, so a redirected message is clean text.
int print_message(const std::string& text) {
    if (std::fputs("\n", stdout) == EOF || std::fputs(text.c_str(), stdout) == EOF ||
        std::fputs("\n", stdout) == EOF || std::fflush(stdout) == EOF)
        return -1;
    return 0;
}

long find_marker(const unsigned char* data, size_t size) {
    unsigned char want[6];
    for (int i = 0; i < 6; ++i) want[i] = static_cast<unsigned char>(marker_letters[i]);
    const unsigned char* end = data + size;
    const unsigned char* hit = std::search(data, end, want, want + 6);
    return hit == end ? -1 : long(hit - data);
}

namespace {

// Memory that runs short anywhere ends the run as a buffer that cannot be
// had does, without any exception (a build may have none).
void out_of_memory() { std::exit(line_output("There is not enough memory.")); }

}  // namespace

int edit_main(int argc, char** argv) {
    std::set_new_handler(out_of_memory);
    // A closed pipe on standard output is a failed write (status -1), not a
    // silent end by signal (on hosts that have the signal).
#ifdef SIGPIPE
    ::signal(SIGPIPE, SIG_IGN);
#endif
    reset_switches();
    // The host's conventions: the exact words --help (the usage, status 0)
    // and --version (one line), in any position.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) return show_usage() < 0 ? -1 : EXIT_DONE;
        if (std::strcmp(argv[i], "--version") == 0) {
            const char* base = std::strrchr(argv[0], '/');
            return line_output((std::string(base ? base + 1 : argv[0]) + " " Q_EDIT_VERSION).c_str()) < 0
                       ? -1 : EXIT_DONE;
        }
    }
    if (argc < 3) return show_usage();

    // The file is named by a host path, exactly as the shell gave it. It is
    // opened and read once; its size comes from its entry, and one buffer
    // with 16 spare bytes holds it until the end.
    EditFile file;
    switch (open_for_edit(argv[1], file)) {
    case OPEN_OK: break;
    case OPEN_NOT_FOUND: return line_output("I can't find the file you specified.");
    case OPEN_NO_MEMORY: return line_output("There is not enough memory.");
    case OPEN_NO_OPEN: return line_output("I can't open the file.");
    default: return line_output("I can't load the file.");
    }
    const size_t size = file.data.size();

    unsigned char* image = reinterpret_cast<unsigned char*>(&file.data[0]);
    long marker = find_marker(image, size);
    // The 100 bytes behind the marker must lie inside the file as well.
    if (marker < 0 || size - size_t(marker) < size_t(marker_len + payload_len))
        return line_output("This file is not correct.");
    unsigned char* payload = image + marker + marker_len;

    if (is_default_word(argv[2])) {
        work_block = factory_defaults;
    } else {
        std::copy(payload, payload + payload_len, reinterpret_cast<unsigned char*>(&work_block));
        for (int i = 2; i < argc; ++i) {
            int status = apply_switches(argv[i]);
            if (status != 0) return status;
        }
    }
    const unsigned char* block = reinterpret_cast<const unsigned char*>(&work_block);
    std::copy(block, block + payload_len, payload);

    // The old file is deleted before the new one is made: a file whose
    // owner may not write it, a directory that refuses changes and a name
    // that no longer holds the file read all fail that deletion. The new
    // image replaces the old file only once it is complete.
    auto cannot_delete = [] { return print_message("I can't delete your old file!") < 0 ? -1 : EXIT_NO_REPLACE; };
    if (!owner_can_write(file)) return cannot_delete();
    switch (commit_edit(file)) {
    case REPLACE_OK: return EXIT_DONE;
    case REPLACE_REFUSED:
    case REPLACE_CHANGED:
    case REPLACE_NO_RENAME: return cannot_delete();
    case REPLACE_NO_TEMP: return line_output("I can't rewrite the file.");
    case REPLACE_NO_CLOSE: return -1;  // the close failed: no message, and the old file stays
    default: return line_output("I can't write to the file.");
    }
}
