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
#include "lister/records.h"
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
    bool off_drives = false;         // the path argument is a host path that no mapped
                                     // drive holds: mask holds it as given
    std::string path_word;           // the last path argument, as it was given
    std::string dash_word;           // the first path argument that begins with '-'
                                     // and names nothing (a switch of another style)
    std::string failed_where;        // the target could not be read (whole): where, and
    std::string failed_reason;       // the host's text of why
};
extern State st;

// --- start-up (run.cpp), the run sequence and errors (program.cpp) -------

// q_main and q_out_of_memory, the program's entry points, are declared in
// host/host.h, which the hosts' mains include.
// Flushes the output and gives the console back; the exit code the run ends
// with (a host may turn a success into a failure when its output was lost).
int finish(int code);
// Takes stored switch bytes outside their ranges as built.
void check_stored_switches();
// Gives the screen the attribute it had at start (and, where the build does,
// writes restore_tail after it).
void restore_screen();
// Writes one error line in the text colour and gives the screen its colour back.
void show_error(const std::string& message);
// show_error, then ends the program with code.
[[noreturn]] void die(int code, const std::string& message);
// Once the user asked for a break (break_requested), ends the run as Esc
// at a pause ends it: the screen's colours given back, exit code 0. Called
// where a run may stop: between the entries of the scan and the ordering,
// and after each row of the listing.
void stop_on_break();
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
// Removes "." and ".." components of search_dir, whose first root_len
// characters are its root ("X:\" unless given); false when ".." climbs
// above the root.
bool normalize_path(std::string& dir, size_t root_len = 3);
// Where the build has network and device paths (unc_paths), the length of
// the root that begins path ('\'-separated): "\\SERVER\SHARE\" of a
// network path; "\\?\C:\" or "\\?\UNC\SERVER\SHARE\" of one with the
// prefix "\\?\" or "\\.\" (the one component after the prefix, or "UNC"
// and two more). Its closing '\' is included where path has one; a bare
// "\\SERVER\SHARE" is root through its end. A component with a wildcard
// ends the root before it ("\\SERVER\*" has the root "\\SERVER\"), as does
// the end of path ("\\SERVER"). 0 for a path that does not begin with two
// backslashes, and on builds without such paths.
size_t unc_root_length(const std::string& path);
// Builds the target from mask: search_dir and search_mask; false for
// "Invalid directory".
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

// --- scan and entry table (table.cpp; the scan itself in scan.cpp) -------

// The message of exit code 5.
extern const char no_memory_message[];

// The colour of an entry by its name and attributes: directory, file, or
// the colour of the first extension slot that its last dot's text matches.
uint8_t entry_color(const char* name, uint32_t attributes, const ExtensionTable& ext,
                    const ColorTable& colors);

int column_count(int count, const Settings& s);

const char* entry_extension(const DirEntry& e);
inline uint32_t entry_stamp(const DirEntry& e) { return uint32_t(e.write_date) << 16 | e.write_time; }
inline int entry_is_dir(const DirEntry& e) { return (e.attributes & ATTR_DIR) ? 1 : 0; }

// --- ordering (order.cpp) ------------------------------------------------

// Text order of names and extensions: a-z folded to upper case, bytes
// compared as signed 8-bit values (where the build says
// text_order_folds_case is false: plain unsigned bytes, letter case kept).
// Returns <0, 0 or >0.
int compare_text(const char* a, const char* b);
void sort_entries(EntryTable& table, const Settings& s);

// --- layout and paging (layout.cpp) --------------------------------------

// columns: what column_count gives; a narrow screen may take fewer.
void show_listing(const EntryTable& table, int columns, const std::string& rel_path);
int page_rows();
// A pause as a listing's, for other text (the help): the pause line of a
// full page in the layout in force, on the screen whatever sink is bound,
// then a key. True when the key was Esc or Ctrl-C (the line blanked, the
// screen's colours given back): the caller stops. Otherwise the line is
// blank, the cursor at its start, and st.screen_info holds the screen's
// size as it is now.
bool pause_page();

// --- entry fields (fields.cpp) -------------------------------------------

// The columns of the name field (the mark not counted) as the layouts
// were made: longer names are cut to 11 columns and the cut mark.
constexpr int name_width = 12;
// name_cols: the name field's columns in the wide, normal and detail
// layouts (a wide screen gives more; the long layout's names are uncut).
void print_entry(const DirEntry& e, const Settings& s, int name_cols = name_width);
// The display columns of a cell in the layout: 13 wide, 23 normal, 38
// detail, 47 long; with a name field of name_cols columns, that many less
// 12 more (not in the long layout).
int cell_width(const Settings& s, int name_cols = name_width);
// The display columns of an entry's name as print_entry shows it uncut.
int name_columns(const DirEntry& e);
// The display columns of the cell print_entry writes for an entry: the
// layout's cell width, more for an uncut name longer than 12 columns.
int entry_width(const DirEntry& e, const Settings& s);

// --- summary (summary.cpp) -----------------------------------------------

// The megabyte form of a byte count: whole megabytes, a point, thousandths.
std::string megabytes(Bytes bytes);
// The most lines the summary block prints below its opening empty line.
int summary_lines(const Settings& s);
// dir_bytes_short: a /Z sum among dir_bytes is short (entry_sum_short), so
// the total is a lower bound and says so.
void show_summary(const EntryTable& table, Bytes file_bytes, Bytes dir_bytes,
                  const std::string& rel_path, bool dir_bytes_short = false);
// The counts of a directory on one line, without its line end: the files
// part when there are files, then the subdirectories part when there are any.
void print_counts(Count file_count, Bytes file_bytes, Count dir_count);

// The free-space line: drive letter, volume label, free and total space.
void print_free_space();

// --- tree walk (walk.cpp) ------------------------------------------------

// Lists the target that resolve_target made: the walk of its listing
// (with /S, of its tree), each directory by list_directory.
void list_target();
// Lines of the /S footer of one directory: its path line, and with /Z its
// counts line.
int footer_lines(const Settings& s);
void print_footer(const EntryTable& table, Bytes file_bytes, const std::string& rel_path);
void print_tree_totals();

// --- help (help.cpp) -----------------------------------------------------

// The help screen (plain: the same text as plain text on standard output,
// for the host's --help).
void show_help(bool plain = false);
std::string current_switches(const Settings& s);
