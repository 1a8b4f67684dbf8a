// Pixel tests of the software rasterizer on small scenes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/raster.h"
#include "platform/raster_frame.h"
#include "raster_util.h"

namespace {

// Draws small scenes through the rasterizer's public calls into buffers the test owns, then
// compares pixels, pixel counts and depth values with results worked out by hand. A test builds a
// Scene, sets states on its context, and draws either screen-space vertices with Quad or
// RasterDrawScreen, or view-space vertices with RasterDrawLit once a projection is set. It then
// reads the picture back through at, red or count. The context is given raw pointers into pix and
// z, so neither vector may be resized after construction. Textures are built and freed by the
// tests themselves, after the last draw that uses them.
struct Scene {
  int w, h;
  std::vector<uint16_t> pix, z;
  RasterContext* r;
  // The pad adds pixels to the end of each colour row only; depth rows stay exactly w apart.
  // Scene(12, 10, 3) gets a pitch of 15, so 150 colour pixels but 120 depth values. The pitch is
  // set first because the size of pix depends on it.
  Scene(int w_, int h_, int pad = 0) : w(w_), h(h_) {
    pitch_px = w + pad;
    pix.assign((size_t)pitch_px * h, 0);
    // 0xFFFF is the farthest depth, so the first draw passes the depth test at any pixel.
    z.assign((size_t)w * h, 0xFFFF);
    r = RasterCreate();
    RasterSetFrame(r, pix.data(), pitch_px, w, h, z.data());
    // With culling off a test may list its vertices in either winding; CullModes sets its own
    // mode.
    RasterSetState(r, RS_CULLMODE, RASTER_CULL_NONE);
  }
  // The body runs before the members are destroyed, so the buffers outlive the context that points
  // into them.
  ~Scene() { RasterDestroy(r); }
  // Counted in pixels, not bytes, and it applies to pix only; a depth value is found at y * w + x.
  int pitch_px;
  uint16_t at(int x, int y) const { return pix[(size_t)y * pitch_px + x]; }
  // The red of a pixel, its five bits widened to eight as a display does.
  int red(int x, int y) const {
    int r5 = at(x, y) >> 11;
    // Repeating the top three bits at the bottom maps 0 to 0 and 31 to 255; a stored 16 becomes
    // 128 | 4 = 132.
    return (r5 << 3) | (r5 >> 2);
  }
  // Leaves the padding and the depth buffer alone, so a test can still check that the padding
  // holds its initial 0.
  void fill(uint16_t c) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pix[(size_t)y * pitch_px + x] = c;
  }
  int count(uint16_t c) const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) n += at(x, y) == c;
    return n;
  }
};

// The defaults make a vertex neutral: the top byte of spec is the fog factor, 255 meaning no fog,
// and its colour is black. An equal rhw at all corners makes texture coordinates run linearly
// across the screen. Note that rhw comes last here but fourth in the struct.
RasterTLVertex TL(float x, float y, float z, uint32_t col, float u = 0, float v = 0, uint32_t spec = 0xFF000000u,
                  float rhw = 1.0f) {
  return RasterTLVertex{x, y, z, rhw, col, spec, u, v};
}

// Screen quad (x0,y0)-(x1,y1) as two triangles.
void Quad(Scene& s, float x0, float y0, float x1, float y1, float z, uint32_t col, float u0 = 0, float v0 = 0,
          float u1 = 1, float v1 = 1, uint32_t spec = 0xFF000000u) {
  // The corners run clockwise on screen from the top left, and both triangles share the diagonal
  // from corner 0 to corner 2.
  RasterTLVertex v[4] = {TL(x0, y0, z, col, u0, v0, spec), TL(x1, y0, z, col, u1, v0, spec),
                         TL(x1, y1, z, col, u1, v1, spec), TL(x0, y1, z, col, u0, v1, spec)};
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  RasterDrawScreen(s.r, v, 4, idx, 6);
}

// A 5:6:5 pixel: the top bits of each channel.
uint16_t P565(int r, int g, int b) { return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }

TEST(Raster, TexturedQuadMatchesExactImage) {
  // a 4x4 texture of distinct texels drawn decal over 8x8 pixels: each texel
  // covers exactly one 2x2 block; pixels outside stay untouched
  Scene s(12, 10, 3);
  // Different from every texel, whose blue is at least 200 - 60 - 30 = 110, and from the 0 in the
  // padding, so a missed or stray pixel shows.
  s.fill(P565(8, 8, 8));
  auto texel = [](int, int x, int y) { return P565(x * 60, y * 60, 200 - x * 20 - y * 10); };
  RasterTexture t = MakeTex(4, 1, RASTER_TEX_565, texel);
  // No filter is set, so the exact blocks rely on the default one picking single texels. The pixel
  // centre 2.5 lands at 0.5 / 8 * 4 = 0.25 and 3.5 at 0.75, both in texel 0.
  RasterSetTexture(s.r, &t);
  RasterSetState(s.r, RS_TEXTUREMAPBLEND, RASTER_TBLEND_DECAL);
  // The black vertex colour must have no effect in decal mode; if it were multiplied in, the quad
  // would come out black.
  Quad(s, 2, 1, 10, 9, 0.5f, 0xFF000000u);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      bool in = x >= 2 && x < 10 && y >= 1 && y < 9;
      uint16_t want = in ? texel(0, (x - 2) / 2, (y - 1) / 2) : P565(8, 8, 8);
      ASSERT_EQ(s.at(x, y), want) << x << "," << y;
    }
  // the padding beyond the row width is never written
  for (int y = 0; y < s.h; ++y)
    for (int x = s.w; x < s.pitch_px; ++x) ASSERT_EQ(s.pix[(size_t)y * s.pitch_px + x], 0);
  RasterTextureFree(&t);
}

