// The rasterizer's textures: the levels of a texture kept as 16-bit texels
// of its own format, each beside the texel below it, each row followed by a
// copy of its first element.
#include <new>

#include "platform/raster.h"

bool RasterTextureBuild(RasterTexture* t, int size, int levels, RasterTexFormat fmt, const uint16_t* const* pix,
                        const int* pitch, bool keyed, uint16_t key) {
  RasterTextureFree(t);  // finishes what may still use it
  if (size < 1 || size > 256 || (size & (size - 1)) || levels < 1 || levels > RASTER_MAX_LEVELS ||
      (size >> (levels - 1)) < 1)
    return false;
  // the copy of a row's first element after its last lets filtering always
  // read two neighbours at once
  size_t total = 0;
  for (int l = 0; l < levels; ++l) total += (size_t)(size >> l) * ((size >> l) + 1);
  t->store = new (std::nothrow) uint32_t[total];
  if (!t->store) return false;
  t->size = size;
  t->levels = levels;
  t->shift = 0;
  while ((1 << t->shift) < size) t->shift++;
  t->fmt = fmt;
  t->has_alpha = fmt == RASTER_TEX_4444 || fmt == RASTER_TEX_1555;
  t->keyed = keyed;
  t->key = keyed ? key : 0;
  uint32_t* p = t->store;
  for (int l = 0; l < levels; ++l) {
    const int e = size >> l;
    t->level[l] = p;
    auto src = [&](int y) { return (const uint16_t*)((const uint8_t*)pix[l] + (size_t)y * pitch[l]); };
    for (int y = 0; y < e; ++y) {
      const uint16_t* top = src(y);
      const uint16_t* below = src(y + 1 < e ? y + 1 : 0);
      uint32_t* row = p + (size_t)y * (e + 1);
      for (int x = 0; x < e; ++x) row[x] = top[x] | (uint32_t)below[x] << 16;
      row[e] = row[0];
    }
    p += (size_t)e * (e + 1);
  }
  return true;
}

void RasterTextureFree(RasterTexture* t) {
  RasterFinishAll();
  delete[] t->store;
  *t = RasterTexture{};
}

void RasterTextureTexels(const RasterTexture* t, int level, uint16_t* out, int pitch) {
  const int e = t->size >> level;
  for (int y = 0; y < e; ++y) {
    const uint32_t* row = t->level[level] + (size_t)y * (e + 1);
    uint16_t* to = (uint16_t*)((uint8_t*)out + (size_t)y * pitch);
    for (int x = 0; x < e; ++x) to[x] = (uint16_t)row[x];
  }
}
