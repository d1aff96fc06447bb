// The lister: its settings and run-time state, and the routines of one run
// (start-up, switch parser, scan, ordering, layout, entry fields, summary,
// tree walk, help). All state is process-wide, as the program runs once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "lister/build.h"
#include "platform/platform.h"
#include "shared/block.h"

// The stored block (src/shared/defaults_block.cpp) and short names for its
// parts. They change only during start-up.
extern DefaultsBlock defaults_block;
extern Settings& cfg;
extern ColorTable& colors;
extern ExtensionTable& exts;

// Run-time state beside the block, never stored in the file.
struct State {
    int help_requested = 0;
    int abort_requested = 0;         // the user ended the listing at a pause
    std::string mask = default_mask;  // completed path-and-mask argument
    int ext_collect = 0;             // /C collection counter
    std::string prog_name;
    ScreenInfo screen_info;
    uint8_t start_attr = 7;
    int screen_bg = 0;               // start_attr & 0x70
    std::string search_dir;          // drive, colon, directory, ending in '\'
    std::string search_mask;         // the name pattern after the last '\'
    int64_t tree_files = 0, tree_dirs = 0, tree_bytes = 0;  // /S totals
    int64_t lines_used = 0;          // lines of the screen page taken by earlier directories
    int path_words = 0;              // path arguments given on the command line
};
extern State st;

// --- start-up and errors (run.cpp) ---------------------------------------

int q_main(int argc, char** argv);
// Gives the screen the attribute it had at start (and, where the build does,
// writes restore_tail after it).
void restore_screen();
// Writes one error line in the text colour and gives the screen its colour back.
void show_error(const std::string& message);
// show_error, then ends the program with code.
[[noreturn]] void die(int code, const std::string& message);
// A walk could open no more directories: says so on standard error and ends
// the program, rather than listing less in silence.
[[noreturn]] void walk_limit();
void adapt_colors();
// Binds the sink by the teletype byte, reads the screen's state and adapts
// the colours to its background: the first step of a run.
void start_console();
// The words of the environment variable named prog_name, in order.
std::vector<std::string> env_words();
void read_env_switches();
// Removes "." and ".." components of search_dir; false when ".." climbs above the root.
bool normalize_path(std::string& dir);
// Builds search_dir and search_mask from mask; false for "Invalid directory".
bool resolve_target();

// --- switch parser (parse.cpp) -------------------------------------------

// Applies one word to the settings. Returns 0, or the exit code of the
// error with its message in *message (nothing after the failing switch is
// changed, but what came before it in the word stays).
int apply_word(const std::string& word, std::string& message);
// apply_word, ending the program on an error.
void parse_arg(const std::string& word);
// The path-and-mask completion of a word taken as the path argument.
std::string complete_mask(const std::string& word);

// --- scan and entry table (scan.cpp) -------------------------------------

struct DirEntry {
    int64_t size = 0;
    uint32_t attributes = 0;
    uint16_t write_time = 0;
    uint16_t write_date = 0;
    bool is_link = false;
    uint8_t color = 7;
    std::string name;
};

struct EntryTable {
    std::unique_ptr<DirEntry[]> entries;
    int count = 0;
    int file_count = 0;
    int dir_count = 0;
};

// The message of exit code 5.
extern const char no_memory_message[];

// Lists the directory dir, which is search_dir followed by rel_path: scan,
// order, show, free. The walk below it is list_tree's.
void list_directory(const DirRef& dir, const std::string& rel_path);
// Allocates count records without throwing; false when memory is short.
bool alloc_entries(EntryTable& table, int count);
void fill_entry(DirEntry& entry, const FindRecord& rec, const ExtensionTable& ext,
                const ColorTable& colors);
// Adds the sizes of everything below the directory that match (the filling
// pass's current match, which entry was filled from) names into entry.size.
void sum_directory(DirEntry& entry, const FindRecord& match);
int column_count(int count, const Settings& s);
// True for a directory that a walk may enter: not a dot-name, not a link.
bool walk_can_enter(const FindRecord& rec);

const char* entry_extension(const DirEntry& e);
inline int64_t entry_size(const DirEntry& e) { return e.size; }
inline uint32_t entry_stamp(const DirEntry& e) { return uint32_t(e.write_date) << 16 | e.write_time; }
inline int entry_is_dir(const DirEntry& e) { return (e.attributes & ATTR_DIR) ? 1 : 0; }

// --- ordering (order.cpp) ------------------------------------------------

// Text order of names and extensions: a-z folded to upper case, bytes
// compared as signed 8-bit values. Returns <0, 0 or >0.
int compare_text(const char* a, const char* b);
void sort_entries(EntryTable& table, const Settings& s);

// --- layout and paging (layout.cpp) --------------------------------------

void show_listing(const EntryTable& table, int columns, const std::string& rel_path);
int page_rows();

// --- entry fields (fields.cpp) -------------------------------------------

void print_entry(const DirEntry& e, const Settings& s);

// --- summary (summary.cpp) -----------------------------------------------

// "%li.%03li" megabyte form of a byte count.
std::string megabytes(int64_t bytes);
// The most lines the summary block prints below its opening empty line.
int summary_lines(const Settings& s);
void show_summary(const EntryTable& table, int64_t file_bytes, int64_t dir_bytes,
                  const std::string& rel_path);
// The counts of a directory on one line, without its line end: the files
// part when there are files, then the subdirectories part when there are any.
void print_counts(int file_count, int64_t file_bytes, int dir_count);

// --- tree walk (walk.cpp) ------------------------------------------------

// Lists top (search_dir) and, with /S, every directory below it, depth-first
// and pre-order in find order, without recursion.
void list_tree(const DirRef& top);
// list_tree on the target that resolve_target made.
void list_target();
// Lines of the /S footer of one directory: its path line, and with /Z its
// counts line.
int footer_lines(const Settings& s);
void print_footer(const EntryTable& table, int64_t file_bytes, const std::string& rel_path);
void print_tree_totals();

// --- help (help.cpp) -----------------------------------------------------

void show_help();
std::string current_switches(const Settings& s);
