// The editor's switch handling on a fuzzed argument list: the input is a
// sequence of arguments separated by NUL bytes, applied in order to a
// block that starts with the built-in values, up to the first that fails
// (the editor ends there). Its messages go to standard output, which is
// sent to /dev/null once at start.
//
// Every applied argument must leave the switch bytes in their ranges, the
// extension table terminated and the text colour without a background.
// A failing argument returns one of the editor's switch statuses.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/editor.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void check_block() {
    const Settings& s = work_block.settings;
    check(s.layout <= LAYOUT_LONG, "layout in range");
    check(s.only <= ONLY_DIRS, "only in range");
    check(s.sort_key <= SORT_DATE, "sort key in range");
    check(s.sort_dir == 1 || s.sort_dir == 0xFF, "sort direction is 1 or 0xFF");
    check(s.min_height >= 1 && s.min_height <= 9, "minimum height 1-9");
    for (uint8_t b : {s.show_free, s.show_ext, s.sum_dirs, s.show_path, s.show_info, s.recurse,
                      s.group_dirs, s.teletype})
        check(b <= 1, "flag byte is 0 or 1");
    check(work_block.ext.slot[ext_slots - 1][0] == 0, "last extension slot stays empty");
    for (const auto& slot : work_block.ext.slot)
        check(std::memchr(slot, 0, ext_slot_len) != nullptr, "slot ends");
    for (int i = 0; i < ext_slots - 1 && work_block.ext.slot[i][0] != 0; ++i)
        for (const char* c = work_block.ext.slot[i]; *c != '\0'; ++c)
            check(*c < 'a' || *c > 'z', "extensions are stored in upper case");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
        std::perror("/dev/null");
        std::exit(2);
    }
    ::close(null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += char(data[i]);
    }

    work_block = factory_defaults;
    reset_switches();
    for (const std::string& arg : args) {
        int status = apply_switches(arg.c_str());
        check(status == 0 || status == 8 || status == 9 || status == 11 || status == 12 ||
                  status == 14 || status == 15,
              "status of a switch error");
        check_block();
        if (status != 0) break;
        check((work_block.colors.attr[COLOR_TEXT] & 0xF0) == 0,
              "the text colour never gains a background");
    }
    return 0;
}
