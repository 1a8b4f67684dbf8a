// Proportional fonts made from ".fnt" stamps, and the built-in 8x8 debug font.
#pragma once

#include <cstdint>

#include "graphics/stamp.h"

enum {
  FONT_RIGHT = 0x02,
  FONT_CENTER = 0x04,
  FONT_TOP = 0x08,
  FONT_VCENTER = 0x10,
  FONT_BOTTOM = 0x40,
};

struct Font {
  Stamp* stamp = nullptr;
  int16_t glyph[256];     // stamp frame of each code, -1 for none
  int16_t advance[256];   // origin to the next origin
  int16_t x_offset[256];  // origin to where the frame is drawn
};

Font* gxFontLoad(const char* name);
void gxFontFree(Font* f);
int gxFontTextWidth(Font* f, const char* text);
int gxFontTextWidthN(Font* f, const char* text, int n);
int gxFontAscent(Font* f);
int gxFontDescent(Font* f);
int gxFontHeight(Font* f);
void gxFontPrintf(Font* f, DualPalette* pal, int flags, int x, int y, const char* fmt, ...)
    __attribute__((format(printf, 6, 7)));
void gxFontPrintN(Font* f, DualPalette* pal, int flags, int x, int y, const char* text, int n);

void gxDebugText(int x, int y, const char* text, gxColor c);
void gxDebugTextCentered(int x, int y, const char* text, gxColor c);
int gxDebugTextWidth(const char* text);
int gxDebugTextHeight();
