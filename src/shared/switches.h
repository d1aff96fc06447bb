// Pieces of the switch syntax that the lister and the editor read alike.
// Neither touches any program's globals: callers pass what they change.
#pragma once

#include <string>

#include "shared/block.h"

// "You incorrectly used the /  switch.  Use /? for help." with the switch
// letter in the first blank after the slash.
std::string switch_message(char letter);

extern const char improper_switch_message[];  // unknown switch letter

// Upper case for a-z only; every other byte is returned as it is.
inline char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The switches that both programs apply to the stored switch bytes alike:
// the layouts and their digit forms, /E /F /G /I /P /Z, /H, /J and /O.
// letter is the upper-cased switch letter, flag 0 for a negated switch; p
// stands after the letter and is moved past what the switch reads. Returns
// 0 when applied, not_common_switch when the letter is none of these, or the
// exit code of a faulty one (8 /O, 9 /H, 15 /J; its message is
// switch_message(letter)).
constexpr int not_common_switch = -1;
int apply_common_switch(char letter, int flag, const char*& p, Settings& s);

// How a program takes a run of switches (apply_switch_run): what the
// switches change, and the few points where the lister and the editor
// differ.
struct SwitchRun {
    BlockPayload* block;  // the switch bytes, colours and extensions it changes
    int* ext_collect;     // /C opens an extension list: set to 1
    int* help;            // /? sets it (/-? clears it); null where /? is an improper switch
    uint8_t text_bg;      // the background a colour list's text colour takes (its own is dropped)
    bool recurse_switch;  // /S sets the recurse byte and /B clears it; false: /S is an
                          // improper switch and /B leaves the byte alone
};

// Applies the run of switches that begins at p (on its first '/'; "/W/S"
// is two): each switch of apply_common_switch, and /A (a colour list), /B,
// /C, /S, /T and /? as run says; after /C the rest of the word is not read.
// Returns 0, or the exit code of the first faulty switch with its letter
// in letter: 11 for an unknown letter or a slash without one ('\0'), 12
// for characters after a complete switch, 9 for a faulty colour list, and
// those of apply_common_switch. The switches before a faulty one stay
// applied.
int apply_switch_run(const char* p, const SwitchRun& run, char& letter);
// The message of a faulty switch as apply_switch_run reports it:
// improper_switch_message for 11, else switch_message(letter).
std::string switch_error(int code, char letter);

// Reads a colour list (the text after /A) from p up to the next '/' or the
// end of the text, setting entries of colors in order. Returns true on
// success, with p on the '/' or the terminating NUL; false on any fault
// (the caller reports the template with A, exit code 9). The final
// adjustment of the text colour is the caller's, since the programs differ.
bool read_color_list(const char*& p, ColorTable& colors);

// True when, with a /C collection at ext_collect (1-17), word is taken as
// the next extension: at most 3 characters, no leading slash, no colon as
// its second character, no backslash, and fewer than 16 collected.
bool is_extension_word(const char* word, int ext_collect);

// Stores word (at most 3 characters) in slot ext_collect (counted from 1),
// upper-cased, ends the list after it and advances ext_collect.
void store_extension(ExtensionTable& ext, int& ext_collect, const char* word);
