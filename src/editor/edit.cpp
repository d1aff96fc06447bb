// The editor's run sequence: find and load the lister file, locate the
// settings block, build the new 100 bytes and write the file back.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

#include "editor/editor.h"
#include "platform/files.h"
#include "platform/platform.h"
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
void print_message(const std::string& text) {
    std::fputs("\n", stdout);
    std::fputs(text.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

long find_marker(const unsigned char* data, size_t size) {
    unsigned char want[6];
    for (int i = 0; i < 6; ++i) want[i] = static_cast<unsigned char>(marker_letters[i]);
    const unsigned char* end = data + size;
    const unsigned char* hit = std::search(data, end, want, want + 6);
    return hit == end ? -1 : long(hit - data);
}

int edit_main(int argc, char** argv) {
    // A closed pipe on standard output is a failed write (status -1), not a
    // silent end by signal.
    ::signal(SIGPIPE, SIG_IGN);
    reset_switches();
    if (argc < 3) return show_usage();
    // The file is named by a host path, as the shell gave it.
    const std::string path = shell_path(argv[1]);

    FindRecord rec;
    if (find_first(path, FIND_NORMAL, rec) != 0)
        return line_output("I can't find the file you specified.");
    size_t size = size_t(rec.size);
    find_close(rec);

    // One buffer for the whole file, with 16 spare bytes; only the file's
    // own bytes are searched and written.
    std::string file_image, host;
    try {
        file_image.reserve(size + 16);
    } catch (const std::exception&) {
        return line_output("There is not enough memory.");
    }
    int read = READ_NO_OPEN;
    try {
        if (host_path(path, host)) read = read_file(host, file_image);
    } catch (const std::bad_alloc&) {
        return line_output("There is not enough memory.");
    }
    if (read == READ_NO_OPEN) return line_output("I can't open the file.");
    if (read != READ_OK) return line_output("I can't load the file.");
    // A file that is not the size the search reported changed under us:
    // writing back the size we expected would cut it or pad it.
    if (file_image.size() != size) return line_output("I can't load the file.");

    unsigned char* image = reinterpret_cast<unsigned char*>(&file_image[0]);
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

    // The new image goes to a temporary file beside the old one, which it
    // replaces only once it is complete; a file whose owner may not write
    // it is refused the way a read-only file cannot be deleted.
    if (!owner_can_write(host)) {
        print_message("I can't delete your old file!");
        return 19;
    }
    switch (replace_file(host, file_image)) {
    case REPLACE_OK: return 0;
    case REPLACE_NO_TEMP: return line_output("I can't rewrite the file.");
    case REPLACE_NO_RENAME: print_message("I can't delete your old file!"); return 19;
    case REPLACE_NO_CLOSE: return -1;  // the close failed: no message, and the old file stays
    default: return line_output("I can't write to the file.");
    }
}