TEST(Raster, SharedEdgesHaveNoCracksNorOverdraw) {
  // a fan of triangles with odd vertex positions, drawn additively: every
  // pixel of the covered square is hit exactly once
  Scene s(40, 40);
  // Without the depth test a second hit on a pixel cannot be hidden, so it adds to the colour and
  // is seen.
  RasterSetState(s.r, RS_ZENABLE, 0);
  RasterSetState(s.r, RS_ALPHABLENDENABLE, 1);
  RasterSetState(s.r, RS_SRCBLEND, RASTER_BLEND_SRCALPHA);
  RasterSetState(s.r, RS_DESTBLEND, RASTER_BLEND_ONE);
  // One hit adds 8 per channel, stored as 1, 2, 1 in 5:6:5; a second hit would give 2, 4, 2 and a
  // crack would leave 0, so all three outcomes differ.
  const uint32_t c = 0xFF080808u;
  std::vector<RasterTLVertex> v;
  float cx = 17.3f, cy = 21.7f;
  // Every second point lies in the middle of a straight side, so the outline is still the plain
  // rectangle from (3.1, 3.4) to (36.6, 36.9) while the inner edges run at odd slopes.
  float ring[][2] = {{3.1f, 3.4f},   {15.5f, 3.4f},   {36.6f, 3.4f}, {36.6f, 17.2f},
                     {36.6f, 36.9f}, {20.25f, 36.9f}, {3.1f, 36.9f}, {3.1f, 20.5f}};
  v.push_back(TL(cx, cy, 0.5f, c));
  for (auto& p : ring) v.push_back(TL(p[0], p[1], 0.5f, c));
  std::vector<uint16_t> idx;
  for (int i = 0; i < 8; ++i) {
    idx.push_back(0);
    idx.push_back((uint16_t)(1 + i));
    // The remainder closes the fan: the last triangle is 0, 8, 1.
    idx.push_back((uint16_t)(1 + (i + 1) % 8));
  }
  RasterDrawScreen(s.r, v.data(), (int)v.size(), idx.data(), (int)idx.size());
  uint16_t once = P565(8, 8, 8);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      float px = x + 0.5f, py = y + 0.5f;
      // A pixel counts as covered when its centre is inside. Column 3 has its centre at 3.5 and is
      // in, column 36 at 36.5 is in, column 37 at 37.5 is out, which gives 34 columns.
      bool in = px >= 3.1f && px < 36.6f && py >= 3.4f && py < 36.9f;
      ASSERT_EQ(s.at(x, y), in ? once : 0) << x << "," << y;
    }
}

// The default colour is the smallest additive step, 8 per channel, so the clipping test can tell
// one hit from two. The specular value means no fog and no highlight.
RasterLVertex LV(float x, float y, float z, uint32_t col = 0xFF080808u, float u = 0, float v = 0) {
  return RasterLVertex{x, y, z, 0, col, 0xFF000000u, u, v};
}

struct ClipCase {
  const char* name;
  float quad[4][3];  // corners in view space
};

// Clipping turns each triangle into a polygon of its own, and the new vertices on the shared
// diagonal must agree in both, or pixels along it would be drawn twice.
TEST(Raster, ClippingAtEachPlaneLeavesNoCracksNorOverdraw) {
  // quads that cross one plane of the view volume each, split along their
  // diagonal and drawn additively into a viewport smaller than the target:
  // nothing lands outside the viewport and no pixel is hit twice
  const ClipCase cases[] = {
      {"left", {{-30, -2, 10}, {2, -2, 10}, {2, 2, 10}, {-30, 2, 10}}},
      {"right", {{-2, -2, 10}, {30, -2, 10}, {30, 2, 10}, {-2, 2, 10}}},
      {"top", {{-2, -2, 10}, {2, -2, 10}, {2, 30, 10}, {-2, 30, 10}}},
      {"bottom", {{-2, -30, 10}, {2, -30, 10}, {2, 2, 10}, {-2, 2, 10}}},
      {"near", {{-2, -1, -5}, {2, -1, -5}, {2, -1, 20}, {-2, -1, 20}}},
      {"far", {{-2, -1, 5}, {2, -1, 5}, {2, -1, 300}, {-2, -1, 300}}},
      {"all", {{-500, -1, -5}, {500, -1, -5}, {500, -1, 300}, {-500, -1, 300}}},
  };
  for (const ClipCase& cc : cases) {
    Scene s(64, 48);
    RasterViewport vp = RasterGetViewport(s.r);
    vp.x = 8;
    vp.y = 6;
    vp.width = 48;
    vp.height = 36;
    // Keeps the scale equal both ways: 48 pixels over the default clip width of 2 is 24 per unit,
    // and 36 pixels over a clip height of 1.5 is 24 as well. The range runs from 0.75 down to
    // -0.75, centred on the view axis.
    vp.clip_y = 36.0f / 48.0f;
    vp.clip_h = 72.0f / 48.0f;
    RasterSetViewport(s.r, vp);
    float proj[16];
    Projection(proj, 1.0f, 100.0f, 1.4f);
    // Slot 3 takes the projection. The other transforms are left as they are, so the corners are
    // given directly in view space.
    RasterSetTransform(s.r, 3, proj);
    RasterSetState(s.r, RS_ZENABLE, 0);
    RasterSetState(s.r, RS_ALPHABLENDENABLE, 1);
    RasterSetState(s.r, RS_SRCBLEND, RASTER_BLEND_SRCALPHA);
    RasterSetState(s.r, RS_DESTBLEND, RASTER_BLEND_ONE);
    RasterLVertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = LV(cc.quad[i][0], cc.quad[i][1], cc.quad[i][2]);
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    RasterDrawLit(s.r, v, 4, idx, 6);
    int drawn = 0;
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        uint16_t p = s.at(x, y);
        // The viewport covers columns 8 to 55 and rows 6 to 41; the target around it must stay 0
        // even for the quad that is 1000 units wide.
        bool inside = x >= 8 && x < 56 && y >= 6 && y < 42;
        if (!inside) {
          ASSERT_EQ(p, 0) << cc.name << " " << x << "," << y;
        }
        // A 0 is allowed here since the quads need not fill the viewport; two hits would read as
        // P565(16, 16, 16) and fail.
        ASSERT_TRUE(p == 0 || p == P565(8, 8, 8)) << cc.name << " overdraw at " << x << "," << y;
        drawn += p != 0;
      }
    // Keeps a case from passing because clipping threw the whole quad away.
    EXPECT_GT(drawn, 20) << cc.name;
  }
}

TEST(Raster, ClippedQuadCoversTheExpectedArea) {
  // a wall straight ahead, wider and taller than the view: the whole viewport
  // is covered; moved behind the near plane, nothing is drawn
  for (float zc : {10.0f, 0.5f}) {
    Scene s(32, 24);
    float proj[16];
    Projection(proj, 1.0f, 100.0f, 1.4f);
    RasterSetTransform(s.r, 3, proj);
    RasterLVertex v[4] = {LV(-50, -50, zc, 0xFFFFFFFF), LV(50, -50, zc, 0xFFFFFFFF), LV(50, 50, zc, 0xFFFFFFFF),
                          LV(-50, 50, zc, 0xFFFFFFFF)};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    RasterDrawLit(s.r, v, 4, idx, 6);
    // At z = 10 the wall reaches 50 / 10 * 1.4 = 7, far past the view edge at 1, so all 768 pixels
    // turn white. At z = 0.5 it lies wholly in front of the near plane at 1.
    EXPECT_EQ(s.count(0xFFFF), zc > 1.0f ? 32 * 24 : 0);
  }
}

