// The terminal behind the POSIX host's screen sink and keyboard: its
// descriptors, size, modes and signal handlers (terminal.cpp), the keys and
// answers read from it (keys.cpp) and its colours (colours.cpp), which the
// screen back end (terminal_screen.cpp) drives. For the host's own files
// and its tests.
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
// True once after a stop and resume reset the terminal's colours; the next
// cell must send its colours again.
bool term_colours_lost();

// --- colours.cpp -------------------------------------------------------------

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

// --- keys.cpp ----------------------------------------------------------------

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

// --- between the terminal's files ---------------------------------------------

// terminal.cpp: finds the terminal (once) and takes it, as
// term_begin_output does; for a key read, a process in the background
// first waits to be in the foreground.
void term_begin(bool for_key_read);
// The descriptor keys are read from; -1 without a keyboard.
int term_key_fd();
// True unless the terminal's foreground is another process group.
bool term_foreground();
// True while the program wants the terminal in its modes (from the first
// output or key read until term_give_back); term_modes_in_force: while the
// terminal has them (not while the process is stopped or in the
// background).
bool term_modes_wanted();
bool term_modes_in_force();
// Sets the wanted modes again when the terminal has others while the
// process is in the foreground (a shell that set its own after resuming
// the job): a key read that waits for ever calls it now and then.
void term_keep_modes();
// True once after a stop at a pause, when the process is in the
// foreground again: the page is to be drawn again.
bool term_redraw_due();
// The terminal in the key-read modes for as long as it lives (signals,
// flow control and CR translation off, where the modes are taken), the
// pause line marked as showing for the signal handlers; then the taken
// modes again.
struct KeyReadModes {
    bool on;  // the modes are taken: the key-read ones are set
    KeyReadModes();
    ~KeyReadModes();
    KeyReadModes(const KeyReadModes&) = delete;
    KeyReadModes& operator=(const KeyReadModes&) = delete;
    // The terminal's suspend or quit key read as a key, while the saved
    // modes have signals: raises its signal as the terminal would have
    // (before a stop, the pause line blanked and the saved modes given
    // back), sets the key-read modes again once the process goes on, and
    // returns true; false for any other key.
    bool signal_key(int key);
};
// Gives the terminal its saved modes back for good (term_give_back, after
// the keys it gives back were read): later output and key reads no longer
// take it.
void term_release_modes();

// keys.cpp: asks the terminal request (an OSC query), then for its device
// attributes (CSI c), which every terminal answers, and reads until that
// second answer: it comes last, so a terminal without an answer to the
// first costs one round trip, and nothing of the answers is left for the
// shell. Answers are read to their end however long; the body of each
// OSC answer goes to answer until one gives a value of 0 or more, which
// is returned. The wait is bounded (about a second) for a terminal that
// answers nothing at all; answers that come later still are taken out of
// the keys at the pauses. Keys typed before any answer began are kept for
// the key reads; when keys are already waiting before the query, or the
// terminal is not in the program's modes, there is no query at all (-1),
// so that what was typed ahead reaches the shell untouched. -1 when no
// answer gave a value.
int term_ask(const std::string& request, int (*answer)(const std::string& body));
