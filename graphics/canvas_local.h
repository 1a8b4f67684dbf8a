// The canvases' own side: the file record and its image, pixel widths,
// canvases from stamps, and the clip helpers of the drawing operations.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/canvas.h"

// The canvas file record: 36 bytes, after the 20-byte single-resource header.
constexpr int CANVAS_RECORD_SIZE = 36;
constexpr uint32_t CANVAS_VERSION = 1;

inline bool is_16(const Canvas* c) { return BPP(c->format) == 2; }
inline bool is_32(const Canvas* c) { return BPP(c->format) == 4; }

// Nothing in the game calls this; kept with the rest of the interface.
void gxCanvasDestroy(Canvas* cp);
void gxCanvasFromStamp(Canvas* cp, const char* stamp_name);

// The file image of a canvas (header, record, pixels): what CanvasWrite
// writes and what a 'CANV' resource payload holds after the header.
// `with_header` false gives the payload only.
std::vector<uint8_t> CanvasImage(const Canvas* cp, bool with_header);

// Clip helpers of the drawing operations.
bool gx_clip_rect(const Canvas* c, int* x1, int* y1, int* x2, int* y2);
inline bool gx_in_clip(const Canvas* c, int x, int y) {
  return x >= c->clip_x1 && x < c->clip_x2 && y >= c->clip_y1 && y < c->clip_y2;
}
bool gx_clip_blit(const Canvas* dest, int* dx, int* dy, int* sx, int* sy, int* w, int* h);
