// The fonts' own side: the print buffer, the debug glyphs and the user-data
// word of a font frame.
#pragma once

#include <cstdint>

#include "graphics/font.h"

// The formatted text of gxFontPrintf is cut to this many bytes less one.
constexpr int FONT_PRINT_BUFFER = 4096;

// The 8 rows of the debug glyph of a code 32..127.
const uint8_t* gxDebugGlyph(int code);

// The user-data word of a font frame: code, x offset and two spacings.
inline uint32_t FontUserData(int code, int x_offset, int space1, int space2) {
  return (uint32_t)(code & 0xFF) | (uint32_t)(uint8_t)(int8_t)x_offset << 8 | (uint32_t)(uint8_t)(int8_t)space1 << 16 |
         (uint32_t)(uint8_t)(int8_t)space2 << 24;
}
