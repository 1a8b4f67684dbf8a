// The rasterizer's reference load, drawn by its benchmark and by the test
// that compares pictures drawn with one thread and with several: a
// race-like frame of 9,344 triangles (a textured ground in perspective, 16
// car-sized cylinders, 64 blended smoke quads; bilinear mip-mapped texture,
// modulate, fog, z test).
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/raster.h"
#include "platform/raster_frame.h"

namespace raster_scene {

// Holds the buffers, the context and the texture of one picture. The context is given pointers
// into pix and z, so neither vector may be resized while r is in use.
struct Frame {
  int w, h;
  std::vector<uint16_t> pix, z;
  RasterContext* r = nullptr;
  RasterTexture tex;
  Frame(int w_, int h_) : w(w_), h(h_), pix((size_t)w_ * h_), z((size_t)w_ * h_) {
    r = RasterCreate();
    RasterSetFrame(r, pix.data(), w, w, h, z.data());
    // 256x256 checker of 16-texel squares, every mip level
    std::vector<std::vector<uint16_t>> lv;
    const uint16_t* pp[RASTER_MAX_LEVELS];
    int pitch[RASTER_MAX_LEVELS];
    // Halving from 256 down to 1 gives nine levels, the count used by the loop and the build
    // below.
    for (int s = 256; s >= 1; s /= 2) {
      std::vector<uint16_t> img((size_t)s * s);
      for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
          // Texel positions are scaled back to level 0 first, so the squares shrink with the
          // level: at s = 64 they are 4 texels wide, at 16 one texel. From s = 8 down every sample
          // falls on an even square, and the level is plain dark.
          int c = ((x * 256 / s / 16) ^ (y * 256 / s / 16)) & 1;
          img[(size_t)y * s + x] = RasterPack(c ? 0xFF5A5A5F : 0xFF3C3C41, false);
        }
      lv.push_back(std::move(img));
    }
    for (int l = 0; l < 9; ++l) {
      pp[l] = lv[l].data();
      // In bytes, at two per texel: 512 for level 0, 2 for level 8.
      pitch[l] = (256 >> l) * 2;
    }
    RasterTextureBuild(&tex, 256, 9, RASTER_TEX_565, pp, pitch, false, 0);
    RasterSetTexture(r, &tex);
  }
  ~Frame() {
    RasterTextureFree(&tex);
    RasterDestroy(r);
  }
};

// Camera 1.5 above the ground looking along +z, 70-degree field of view.
inline void Camera(RasterContext* r) {
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1.5f, 0, 1};
  float proj[16] = {};
  // The angle is 35 degrees in radians, half the field of view.
  float n = 1.0f, f = 1000.0f, s = 1.0f / std::tan(0.61086525f);
  proj[0] = s;
  proj[5] = s;
  proj[10] = f / (f - n);
  proj[11] = 1.0f;
  // Together with proj[10] this maps z = 1 to depth 0 and z = 1000 to depth 1, the value DrawScene
  // clears to.
  proj[14] = -f * n / (f - n);
  RasterSetTransform(r, 2, view);
  RasterSetTransform(r, 3, proj);
}

// Puts a fog factor in the top byte: 255 up to z = 300, falling evenly to 0 at 1500. The far edge
// of the ground, at 398.8, gets 234.
inline uint32_t FogSpec(float z) {
  float f = (1500.0f - z) / 1200.0f;
  f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  return (uint32_t)(f * 255.0f + 0.5f) << 24;
}

