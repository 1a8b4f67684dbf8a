// The renderer brought up on the headless video stand-in at 640 x 480.
#pragma once

#include "../graphics/gfx_fixture.h"
#include "graphics/d3dlayer.h"
#include "graphics/light.h"
#include "graphics/model.h"
#include "graphics/model_local.h"
#include "graphics/mr.h"
#include "graphics/mr_local.h"
#include "graphics/tex.h"
#include "graphics/texture.h"
#include "graphics/tmap.h"
#include "graphics/vid_local.h"

namespace gtest_render {

using gtest_gfx::GfxFixture;
using gtest_gfx::Logged;

class Render : public GfxFixture {
 protected:
  void SetUp() override {
    GfxFixture::SetUp();
    mrBegin();
    gxSetMode(VIDEO_640x480x16);
    ASSERT_TRUE(mr_ok());
  }
  void TearDown() override {
    while (mrModelList()) mrModelFree(mrModelList());
    if (gx_mode != VIDEO_UNKNOWN) gxUnsetMode();
    mrEnd();
    GfxFixture::TearDown();
  }
  // The back buffer drawn into.
  const VideoSurface* Target() const { return vid_3d->surface; }
  uint16_t Pixel(int x, int y) const {
    RasterFinishAll();  // the rasterizer's workers may still be drawing
    const VideoSurface* s = Target();
    uint16_t v;
    memcpy(&v, s->pixels + (size_t)y * s->pitch + (size_t)x * 2, 2);
    return v;
  }
  uint32_t Rgb(int x, int y) const { return RasterUnpack(Pixel(x, y), false) & 0xFFFFFF; }
  // A ".tex" single-resource file of one colour per level.
  void PutTex(const std::string& name, const TexWriteInfo& info, uint16_t colour,
              const std::vector<uint16_t>* level_colours = nullptr) {
    std::vector<std::vector<uint16_t>> lv((size_t)info.max_mip);
    for (int i = 0; i < info.max_mip; ++i)
      lv[(size_t)i].assign((size_t)1 << (2 * i), level_colours ? (*level_colours)[(size_t)i] : colour);
    std::vector<uint8_t> payload = texImagePayload(info, lv, info.format == TEX_KEYED_ALPHA ? &lv : nullptr);
    Put(name, ResourceSingleImage(TEX_TYPE, TEX_VERSION, payload.data(), payload.size()));
  }
  void PutModel(const std::string& name, const mrModelInfo* mi, int version = 1) {
    std::vector<uint8_t> payload = mrModelInfoImage(mi);
    Put(name, ResourceSingleImage(MINF_TYPE, (uint32_t)version, payload.data(), payload.size()));
  }
};

// A quad model: four vertices, two triangles, one surface facing -z (seen
// from a camera looking along +z), size 2 x 2 around the origin.
struct QuadModel {
  std::vector<uint8_t> block;
  mrModelInfo info;
  mrVertex v[4];
  mrSurface s;
  mrTriangle t[2];
  explicit QuadModel(const char* tex = "", float z = 0.0f, float half = 1.0f, uint8_t lighting = 0) {
    const float c[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 4; ++i)
      v[i] =
          mrVertex{c[i][0] * half, c[i][1] * half, z, 0, 0, -1, c[i][0] > 0 ? 1.0f : 0.0f, c[i][1] > 0 ? 0.0f : 1.0f};
    memset(&s, 0, sizeof s);
    snprintf(s.texture, sizeof s.texture, "%s", tex);
    s.lighting = lighting;
    s.vert_start = 0;
    s.vert_stop = 4;
    s.tri_start = 0;
    s.tri_stop = 2;
    // clockwise on screen: top-left, top-right, bottom-right
    t[0] = mrTriangle{0, 1, 2, 0};
    t[1] = mrTriangle{0, 2, 3, 0};
    info = mrModelInfo{4, v, 1, &s, 2, t, 0, nullptr, 0, nullptr};
  }
};

inline Place Identity(float x = 0, float y = 0, float z = 0) {
  Place p;
  MatrixIdentity(&p);
  p.origin = Point3D{x, y, z};
  return p;
}

}  // namespace gtest_render