TEST(Raster, DepthOrderAndDepthStates) {
  struct Case {
    const char* name;
    bool zenable, zwrite;
    uint16_t want_centre;
  };
  // Blue is farther but drawn second, so it shows in the centre exactly when the depth test does
  // not reject it.
  const uint16_t red = P565(255, 0, 0), blue = P565(0, 0, 255);
  // red near (z .25) drawn first, then blue far (z .75)
  const Case cases[] = {
      {"test and write", true, true, red},
      {"test without write", true, false, blue},  // nothing written: blue passes 0xFFFF
      {"no test", false, true, blue},
  };
  for (const Case& c : cases) {
    Scene s(16, 16);
    RasterSetState(s.r, RS_ZENABLE, c.zenable);
    RasterSetState(s.r, RS_ZWRITEENABLE, c.zwrite);
    Quad(s, 0, 0, 16, 16, 0.25f, 0xFFFF0000u);
    Quad(s, 4, 4, 12, 12, 0.75f, 0xFF0000FFu);
    EXPECT_EQ(s.at(8, 8), c.want_centre) << c.name;
    // This pixel lies outside the smaller blue quad and shows that the red one was drawn in every
    // case.
    EXPECT_EQ(s.at(1, 1), red) << c.name;
    // The depth rows have no padding, so the index uses the width 16. A written 0.25 becomes
    // 16383.75, rounded to 16384.
    uint16_t zc = s.z[8 * 16 + 8];
    if (c.zenable && c.zwrite)
      EXPECT_EQ(zc, (uint16_t)std::lround(0.25 * 65535)) << c.name;
    else
      EXPECT_EQ(zc, 0xFFFF) << c.name;  // z write needs z enable too
  }
  // less-or-equal: the same depth drawn again wins
  Scene s(8, 8);
  Quad(s, 0, 0, 8, 8, 0.5f, 0xFFFF0000u);
  Quad(s, 0, 0, 8, 8, 0.5f, 0xFF0000FFu);
  EXPECT_EQ(s.count(blue), 64);
}

TEST(Raster, PerspectiveDepthOrderOfIntersectingPlanes) {
  // two planes crossing at z = 10 in view space: left of the crossing one is
  // nearer, right of it the other
  Scene s(64, 48);
  float proj[16];
  Projection(proj, 1.0f, 100.0f, 1.4f);
  RasterSetTransform(s.r, 3, proj);
  // Depth here is 10 + x, running from 5 on the left to 15 on the right; the second plane is its
  // mirror image, 10 - x, so they meet at the middle column.
  RasterLVertex a[4] = {LV(-5, -5, 5, 0xFFFF0000), LV(5, -5, 15, 0xFFFF0000), LV(5, 5, 15, 0xFFFF0000),
                        LV(-5, 5, 5, 0xFFFF0000)};
  RasterLVertex b[4] = {LV(-5, -5, 15, 0xFF0000FF), LV(5, -5, 5, 0xFF0000FF), LV(5, 5, 5, 0xFF0000FF),
                        LV(-5, 5, 15, 0xFF0000FF)};
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  RasterDrawLit(s.r, a, 4, idx, 6);
  RasterDrawLit(s.r, b, 4, idx, 6);
  // The ray through column 20 meets the red plane at about z = 7.96 and the blue one at about
  // 13.45, so red wins though it was drawn first. Column 44 lies on the other side, where blue is
  // nearer.
  EXPECT_EQ(s.at(20, 24), P565(255, 0, 0));
  EXPECT_EQ(s.at(44, 24), P565(0, 0, 255));
}

TEST(Raster, BlendModes) {
  // destination grey 96 (in 5:6:5), source colour 200/100/40 with alpha 128
  struct Case {
    const char* name;
    int src, dst;
    int want[3];
  };
  // The blender widens stored channels by repeating their top bits: 12 becomes 96 | 3 = 99 and the
  // six-bit 24 becomes 96 | 1 = 97.
  const int d[3] = {99, 97, 99};  // 96,96,96 after 5:6:5 expansion
  // The + 1 makes 255 an exact factor of one, and 0 gives 0. For the normal blend's red, 200 * 129
  // >> 8 = 100 and 99 * 128 >> 8 = 49, together 149; 127 is 255 - 128.
  auto m8 = [](int a, int b) { return (a * (b + 1)) >> 8; };
  const Case cases[] = {
      {"normal",
       RASTER_BLEND_SRCALPHA,
       RASTER_BLEND_INVSRCALPHA,
       {m8(200, 128) + m8(d[0], 127), m8(100, 128) + m8(d[1], 127), m8(40, 128) + m8(d[2], 127)}},
      {"additive",
       RASTER_BLEND_SRCALPHA,
       RASTER_BLEND_ONE,
       {std::min(255, d[0] + m8(200, 128)), d[1] + m8(100, 128), d[2] + m8(40, 128)}},
      {"multiply", RASTER_BLEND_DESTCOLOR, RASTER_BLEND_ZERO, {m8(200, d[0]), m8(100, d[1]), m8(40, d[2])}},
  };
  for (const Case& c : cases) {
    Scene s(8, 8);
    s.fill(0x630C);  // 96,96,96: 12,24,12 in 5:6:5
    RasterSetState(s.r, RS_ALPHABLENDENABLE, 1);
    RasterSetState(s.r, RS_SRCBLEND, c.src);
    RasterSetState(s.r, RS_DESTBLEND, c.dst);
    Quad(s, 0, 0, 8, 8, 0.5f, 0x80C86428u);
    EXPECT_EQ(s.at(4, 4), P565(c.want[0], c.want[1], c.want[2])) << c.name;
    // All 64 pixels must be equal, so the diagonal between the two triangles is neither blended
    // twice nor skipped.
    EXPECT_EQ(s.count(s.at(4, 4)), 64) << c.name;
  }
}

