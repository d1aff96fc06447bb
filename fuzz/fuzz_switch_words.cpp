// The lister's switch parser on fuzzed words. The input is a sequence of
// words separated by NUL bytes, applied in order with apply_word as the
// command line would be, up to the first that fails (the program ends
// there). Every applied word must leave the settings in their ranges.
//
// The same words, joined by blanks, are then given to read_env_switches
// through the environment variable, when none of them fails (a failing
// word would end the process): the settings must come out as when the
// words of the value are applied one by one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lister/lister.h"
#include "support/lister_reset.h"
#include "sandbox.h"

namespace {

const char env_name[] = "QFUZZ";

// The environment entry, rewritten in place for every input: putenv keeps
// this buffer, so no value is copied (and kept) by the C library.
char env_entry[sizeof env_name + 1 + 1024];

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void check_settings() {
    check(cfg.layout <= LAYOUT_LONG, "layout in range");
    check(cfg.only <= ONLY_DIRS, "only in range");
    check(cfg.sort_key <= SORT_DATE, "sort key in range");
    check(cfg.sort_dir == 1 || cfg.sort_dir == 0xFF, "sort direction is 1 or 0xFF");
    check(cfg.min_height >= 1 && cfg.min_height <= 9, "minimum height 1-9");
    for (uint8_t b : {cfg.show_free, cfg.show_ext, cfg.sum_dirs, cfg.show_path, cfg.show_info,
                      cfg.recurse, cfg.group_dirs, cfg.teletype})
        check(b <= 1, "flag byte is 0 or 1");
    check(st.ext_collect >= 0 && st.ext_collect <= ext_slots, "collection counter 0-17");
    check(exts.slot[ext_slots - 1][0] == 0, "last extension slot stays empty");
    for (const auto& slot : exts.slot) check(std::memchr(slot, 0, ext_slot_len) != nullptr, "slot ends");
    check(!st.mask.empty(), "mask not empty");
}

void check_code(int code, const std::string& message) {
    check(code == 0 || code == 8 || code == 9 || code == 11 || code == 12 || code == 15,
          "exit code of a switch error");
    check((code == 0) == message.empty(), "a message exactly with an error");
}

// What a run's start-up leaves for the parser: the stored values and the
// program's name, for the environment variable.
void start() {
    lister_reset();
    st.prog_name = env_name;
}

struct Outcome {
    BlockPayload payload;
    std::string mask;
    int help;
    int collect;
};

Outcome outcome() { return {defaults_block.payload, st.mask, st.help_requested, st.ext_collect}; }

bool same(const Outcome& a, const Outcome& b) {
    return std::memcmp(&a.payload, &b.payload, sizeof a.payload) == 0 && a.mask == b.mask &&
           a.help == b.help && a.collect == b.collect;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    sandbox::enter(argc, argv);
    std::memcpy(env_entry, env_name, sizeof env_name - 1);
    env_entry[sizeof env_name - 1] = '=';
    ::putenv(env_entry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += char(data[i]);
    }

    // The command line.
    start();
    bool all_applied = true;
    for (const std::string& word : words) {
        std::string message;
        int code = apply_word(word, message);
        check_code(code, message);
        check_settings();
        if (code != 0) {
            all_applied = false;
            break;
        }
    }

    // The environment variable: the blank-separated words that begin below
    // position 260 of the value.
    std::string value;
    for (const std::string& word : words) {
        if (!value.empty()) value += ' ';
        value += word;
    }
    if (!all_applied || value.size() > 1024) return 0;
    start();
    for (size_t pos = 0; pos < value.size() && pos < 260;) {
        size_t end = value.find(' ', pos);
        if (end == std::string::npos) end = value.size();
        if (end > pos) {
            std::string message;
            if (apply_word(value.substr(pos, end - pos), message) != 0) return 0;
        }
        pos = end + 1;
    }
    Outcome want = outcome();
    start();
    std::memcpy(env_entry + sizeof env_name, value.c_str(), value.size() + 1);
    read_env_switches();
    check_settings();
    check(same(outcome(), want), "environment words applied as one by one");
    return 0;
}
