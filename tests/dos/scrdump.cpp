// SCRDUMP FILE: writes the text screen to FILE: four bytes (rows, columns,
// cursor row, cursor column), then rows x columns cells of two bytes
// (character, attribute), row by row.
// SCRDUMP /C:attr: clears the screen in the attribute (hex) and puts the
// cursor at the top left.
// Exit code 0, or 1 when the file cannot be written.
#include <stdlib.h>

#include <string>

#include "console/dos/screen.h"
#include "platform/dos/dos.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 1;
    VidInfo info;
    vid_get_info(info);
    std::string arg = argv[1];
    if (arg.compare(0, 3, "/C:") == 0) {
        uint8_t attr = uint8_t(strtol(arg.c_str() + 3, nullptr, 16));
        for (int r = 0; r < info.rows; ++r)
            vid_fill(info, r, 0, ' ', attr, info.cols);
        vid_set_cursor(0, 0);
        return 0;
    }
    std::string dump;
    dump += char(info.rows);
    dump += char(info.cols);
    dump += char(info.cur_row);
    dump += char(info.cur_col);
    for (int r = 0; r < info.rows; ++r)
        for (int c = 0; c < info.cols; ++c) {
            uint16_t cell = vid_get_cell(info, r, c);
            dump += char(cell & 0xFF);
            dump += char(cell >> 8);
        }
    int h = dos_create(argv[1], 0);
    if (h < 0)
        return 1;
    bool ok = dos_write(h, dump.data(), dump.size()) == int(dump.size());
    return dos_close(h) == 0 && ok ? 0 : 1;
}