TEST(Raster, AlphaTestDropsZeroAlpha) {
  Scene s(8, 8);
  s.fill(P565(0, 255, 0));
  RasterSetState(s.r, RS_ALPHABLENDENABLE, 1);
  RasterSetState(s.r, RS_SRCBLEND, RASTER_BLEND_SRCALPHA);
  RasterSetState(s.r, RS_DESTBLEND, RASTER_BLEND_ONE);
  RasterSetState(s.r, RS_ALPHATESTENABLE, 1);
  // With the reference at 0, a pixel passes when its alpha is anything but 0.
  RasterSetState(s.r, RS_ALPHAFUNC, RASTER_CMP_NOTEQUAL);
  RasterSetState(s.r, RS_ALPHAREF, 0);
  Quad(s, 0, 0, 8, 8, 0.25f, 0x00FF0000u);
  // An additive blend with alpha 0 would leave the green as it is anyway, so it is the depth check
  // that follows which proves the pixels were dropped.
  EXPECT_EQ(s.count(P565(0, 255, 0)), 64);
  EXPECT_EQ(s.z[0], 0xFFFF);  // dropped pixels write no depth
  Quad(s, 0, 0, 8, 8, 0.25f, 0x01FF0000u);
  EXPECT_EQ(s.count(P565(1, 255, 0)), 64);
}

TEST(Raster, ColourKeyDropsKeyedTexels) {
  // left half of the texture keyed: nearest and bilinear both keep the left
  // half of the quad clear and draw the right half
  const uint16_t key = P565(255, 0, 255), col = P565(0, 128, 255);
  // Sixteen pixels cover eight texels, so the border between the key colour and the drawn colour
  // falls between pixels 7 and 8.
  auto texel = [&](int, int x, int) { return x < 4 ? key : col; };
  for (int filter : {RASTER_FILTER_NEAREST, RASTER_FILTER_LINEAR}) {
    Scene s(16, 8);
    RasterTexture t = MakeTex(8, 1, RASTER_TEX_565, texel, true, key);
    RasterSetTexture(s.r, &t);
    RasterSetState(s.r, RS_COLORKEYENABLE, 1);
    RasterSetState(s.r, RS_TEXTUREMAG, filter);
    RasterSetState(s.r, RS_TEXTUREMIN, filter);
    // Wrapping would bring the keyed first column into the bilinear samples at the right edge of
    // the quad, and the drawn colour into those at the left.
    RasterSetState(s.r, RS_TEXTUREADDRESS, RASTER_ADDRESS_CLAMP);
    Quad(s, 0, 0, 16, 8, 0.5f, 0xFFFFFFFFu);
    // Pixel 8 samples at texel position 4.25, where the bilinear footprint also takes in keyed
    // texel 3. The result must still be the pure colour, with nothing of the key mixed in; the
    // white vertex colour leaves it unchanged.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(s.at(x, y), x < 8 ? 0 : col) << filter << " " << x << "," << y;
    // with the key test off the key colour shows
    RasterSetState(s.r, RS_COLORKEYENABLE, 0);
    RasterSetState(s.r, RS_TEXTUREMAG, RASTER_FILTER_NEAREST);
    // Drawn at the same depth as before, which passes because the depth test is less-or-equal.
    Quad(s, 0, 0, 16, 8, 0.5f, 0xFFFFFFFFu);
    EXPECT_EQ(s.at(1, 1), key);
    RasterTextureFree(&t);
  }
}

TEST(Raster, TextureBlendModulateDecalAndAlphaSource) {
  struct Case {
    const char* name;
    RasterTexFormat fmt;
    uint16_t texel;
    int tblend;
    uint32_t diffuse;
    int want[3];
    int want_alpha;  // seen through an additive blend onto black
  };
  // Same scaling as the blender: 0x80 at alpha 0x40 gives 128 * 65 >> 8 = 32.
  auto m8 = [](int a, int b) { return (a * (b + 1)) >> 8; };
  // 4444 texel: alpha 0x8 (136), colour 0xF,0x8,0x0 (255,136,0)
  const Case cases[] = {
      {"modulate solid: diffuse alpha", RASTER_TEX_565, P565(255, 255, 255), 2, 0x40804020u, {0x80, 0x40, 0x20}, 0x40},
      {"modulate alpha texture: texel alpha", RASTER_TEX_4444, 0x8F80, 2, 0x40FFFFFFu, {255, 136, 0}, 136},
      {"decal solid: opaque", RASTER_TEX_565, P565(255, 255, 255), 1, 0x40804020u, {255, 255, 255}, 255},
      {"decal alpha texture", RASTER_TEX_4444, 0x8F80, 1, 0x40000000u, {255, 136, 0}, 136},
  };
  for (const Case& c : cases) {
    Scene s(4, 4);
    // A single texel gives the same colour at every position, so filter and addressing play no
    // part.
    RasterTexture t = MakeTex(1, 1, c.fmt, [&](int, int, int) { return c.texel; });
    RasterSetTexture(s.r, &t);
    RasterSetState(s.r, RS_TEXTUREMAPBLEND, c.tblend);
    RasterSetState(s.r, RS_ALPHABLENDENABLE, 1);
    RasterSetState(s.r, RS_SRCBLEND, RASTER_BLEND_SRCALPHA);
    RasterSetState(s.r, RS_DESTBLEND, RASTER_BLEND_ONE);
    Quad(s, 0, 0, 4, 4, 0.5f, c.diffuse);
    int r = c.want[0], g = c.want[1], b = c.want[2];
    // The target starts black and the blend adds colour times alpha, so the alpha can be read off
    // the brightness. With the 4444 texel, red is 255 * 137 >> 8 = 136; had the vertex alpha 0x40
    // been used it would be 64.
    EXPECT_EQ(s.at(1, 1), P565(m8(r, c.want_alpha), m8(g, c.want_alpha), m8(b, c.want_alpha))) << c.name;
    RasterTextureFree(&t);
  }
}

