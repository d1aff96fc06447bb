// What the parts of the console layer share among themselves. Not for use
// outside src/console: hosts take what the layer gives them from
// console/text.h (UTF-8 text) and host/screen.h (the screen back ends).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/text.h"
#include "host/host.h"
#include "host/screen.h"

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
// After appending: writes the buffer out once it passes the host's
// out_flush_at (host.h), or at once after out_unbuffered.
void out_check();
// From now on every write goes out at once (nothing is left to flush the
// buffer later).
void out_unbuffered();

// --- teletype.cpp -----------------------------------------------------------

// The teletype sink: text in the host's plain form (host.h, plain_text).
void tty_out(const char* text, size_t n);

// --- screen_model.cpp -------------------------------------------------------

// The screen sink: text onto the back end (host_screen) at the model's
// cursor, or through tty_out when there is no screen.
void screen_out(const char* text, size_t n);
// The back end.
const ScreenOps& screen_ops();
// The model's cursor from the back end again, and nothing written to the
// screen yet, as at program start; returns the screen's own attribute.
uint8_t screen_restart();
// The back end's finish, with the model's cursor.
void screen_finish();
