// How the console layer reads UTF-8 text, for the hosts' plain text and
// screen back ends as well as the layer itself: one character at a time,
// which code points are controls, and how many columns one takes.
#pragma once

#include <cstddef>
#include <cstdint>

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
