// What the parts of the console layer share among themselves. Not for use
// outside src/console (back ends elsewhere use host/screen.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host.h"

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

// The teletype sink: text in the host's plain form (host.h, plain_text).
void tty_out(const char* text, size_t n);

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
