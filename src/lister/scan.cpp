// One directory of the walk made into its table: allocated once at the size
// the walk counted, filled, ordered, shown and freed. What the walk keeps,
// enters and sums is the host's walk's (host/walk_rules.h).
#include "lister/lister.h"
#include "shared/exit_codes.h"
#include "shared/switches.h"

namespace {

// What the heap must still hold once a table is there, for what the
// display formats (paths, the pause line, the summary's texts); the output
// and format buffers took their room at start. A directory that leaves less
// is refused before anything of it is shown (only a host with a small heap
// ever says there is not that much). A /Z walk needs no room here: it runs
// in the filling pass, so memory that runs short there ends the run before
// anything is shown as well.
constexpr size_t table_headroom = 768;

// The table of the directory being listed, for release_table.
EntryTable* current = nullptr;

[[noreturn]] void no_room(EntryTable& table) {
    // The message needs a little memory of its own.
    free_entries(table);
    die(EXIT_NO_MEMORY, no_memory_message);
}

bool heap_short() {
    if constexpr (checks_heap_room) return !heap_has_room(table_headroom);
    return false;
}

}  // namespace

void fill_entry(DirEntry& entry, FindRecord& rec, const ExtensionTable& ext, const ColorTable& table) {
    entry.color = entry_color(record_name(rec), rec.attributes, ext, table);
    copy_record(entry, rec);
}

Plan listing_plan() {
    Plan plan;
    plan.mask = st.search_mask;
    plan.attr_mask = FIND_ALL;
    plan.only = cfg.only;
    plan.times = cfg.layout >= LAYOUT_DETAIL || cfg.sort_key == SORT_DATE;
    plan.tree = walking(cfg);
    plan.sums = cfg.sum_dirs != 0 && !walking(cfg);
    return plan;
}

void list_directory(Walk* walk, const WalkDir& dir) {
    const long count = dir.files + dir.dirs;
    if (count == 0 && walking(cfg)) return;  // the walk goes on below it
    EntryTable table;
    if (!alloc_entries(table, count) || (count > 0 && heap_short())) no_room(table);
    current = &table;
    // The counts are those of the entries the table holds: a directory that
    // changed since it was counted never gives counts that disagree with
    // what is listed.
    long n = 0, files = 0, dirs = 0;
    FindRecord rec;
    while (walk != nullptr && n < count) {
        const int r = next_entry(*walk, rec);
        if (r == WALK_NO_FILES) walk_limit();
        if (r != WALK_OK) break;
        stop_on_break();
        ++((rec.attributes & ATTR_DIR) ? dirs : files);
        fill_entry(table.entries[n++], rec, exts, colors);
    }
    stop_on_break();
    table.count = Count(n);
    table.file_count = Count(files);
    table.dir_count = Count(dirs);
    sort_entries(table, cfg);
    show_listing(table, column_count(table.count, cfg), dir.rel);
    current = nullptr;
}

void release_table() {
    if (current != nullptr) free_entries(*current);
    current = nullptr;
}
