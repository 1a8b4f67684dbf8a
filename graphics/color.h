// Pixel formats, the gxColor pair and the standard colours, and a colour
// from 8-bit components (the conversions truncate).
#pragma once

#include <cstdint>

enum : uint8_t {
  GX_4444 = 1,  // A 12-15, R 8-11, G 4-7, B 0-3
  GX_1555 = 2,  // A 15, R 10-14, G 5-9, B 0-4
  GX_555 = 3,   // R 10-14, G 5-9, B 0-4 (bit 15 ignored)
  GX_565 = 4,   // R 11-15, G 5-10, B 0-4
  GX_8888 = 5,  // A 24-31, R 16-23, G 8-15, B 0-7
};

inline int BPP(int format) { return format == GX_8888 ? 4 : 2; }

// High 16 bits: the colour in 5:6:5; low 16 bits: the same in 5:5:5.
typedef uint32_t gxColor;

constexpr gxColor GX_BLACK = 0x00000000;
constexpr gxColor GX_BLUE = 0x001F001F;
constexpr gxColor GX_GREEN = 0x03E001E0;
constexpr gxColor GX_LIGHTGRAY = 0x7BEF3DEF;
constexpr gxColor GX_DARKGRAY = 0x42082108;
constexpr gxColor GX_LIGHTBLUE = 0x001F001F;
constexpr gxColor GX_LIGHTGREEN = 0x07E003E0;
constexpr gxColor GX_LIGHTCYAN = 0x07FF03FF;
constexpr gxColor GX_LIGHTRED = 0xF8007C00;
constexpr gxColor GX_LIGHTMAGENTA = 0xF81F7C1F;
constexpr gxColor GX_YELLOW = 0xFFE07FE0;
constexpr gxColor GX_WHITE = 0xFFFF7FFF;

inline uint16_t gx_8888_to_555(uint32_t p) {
  return (uint16_t)((((p >> 16) & 0xFF) >> 3) << 10 | (((p >> 8) & 0xFF) >> 3) << 5 | (p & 0xFF) >> 3);
}
inline uint16_t gx_8888_to_565(uint32_t p) {
  return (uint16_t)((((p >> 16) & 0xFF) >> 3) << 11 | (((p >> 8) & 0xFF) >> 2) << 5 | (p & 0xFF) >> 3);
}
inline gxColor gx_8888_to_color(uint32_t p) { return (gxColor)gx_8888_to_565(p) << 16 | gx_8888_to_555(p); }
// A colour pair from 8-bit components.
inline gxColor gx_rgb(int r, int g, int b) {
  return gx_8888_to_color((uint32_t)(r & 0xFF) << 16 | (uint32_t)(g & 0xFF) << 8 | (uint32_t)(b & 0xFF));
}
