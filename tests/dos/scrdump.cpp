// SCRDUMP FILE: writes the text screen to FILE: four bytes (rows, columns,
// cursor row, cursor column), then rows x columns cells of two bytes
// (character, attribute), row by row. In a graphics mode each character is
// read back through the BIOS (int 10h 08h, which matches the pixels of the
// cell against the font), its attribute given as 0; an empty cell (which
// matches character 0 first) reads as a blank, and a cell that matches no
// character as 0. The screen's size is the one Q.EXE reads: on an EGA or
// later the BIOS's row count, in every mode.
// SCRDUMP /C:attr: clears the screen in the attribute (hex) and puts the
// cursor at the top left.
// SCRDUMP /P:row,col: puts the cursor there.
// SCRDUMP /R:rows: sets text mode 3 with 25, 28 or 50 rows (the VGA fonts
// of 16, 14 and 8 lines, int 10h AX=1114h, 1111h, 1112h).
// SCRDUMP /M:mode: sets the video mode (hex, int 10h AH=00h).
// Exit code 0, or 1 when the file cannot be written.
#include <stdlib.h>

#include <string>

#include "host/dos/screen.h"
#include "host/dos/runtime/rt.h"
#include "host/dos/dos.h"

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
    if (arg.compare(0, 3, "/P:") == 0) {
        char* comma = nullptr;
        long row = strtol(arg.c_str() + 3, &comma, 10);
        if (*comma != ',')
            return 1;
        long col = strtol(comma + 1, nullptr, 10);
        vid_set_cursor(int(row), int(col));
        return 0;
    }
    if (arg.compare(0, 3, "/M:") == 0) {
        RtRegs mode;
        mode.ax = uint16_t(strtol(arg.c_str() + 3, nullptr, 16) & 0xFF);
        rt_int10(&mode);
        return 0;
    }
    if (arg.compare(0, 3, "/R:") == 0) {
        int rows = atoi(arg.c_str() + 3);
        RtRegs mode;
        mode.ax = 0x0003;
        rt_int10(&mode);
        RtRegs font;
        font.ax = rows == 50 ? 0x1112 : rows == 28 ? 0x1111 : 0x1114;
        rt_int10(&font);
        return rows == 25 || rows == 28 || rows == 50 ? 0 : 1;
    }
    std::string dump;
    dump += char(info.rows);
    dump += char(info.cols);
    dump += char(info.cur_row);
    dump += char(info.cur_col);
    for (int r = 0; r < info.rows; ++r)
        for (int c = 0; c < info.cols; ++c) {
            uint16_t cell = 0;
            if (info.text) {
                cell = vid_get_cell(info, r, c);
            } else {
                vid_set_cursor(r, c);
                RtRegs read;
                read.ax = 0x0800;
                read.bx = uint16_t(info.page << 8);
                rt_int10(&read);
                cell = read.ax & 0xFF;
                if (cell == 0) {
                    // Character 0 and the blank are both empty; only a
                    // cell that is not empty and matches nothing reads 0.
                    // A cell is 8 pixels wide and as high as the font
                    // (0040:0085 on an EGA or later: 14 or 16 in modes
                    // 10h to 12h).
                    int height = far_read8(0x40, 0x85);
                    if (height < 8 || height > 16)
                        height = 8;
                    bool empty = true;
                    for (int y = 0; y < height && empty; ++y)
                        for (int x = 0; x < 8 && empty; ++x) {
                            RtRegs px;
                            px.ax = 0x0D00;
                            px.bx = uint16_t(info.page << 8);
                            px.cx = uint16_t(c * 8 + x);
                            px.dx = uint16_t(r * height + y);
                            rt_int10(&px);
                            empty = (px.ax & 0xFF) == 0;
                        }
                    if (empty)
                        cell = ' ';
                }
            }
            dump += char(cell & 0xFF);
            dump += char(cell >> 8);
        }
    if (!info.text)
        vid_set_cursor(info.cur_row, info.cur_col);
    int h = dos_create(argv[1], 0);
    if (h < 0)
        return 1;
    bool ok = dos_write(h, dump.data(), dump.size()) == int(dump.size());
    return dos_close(h) == 0 && ok ? 0 : 1;
}
