// The demo's table of code page 437 bytes: the Unicode form of each byte
// the lister draws, for the demo's row of glyphs written from those bytes.
#pragma once

#include <cstdint>

// ASCII as it is, 0xC4 U+2500, 0xB3 U+2502, 0xAF U+00BB, 0x19 U+2193,
// 0xDA U+250C, 0xBF U+2510, 0xC0 U+2514, 0xD9 U+2518, 0xCD U+2550,
// 0xBA U+2551; anything else U+003F.
inline wchar_t cp437_glyph(uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7F) return wchar_t(byte);
    switch (byte) {
    case 0xC4: return L'\u2500';
    case 0xB3: return L'\u2502';
    case 0xAF: return L'\u00BB';
    case 0x19: return L'\u2193';
    case 0xDA: return L'\u250C';
    case 0xBF: return L'\u2510';
    case 0xC0: return L'\u2514';
    case 0xD9: return L'\u2518';
    case 0xCD: return L'\u2550';
    case 0xBA: return L'\u2551';
    default: return L'?';
    }
}
