// What the parts of the console layer share among themselves. Not for use
// outside src/console (back ends elsewhere use console/screen.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

struct ScreenOps;

// The terminal's own colours: what a terminal shows before any SGR, and the
// attribute con_get_info reports for a screen whose colours cannot be read.
constexpr uint8_t terminal_attr = 7;

// --- text.cpp ---------------------------------------------------------------

// Length of the UTF-8 sequence that starts at p (n bytes are there), with its
// code point in cp; 0 when the bytes do not form a valid sequence (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or cut
// short by the end of the text).
size_t utf8_decode(const char* p, size_t n, uint32_t& cp);
// C0 controls, DEL and C1 controls: never sent to a terminal as they are.
bool is_control(uint32_t cp);
// Display columns of a printable code point: 0 (combining and other
// zero-width characters), 2 (East Asian wide and fullwidth, emoji) or 1.
int char_width(uint32_t cp);

// --- format.cpp -------------------------------------------------------------

// printf into one buffer that is kept and grows to fit: the text stays valid
// until the next call.
const std::string& vformat(const char* fmt, va_list ap);

// --- output.cpp -------------------------------------------------------------

// The output buffer, one for both sinks so that their order is kept when
// they share standard output. It goes to one descriptor at a time.
//
// The buffer to append to for fd: what was buffered for another descriptor
// is written first. Registers the exit hook.
std::string& out_buffer(int fd);
// After appending: writes the buffer out once it passes 32 KB, or at once
// after out_unbuffered.
void out_check();
// Appends text for fd (nothing at all when text is empty) and checks.
void emit(int fd, const std::string& text);
// From now on every write goes out at once (nothing is left to flush the
// buffer later).
void out_unbuffered();
// Registers con_shutdown with atexit, once.
void console_exit_hook();

// --- teletype.cpp -----------------------------------------------------------

// The teletype sink: line ends folded, control characters as '?'.
void tty_out(const char* text, size_t n);

// --- colours.cpp ------------------------------------------------------------

// How a terminal takes colours: none at all (NO_COLOR, or a terminal
// without colours), or mapped for a dark or a light background.
enum : int { COLOURS_NONE = 0, COLOURS_DARK = 1, COLOURS_LIGHT = 2 };

// The SGR sequence that gives a terminal the colours of a PC attribute in
// that mode ("" in COLOURS_NONE); the terminal's own colours (attribute 7)
// are SGR 0. wide_palette: the terminal has 256 colours.
std::string sgr_for(uint8_t attr, int mode, bool wide_palette);

// --- screen_model.cpp -------------------------------------------------------

// The screen sink: text onto the bound back end at the model's cursor, or
// through tty_out when there is no screen.
void screen_out(const char* text, size_t n);
// The bound back end.
const ScreenOps& screen_ops();
// The model's cursor from the back end again, as at program start; returns
// the screen's own attribute.
uint8_t screen_restart();
// The back end's finish, with the model's cursor.
void screen_finish();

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
// answer to an OSC 11 query within about 100 ms; dark when neither tells.
int term_colour_mode();
// True when terminfo gives the terminal 256 colours or more.
bool term_wide_palette();
// True once after a stop and resume reset the terminal's colours; the next
// cell must send its colours again.
bool term_colours_lost();
// One key press from the terminal (decode_key on the keyboard descriptor),
// in the key-read modes; KEY_FAILED without a keyboard.
int term_read_key();
bool term_key_waiting();
// Gives the terminal its own modes back (idempotent); later output and key
// reads no longer take it.
void term_give_back();
// Writes all n bytes to fd, retrying after interrupts and partial writes.
// False on an error (errno tells which). The host's back end provides it.
bool write_all(int fd, const char* p, size_t n);
// How much output the buffer holds before it is written: the host's back
// end chooses (a DOS program keeps it small in its one data segment).
extern const size_t out_flush_at;
