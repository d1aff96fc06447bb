// The summary block under a listing made without /S: path, counts and
// bytes, total size, free space (free_space.cpp) and the extension legend.
#include <cstdio>
#include <cstring>

#include "lister/lister.h"

std::string megabytes(Bytes bytes) {
    // long long: a long has 32 bits on some hosts (Windows), and byte
    // counts pass that.
    long long whole = static_cast<long long>(bytes / 1048576);
    long long thousandths = static_cast<long long>((bytes % 1048576) / 1048);
    // Remainders from 1,048,000 bytes on would read 1000 in a field of three.
    if (thousandths > 999) thousandths = 999;
    if (thousandths < -999) thousandths = -999;
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%03lld", whole, thousandths);
    return text;
}

void print_counts(Count file_count, Bytes file_bytes, Count dir_count) {
    if (file_count != 0)
        con_print("%d Files  \u2500\u2500>  %lld bytes  OR  %s Meg        ", file_count,
                  static_cast<long long>(file_bytes),
                  megabytes(file_bytes).c_str());
    if (dir_count != 0) con_print("%d Subdirectories", dir_count);
}

namespace {

enum SummaryLine { LINE_PATH, LINE_COUNTS, LINE_TOTAL, LINE_FREE, LINE_LEGEND };

// The lines of the summary block that the settings ask for, in print order,
// below its opening empty line. The pager reserves room for them by the
// same answer (summary_lines).
int summary_plan(const Settings& s, SummaryLine lines[5]) {
    int n = 0;
    if (s.show_path) lines[n++] = LINE_PATH;
    if (s.show_info) lines[n++] = LINE_COUNTS;  // empty when both counts are 0
    if (s.sum_dirs) lines[n++] = LINE_TOTAL;
    if (s.show_free) lines[n++] = LINE_FREE;
    if (s.show_ext) lines[n++] = LINE_LEGEND;
    return n;
}

void print_legend() {
    con_print("Extensions:");
    // The last slot ends the list whatever it holds (a hand-patched block).
    for (int k = 0; k < ext_slots - 1 && exts.slot[k][0] != 0; ++k) {
        con_set_attr(uint8_t(st.screen_bg));
        con_print(" ");
        con_set_attr(colors.attr[COLOR_EXT1 + k]);
        std::string slot(exts.slot[k], strnlen(exts.slot[k], ext_slot_len));
        con_write(display_text(slot));
    }
    con_set_attr(uint8_t(st.screen_bg));
    con_print("\n\r");
}

}  // namespace

int summary_lines(const Settings& s) {
    SummaryLine lines[5];
    return summary_plan(s, lines);
}

void show_summary(const EntryTable& table, Bytes file_bytes, Bytes dir_bytes,
                  const std::string& rel_path, bool dir_bytes_short) {
    SummaryLine lines[5];
    const int n = summary_plan(cfg, lines);
    if (n == 0) return;
    const uint8_t text = colors.attr[COLOR_TEXT];
    con_set_attr(text);
    con_print("\n\r");
    for (int i = 0; i < n; ++i) {
        switch (lines[i]) {
        case LINE_PATH:
            con_print("%s%s%s\n\r", host_text(st.search_dir).c_str(), host_text(rel_path).c_str(),
                      host_text(st.search_mask).c_str());
            break;
        case LINE_COUNTS:
            if (table.file_count != 0 || table.dir_count != 0) {
                print_counts(table.file_count, file_bytes, table.dir_count);
                con_print("\n\r");
            }
            break;
        case LINE_TOTAL: {
            // A total that holds a short sum is a lower bound, as the
            // sum's own cell shows: "39096+ bytes  OR  0.037+ Meg".
            const char* more = dir_bytes_short ? "+" : "";
            con_print("Total Directory Size  \u2500\u2500>  %lld%s bytes  OR  %s%s Meg\n\r",
                      static_cast<long long>(file_bytes + dir_bytes), more, megabytes(file_bytes + dir_bytes).c_str(),
                      more);
            break;
        }
        case LINE_FREE: print_free_space(); break;
        case LINE_LEGEND:
            print_legend();
            con_set_attr(text);
            break;
        }
    }
}
