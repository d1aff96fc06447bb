// Where the lister's builds differ, named in one place. A routine that
// behaves differently on one host reads one of these instead of asking
// which build it is; a difference that is a whole routine lives in a file of
// its own, which the build chooses. Q_BUILD_DOS (set by the build) selects
// the DOS build; of the others, the one compiled for Windows (_WIN32, which
// the compiler sets for that target) takes the Windows host's choices and
// every other the POSIX host's.
#pragma once

#include <cstddef>
#include <string>

#include "shared/block.h"

#if Q_BUILD_DOS

// No recursive search: /S is an improper switch, /B leaves the recurse byte
// alone, the byte is carried and never read; no footers, no tree totals, no
// lines carried from one directory to the next.
constexpr bool has_walk = false;
// The default path-and-mask argument, and what completes one.
constexpr char default_mask[] = "*.*";
constexpr char mask_all[] = "*.*";       // after a trailing '\' or ':'
constexpr char mask_below[] = "\\*.*";   // below a named directory
constexpr bool found_file_is_mask = false;    // a found file still gets ".*" rules
constexpr bool wild_mask_gets_dot_star = true;  // A* becomes A*.*
// A ".." directly below the root stays in the path: no "Invalid directory".
constexpr bool climb_above_root_is_error = false;
// Words that name host paths where switches are expected (a POSIX shell's
// absolute paths begin with '/').
constexpr bool host_path_words = false;
// Paths that begin with "\\" name a root of their own (Windows' network
// and device paths).
constexpr bool unc_paths = false;
// Written through con_print after every restore of the start attribute.
constexpr char restore_tail[] = " \r";
// Field order in a cell: attributes, then mark and name, then size and date.
constexpr bool name_first = true;
// Names are 8.3 names of at most 12 characters, never cut.
constexpr bool names_uncut = true;
// The target path is normalised as one string, pattern included, before
// it is cut into search_dir and search_mask.
constexpr bool normalize_whole_target = true;
// Names order by their bytes as unsigned values, letter case kept.
constexpr bool text_order_folds_case = false;
// No words of the host's own beside the switches (--help, --version).
constexpr bool long_options = false;
// The heap is the one data segment's: a directory whose table would leave
// too little of it is refused (heap_has_room).
constexpr bool checks_heap_room = true;
// Ctrl-Break and a Ctrl-C that DOS's break check saw end no program by
// themselves: the lister asks (break_requested) where a run may stop.
constexpr bool polls_breaks = true;
// No hints on standard error after a run: none of their words are used.
constexpr bool usage_hints = false;
constexpr char screen_word[] = "screen";
constexpr char help_word[] = "/?";
inline std::string several_paths_advice(const std::string&) { return ""; }

constexpr char help_banner[] = "DOS file lister  -  version " Q_VERSION "\n\r";
constexpr char help_usage_1[] = "%s.EXE [path][mask] [/W|/N|/D|/L] [/J[F|D|A]] [/O[-]<N|S|E|D|U>]\n\r";
constexpr char help_usage_2[] = "   [/B] [/[-]Z] [/[-]T] [/[-]F] [/[-]E] [/[-]P] [/[-]I] [/[-]G]\n\r";
constexpr char help_desc_6[] = "  /G  Groups directories together          /Z  Sums sizes of directories \n\r";
constexpr char help_desc_7[] = " /H%%  Set minimum column height to %%\n\r";

#else

constexpr bool has_walk = true;
constexpr char default_mask[] = "*";
constexpr char mask_all[] = "*";
constexpr char mask_below[] = "\\*";
constexpr bool found_file_is_mask = true;
constexpr bool wild_mask_gets_dot_star = false;
constexpr bool climb_above_root_is_error = true;
constexpr char restore_tail[] = "";
constexpr bool name_first = false;
constexpr bool names_uncut = false;
constexpr bool normalize_whole_target = false;
constexpr bool text_order_folds_case = true;
constexpr bool long_options = true;
constexpr bool checks_heap_room = false;
constexpr bool polls_breaks = false;
// After a run that ended normally, one note on standard error where a word
// seems to have meant something else, or the output went elsewhere than
// asked (program.cpp, run_hint).
constexpr bool usage_hints = true;

constexpr char help_banner[] = "Console file lister  -  version " Q_VERSION "\n\r";
constexpr char help_usage_1[] = "%s.EXE [path][mask] [/W|/N|/D|/L] [/J[F|D]] [/O[-]<N|S|E|D|U>]\n\r";
constexpr char help_usage_2[] = "   [/B] [/[-]S] [/[-]Z] [/[-]T] [/[-]F] [/[-]E] [/[-]P] [/[-]I] [/[-]G]\n\r";
constexpr char help_desc_6[] = "  /S  Recursively searches directories     /G  Groups directories together\n\r";
constexpr char help_desc_7[] = "  /Z  Sums sizes of directories           /H%%  Set minimum column height to %%\n\r";

#if defined(_WIN32)

// The command prompt hands words over as they were typed: no word is a
// host path beginning with '/', and no mask is expanded.
constexpr bool host_path_words = false;
// A path beginning with "\\" is a network path ("\\server\share\dir")
// or one of the device namespace ("\\?\C:\dir", "\\?\UNC\server\share"),
// whose root is not a drive letter (unc_root_length).
constexpr bool unc_paths = true;
// What the user reads the listing on, in the notes.
constexpr char screen_word[] = "console";
// The help switch a note points to; the command prompt takes /? as typed.
constexpr char help_word[] = "/?";
// After the note that several path arguments were given: the command
// prompt splits an unquoted path at its spaces.
inline std::string several_paths_advice(const std::string& name) {
    return "put a path with spaces in double quotes to keep the command prompt from splitting it (" +
           name + " \"C:\\Program Files\")";
}

#else

// A POSIX shell's absolute paths begin with '/', as switches do.
constexpr bool host_path_words = true;
constexpr bool unc_paths = false;
constexpr char screen_word[] = "terminal";
constexpr char help_word[] = "--help";
// A POSIX shell expands an unquoted mask into many words.
inline std::string several_paths_advice(const std::string& name) {
    return "quote a mask to keep the shell from expanding it (" + name + " '*.txt')";
}

#endif

#endif

// True when the settings ask for a walk of the whole tree and this build has one.
inline bool walking(const Settings& s) { return has_walk && s.recurse != 0; }

// Only the first this many positions of the environment variable's value
// may begin a word.
constexpr size_t env_word_limit = 260;

// The drive number of a drive letter: 1 for A, 2 for B, ...
inline int drive_number(char letter) { return letter - 'A' + 1; }
