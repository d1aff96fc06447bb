// The free-space line of the summary block on this host: the label of the
// file system that holds the listed directory and its space.
#include "lister/lister.h"

void print_free_space() {
    char letter = st.search_dir.empty() ? 'C' : st.search_dir[0];
    std::string label;
    FindRecord rec;
    // The label of the file system that holds the listed directory.
    if (find_first(st.search_dir + "*.*", FIND_LABEL, rec) == 0) {
        std::string name;
        for (char c : rec.name)
            if (c != '.') name += c;
        // At most 12 characters, cut between whole UTF-8 characters.
        size_t cut = 0;
        for (int chars = 0; cut < name.size() && chars < 12; ++chars) {
            ++cut;
            while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
        }
        name.resize(cut);
        label = "(" + display_text(name) + ")";
    }
    find_close(rec);
    con_print("%c:%s  \u2500\u2500>  ", letter, label.c_str());
    DiskSpace space;
    // Pseudo file systems (/proc, /sys) report no blocks at all.
    if (!query_disk_space(st.search_dir, space) || space.total_units == 0) {
        con_print("free space unknown\r\n");
        return;
    }
    int64_t unit = int64_t(space.unit_sectors * space.sector_bytes);
    int64_t free_bytes = int64_t(space.avail_units) * unit;
    int64_t total_bytes = int64_t(space.total_units) * unit;
    if (free_bytes >= 1048576)
        con_print("%s Meg", megabytes(free_bytes).c_str());
    else
        con_print("%lld KB", static_cast<long long>(free_bytes / 1024));
    con_print(" free  OUT OF  %s Meg\r\n", megabytes(total_bytes).c_str());
}
