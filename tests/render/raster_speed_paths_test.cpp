// The rasterizer's fast paths (sixteen- and eight-pixel vector shading,
// short spans of small triangles, long perspective spans) against the plain
// scalar path: colour and depth must come out the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/raster.h"
#include "platform/raster_frame.h"
#include "raster_util.h"

namespace {

constexpr int kW = 200, kH = 150;

RasterLVertex LV(float x, float y, float z, uint32_t col, uint32_t spec, float u, float v) {
  return RasterLVertex{x, y, z, 0, col, spec, u, v};
}

void Quad(std::vector<RasterLVertex>& t, RasterLVertex a, RasterLVertex b, RasterLVertex c, RasterLVertex d) {
  t.insert(t.end(), {a, b, c, a, c, d});
}

// A floor and a slanted wall in perspective (long spans over several runs),
// a ring of thin upright slivers (many rows of a few pixels), a cloud of
// small far triangles and two facing the eye whose rows narrow from wide
// spans to a few pixels (one triangle's long spans and pixel lists).
std::vector<RasterLVertex> Geometry() {
  std::vector<RasterLVertex> t;
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 4; ++i) {
      float x0 = -8 + i * 4.0f, z0 = 1.5f + j * 5.0f;
      uint32_t c = 0xFFC8C8C8u - 0x00101010u * (uint32_t)j, sp = 0xF0000000u - 0x10000000u * (uint32_t)j;
      Quad(t, LV(x0, -1, z0, c, sp, 0, 0), LV(x0 + 4, -1, z0, c, sp, 1, 0),
           LV(x0 + 4, -1, z0 + 5, c, sp | 0x303030, 1, 2), LV(x0, -1, z0 + 5, c, sp, 0, 2));
    }
  Quad(t, LV(-5, -1, 3, 0xFF80C040u, 0xFF102030u, 0, 0), LV(5, -1, 25, 0xFF4080C0u, 0xC0000000u, 6, 0),
       LV(5, 3, 25, 0xFF4080C0u, 0xC0203040u, 6, 2), LV(-5, 3, 3, 0xFF80C040u, 0xFF000000u, 0, 2));
  for (int k = 0; k < 48; ++k) {
    float a0 = k * 6.2831853f / 48, a1 = (k + 1) * 6.2831853f / 48;
    float cx = 0.5f, cz = 9.0f;
    uint32_t c = 0xC0C83030u + (uint32_t)k, sp = 0xE0204060u;
    Quad(t, LV(cx + 2 * std::cos(a0), -1, cz + std::sin(a0), c, sp, 0, 0),
         LV(cx + 2 * std::cos(a1), -1, cz + std::sin(a1), c, sp, 1, 0),
         LV(cx + 2 * std::cos(a1), 1.5f, cz + std::sin(a1), c ^ 0x00303030u, sp, 1, 1),
         LV(cx + 2 * std::cos(a0), 1.5f, cz + std::sin(a0), c ^ 0x00303030u, sp, 0, 1));
  }
  for (int k = 0; k < 2; ++k) {
    const float x = k ? 0.5f : -2.5f, z = 6.0f + (float)k;
    t.push_back(LV(x, 0.8f, z, 0xE0F0A040u, 0xFF102030u, 0.3f, 0.2f));
    t.push_back(LV(x + 2.2f, 0.8f, z, 0x60A0F0C0u, 0xF0405060u, 2.7f, 0.4f));
    t.push_back(LV(x + 0.4f, 2.6f, z, 0xA040C0F0u, 0xFF000000u, 1.1f, 2.5f));
  }
  uint32_t seed = 99;
  auto rnd = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return (float)(seed >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 300; ++i) {
    float z = 4 + rnd() * 40, x = (rnd() - 0.5f) * z, y = (rnd() - 0.3f) * z * 0.6f, s = z * 0.04f;
    uint32_t c = 0x80000000u | (uint32_t)(rnd() * 16777215.0f), sp = 0x90000000u | (uint32_t)(rnd() * 16777215.0f);
    t.push_back(LV(x, y, z, c, sp, rnd() * 4 - 1, rnd() * 4 - 1));
    t.push_back(LV(x + s, y + s * 0.3f, z + s, c ^ 0x00FF00FFu, sp, rnd() * 4 - 1, rnd() * 4 - 1));
    t.push_back(LV(x + s * 0.2f, y + s, z - s, c ^ 0x0000FF00u, sp, rnd() * 4 - 1, rnd() * 4 - 1));
  }
  return t;
}

