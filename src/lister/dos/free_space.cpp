// The free-space line of the DOS build: the volume label of the target's
// drive (a search with mask 08h for "X:*.*") and the space that function
// 36h reports, its products formed in 32 bits.
#include "lister/lister.h"

void print_free_space() {
    const char letter = st.target.empty() ? 'C' : st.target[0];
    std::string pattern = " :*.*";
    pattern[0] = letter;
    std::string label;
    FindRecord rec;
    if (find_first(pattern, FIND_LABEL, rec) == 0) {
        label = "(";
        for (const char* p = rec.name; p < rec.name + sizeof rec.name && *p; ++p)
            if (*p != '.') label += *p;
        label += ")";
    }
    con_print("%c:%s  \u2500\u2500>  ", letter, host_text(label).c_str());
    DosDiskSpace space;
    if (!dos_disk_space(drive_number(letter), space)) {
        // DOS calls the drive invalid.
        con_print("free space unknown\r\n");
        return;
    }
    const uint32_t unit = uint32_t(space.unit_sectors) * space.sector_bytes;
    const Bytes free_bytes = Bytes(space.avail_units * unit);
    const Bytes total_bytes = Bytes(space.total_units * unit);
    if (free_bytes >= 1048576)
        con_print("%s Meg", megabytes(free_bytes).c_str());
    else
        con_print("%lld KB", static_cast<long long>(free_bytes / 1024));
    con_print(" free  OUT OF  %s Meg\r\n", megabytes(total_bytes).c_str());
}