TEST(Raster, FogSpecularAndShading) {
  // The fog factor weighs the pixel colour and 255 minus it weighs the fog colour. At 128, red is
  // (128 * 129 >> 8) + (16 * 128 >> 8) = 64 + 8 = 72.
  auto m8 = [](int a, int b) { return (a * (b + 1)) >> 8; };
  struct Case {
    const char* name;
    bool fog, spec;
    uint32_t col, specular;
    int want[3];
  };
  // fog colour 0x102030
  const Case cases[] = {
      {"no fog", true, false, 0xFF808080u, 0xFF000000u, {128, 128, 128}},
      {"full fog", true, false, 0xFF808080u, 0x00000000u, {m8(16, 255), m8(32, 255), m8(48, 255)}},
      {"half fog",
       true,
       false,
       0xFF808080u,
       0x80000000u,
       {m8(128, 128) + m8(16, 127), m8(128, 128) + m8(32, 127), m8(128, 128) + m8(48, 127)}},
      {"fog off ignores factor", false, false, 0xFF808080u, 0x00000000u, {128, 128, 128}},
      {"specular saturates", false, true, 0xFFC08040u, 0xFF808080u, {255, 255, 192}},
      {"specular off", false, false, 0xFFC08040u, 0xFF808080u, {192, 128, 64}},
  };
  for (const Case& c : cases) {
    Scene s(4, 4);
    RasterSetState(s.r, RS_FOGENABLE, c.fog);
    RasterSetState(s.r, RS_FOGCOLOR, 0x102030);
    RasterSetState(s.r, RS_SPECULARENABLE, c.spec);
    // The specular argument does two jobs: its top byte is the fog factor and its lower three are
    // added to the colour. In the saturating case 192 + 128 and 128 + 128 stop at 255, while 64 +
    // 128 = 192 fits.
    Quad(s, 0, 0, 4, 4, 0.5f, c.col, 0, 0, 1, 1, c.specular);
    EXPECT_EQ(s.at(2, 2), P565(c.want[0], c.want[1], c.want[2])) << c.name;
  }
  // Gouraud: a horizontal ramp from 0 to 255 over 256 pixels; flat: the first
  // vertex's colour everywhere
  for (int mode : {RASTER_SHADE_GOURAUD, RASTER_SHADE_FLAT}) {
    Scene s(256, 2);
    RasterSetState(s.r, RS_SHADEMODE, mode);
    // Only the top two rows of this 256-pixel triangle lie on the target; in them it spans nearly
    // the full width. Red is set at the right corner alone, so flat shading, which takes the first
    // vertex, gives 0.
    RasterTLVertex v[3] = {TL(0, 0, 0.5f, 0xFF000000), TL(256, 0, 0.5f, 0xFFFF0000), TL(0, 256, 0.5f, 0xFF000000)};
    RasterDrawScreen(s.r, v, 3, nullptr, 3);
    for (int x : {0, 64, 128, 200}) {
      int red = s.red(x, 0);
      if (mode == RASTER_SHADE_FLAT)
        EXPECT_EQ(red, 0);
      else
        EXPECT_NEAR(red, (x + 0.5) * 255.0 / 256.0, 9.0) << x;
    }
  }
}

TEST(Raster, CullModes) {
  struct Case {
    int mode;
    bool cw_drawn, ccw_drawn;
  };
  // The mode names the winding that is thrown away, so RASTER_CULL_CCW keeps the clockwise
  // triangle.
  const Case cases[] = {{RASTER_CULL_NONE, true, true}, {RASTER_CULL_CCW, true, false}, {RASTER_CULL_CW, false, true}};
  for (const Case& c : cases) {
    Scene s(8, 8);
    RasterSetState(s.r, RS_CULLMODE, c.mode);
    RasterSetState(s.r, RS_ZENABLE, 0);
    // clockwise on screen (y down): top-left, top-right, bottom-left
    RasterTLVertex cw[3] = {TL(0, 0, 0.5f, 0xFFFF0000), TL(8, 0, 0.5f, 0xFFFF0000), TL(0, 8, 0.5f, 0xFFFF0000)};
    RasterDrawScreen(s.r, cw, 3, nullptr, 3);
    // counter-clockwise: bottom-right, top-right, bottom-left
    RasterTLVertex rev[3] = {TL(8, 8, 0.5f, 0xFF0000FF), TL(8, 0, 0.5f, 0xFF0000FF), TL(0, 8, 0.5f, 0xFF0000FF)};
    RasterDrawScreen(s.r, rev, 3, nullptr, 3);
    // The two triangles are the halves of the square on either side of one diagonal, so pixel (1,
    // 1) belongs to the first alone and (6, 6) to the second alone.
    EXPECT_EQ(s.at(1, 1) == P565(255, 0, 0), c.cw_drawn) << c.mode;
    EXPECT_EQ(s.at(6, 6) == P565(0, 0, 255), c.ccw_drawn) << c.mode;
    // The counter leaves culled triangles out: 2 with culling off, 1 in either other mode.
    EXPECT_EQ(RasterGetStats(s.r).triangles_drawn, (uint32_t)(c.cw_drawn + c.ccw_drawn));
  }
}

TEST(Raster, MipLevelChoiceFollowsScaleAndBias) {
  // a 64x64 texture whose levels are plain colours; a quad of e pixels shows
  // level log2(64 / e) with mip filters, level 0 without
  const uint16_t lc[7] = {P565(255, 0, 0),   P565(0, 255, 0),   P565(0, 0, 255),    P565(255, 255, 0),
                          P565(0, 255, 255), P565(255, 0, 255), P565(255, 255, 255)};
  // One plain colour per level, so the colour of a pixel names the level it was read from. Seven
  // levels take 64 down to 1.
  RasterTexture t = MakeTex(64, 7, RASTER_TEX_565, [&](int l, int, int) { return lc[l]; });
  struct Case {
    int edge, min;
    float bias;
    int level;
  };
  const Case cases[] = {
      {64, RASTER_FILTER_MIPNEAREST, 0.0f, 0},  {32, RASTER_FILTER_MIPNEAREST, 0.0f, 1},
      {16, RASTER_FILTER_MIPLINEAR, 0.0f, 2},   {8, RASTER_FILTER_MIPNEAREST, 0.0f, 3},
      {4, RASTER_FILTER_MIPLINEAR, 0.0f, 4},    {16, RASTER_FILTER_MIPNEAREST, 1.0f, 3},
      {16, RASTER_FILTER_MIPNEAREST, -1.0f, 1}, {16, RASTER_FILTER_LINEAR, 0.0f, 0},
      {128, RASTER_FILTER_MIPNEAREST, 0.0f, 0}, {1, RASTER_FILTER_MIPNEAREST, 0.0f, 6},
  };
  for (const Case& c : cases) {
    Scene s(128, 128);
    RasterSetTexture(s.r, &t);
    RasterSetState(s.r, RS_TEXTUREMIN, c.min);
    RasterSetState(s.r, RS_TEXTUREMAG, RASTER_FILTER_LINEAR);
    uint32_t bits;
    // The bias is a float handed over as its raw bits in an integer state; a plain conversion
    // would turn it into a different value.
    memcpy(&bits, &c.bias, 4);
    RasterSetState(s.r, RS_MIPMAPLODBIAS, bits);
    Quad(s, 0, 0, (float)c.edge, (float)c.edge, 0.5f, 0xFFFFFFFF);
    // An edge of 16 gives log2(64 / 16) = 2, and a bias of 1 raises that to 3. An edge of 128
    // would give -1 and stays at level 0. The sizes are powers of two, so the mip-linear cases
    // land on a whole level and mix in no neighbour.
    EXPECT_EQ(s.at(0, 0), lc[c.level]) << c.edge << " bias " << c.bias;
  }
  RasterTextureFree(&t);
}

