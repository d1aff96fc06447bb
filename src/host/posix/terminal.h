// The terminal behind the POSIX host's screen sink and keyboard: its
// descriptors, size, modes and signal handlers (terminal.cpp), its colours
// (colours.cpp) and key decoding. For the host's own files and its tests.
#pragma once

#include <cstdint>
#include <string>

// --- colours.cpp ------------------------------------------------------------

// How a terminal takes colours: none at all (NO_COLOR, or a terminal
// without colours), or mapped for a dark or a light background.
enum : int { COLOURS_NONE = 0, COLOURS_DARK = 1, COLOURS_LIGHT = 2 };

// The SGR sequence that gives a terminal the colours of a PC attribute in
// that mode ("" in COLOURS_NONE); the terminal's own colours (attribute 7)
// are SGR 0. wide_palette: the terminal has 256 colours.
std::string sgr_for(uint8_t attr, int mode, bool wide_palette);

// --- terminal.cpp -----------------------------------------------------------

// True when there is a terminal: standard output is one, or /dev/tty opens.
// Probed once.
bool term_present();
// Where the screen sink writes: 1 when standard output is a terminal, else
// the /dev/tty descriptor; -1 without a terminal.
int term_out_fd();
// Text rows and columns of the terminal (25 x 80 when unknown), each 1..255.
void term_size(int& rows, int& cols);
// True once after the terminal window changed its size.
bool term_resized();
// Called before the screen sink writes to the terminal: installs the signal
// handlers and takes the terminal's modes (echo off, one key at a time)
// unless the process runs in the background.
void term_begin_output();
// Remembers whether the terminal has been sent colours that a signal
// handler must reset (coloured) or is in its own colours again.
void term_note_colours(bool coloured);
// How the terminal takes colours, found once, at the first colour: none
// when NO_COLOR is set and not empty, or when terminfo gives the terminal
// fewer than 8 colours (a TERM it has no entry for is taken to have them);
// else light or dark by its background: COLORFGBG where set, otherwise the
// terminal's answer to an OSC 11 query, read up to the answer to a device-
// attributes request sent after it (at most about a second); dark when
// neither tells, and without a query when keys are already waiting.
int term_colour_mode();
// True when terminfo gives the terminal 256 colours or more.
bool term_wide_palette();
// True once after a stop and resume reset the terminal's colours; the next
// cell must send its colours again.
bool term_colours_lost();
// What term_read_key (and decode_key, and a KeySource's next) gives when
// the process was stopped while it waited for a key and is in the
// foreground again: the screen is to be drawn again, then the read goes on.
enum : int { KEY_RESUMED = -2 };
// One key press from the terminal (decode_key on the keyboard descriptor),
// in the key-read modes; KEY_FAILED without a keyboard; KEY_RESUMED once
// after a stop and resume during the wait. Answers of the terminal to the
// background query that come late are no key: they are read and dropped
// (term_key_waiting does the same with what is waiting). Keys typed while
// the query waited for its answers are kept for the key reads.
int term_read_key();
bool term_key_waiting();
// Gives the terminal its own modes back (idempotent); later output and key
// reads no longer take it. Keys typed while the background query waited
// that no key read took are given back to the terminal's input (TIOCSTI,
// where the kernel allows it), in the order they were typed, so that the
// shell reads them as if the program had never seen them.
void term_give_back();

// Key decoding, exposed for tests: reads one key press from a byte source.
// next(timeout_ms) returns the next byte, or -1 when none arrives in time
// (timeout_ms < 0 waits for ever); waiting for ever it may return
// KEY_RESUMED, which decode_key passes on.
struct KeySource {
    virtual ~KeySource() = default;
    virtual int next(int timeout_ms) = 0;
};
int decode_key(KeySource& src);
