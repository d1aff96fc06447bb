// Code page 437, the PC's own character set: the byte that shows a Unicode
// character on the PC text screen and in DOS text output.
#pragma once

#include <stdint.h>

#include <string>

// The code page 437 byte of code point cp: cp itself below 0x80, the
// graphic byte for the characters of its upper half and for the arrows
// U+2190-U+2193 (0x18-0x1B); -1 for anything else.
int cp437_byte(uint32_t cp);

// A text of code page 437 bytes (a DOS name or path) as UTF-8, the form the
// console layer writes: each byte from 0x80 on as its character, control
// bytes as '?'.
std::string cp437_text(const std::string& text);
