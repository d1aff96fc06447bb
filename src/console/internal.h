// What the parts of the console layer share among themselves: UTF-8 and
// display widths (text.cpp), the terminal itself (terminal.cpp) and the
// exit hook of the output buffer (console.cpp). Not for use outside
// src/console.
#pragma once

#include <cstddef>
#include <cstdint>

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
// One key press from the terminal (decode_key on the keyboard descriptor),
// in the key-read modes; KEY_FAILED without a keyboard.
int term_read_key();
bool term_key_waiting();
// Gives the terminal its own modes back (idempotent); later output and key
// reads no longer take it.
void term_give_back();
// Writes all n bytes to fd, retrying after interrupts and partial writes.
// False on an error (errno tells which).
bool write_all(int fd, const char* p, size_t n);

// --- console.cpp ------------------------------------------------------------

// Registers con_shutdown with atexit, once.
void console_exit_hook();
