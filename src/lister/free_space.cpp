// The free-space line of the summary block: the drive letter, the volume
// label and the space of the listed directory's file system.
#include "lister/lister.h"

void print_free_space() {
    // A target on no drive has no drive to tell of.
    if (st.off_drives) {
        con_print("free space unknown\r\n");
        return;
    }
    const char letter = st.search_dir.empty() ? 'C' : st.search_dir[0];
    // A network or device path names its root where a drive names its letter.
    std::string drive(1, letter);
    drive += ':';
    if (const size_t root = unc_root_length(st.search_dir)) {
        drive = st.search_dir.substr(0, root);
        if (drive.size() > 2 && drive.back() == '\\') drive.pop_back();
        drive = host_text(drive);
    }
    std::string found, label;
    if (volume_label(st.search_dir, found)) {
        std::string name;
        for (char c : found)
            if (c != '.') name += c;
        // At most 12 characters, cut between whole UTF-8 characters (an 8.3
        // label is never longer).
        if (!names_uncut) {
            size_t cut = 0;
            for (int chars = 0; cut < name.size() && chars < 12; ++chars) {
                ++cut;
                while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
            }
            name.resize(cut);
        }
        label = "(";
        label += host_text(name);
        label += ")";
    }
    con_print("%s%s  \u2500\u2500>  ", drive.c_str(), label.c_str());
    DiskSpace space;
    // Pseudo file systems (/proc, /sys) report no blocks at all.
    if (!query_disk_space(st.search_dir, space) || space.total_units == 0) {
        con_print("free space unknown\r\n");
        return;
    }
    const DiskCount unit = space.unit_sectors * space.sector_bytes;
    const Bytes free_bytes = Bytes(space.avail_units * unit);
    const Bytes total_bytes = Bytes(space.total_units * unit);
    if (free_bytes >= 1048576)
        con_print("%s Meg", megabytes(free_bytes).c_str());
    else
        con_print("%lld KB", static_cast<long long>(free_bytes / 1024));
    con_print(" free  OUT OF  %s Meg\r\n", megabytes(total_bytes).c_str());
}