struct States {
  const char* name;
  int blend;  // 0 off, 1 normal, 2 additive
  bool fog, spec, dither, decal, alpha_tex, nearest, clamp, atest, zwrite;
  bool keyed = false;                    // a colour-keyed texture, one texel in three keyed
  RasterTexFormat fmt = RASTER_TEX_565;  // with alpha_tex: 4444
};

struct Frame {
  std::vector<uint16_t> pix, z;
};

constexpr uint16_t kPad = 0xABCD;  // pixels past the row's width

// lanes: the widest vector code allowed (1 for none). A w x kH frame whose
// rows are `pitch` pixels apart; the depth buffer is exactly w x kH.
// With `screen`, those screen-space triangles are drawn instead of geo.
Frame Draw(const States& c, int lanes, const std::vector<RasterLVertex>& geo, int w = kW, int pitch = kW,
           int threads = 1, const std::vector<RasterTLVertex>* screen = nullptr,
           RasterFetch fetch = RASTER_FETCH_AUTO) {
  Frame f;
  f.pix.assign((size_t)pitch * kH, kPad);
  f.z.assign((size_t)w * kH, 0xFFFF);
  RasterContext* r = RasterCreate();
  RasterSetFrame(r, f.pix.data(), pitch, w, kH, f.z.data());
  RasterSetVectorLanes(r, lanes);
  RasterSetFetch(r, fetch);
  RasterSetThreads(r, threads);
  RasterClear(r, 0, 0, w, kH, true, 0xFF2970AB, true, 1.0f);
  float proj[16];
  Projection(proj, 1.0f, 100.0f, 1.2f);
  RasterSetTransform(r, 3, proj);
  constexpr uint16_t kKey = 0x07E0;
  RasterTexture t = MakeTex(
      64, 7, c.alpha_tex ? RASTER_TEX_4444 : c.fmt,
      [&](int l, int x, int y) {
        if (c.keyed && (x / 3 + y / 2 + l) % 3 == 0) return kKey;
        return (uint16_t)((x * 31 + y * 17 + l * 5) * 40503u);
      },
      c.keyed, kKey);
  RasterSetState(r, RS_COLORKEYENABLE, c.keyed);
  RasterSetTexture(r, &t);
  RasterSetState(r, RS_CULLMODE, RASTER_CULL_NONE);
  RasterSetState(r, RS_TEXTUREMIN, c.nearest ? RASTER_FILTER_MIPNEAREST : RASTER_FILTER_MIPLINEAR);
  RasterSetState(r, RS_TEXTUREMAG, c.nearest ? RASTER_FILTER_NEAREST : RASTER_FILTER_LINEAR);
  RasterSetState(r, RS_TEXTUREADDRESS, c.clamp ? RASTER_ADDRESS_CLAMP : RASTER_ADDRESS_WRAP);
  RasterSetState(r, RS_TEXTUREMAPBLEND, c.decal ? RASTER_TBLEND_DECAL : RASTER_TBLEND_MODULATE);
  RasterSetState(r, RS_FOGENABLE, c.fog);
  RasterSetState(r, RS_FOGCOLOR, 0x8C8CA0);
  RasterSetState(r, RS_SPECULARENABLE, c.spec);
  RasterSetState(r, RS_DITHERENABLE, c.dither);
  RasterSetState(r, RS_ALPHABLENDENABLE, c.blend != 0);
  RasterSetState(r, RS_SRCBLEND, RASTER_BLEND_SRCALPHA);
  RasterSetState(r, RS_DESTBLEND, c.blend == 2 ? RASTER_BLEND_ONE : RASTER_BLEND_INVSRCALPHA);
  RasterSetState(r, RS_ALPHATESTENABLE, c.atest);
  RasterSetState(r, RS_ALPHAFUNC, RASTER_CMP_NOTEQUAL);
  RasterSetState(r, RS_ZWRITEENABLE, c.zwrite);
  if (screen)
    RasterDrawScreen(r, screen->data(), (int)screen->size(), nullptr, 0);
  else
    RasterDrawLit(r, geo.data(), (int)geo.size(), nullptr, 0);
  RasterFinish(r);
  RasterTextureFree(&t);
  RasterDestroy(r);
  return f;
}