TEST(Raster, PerspectiveCorrectTexturing) {
  // a floor going into the distance, the texture's near half red and far
  // half blue: the colour changes where the floor's midpoint projects, well
  // above the screen midpoint of the two ends
  Scene s(64, 64);
  float proj[16];
  Projection(proj, 1.0f, 100.0f, 1.0f);
  RasterSetTransform(s.r, 3, proj);
  RasterViewport vp = RasterGetViewport(s.r);
  RasterSetViewport(s.r, vp);
  // Row 0 is red and v is 0 at the near edge, so red lies at the bottom of the screen and blue
  // above it.
  RasterTexture t =
      MakeTex(2, 1, RASTER_TEX_565, [](int, int, int y) { return y == 0 ? P565(255, 0, 0) : P565(0, 0, 255); });
  RasterSetTexture(s.r, &t);
  RasterSetState(s.r, RS_TEXTUREADDRESS, RASTER_ADDRESS_CLAMP);
  RasterLVertex v[4] = {LV(-4, -1, 2, 0xFFFFFFFF, 0, 0), LV(4, -1, 2, 0xFFFFFFFF, 1, 0),
                        LV(4, -1, 18, 0xFFFFFFFF, 1, 1), LV(-4, -1, 18, 0xFFFFFFFF, 0, 1)};
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  RasterDrawLit(s.r, v, 4, idx, 6);
  // midpoint z = 10: screen y = 32 + (1/10)*32 = 35.2; near edge y = 48, far 33.8
  int change = -1;
  // Walks up from the bottom and records the row of a red pixel with blue straight above; change
  // stays -1, which fails the check, if there is none.
  for (int y = 63; y > 0; --y)
    if (s.at(32, y) == P565(255, 0, 0) && s.at(32, y - 1) == P565(0, 0, 255)) change = y;
  // Texture coordinates run linearly in screen space would switch colour halfway between rows 48
  // and 33.8, near 41, well outside the margin.
  EXPECT_NEAR(change, 35.2, 1.01);
  RasterTextureFree(&t);
}

TEST(Raster, TransformGivesScreenPointsAndClipFlags) {
  Scene s(640, 480);
  float proj[16];
  Projection(proj, 1.0f, 1000.0f, 1.4f);
  RasterSetTransform(s.r, 3, proj);
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Element 12 holds the x shift, as points are multiplied as row vectors from the left; the
  // checks below therefore use c.x + 1.
  view[12] = 1.0f;  // world moves right by 1
  RasterSetTransform(s.r, 2, view);
  struct Case {
    float x, y, z;
    uint32_t clip;
  };
  const Case cases[] = {
      {0, 0, 10, 0},
      {-20, 0, 10, RASTER_CLIP_LEFT},
      {20, 0, 10, RASTER_CLIP_RIGHT},
      {0, 8, 10, RASTER_CLIP_TOP},
      {0, -8, 10, RASTER_CLIP_BOTTOM},
      {-1, 0, 0.5f, RASTER_CLIP_FRONT},
      {0, 0, 2000, RASTER_CLIP_BACK},
      {-30, 30, 0.5f, RASTER_CLIP_LEFT | RASTER_CLIP_TOP | RASTER_CLIP_FRONT},
  };
  for (const Case& c : cases) {
    RasterLVertex in = LV(c.x, c.y, c.z);
    RasterTLVertex out;
    RasterHVertex h;
    // With a single vertex the returned flags are just that vertex's own. For x = -20 the shifted
    // point gives -19 * 1.4 = -26.6, beyond the left limit of -10 at z = 10.
    EXPECT_EQ(RasterTransform(s.r, &in, 1, &out, &h), c.clip) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(h.clip, c.clip);
    // The homogeneous x is taken before the division by w, so it is compared for clipped points as
    // well.
    EXPECT_FLOAT_EQ(h.hx, (c.x + 1.0f) * 1.4f);
    if (!c.clip) {
      // screen x = X + W/2 + (x/w) W/2; screen y = Y + H/2 - (y/w) W/2
      EXPECT_NEAR(out.sx, 320 + (c.x + 1) * 1.4f / c.z * 320, 1e-3);
      EXPECT_NEAR(out.sy, 240 - c.y * 1.4f / c.z * 320, 1e-3);
      EXPECT_NEAR(out.rhw, 1.0f / c.z, 1e-6);
      // Depth is 0 at the near plane and 1 at the far one, but not linear in between: z = 10
      // already gives about 0.901.
      EXPECT_NEAR(out.sz, (c.z * 1000.0f / 999.0f - 1000.0f / 999.0f) / c.z, 1e-6);
    }
  }
}

