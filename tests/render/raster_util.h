// Helpers of the rasterizer's pixel tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/raster.h"

// A texture whose every level is filled by f(level, x, y).
template <class F>
RasterTexture MakeTex(int size, int levels, RasterTexFormat fmt, F f, bool keyed = false, uint16_t key = 0) {
  std::vector<std::vector<uint16_t>> lv(levels);
  const uint16_t* pix[RASTER_MAX_LEVELS];
  int pitch[RASTER_MAX_LEVELS];
  for (int l = 0; l < levels; ++l) {
    int e = size >> l;
    lv[l].resize((size_t)e * e);
    for (int y = 0; y < e; ++y)
      for (int x = 0; x < e; ++x) lv[l][(size_t)y * e + x] = f(l, x, y);
    pix[l] = lv[l].data();
    pitch[l] = e * 2;
  }
  RasterTexture t;
  EXPECT_TRUE(RasterTextureBuild(&t, size, levels, fmt, pix, pitch, keyed, key));
  return t;
}

// Projection of the 3D front end: x and y scaled by s, z to 0..1 between
// the clip distances, w = view z.
inline void Projection(float* m, float n, float f, float s) {
  memset(m, 0, 64);
  m[0] = s;
  m[5] = s;
  m[10] = f / (f - n);
  m[11] = 1.0f;
  m[14] = -f * n / (f - n);
}