// Every state of the vector and the scalar pixels.
const States kCases[] = {
    {"modulate fog", 0, true, false, false, false, false, false, false, false, true},
    {"modulate", 0, false, false, false, false, false, false, false, false, true},
    {"modulate fog dither", 0, true, false, true, false, false, false, false, false, true},
    {"modulate dither clamp", 0, false, false, true, false, false, false, true, false, true},
    {"blend normal, no depth write", 1, true, false, false, false, false, false, false, true, false},
    {"blend normal fog, no alpha test or depth write", 1, true, false, false, false, false, false, false, false, false},
    {"blend normal dither clamp, no alpha test or depth write", 1, false, false, true, false, false, false, true, false,
     false},
    {"additive specular", 2, false, true, false, false, false, false, false, true, true},
    {"dither decal clamp", 0, false, false, true, true, false, false, true, false, true},
    {"alpha texture", 1, true, true, true, false, true, false, true, true, true},
    {"nearest", 0, true, true, false, false, false, true, false, false, true},
    {"keyed bilinear fog", 0, true, false, false, false, false, false, false, false, true, true},
    {"keyed nearest blend", 1, false, true, true, false, false, true, false, false, true, true},
    {"keyed bilinear clamp additive", 2, true, false, false, true, false, false, true, false, false, true},
    {"555 texture fog specular", 0, true, true, false, false, false, false, false, false, true, false, RASTER_TEX_555},
    {"1555 texture blend clamp", 1, true, false, true, false, false, false, true, true, true, false, RASTER_TEX_1555},
    {"1555 texture decal alpha test", 0, false, false, false, true, false, false, false, true, true, false,
     RASTER_TEX_1555},
    {"keyed 1555 bilinear blend", 1, true, false, false, false, false, false, false, false, true, true,
     RASTER_TEX_1555},
    {"keyed 4444 nearest additive", 2, false, true, true, false, true, true, true, false, true, true},
    {"keyed 555 bilinear decal", 0, true, false, false, true, false, false, false, false, true, true, RASTER_TEX_555},
};

// Each vector width, reading texels with gathers and with loads, against
// the scalar path; a width the processor lacks would silently draw with a
// narrower one, so its case is skipped.
struct VecPath {
  int lanes;
  RasterFetch fetch;
};

class RasterWidth : public ::testing::TestWithParam<VecPath> {
 protected:
  Frame DrawVec(const States& c, const std::vector<RasterLVertex>& geo, int w = kW, int pitch = kW,
                const std::vector<RasterTLVertex>* screen = nullptr) {
    return Draw(c, GetParam().lanes, geo, w, pitch, 1, screen, GetParam().fetch);
  }
};

TEST_P(RasterWidth, VectorAndScalarPathsGiveTheSameColourAndDepth) {
  const int lanes = GetParam().lanes;
  if (RasterWidestLanes() < lanes)
    GTEST_SKIP() << "this processor has no " << lanes << "-lane vector code (widest: " << RasterWidestLanes()
                 << "); nothing to compare with the scalar path";
  const std::vector<RasterLVertex> geo = Geometry();
  for (const States& c : kCases) {
    const Frame a = Draw(c, 1, geo);
    int written = 0;
    for (uint16_t z : a.z) written += z != 0xFFFF;
    if (c.zwrite) {  // keyed texels and texels of alpha 0 drop pixels
      EXPECT_GT(written, c.keyed ? kW * kH / 5 : kW * kH / 2) << c.name;
    }
    const Frame b = DrawVec(c, geo);
    int dpix = 0, dz = 0;
    for (size_t i = 0; i < a.pix.size(); ++i) {
      dpix += a.pix[i] != b.pix[i];
      dz += a.z[i] != b.z[i];
    }
    EXPECT_EQ(dpix, 0) << c.name << ", " << lanes << " lanes";
    EXPECT_EQ(dz, 0) << c.name << ", " << lanes << " lanes";
  }
}

