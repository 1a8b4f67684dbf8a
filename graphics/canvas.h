// Canvases: a block of pixels with its format, size, pitch and clip
// rectangle; the current page that 2D drawing goes to.
#pragma once

#include <cstdint>

#include "graphics/color.h"

enum : uint8_t {
  GX_VALID = 0x80,  // the record describes pixels
  GX_ALLOC = 0x02,  // the pixels belong to the record (gxCanvasCreate)
};

struct Canvas {
  uint8_t format = 0;
  uint8_t info = 0;
  uint8_t* bits = nullptr;  // top-left pixel
  int32_t wid = 0;
  int32_t hit = 0;
  int32_t wrap = 0;                                            // bytes from one row to the next
  int32_t clip_x1 = 0, clip_y1 = 0, clip_x2 = 0, clip_y2 = 0;  // x2, y2 exclusive
};

inline bool page_valid(const Canvas* c) { return c && (c->info & GX_VALID) && c->hit > 0 && c->wid > 0 && c->bits; }
inline uint8_t* gx_pixel_address(const Canvas* c, int x, int y) {
  return c->bits + (intptr_t)y * c->wrap + (intptr_t)x * BPP(c->format);
}

// The current page of all 2D drawing (none: nullptr).
extern Canvas* gx_page;

void gxCanvasWrap(Canvas* cp, uint8_t format, void* bits, int wid, int hit, int wrap);
void gxCanvasCreate(Canvas* cp, int wid, int hit, uint8_t format);
void gxCanvasCreateScreen(Canvas* cp, int wid, int hit);
void gxCanvasFree(Canvas* cp);
Canvas* gxCanvasGet(const char* name);
void gxCanvasRelease(Canvas* cp);
bool CanvasRead(Canvas* target, const char* fname);
bool CanvasWrite(Canvas* cp, const char* fname);
void gxSetClip(Canvas* cp, int x1, int y1, int x2, int y2);
void gxResetClip(Canvas* cp);
Canvas* gxSetPage(Canvas* cp);
