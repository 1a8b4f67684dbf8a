// The 2D library's own colours and pixel conversions: the standard colours
// no screen uses, a colour's raw bits on a page, and the conversions between
// the 16-bit formats and to 8:8:8:8 (all of them truncate).
#pragma once

#include <cstdint>

#include "graphics/color.h"

constexpr gxColor GX_CYAN = 0x03EF01EF;
constexpr gxColor GX_RED = 0x78003C00;
constexpr gxColor GX_MAGENTA = 0x780F3C0F;
constexpr gxColor GX_BROWN = 0x7BE03DE0;

// The half of a colour that a 16-bit page of this format takes as raw bits.
inline uint16_t gx_color16(int format, gxColor c) {
  return format == GX_555 ? (uint16_t)(c & 0xFFFF) : (uint16_t)(c >> 16);
}
// A colour on a GX_8888 page: the 5:6:5 half widened, alpha 0xFF.
inline uint32_t gx_color32(gxColor c) {
  uint32_t p = c >> 16;
  return 0xFF000000u | ((p >> 11) & 0x1F) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3;
}

inline uint16_t gx_565_to_555(uint16_t p) { return (uint16_t)((p & 0x001F) | ((p & 0xFFC0) >> 1)); }
inline uint16_t gx_555_to_565(uint16_t p) { return (uint16_t)(((p >> 5) << 6) | (p & 0x001F)); }
inline uint16_t gx_4444_to_555(uint16_t p) {
  return (uint16_t)(((p >> 8) & 0xF) << 11 | ((p >> 4) & 0xF) << 6 | (p & 0xF) << 1);
}
inline uint16_t gx_4444_to_565(uint16_t p) {
  return (uint16_t)(((p >> 8) & 0xF) << 12 | ((p >> 4) & 0xF) << 7 | (p & 0xF) << 1);
}
inline uint32_t gx_555_to_8888(uint16_t p) {
  return ((p >> 10) & 0x1Fu) << 19 | ((p >> 5) & 0x1Fu) << 11 | (p & 0x1Fu) << 3;
}
inline uint32_t gx_565_to_8888(uint16_t p) {
  return ((p >> 11) & 0x1Fu) << 19 | ((p >> 5) & 0x3Fu) << 10 | (p & 0x1Fu) << 3;
}
