// The 3D device stand-in's textures: a texture drawn gives its texels to the
// rasterizer's copy, and gets them back from it whenever it is touched.
#include <functional>

#include "gfx_fixture.h"
#include "platform/d3d.h"

namespace gtest_gfx {
namespace {

constexpr int kTarget = 16;  // the target's edge

using TexelFn = std::function<uint16_t(int level, int x, int y)>;

class DeviceTextures : public GfxFixture {
 protected:
  bool BeginGx() override { return false; }
  void SetUp() override {
    GfxFixture::SetUp();
    ASSERT_EQ(VideoCreate(nullptr, &dd_), DD_OK);
    target_ = Plain(kTarget);
    ASSERT_NE(target_, nullptr);
    ASSERT_EQ(D3DCreate(dd_, &d3d_), D3D_OK);
    ASSERT_EQ(D3DCreateDevice(d3d_, target_, &dev_), D3D_OK);
    ASSERT_EQ(D3DCreateViewport(d3d_, &vp_), D3D_OK);
    ASSERT_EQ(D3DDeviceAddViewport(dev_, vp_), D3D_OK);
    D3DViewport2 v;
    v.width = v.height = kTarget;
    ASSERT_EQ(D3DViewportSet2(vp_, &v), D3D_OK);
    ASSERT_EQ(D3DDeviceSetCurrentViewport(dev_, vp_), D3D_OK);
    D3DDeviceSetRenderState(dev_, RS_CULLMODE, RASTER_CULL_NONE);
    D3DDeviceSetRenderState(dev_, RS_ZENABLE, 0);
    D3DDeviceSetRenderState(dev_, RS_TEXTUREMAPBLEND, RASTER_TBLEND_DECAL);
    D3DDeviceSetRenderState(dev_, RS_TEXTUREMIN, RASTER_FILTER_MIPNEAREST);
  }
  void TearDown() override {
    D3DViewportRelease(vp_);
    D3DDeviceRelease(dev_);
    D3DRelease(d3d_);
    VideoRelease(dd_);
    GfxFixture::TearDown();
  }

  VideoSurface* Plain(int edge) {
    VideoSurfaceDesc d;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.caps = DDSCAPS_OFFSCREENPLAIN;
    d.width = d.height = (uint32_t)edge;
    VideoSurface* s = nullptr;
    EXPECT_EQ(VideoCreateSurface(dd_, &d, &s), DD_OK);
    return s;
  }
  VideoSurface* Texture(int edge, int levels, bool video = true) {
    VideoSurfaceDesc d = MipTextureDesc(edge, levels, VIDEO_FMT_565, video);
    VideoSurface* s = nullptr;
    EXPECT_EQ(VideoCreateSurface(dd_, &d, &s), DD_OK);
    return s;
  }
  static VideoSurface* Level(VideoSurface* t, int level) {
    for (int i = 0; i < level && t; ++i) t = t->mip_next;
    return t;
  }
  // Writes f into every texel of every level through locks.
  static void Fill(VideoSurface* t, const TexelFn& f) {
    int level = 0;
    for (VideoSurface* l = t; l; l = l->mip_next, ++level) {
      VideoSurfaceDesc d;
      ASSERT_EQ(VideoSurfaceLock(l, &d), DD_OK);
      for (int y = 0; y < l->height; ++y)
        for (int x = 0; x < l->width; ++x) ((uint16_t*)((uint8_t*)d.surface + (size_t)y * d.pitch))[x] = f(level, x, y);
      VideoSurfaceUnlock(l);
    }
  }
  // Every texel of every level (read through locks) is f's.
  static void ExpectTexels(VideoSurface* t, const TexelFn& f, const char* what) {
    int level = 0;
    for (VideoSurface* l = t; l; l = l->mip_next, ++level) {
      VideoSurfaceDesc d;
      ASSERT_EQ(VideoSurfaceLock(l, &d), DD_OK) << what;
      ASSERT_NE(d.surface, nullptr) << what;
      int wrong = 0;
      for (int y = 0; y < l->height; ++y)
        for (int x = 0; x < l->width; ++x)
          wrong += ((const uint16_t*)((const uint8_t*)d.surface + (size_t)y * d.pitch))[x] != f(level, x, y);
      VideoSurfaceUnlock(l);
      EXPECT_EQ(wrong, 0) << what << ": level " << level;
    }
  }
  // Draws the texture over the top-left `px` x `px` pixels of the target.
  void Draw(VideoSurface* t, int px) {
    uint32_t h = 0;
    ASSERT_EQ(D3DTextureGetHandle(t, dev_, &h), D3D_OK);
    ASSERT_EQ(D3DDeviceBeginScene(dev_), D3D_OK);
    D3DDeviceSetRenderState(dev_, RS_TEXTUREHANDLE, h);
    const float e = (float)px;
    const D3DTLVERTEX v[6] = {
        {0, 0, 0.5f, 1, 0xFF000000u, 0xFF000000u, 0, 0}, {e, 0, 0.5f, 1, 0xFF000000u, 0xFF000000u, 1, 0},
        {e, e, 0.5f, 1, 0xFF000000u, 0xFF000000u, 1, 1}, {0, 0, 0.5f, 1, 0xFF000000u, 0xFF000000u, 0, 0},
        {e, e, 0.5f, 1, 0xFF000000u, 0xFF000000u, 1, 1}, {0, e, 0.5f, 1, 0xFF000000u, 0xFF000000u, 0, 1}};
    ASSERT_EQ(D3DDeviceDrawPrimitive(dev_, D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, v, 6, 0), D3D_OK);
    ASSERT_EQ(D3DDeviceEndScene(dev_), D3D_OK);
    RasterFinishAll();
  }
  // The target shows level `level` of f, each texel over `scale` x `scale`
  // pixels, in its top-left `px` x `px` pixels.
  void ExpectDrawn(int level, int px, int scale, const TexelFn& f, const char* what) {
    int wrong = 0;
    for (int y = 0; y < px; ++y)
      for (int x = 0; x < px; ++x)
        wrong += ((const uint16_t*)(target_->pixels + (size_t)y * target_->pitch))[x] != f(level, x / scale, y / scale);
    EXPECT_EQ(wrong, 0) << what;
  }
  // Marks the texture changed and draws it: its copy is made again.
  void Redraw(VideoSurface* t) {
    D3DTextureChanged(t);
    Draw(t, 16);
    ASSERT_TRUE(Held(t));
  }
  static bool Held(VideoSurface* t) {
    for (VideoSurface* l = t; l; l = l->mip_next)
      if (l->buffer || l->pixels || !l->texels_elsewhere) return false;
    return true;
  }

