// The PC text screen and the DOS keyboard calls the DOS console layer
// rests on. Rows and columns count from 0 at the top left. A cell is the
// character in its low byte and the attribute in its high byte, as video
// memory holds it.
//
// In a text mode the screen is the visible page of video memory (B800h,
// B000h in mode 7) at the page offset the BIOS keeps; positions outside
// the screen are ignored by the writes and read as blank cells in
// attribute 7. In a mode that is not a text mode video memory holds pixels:
// characters go through the BIOS (vid_bios_put), and no cell can be read.
#pragma once

#include <stdint.h>

struct VidInfo {
    int mode = 3;     // BIOS video mode (int 10h AH=0Fh)
    int page = 0;     // active display page
    int rows = 25;    // text rows: the BIOS row count (0040:0084) on an EGA or later, else 25
    int cols = 80;    // text columns from the BIOS data area (0040:004A); 80 if it says 0
    int cur_row = 0, cur_col = 0;
    uint8_t attr = 7; // attribute under the cursor, blink bit cleared; 7 in a graphics mode
    bool text = true; // a text mode: modes 0-3 and 7, and beyond 13h what a VGA says
};
// Reads the screen's state through the BIOS and its data area.
void vid_get_info(VidInfo& info);

// Writes n cells at row, col of the screen (clipped at the row's end), or n
// copies of one character in one attribute.
void vid_put_cells(const VidInfo& info, int row, int col, const uint16_t* cells, int n);
void vid_fill(const VidInfo& info, int row, int col, uint8_t ch, uint8_t attr, int n);
// The cell at row, col.
uint16_t vid_get_cell(const VidInfo& info, int row, int col);
// Moves rows top+1..bottom up by one and blanks row bottom in attr (in a
// graphics mode, black).
void vid_scroll_up(const VidInfo& info, int top, int bottom, uint8_t attr);

// In a graphics mode: the character ch at row, col in the foreground of
// attr (a graphics mode draws no background; a mode of 2 or 4 colours
// shows every foreground but black in one it has), through the BIOS's
// teletype service (int 10h 0Eh), or 09h in the last column and for the
// bytes the teletype takes as motions (7, 8, 10, 13), which leaves the
// cursor; the model decides every wrap and scroll. vid_bios_blank blanks n
// cells from row, col.
void vid_bios_put(const VidInfo& info, int row, int col, uint8_t ch, uint8_t attr);
void vid_bios_blank(const VidInfo& info, int row, int col, int n);

// The cursor of the active page (int 10h AH=03h and 02h).
void vid_get_cursor(int& row, int& col);
void vid_set_cursor(int row, int col);

// One character from standard input without echo (function 07h): Ctrl-C
// arrives as 3 without a break check; an extended key arrives as 0 and its
// scan code is the next character. Follows a redirection of standard input.
int kbd_read_char();
// One key press: as kbd_read_char, but an extended key is read whole and
// gives 0, and a Ctrl-Break (rt_break_noted) gives 3.
int kbd_read_key();
// True when a character is waiting (function 0Bh); consumes nothing. With
// standard input redirected from a file, DOS reports one waiting even past
// its end.
bool kbd_waiting();