TEST(Raster, TransformIsTheScalarArithmeticBitForBit) {
  // the vertex code against the formulas one float operation at a time, on
  // a viewport with an offset and a depth range, over points inside, at the
  // eye plane (w = 0) and far outside
  Scene s(640, 480);
  float proj[16];
  Projection(proj, 0.5f, 300.0f, 1.3f);
  proj[8] = 0.125f;  // off-centre, so every term of the rows counts
  proj[13] = -0.3f;
  // Elements 8 and 13 were changed after Projection filled the matrix, so the transform has to be
  // set only now.
  RasterSetTransform(s.r, 3, proj);
  RasterViewport vp = RasterGetViewport(s.r);
  vp.x = 37;
  vp.y = 11;
  vp.width = 503;
  vp.height = 411;
  vp.clip_x = -0.9f;
  vp.clip_w = 1.7f;
  vp.clip_y = 0.8f;
  vp.clip_h = 1.45f;
  vp.min_z = 0.1f;
  vp.max_z = 0.85f;
  RasterSetViewport(s.r, vp);
  // A NaN never equals itself, so two NaNs are accepted as a match. Apart from that, and from
  // zeros of opposite sign, the floats must be identical.
  auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  int checked = 0;
  for (float z : {-3.0f, 0.0f, 0.5f, 0.7f, 3.3f, 41.0f, 299.0f, 1e6f})
    for (float x : {-1e5f, -7.1f, -0.3f, 0.0f, 2.9f, 13.0f})
      for (float y : {-5.5f, 0.0f, 0.45f, 8.0f}) {
        RasterLVertex in = LV(x, y, z);
        RasterTLVertex out;
        RasterHVertex h;
        RasterTransform(s.r, &in, 1, &out, &h);
        const float* m = proj;
        // The order of the sums matters: float addition is not associative, so grouping the terms
        // differently could change the last bit and fail the comparison.
        const float hx = x * m[0] + y * m[4] + z * m[8] + m[12];
        const float hy = x * m[1] + y * m[5] + z * m[9] + m[13];
        const float hz = x * m[2] + y * m[6] + z * m[10] + m[14];
        const float hw = x * m[3] + y * m[7] + z * m[11] + m[15];
        // At z = 0 the homogeneous w is 0, and q becomes 0 instead of infinity, which keeps the
        // screen position finite.
        const float q = hw != 0.0f ? 1.0f / hw : 0.0f;
        const float sx = (float)vp.x + (hx * q - vp.clip_x) / vp.clip_w * (float)vp.width;
        const float sy = (float)vp.y + (vp.clip_y - hy * q) / vp.clip_h * (float)vp.height;
        const float sz = vp.min_z + hz * q * (vp.max_z - vp.min_z);
        EXPECT_TRUE(same(h.hx, hx) && same(h.hy, hy) && same(h.hz, hz)) << x << "," << y << "," << z;
        EXPECT_TRUE(same(out.sx, sx) && same(out.sy, sy) && same(out.sz, sz) && same(out.rhw, q))
            << x << "," << y << "," << z << ": " << out.sx << " " << sx << ", " << out.sy << " " << sy << ", " << out.sz
            << " " << sz;
        uint32_t clip = 0;
        // Signed distances to the left, right, top, bottom, front and back planes, in the order of
        // the flag bits 0 to 5; a point is inside where the distance is not negative.
        const float d[6] = {hx - vp.clip_x * hw,
                            (vp.clip_x + vp.clip_w) * hw - hx,
                            vp.clip_y * hw - hy,
                            hy - (vp.clip_y - vp.clip_h) * hw,
                            hz,
                            hw - hz};
        for (int i = 0; i < 6; ++i)
          if (!(d[i] >= 0.0f)) clip |= 1u << i;
        EXPECT_EQ(h.clip, clip) << x << "," << y << "," << z;
        checked++;
      }
  EXPECT_EQ(checked, 8 * 6 * 4);
}

TEST(Raster, ClearFillsViewportRectangleOnly) {
  Scene s(16, 16);
  RasterViewport vp = RasterGetViewport(s.r);
  vp.x = 4;
  vp.width = 8;
  RasterSetViewport(s.r, vp);
  // The corners are given as first and one-past-last, so rows 2 to 5 are cleared; the columns
  // asked for, 0 to 15, are cut down to the viewport's 4 to 11.
  RasterClear(s.r, 0, 2, 16, 6, true, 0xFF2870AB, true, 0.25f);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      bool in = x >= 4 && x < 12 && y >= 2 && y < 6;
      ASSERT_EQ(s.at(x, y), in ? RasterPack(0xFF2870AB, false) : 0);
      // 0.25 of 65535 is 16383.75, rounded to 16384.
      ASSERT_EQ(s.z[y * 16 + x], in ? 16384 : 0xFFFF);
    }
  RasterClear(s.r, 0, 0, 16, 16, false, 0, true, 1.0f);
  // The second clear touches depth alone, so the 8 by 4 block of colour from the first is still
  // there.
  EXPECT_EQ(s.count(RasterPack(0xFF2870AB, false)), 32);
}

// Wide clears take the long-store path: every start alignment and length
// around its threshold fills exactly the rectangle.
TEST(Raster, WideClearFillsExactlyTheRectangleAtEveryAlignment) {
  Scene s(300, 3);
  const uint16_t c = RasterPack(0xFF2870AB, false);
  // The two bytes of the pixel have to differ, or a long store shifted by one byte would give the
  // same picture.
  ASSERT_NE(c & 0xFF, c >> 8);
  const int starts[] = {0, 1, 2, 3, 5};
  // The longest run from the last start, 5 + 295, ends exactly at the right edge of the 300-pixel
  // row.
  const int lens[] = {63, 64, 65, 66, 67, 68, 71, 200, 295};
  for (int x0 : starts)
    for (int n : lens) {
      s.fill(0);
      RasterClear(s.r, x0, 1, x0 + n, 2, true, 0xFF2870AB, false, 1.0f);
      // The rows above and below are checked too, so a store that runs past its row is caught.
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 300; ++x) {
          const bool in = y == 1 && x >= x0 && x < x0 + n;
          ASSERT_EQ(s.at(x, y), in ? c : 0) << "start " << x0 << " length " << n << " at " << x << "," << y;
        }
    }
}
TEST(Raster, FiveFiveFiveTargetAndDither) {
  Scene s(16, 16);
  RasterTarget t = RasterGetTarget(s.r);
  t.is555 = true;
  // The target is read, changed and set back, which keeps its buffers and sizes while switching
  // the pixel layout.
  RasterSetTarget(s.r, t);
  Quad(s, 0, 0, 16, 16, 0.5f, 0xFF84C20Cu);
  EXPECT_EQ(s.at(3, 3), RasterPack(0xFF84C20Cu, true));
  // dither: a flat colour between two 5-bit steps comes out as a mix of both,
  // averaging close to the colour
  RasterSetState(s.r, RS_DITHERENABLE, 1);
  // Drawn nearer than the quad before, so it passes the depth test and replaces every pixel.
  Quad(s, 0, 0, 16, 16, 0.4f, 0xFF848484u);  // 132 = 16.5 steps of 8
  double sum = 0;
  // Takes red from its place in a 5:5:5 pixel, bits 10 to 14. The mean over the 256 pixels should
  // be near 16.5, about as many 17s as 16s.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) sum += (s.at(x, y) >> 10) & 31;
  EXPECT_NEAR(sum / 256.0, 132.0 / 8.0, 0.3);
}