inline RasterLVertex V(float x, float y, float z, float u, float v, int r, int g, int b, int a) {
  return RasterLVertex{x,          y, z, 0, (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b,
                       FogSpec(z), u, v};
}

// Splits along the diagonal from a to c, so the corners must be given in order round the edge.
inline void Quad(std::vector<RasterLVertex>& t, RasterLVertex a, RasterLVertex b, RasterLVertex c, RasterLVertex d) {
  t.push_back(a);
  t.push_back(b);
  t.push_back(c);
  t.push_back(a);
  t.push_back(c);
  t.push_back(d);
}

// Builds the vertex lists once, three vertices a triangle and no indices. The ground gives 32 * 64
// * 2 = 4096 triangles, the cylinders 16 * 160 * 2 = 5120 and the smoke 128; a changed loop bound
// changes the load being measured.
struct SceneGeometry {
  std::vector<RasterLVertex> solid, blend;
  SceneGeometry() {
    for (int j = 0; j < 64; ++j)
      for (int i = 0; i < 32; ++i) {
        // Covers x from -40 to 40 and starts at z = 2, just beyond the near plane at 1.
        float x0 = -40 + i * 2.5f, x1 = x0 + 2.5f, z0 = 2 + j * 6.2f, z1 = z0 + 6.2f;
        int l = 200;
        Quad(solid, V(x0, 0, z0, 0, 0, l, l, l, 255), V(x1, 0, z0, 1, 0, l, l, l, 255),
             V(x1, 0, z1, 1, 3, l, l, l, 255), V(x0, 0, z1, 0, 3, l, l, l, 255));
      }
    for (int c = 0; c < 16; ++c) {
      // Four by four, centred at x = -6, -2, 2, 6 and z = 8, 15, 22, 29. Each is an open oval wall
      // 4 wide and 2 deep, so neighbours in a row just touch.
      float cx = (c % 4) * 4.0f - 6, cz = 8 + (c / 4) * 7.0f;
      for (int k = 0; k < 160; ++k) {
        float a0 = k * 6.2831853f / 160, a1 = (k + 1) * 6.2831853f / 160;
        Quad(solid, V(cx + 2 * cosf(a0), 0.1f, cz + 1 * sinf(a0), 0, 0, 200, 30, 30, 255),
             V(cx + 2 * cosf(a1), 0.1f, cz + 1 * sinf(a1), 1, 0, 200, 30, 30, 255),
             V(cx + 2 * cosf(a1), 1.3f, cz + 1 * sinf(a1), 1, 1, 230, 40, 40, 255),
             V(cx + 2 * cosf(a0), 1.3f, cz + 1 * sinf(a0), 0, 1, 230, 40, 40, 255));
      }
    }
    for (int s = 0; s < 64; ++s) {
      // The integer division makes eight rows, from z = 6 to 20. Quads 1.5 wide stand 1 apart, so
      // neighbours overlap and blend over each other.
      float x = (s % 8) - 4.0f, z = 6 + (s / 8) * 2.0f, h = 1.5f;
      Quad(blend, V(x, 0, z, 0, 0, 180, 180, 180, 90), V(x + h, 0, z, 1, 0, 180, 180, 180, 90),
           V(x + h, h, z, 1, 1, 180, 180, 180, 90), V(x, h, z, 0, 1, 180, 180, 180, 90));
    }
  }
};

// With `finish` false the drawing may still be queued on return.
inline void DrawScene(Frame& f, const SceneGeometry& g, bool finish = true) {
  RasterContext* r = f.r;
  RasterClear(r, 0, 0, f.w, f.h, true, 0xFF2970AB, true, 1.0f);
  RasterSetState(r, RS_ZWRITEENABLE, 1);
  RasterSetState(r, RS_ALPHABLENDENABLE, 0);
  RasterDrawLit(r, g.solid.data(), (int)g.solid.size(), nullptr, 0);
  // The smoke is still tested against the solid depths but writes none: its nearest row comes
  // first and would otherwise hide the rows behind it.
  RasterSetState(r, RS_ZWRITEENABLE, 0);
  RasterSetState(r, RS_ALPHABLENDENABLE, 1);
  RasterDrawLit(r, g.blend.data(), (int)g.blend.size(), nullptr, 0);
  if (finish) RasterFinish(r);
}

// Sets what DrawScene relies on but does not set itself, so call it before the first drawing;
// DrawScene switches only depth writes and blending.
inline void SceneStates(RasterContext* r) {
  Camera(r);
  RasterSetState(r, RS_CULLMODE, RASTER_CULL_NONE);
  RasterSetState(r, RS_TEXTUREMIN, RASTER_FILTER_MIPLINEAR);
  RasterSetState(r, RS_TEXTUREMAG, RASTER_FILTER_LINEAR);
  RasterSetState(r, RS_TEXTUREMAPBLEND, RASTER_TBLEND_MODULATE);
  RasterSetState(r, RS_FOGENABLE, 1);
  RasterSetState(r, RS_FOGCOLOR, 0x8C8CA0);
  RasterSetState(r, RS_ZENABLE, 1);
  RasterSetState(r, RS_ZFUNC, RASTER_CMP_LESSEQUAL);
  RasterSetState(r, RS_SRCBLEND, RASTER_BLEND_SRCALPHA);
  RasterSetState(r, RS_DESTBLEND, RASTER_BLEND_INVSRCALPHA);
}

}  // namespace raster_scene
