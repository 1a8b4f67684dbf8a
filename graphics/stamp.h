// Stamps (run-length-coded sprites with dual palettes) and palettes.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/canvas.h"

// A loaded stamp: callers only hold the pointer.
struct Stamp;

// 256 colours in 5:5:5, then the same 256 in 5:6:5.
struct DualPalette {
  uint16_t entry[512];
};
static_assert(sizeof(DualPalette) == 1024);

Stamp* gxStampGet(const char* name);
void gxStampRelease(Stamp* s);
void gxStampDraw(Stamp* s, int x, int y, int frame, DualPalette* pal);
void gxStampDrawMask(Canvas* dest, Stamp* s, gxColor c, int frame);
bool gxStampContains(Stamp* s, int px, int py);
int gxStampWidth(Stamp* s);
int gxStampHeight(Stamp* s);
int gxStampFrames(Stamp* s);
void gxStampHotspot(Stamp* s, int* px, int* py);

DualPalette* gxPaletteAlloc();
void gxPaletteFree(DualPalette* p);
void gxPaletteGradient(DualPalette* p, gxColor from, gxColor to);