TEST(Raster, VectorPathsMatchScalarPixels) {
  // a perspective scene drawn with every state the eight-pixel path handles,
  // once with it and once without: the pictures are identical
  if (RasterWidestLanes() < 8) GTEST_SKIP() << "this processor has no vector code to compare";
  struct Case {
    const char* name;
    int blend;  // 0 off, 1 normal, 2 additive
    bool fog, spec, dither, decal, alpha_tex, nearest, clamp, atest;
  };
  const Case cases[] = {
      {"modulate fog", 0, true, false, false, false, false, false, false, false},
      {"blend normal", 1, true, false, false, false, false, false, false, true},
      {"additive specular", 2, false, true, false, false, false, false, false, true},
      {"dither decal", 0, false, false, true, true, false, false, false, false},
      {"alpha texture", 1, true, true, true, false, true, false, true, true},
      {"nearest clamp", 0, true, false, false, false, false, true, true, false},
  };
  for (const Case& c : cases) {
    // One picture per path, index 0 without vector code and 1 with it.
    uint16_t pics[2][96 * 64];
    for (int simd = 0; simd < 2; ++simd) {
      Scene s(96, 64);
      RasterSetSimd(s.r, simd != 0);
      // A known background lets the pixels that were drawn be counted afterwards.
      s.fill(P565(90, 140, 200));
      float proj[16];
      Projection(proj, 1.0f, 100.0f, 1.4f);
      RasterSetTransform(s.r, 3, proj);
      RasterTexture t = MakeTex(32, 6, c.alpha_tex ? RASTER_TEX_4444 : RASTER_TEX_565, [&](int l, int x, int y) {
        return (uint16_t)(c.alpha_tex ? ((x * 7 + y * 3 + l) * 2654435761u >> 16)
                                      : ((x * 31 + y * 17 + l * 5) * 40503u));
      });
      RasterSetTexture(s.r, &t);
      RasterSetState(s.r, RS_TEXTUREMIN, c.nearest ? RASTER_FILTER_MIPNEAREST : RASTER_FILTER_MIPLINEAR);
      RasterSetState(s.r, RS_TEXTUREMAG, c.nearest ? RASTER_FILTER_NEAREST : RASTER_FILTER_LINEAR);
      RasterSetState(s.r, RS_TEXTUREADDRESS, c.clamp ? RASTER_ADDRESS_CLAMP : RASTER_ADDRESS_WRAP);
      RasterSetState(s.r, RS_TEXTUREMAPBLEND, c.decal ? RASTER_TBLEND_DECAL : RASTER_TBLEND_MODULATE);
      RasterSetState(s.r, RS_FOGENABLE, c.fog);
      RasterSetState(s.r, RS_FOGCOLOR, 0x8C8CA0);
      RasterSetState(s.r, RS_SPECULARENABLE, c.spec);
      RasterSetState(s.r, RS_DITHERENABLE, c.dither);
      RasterSetState(s.r, RS_ALPHABLENDENABLE, c.blend != 0);
      RasterSetState(s.r, RS_SRCBLEND, RASTER_BLEND_SRCALPHA);
      RasterSetState(s.r, RS_DESTBLEND, c.blend == 2 ? RASTER_BLEND_ONE : RASTER_BLEND_INVSRCALPHA);
      RasterSetState(s.r, RS_ALPHATESTENABLE, c.atest);
      RasterSetState(s.r, RS_ALPHAFUNC, RASTER_CMP_NOTEQUAL);
      std::vector<RasterLVertex> v;
      for (int k = 0; k < 6; ++k) {
        float z0 = 2.0f + k * 7.0f;
        uint32_t col = 0x30000000u * (uint32_t)(k % 5) + 0x00C08040u + 0x00102030u * (uint32_t)k;
        // The fog factor climbs from 0x20 for the first triangle to 0xC0 for the last, while the
        // third vertex stays at 255, so fog varies inside each triangle.
        uint32_t sp = 0x20000000u * (uint32_t)(k + 1) + 0x00304050u;
        // The three vertices lie at different depths, and texture coordinates below 0 and above 1
        // exercise both wrapping and clamping.
        v.push_back(RasterLVertex{-6.0f + k, -2, z0, 0, col, sp, 0, 0});
        v.push_back(RasterLVertex{6.0f - k, -1, z0 + 9, 0, col ^ 0x00FFFFFFu, sp ^ 0x00202020u, 3.7f, 0.2f});
        v.push_back(RasterLVertex{-1.0f, 3.0f - k, z0 + 4, 0, 0xFF00FF00u, 0xFF000000u, -1.3f, 2.9f});
      }
      RasterDrawLit(s.r, v.data(), (int)v.size(), nullptr, 0);
      // The picture is copied out because the Scene ends with this pass. It has no padding, so its
      // rows are contiguous and the sizes match.
      memcpy(pics[simd], s.pix.data(), sizeof pics[simd]);
      RasterTextureFree(&t);
    }
    int diff = 0, drawn = 0;
    for (int i = 0; i < 96 * 64; ++i) {
      diff += pics[0][i] != pics[1][i];
      drawn += pics[1][i] != P565(90, 140, 200);
    }
    EXPECT_EQ(diff, 0) << c.name;
    // Two empty pictures would be equal as well, so roughly a quarter of the 6144 pixels has to be
    // covered.
    EXPECT_GT(drawn, 1500) << c.name;
  }
}

TEST(Raster, BadInputIsRefusedOrClipped) {
  Scene s(8, 8);
  // out-of-range indices, a NaN vertex and huge coordinates draw nothing bad
  RasterTLVertex v[3] = {TL(NAN, 0, 0.5f, 0xFFFFFFFF), TL(8, 0, 0.5f, 0xFFFFFFFF), TL(0, 8, 0.5f, 0xFFFFFFFF)};
  RasterDrawScreen(s.r, v, 3, nullptr, 3);
  // Index 7 lies past the three vertices given.
  const uint16_t bad[3] = {0, 1, 7};
  RasterDrawScreen(s.r, v, 3, bad, 3);
  EXPECT_EQ(s.count(0), 64);
  // The corners are far beyond the target yet enclose it, so the triangle must be cut to the frame
  // and fill all 64 pixels, not be dropped.
  RasterTLVertex big[3] = {TL(-1e9f, -1e9f, 0.5f, 0xFFFFFFFF), TL(1e9f, -1e9f, 0.5f, 0xFFFFFFFF),
                           TL(0, 1e9f, 0.5f, 0xFFFFFFFF)};
  RasterDrawScreen(s.r, big, 3, nullptr, 3);
  EXPECT_EQ(s.count(0xFFFF), 64);
  RasterTexture t;
  const uint16_t px = 0;
  const uint16_t* pp[1] = {&px};
  int pitch[1] = {2};
  // The three calls ask for a size of 3, for four levels of a 4-wide texture, which has only the
  // three levels 4, 2 and 1, and for a size of 512. There is just one texel and one level pointer
  // behind them, so each call has to be turned down before texels are read.
  EXPECT_FALSE(RasterTextureBuild(&t, 3, 1, RASTER_TEX_565, pp, pitch, false, 0));
  EXPECT_FALSE(RasterTextureBuild(&t, 4, 4, RASTER_TEX_565, pp, pitch, false, 0));
  EXPECT_FALSE(RasterTextureBuild(&t, 512, 1, RASTER_TEX_565, pp, pitch, false, 0));
}

}  // namespace