  VideoObject* dd_ = nullptr;
  VideoSurface* target_ = nullptr;
  DDDirect3D* d3d_ = nullptr;
  DDDevice3D* dev_ = nullptr;
  DDViewportObject* vp_ = nullptr;
};

uint16_t Old(int level, int x, int y) { return (uint16_t)(0x1000 * (level + 1) + 0x40 * y + x); }
uint16_t New(int level, int x, int y) { return (uint16_t)(0x8000 + 0x1000 * level + 0x40 * x + y); }

TEST_F(DeviceTextures, ADrawnTextureGivesUpItsTexelsAndLocksGetThemBack) {
  VideoSurface* t = Texture(8, 4);
  ASSERT_NE(t, nullptr);
  Fill(t, Old);
  uint32_t total, free_before, free_after;
  VideoTextureMemory(dd_, &total, &free_before);
  const uint32_t handle = VideoTextureGetHandle(t);
  Draw(t, 16);
  ExpectDrawn(0, 16, 2, Old, "first draw");
  EXPECT_TRUE(Held(t));  // the rasterizer's copy is the only one
  VideoTextureMemory(dd_, &total, &free_after);
  EXPECT_EQ(free_after, free_before);
  EXPECT_EQ(VideoTextureFromHandle(handle), t);
  // a lock of any level gives every level its own texels back, as they were
  VideoSurfaceDesc d;
  ASSERT_EQ(VideoSurfaceLock(Level(t, 2), &d), DD_OK);
  VideoSurfaceUnlock(Level(t, 2));
  for (VideoSurface* l = t; l; l = l->mip_next) EXPECT_NE(l->pixels, nullptr);
  ExpectTexels(t, Old, "after the copy");
  // changed and marked: the next draw shows the new texels and the surface
  // gives them up again
  Fill(t, New);
  D3DTextureChanged(t);
  Draw(t, 16);
  ExpectDrawn(0, 16, 2, New, "after a change");
  EXPECT_TRUE(Held(t));
  ExpectTexels(t, New, "after the second copy");
  // a surface locked while its copy is made keeps its texels
  ASSERT_EQ(VideoSurfaceLock(t, &d), DD_OK);
  D3DTextureChanged(t);
  Draw(t, 16);
  EXPECT_EQ(t->pixels, d.surface);
  EXPECT_FALSE(t->texels_elsewhere);
  VideoSurfaceUnlock(t);
  VideoSurfaceRelease(t);
}

TEST_F(DeviceTextures, MipLevelsComeBackAndEachLevelsChangeIsDrawn) {
  VideoSurface* t = Texture(16, 5);
  ASSERT_NE(t, nullptr);
  const uint16_t colour[] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555};
  auto flat = [&](int level, int, int) { return colour[level]; };
  Fill(t, flat);
  Draw(t, 4);  // 16 texels over 4 pixels: level 2
  ExpectDrawn(2, 4, 1, flat, "level 2");
  ASSERT_TRUE(Held(t));
  // one level changed through its own surface
  VideoSurface* l2 = Level(t, 2);
  VideoSurfaceDesc d;
  ASSERT_EQ(VideoSurfaceLock(l2, &d), DD_OK);
  for (int y = 0; y < l2->height; ++y)
    for (int x = 0; x < l2->width; ++x) ((uint16_t*)((uint8_t*)d.surface + (size_t)y * d.pitch))[x] = 0x7777;
  VideoSurfaceUnlock(l2);
  D3DTextureChanged(l2);
  Draw(t, 4);
  auto changed = [&](int level, int x, int y) { return level == 2 ? (uint16_t)0x7777 : flat(level, x, y); };
  ExpectDrawn(2, 4, 1, changed, "level 2 changed");
  Draw(t, 16);  // one texel a pixel: level 0
  ExpectDrawn(0, 16, 1, changed, "level 0");
  ExpectTexels(t, changed, "every level");
  VideoSurfaceRelease(t);
}

TEST_F(DeviceTextures, CopiesAndLoadsFromAndIntoAHeldTexture) {
  VideoSurface* t = Texture(8, 4);
  VideoSurface* sys = Texture(8, 4, false);
  VideoSurface* other = Texture(8, 4);
  VideoSurface* plain = Plain(8);
  ASSERT_TRUE(t && sys && other && plain);
  Fill(t, Old);
  Fill(sys, New);
  Redraw(t);
  // as the source: a whole level, a rectangle, a whole chain
  ASSERT_EQ(VideoSurfaceBlt(plain, t, 0), DD_OK);
  EXPECT_EQ(((uint16_t*)(plain->pixels + 5 * (size_t)plain->pitch))[3], Old(0, 3, 5));
  Redraw(t);
  ASSERT_EQ(VideoSurfaceBltFast(Level(other, 1), 1, 2, Level(t, 1), 0, 0, 2, 2, 0), DD_OK);
  VideoSurfaceDesc d;
  ASSERT_EQ(VideoSurfaceLock(Level(other, 1), &d), DD_OK);
  EXPECT_EQ(((uint16_t*)((uint8_t*)d.surface + 3 * (size_t)d.pitch))[2], Old(1, 1, 1));
  VideoSurfaceUnlock(Level(other, 1));
  Redraw(t);
  ASSERT_EQ(D3DTextureLoad(other, t), DD_OK);
  ExpectTexels(other, Old, "loaded from a held texture");
  // as the destination: one level copied in, then a whole chain loaded
  Redraw(t);
  ASSERT_EQ(VideoSurfaceBlt(Level(t, 1), Level(sys, 1), 0), DD_OK);
  auto level1 = [](int level, int x, int y) { return level == 1 ? New(level, x, y) : Old(level, x, y); };
  Redraw(t);
  ExpectDrawn(0, 16, 2, Old, "level 0 kept");
  ExpectTexels(t, level1, "one level copied in");
  Redraw(t);
  ASSERT_EQ(D3DTextureLoad(t, sys), DD_OK);
  Draw(t, 16);
  ExpectDrawn(0, 16, 2, New, "loaded into a held texture");
  ExpectTexels(t, New, "loaded into a held texture");
  VideoSurfaceRelease(t);
  VideoSurfaceRelease(sys);
  VideoSurfaceRelease(other);
  VideoSurfaceRelease(plain);
}

TEST_F(DeviceTextures, AHeldTextureIsLostAndRestoredAsAnyOther) {
  VideoSurface* t = Texture(8, 4);
  ASSERT_NE(t, nullptr);
  Fill(t, Old);
  Draw(t, 16);
  ASSERT_TRUE(Held(t));
  VideoLoseSurfaces(dd_);
  VideoSurfaceDesc d;
  EXPECT_EQ(VideoSurfaceLock(t, &d), DDERR_SURFACELOST);
  EXPECT_TRUE(Held(t));
  ASSERT_EQ(VideoSurfaceRestore(t), DD_OK);
  ASSERT_EQ(VideoSurfaceRestore(target_), DD_OK);
  // the undefined contents after a restore: the checker pattern
  ASSERT_EQ(VideoSurfaceLock(t, &d), DD_OK);
  EXPECT_EQ(((uint16_t*)d.surface)[0], 0x07E0);
  VideoSurfaceUnlock(t);
  Fill(t, New);
  D3DTextureChanged(t);
  Draw(t, 16);
  ExpectDrawn(0, 16, 2, New, "reloaded after the loss");
  VideoSurfaceRelease(t);
}

}  // namespace
}  // namespace gtest_gfx
