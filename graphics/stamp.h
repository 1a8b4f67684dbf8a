// Stamps (run-length-coded sprites with dual palettes) and palettes.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/canvas.h"

constexpr int STAMP_MAX_USERDATA = 256;

// A loaded stamp: the resource payload and what was found in it on the first
// fetch. Callers only hold the pointer.
struct Stamp {
  const uint8_t* payload = nullptr;
  int size = 0;  // payload bytes
  int width = 0, height = 0, hot_x = 0, hot_y = 0, frames = 0;
  uint16_t pal555[256];
  uint16_t pal565[256];
  uint32_t user[STAMP_MAX_USERDATA];
  std::vector<uint32_t> row_start;  // per frame row: offset of its runs in data
  const uint8_t* data = nullptr;    // the run-length data
  uint32_t data_size = 0;
};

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
