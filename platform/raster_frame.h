// A rasterizer context drawing into a plain 16-bit frame in memory.
#pragma once

#include <cstdint>

#include "platform/raster.h"

// Points r at a w x h frame (pitch_px pixels a row) with a w x h depth
// buffer, and a viewport over the whole frame with square pixels.
inline void RasterSetFrame(RasterContext* r, uint16_t* pixels, int pitch_px, int w, int h, uint16_t* zbuf) {
  RasterTarget t;
  t.pixels = pixels;
  t.pitch = pitch_px * 2;
  t.width = w;
  t.height = h;
  t.zbuf = zbuf;
  t.zpitch = w * 2;
  RasterSetTarget(r, t);
  RasterViewport vp;
  vp.width = w;
  vp.height = h;
  vp.clip_x = -1.0f;
  vp.clip_w = 2.0f;
  vp.clip_y = (float)h / (float)w;
  vp.clip_h = 2.0f * (float)h / (float)w;
  RasterSetViewport(r, vp);
}