TEST_P(RasterWidth, SpansEndingAtAnOddRowEndStayInsideTheRow) {
  // 197 pixels wide, rows 205 apart: the last group of a span at the right
  // edge is partial and must neither write past the width nor read past
  // the end of the depth buffer (which the sanitizer build catches)
  const int lanes = GetParam().lanes;
  if (RasterWidestLanes() < lanes) GTEST_SKIP() << "this processor has no " << lanes << "-lane vector code";
  const States st = {"odd row", 1, true, true, true, false, false, false, false, true, true};
  const std::vector<RasterLVertex> geo = Geometry();
  const Frame a = Draw(st, 1, geo, 197, 205), b = DrawVec(st, geo, 197, 205);
  int diff = 0, pad = 0, right = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < 205; ++x) {
      const uint16_t p = b.pix[(size_t)y * 205 + x];
      if (x >= 197)
        pad += p != kPad;
      else
        diff += p != a.pix[(size_t)y * 205 + x];
      if (x >= 190 && x < 197) right += p != RasterPack(0xFF2970AB, false);
    }
  EXPECT_EQ(diff, 0) << lanes << " lanes";
  EXPECT_EQ(pad, 0) << lanes << " lanes";
  EXPECT_GT(right, kH) << "the scene reaches the right edge";
  EXPECT_EQ(a.z, b.z);
}

TEST_P(RasterWidth, ShortSpansAtTheFrameEdgesMatchTheScalarPixels) {
  // small flat triangles in the four corners and a sliver down the first
  // column: short spans whose pixels are the first and last of their rows
  // and of the (exactly sized) depth buffer
  const int lanes = GetParam().lanes;
  if (RasterWidestLanes() < lanes) GTEST_SKIP() << "this processor has no " << lanes << "-lane vector code";
  const float w = 197, h = kH;
  std::vector<RasterTLVertex> tris;
  auto tri = [&](float x0, float y0, float x1, float y1, float x2, float y2, uint32_t col) {
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y1}, {x2, y2}})
      tris.push_back(RasterTLVertex{x, y, 0.25f + x / 800.0f, 1.0f, col, 0xC0102030u, x / 9.0f, y / 7.0f});
  };
  tri(0, 0, 7, 0, 0, 9, 0xE0F08040u);
  tri(w, 0, w, 8, w - 11, 0, 0xC040F080u);
  tri(0, h, 0, h - 6, 10, h, 0xFF8040F0u);
  tri(w, h, w - 9, h, w, h - 7, 0xA0F0F040u);
  tri(0, 20, 1.5f, 20, 0, 70, 0xFFFFFFFFu);
  tri(w, 30, w, 90, w - 2.5f, 30, 0xFF20A0E0u);
  for (const States& c : kCases) {
    const Frame a = Draw(c, 1, {}, 197, 205, 1, &tris), b = DrawVec(c, {}, 197, 205, &tris);
    EXPECT_TRUE(a.pix == b.pix) << c.name << ", " << lanes << " lanes";
    EXPECT_TRUE(a.z == b.z) << c.name << ", " << lanes << " lanes";
    if (c.zwrite && !c.keyed) {  // keyed texels may drop a corner
      for (size_t i : {size_t(0), size_t(196), size_t(149 * 197), size_t(150 * 197 - 1)})
        EXPECT_NE(a.z[i], 0xFFFF) << c.name << ": corner " << i << " drawn";
    }
  }
}

TEST_P(RasterWidth, PixelsOfFullFogFactorMatchTheScalarPixels) {
  // fog factors of 255 leave the colour as it is: a wall going away to the
  // right and a quad facing the eye, their factors falling from 255 on the
  // left (runs and spans at 255 throughout, and ones that leave it), and
  // small triangles at 255 and with a corner at 254
  const int lanes = GetParam().lanes;
  if (RasterWidestLanes() < lanes) GTEST_SKIP() << "this processor has no " << lanes << "-lane vector code";
  std::vector<RasterLVertex> geo;
  const uint32_t col = 0xC0C8B4A0u;
  Quad(geo, LV(-3, -2, 2, col, 0xFF102030u, 0, 0), LV(3, -2, 40, col, 0xF0102030u, 8, 0),
       LV(3, 0, 40, col, 0xF0102030u, 8, 1), LV(-3, 0, 2, col, 0xFF102030u, 0, 1));
  Quad(geo, LV(-2, 0, 6, col, 0xFF000000u, 0, 0), LV(2, 0, 6, col, 0xF4000000u, 2, 0),
       LV(2, 2, 6, col, 0xF4000000u, 2, 1), LV(-2, 2, 6, col, 0xFF000000u, 0, 1));
  uint32_t seed = 7;
  auto rnd = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return (float)(seed >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 200; ++i) {
    float z = 4 + rnd() * 20, x = (rnd() - 0.5f) * z, y = (rnd() - 0.3f) * z * 0.6f, s = z * 0.05f;
    const uint32_t sp = 0xFF203040u;
    geo.push_back(LV(x, y, z, col, sp, rnd() * 4, rnd() * 4));
    geo.push_back(LV(x + s, y + s * 0.3f, z, col, sp, rnd() * 4, rnd() * 4));
    geo.push_back(LV(x + s * 0.2f, y + s, z, col, i & 1 ? sp - 0x01000000u : sp, rnd() * 4, rnd() * 4));
  }
  for (const States& c : kCases) {
    if (!c.fog) continue;
    const Frame a = Draw(c, 1, geo), b = DrawVec(c, geo);
    EXPECT_TRUE(a.pix == b.pix) << c.name << ", " << lanes << " lanes";
    EXPECT_TRUE(a.z == b.z) << c.name << ", " << lanes << " lanes";
  }
}

