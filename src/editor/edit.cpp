// The editor's run sequence: find and load the lister file, locate the
// settings block, build the new 100 bytes and write the file back.
#include <algorithm>
#include <string>

#include "editor/build.h"
#include "editor/editor.h"
#include "shared/exit_codes.h"
#include "host/files.h"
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
    usage_last_line,
};

// The marker's letters, one to a word so that the six never stand in a
// row anywhere in this program, and volatile so that the compiler cannot
// fold the comparison into one wide constant either.
const volatile unsigned marker_letters[6] = {0x4D, 0x61, 0x52, 0x6B, 0x45, 0x72};

}  // namespace

int show_usage() {
    int status = '\n';
    for (const char* line : usage_lines)
        if (line_output(line) < 0) status = -1;
    return status;
}

namespace {

bool is_default_word(const char* word) {
    for (const char* want = "DEFAULT"; *want != '\0'; ++want, ++word)
        if (upper_ascii(*word) != *want) return false;
    return *word == '\0';
}

}  // namespace

long find_marker(const unsigned char* data, size_t size) {
    unsigned char want[6];
    for (int i = 0; i < 6; ++i) want[i] = static_cast<unsigned char>(marker_letters[i]);
    const unsigned char* end = data + size;
    const unsigned char* hit = std::search(data, end, want, want + 6);
    return hit == end ? -1 : long(hit - data);
}

int edit_run(int argc, char** argv) {
    if (argc < 3) return show_usage();

    // The file is named by a path exactly as the command line gave it. It is
    // opened and read once; its size comes from its entry, and one buffer
    // with 16 spare bytes holds it until the end.
    EditFile file;
    switch (open_for_edit(argv[1], file)) {
    case OPEN_OK: break;
    case OPEN_NOT_FOUND: return error_line("I can't find the file you specified.");
    case OPEN_NO_MEMORY: return error_line("There is not enough memory.");
    case OPEN_NO_OPEN: return error_line("I can't open the file.");
    default: return error_line("I can't load the file.");
    }
    const size_t size = file.data.size();

    unsigned char* image = reinterpret_cast<unsigned char*>(&file.data[0]);
    long marker = find_marker(image, size);
    // The 100 bytes behind the marker must lie inside the file as well.
    if (marker < 0 || size - size_t(marker) < size_t(marker_len + payload_len))
        return error_line("This file is not correct.");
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

    // The new image replaces the old file whole, and only once it is
    // complete (host/files.h, commit_edit): the old file is never deleted
    // first. A file whose owner may not write it, a directory that refuses
    // changes and a name that no longer holds the file read are all refused
    // with the message of an old file that cannot be deleted, as the run
    // sequence defines it.
    auto cannot_delete = [] { return print_message("I can't delete your old file!") < 0 ? -1 : EXIT_NO_REPLACE; };
    if (!owner_can_write(file)) return cannot_delete();
    switch (commit_edit(file)) {
    case REPLACE_OK: return EXIT_DONE;
    case REPLACE_REFUSED:
    case REPLACE_CHANGED:
    case REPLACE_NO_RENAME: return cannot_delete();
    case REPLACE_NO_TEMP: return error_line("I can't rewrite the file.");
    // A new file that could not be written, flushed or closed: the old
    // file stays, and the run ends as a write that fails does.
    default: return error_line("I can't write to the file.");
    }
}