INSTANTIATE_TEST_SUITE_P(Lanes, RasterWidth,
                         ::testing::Values(VecPath{8, RASTER_FETCH_GATHER}, VecPath{8, RASTER_FETCH_LOADS},
                                           VecPath{16, RASTER_FETCH_GATHER}, VecPath{16, RASTER_FETCH_LOADS}),
                         [](const ::testing::TestParamInfo<VecPath>& i) {
                           return std::to_string(i.param.lanes) +
                                  (i.param.fetch == RASTER_FETCH_LOADS ? "Loads" : "Gathers");
                         });

TEST(RasterSpeedPaths, DepthAlongALongPerspectiveSpanNeverStepsBack) {
  // a wall going away to the right: the depth written along each row grows
  // steadily over every run of the span, on both paths
  const std::vector<RasterLVertex> wall = {
      LV(-3, -2, 2, 0xFFFFFFFFu, 0xFF000000u, 0, 0), LV(3, -2, 40, 0xFFFFFFFFu, 0xFF000000u, 8, 0),
      LV(3, 2, 40, 0xFFFFFFFFu, 0xFF000000u, 8, 1),  LV(-3, -2, 2, 0xFFFFFFFFu, 0xFF000000u, 0, 0),
      LV(3, 2, 40, 0xFFFFFFFFu, 0xFF000000u, 8, 1),  LV(-3, 2, 2, 0xFFFFFFFFu, 0xFF000000u, 0, 1)};
  const States st = {"wall", 0, false, false, false, false, false, false, false, false, true};
  for (int lanes : {1, 8, 16}) {
    if (lanes > RasterWidestLanes()) continue;  // would repeat a narrower width
    Frame f = Draw(st, lanes, wall);
    int longest = 0, backsteps = 0;
    for (int y = 0; y < kH; ++y) {
      const uint16_t* row = &f.z[(size_t)y * kW];
      int run = 0;
      for (int x = 0; x < kW; ++x) {
        if (row[x] == 0xFFFF) {
          run = 0;
          continue;
        }
        if (run && row[x] < row[x - 1]) backsteps++;
        longest = std::max(longest, ++run);
      }
    }
    EXPECT_GT(longest, 100) << lanes << " lanes";
    EXPECT_EQ(backsteps, 0) << lanes << " lanes";
  }
}

TEST(RasterThreads, EveryStateDrawsTheSamePictureWithSeveralThreads) {
  // 197 pixels wide with rows 205 apart and 150 rows: bands end inside the
  // frame, spans reach the odd right edge; the scalar and the widest code
  const std::vector<RasterLVertex> geo = Geometry();
  for (int lanes : {1, 16})
    for (const States& c : kCases) {
      const Frame one = Draw(c, lanes, geo, 197, 205);
      for (int threads : {2, 3, 8}) {
        const Frame more = Draw(c, lanes, geo, 197, 205, threads);
        EXPECT_TRUE(one.pix == more.pix) << c.name << ", " << lanes << " lanes, " << threads << " threads";
        EXPECT_TRUE(one.z == more.z) << c.name << ", " << lanes << " lanes, " << threads << " threads";
      }
    }
}

}  // namespace
