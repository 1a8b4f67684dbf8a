// The surface wrappers and the video stand-in under them: result names, the
// flip chain, textures with mip chains, keys and the memory budget.
#include <set>

#include "gfx_fixture.h"
#include "graphics/dd.h"

namespace gtest_gfx {
namespace {

class DD : public GfxFixture {
 protected:
  bool BeginGx() override { return false; }
  void SetUp() override {
    GfxFixture::SetUp();
    obj_ = ddCreate(nullptr);
    ddSetExclusive(obj_, nullptr);
    ASSERT_TRUE(ddSetDisplayMode(obj_, 640, 480, 16));
  }
  void TearDown() override {
    ddDestroy(obj_);
    GfxFixture::TearDown();
  }
  // Hands back null when the surface is refused instead of asserting, since several tests expect
  // the refusal. The caller destroys what it gets.
  DDTexture* Texture(int edge, int levels, VideoFormat f, bool video) {
    VideoSurfaceDesc d = MipTextureDesc(edge, levels, f, video);
    return ddCreateTextureSurface(obj_, &d);
  }
  DDObject* obj_ = nullptr;
};

// The set drops repeated names, so two codes sharing one would leave it short of 160. The literal
// has to follow when a result code is added.
TEST_F(DD, EveryResultHasItsOwnNameAndOthersAreUnknown) {
  std::set<std::string> names;
  for (int i = 0; i < VIDEO_RESULT_COUNT; ++i) {
    const char* n = VideoResultName(VIDEO_ERR_BASE + 1 + (uint32_t)i);
    ASSERT_NE(n, nullptr);
    names.insert(n);
  }
  EXPECT_EQ(names.size(), 160u);
  EXPECT_STREQ(ddErrorName(DDERR_SURFACELOST), "DDERR_SURFACELOST");
  EXPECT_STREQ(ddErrorName(D3DERR_NOCURRENTVIEWPORT), "D3DERR_NOCURRENTVIEWPORT");
  EXPECT_STREQ(ddErrorName(0x1234abcd), "unknown error: 1234abcd");
  ddReportError("surface lock", DDERR_WASSTILLDRAWING);
  EXPECT_TRUE(Logged("surface lock"));
  EXPECT_TRUE(Logged("DDERR_WASSTILLDRAWING"));
}

TEST_F(DD, MipWalkVisitsEveryLevelAndEndsSilently) {
  DDTexture* t = Texture(64, 7, VIDEO_FMT_565, true);
  ASSERT_NE(t, nullptr);
  VideoSurface* top = t->surface;
  // From here ddMipNext moves t->surface itself down the chain, so it is not the top level again
  // until ddMipEnd has put it back.
  ddMipBegin(t);
  std::vector<int> edges = {t->surface->width};
  while (ddMipNext(t)) edges.push_back(t->surface->width);
  EXPECT_EQ(edges, (std::vector<int>{64, 32, 16, 8, 4, 2, 1}));
  // Running off the last level is the normal way out of the loop, so the result is set but nothing
  // is logged.
  EXPECT_EQ(dd_result, DDERR_NOTFOUND);
  EXPECT_FALSE(Logged("get attached surface"));
  ddMipEnd(t);
  EXPECT_EQ(t->surface, top);
  EXPECT_EQ(t->saved_surface, nullptr);
  ddDestroyTextureSurface(t);
}

// The budget is lowered after the object was created, so it has to be looked up when a texture is
// made.
TEST_F(DD, TextureBudgetRunsOutSilentlyAndIsGivenBack) {
  // 64 x 64 with every level: (4096 + 1024 + ... + 1) x 2 = 10922 bytes.
  VideoGetSettings().texture_budget = 2 * 10922;
  DDTexture* a = Texture(64, 7, VIDEO_FMT_565, true);
  DDTexture* b = Texture(64, 7, VIDEO_FMT_565, true);
  ASSERT_TRUE(a && b);
  uint32_t total, free;
  VideoTextureMemory(obj_->dd, &total, &free);
  EXPECT_EQ(free, 0u);
  EXPECT_EQ(Texture(64, 7, VIDEO_FMT_565, true), nullptr);
  EXPECT_EQ(dd_result, DDERR_OUTOFVIDEOMEMORY);
  EXPECT_FALSE(Logged("unable to create surface"));
  DDTexture* sys = Texture(64, 7, VIDEO_FMT_565, false);  // system memory is not budgeted
  EXPECT_NE(sys, nullptr);
  ddDestroyTextureSurface(a);
  // Nothing was free before a was destroyed, so c fits only if all 10922 bytes of a, its small
  // levels included, were given back.
  DDTexture* c = Texture(64, 7, VIDEO_FMT_565, true);
  EXPECT_NE(c, nullptr);
  ddDestroyTextureSurface(b);
  ddDestroyTextureSurface(c);
  ddDestroyTextureSurface(sys);
}

// Unlike an exhausted budget, these refusals are logged. An edge of 64 allows 7 levels (64 down to
// 1), so 10 are too many, while 3 are fine until "nomip" forbids chains.
TEST_F(DD, BadTextureDescriptionsAreRefusedAndReported) {
  struct Case {
    int edge, levels;
    VideoFormat format;
    const char* settings;
    VideoResult result;
  } cases[] = {
      {48, 1, VIDEO_FMT_565, "", DDERR_INVALIDPARAMS},   // not a power of two
      {512, 1, VIDEO_FMT_565, "", DDERR_INVALIDPARAMS},  // too large
      {4, 4, VIDEO_FMT_565, "", DDERR_INVALIDPARAMS},    // levels below 1 x 1
      {64, 10, VIDEO_FMT_565, "", DDERR_INVALIDPARAMS},  {64, 1, VIDEO_FMT_4444, "noalpha", DDERR_UNSUPPORTEDFORMAT},
      {64, 3, VIDEO_FMT_565, "nomip", DDERR_NOMIPMAPHW},
  };
  for (const Case& c : cases) {
    // Starting from new settings keeps one case's words, such as "noalpha", from reaching the
    // next. The log is emptied for the same reason: an earlier case's message would satisfy the
    // check.
    VideoSettings s;
    s.headless = true;
    VideoParseSettings(c.settings, &s);
    VideoSetSettings(s);
    LogLines().clear();
    EXPECT_EQ(Texture(c.edge, c.levels, c.format, true), nullptr) << c.edge << " " << c.levels;
    EXPECT_EQ(dd_result, c.result);
    EXPECT_TRUE(Logged("unable to create surface"));
  }
}

TEST_F(DD, TextureLoadCopiesTheChainAndHandlesFindTheTexture) {
  DDTexture* sys = Texture(8, 4, VIDEO_FMT_4444, false);
  DDTexture* vid = Texture(8, 4, VIDEO_FMT_4444, true);
  ASSERT_TRUE(sys && vid);
  int level = 0;
  for (VideoSurface* s = sys->surface; s; s = s->mip_next, ++level)
    for (int y = 0; y < s->height; ++y)
      for (int x = 0; x < s->width; ++x) {
        // Level, row and column each get their own bits, so no two texels of the chain are equal:
        // level 1, y 3, x 2 gives 0x1032. An edge of 8 keeps x and y within four bits.
        uint16_t v = (uint16_t)(level << 12 | y << 4 | x);
        memcpy(s->pixels + y * s->pitch + x * 2, &v, 2);
      }
  ASSERT_EQ(VideoTextureLoad(vid->surface, sys->surface), DD_OK);
  level = 0;
  for (VideoSurface* s = vid->surface; s; s = s->mip_next, ++level) {
    uint16_t v;
    // The last texel of a level depends on its pitch, height and level number together: 0x0077 for
    // level 0, 0x3000 for the 1 x 1 level 3.
    memcpy(&v, s->pixels + (s->height - 1) * s->pitch + (s->width - 1) * 2, 2);
    EXPECT_EQ(v, (uint16_t)(level << 12 | (s->height - 1) << 4 | (s->width - 1)));
  }
  uint32_t h = VideoTextureGetHandle(vid->surface);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(VideoTextureGetHandle(vid->surface), h);
  EXPECT_EQ(VideoTextureFromHandle(h), vid->surface);
  // A temporary wrapper around the texture's surface, as the key setter takes a DDSurface. It is
  // never destroyed through ddDestroySurface, because the surface still belongs to vid.
  DDSurface view{vid->surface};
  ddSurfaceSetColorKey(&view, 0x7C1F);
  EXPECT_TRUE(vid->surface->has_color_key);
  EXPECT_EQ(vid->surface->color_key, 0x7C1F);
  ddDestroyTextureSurface(vid);
  EXPECT_EQ(VideoTextureFromHandle(h), nullptr);
  ddDestroyTextureSurface(sys);
}

// A plain surface has no flip chain, yet the flip returns true; only dd_result tells that it was
// refused.
TEST_F(DD, FlipErrorsOtherThanLossCountAsFlipped) {
  VideoSurfaceDesc d;
  d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.width = 16;
  d.height = 16;
  d.caps = DDSCAPS_OFFSCREENPLAIN;
  DDSurface* plain = ddCreateSurface(obj_, &d);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(ddSurfaceFlip(plain));
  EXPECT_EQ(dd_result, DDERR_NOTFLIPPABLE);
  // Once lost, the surface cannot be locked until it is restored; the same wrapper then works
  // again.
  VideoLoseSurfaces(obj_->dd);
  VideoSurfaceDesc got;
  EXPECT_FALSE(ddSurfaceLock(plain, &got));
  EXPECT_TRUE(Logged("lost surface on lock!"));
  ddSurfaceRestore(plain);
  EXPECT_TRUE(ddSurfaceLock(plain, &got));
  ddSurfaceUnlock(plain);
  ddDestroySurface(plain);
}

TEST_F(DD, ThePrimaryChainRotatesItsBuffers) {
  VideoSurfaceDesc d;
  d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
  d.back_buffer_count = 2;
  DDSurface* front = ddCreateSurface(obj_, &d);
  ASSERT_NE(front, nullptr);
  DDSurface* back = ddSurfaceGetAttached(front, DDSCAPS_BACKBUFFER);
  ASSERT_NE(back, nullptr);
  VideoSurfaceDesc got;
  ddSurfaceGetDescription(front, &got);
  EXPECT_EQ(got.back_buffer_count, 2u);
  EXPECT_EQ(got.pixel_format.r_mask, 0xF800u);
  std::vector<uint8_t*> seen;
  for (int i = 0; i < 4; ++i) {
    // Taken before the flip, which moves the pixel pointers between the surfaces while the
    // wrappers stay as they are.
    uint8_t* drawn = back->surface->pixels;
    ASSERT_TRUE(ddSurfaceFlip(front));
    EXPECT_EQ(front->surface->pixels, drawn);  // what was drawn is shown
    seen.push_back(drawn);
  }
  // One front and two back buffers make a cycle of three, so the fourth flip shows the first
  // buffer again and the three before it all differ.
  EXPECT_EQ(seen[0], seen[3]);
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  EXPECT_NE(seen[0], seen[2]);
  ddDestroySurface(back);
  ddDestroySurface(front);
}

TEST_F(DD, CreatingAnObjectForgetsThe3DDevice) {
  // A made-up address that is only good for being non-null; ddCreate may overwrite it but must not
  // use it.
  my_device_3d = reinterpret_cast<DDDevice3D*>(0x10);
  DDObject* other = ddCreate(nullptr);
  EXPECT_EQ(my_device_3d, nullptr);
  ddDestroy(other);
}

TEST(VideoSettingsText, ParsesEveryWordAndRefusesUnknownOnes) {
  VideoSettings s;
  EXPECT_TRUE(
      VideoParseSettings("no3d, 555,pitchpad=16,vram=4000000,texmem=0x1000,blend=1,nomip,lose,stilldrawing=2", &s));
  EXPECT_TRUE(s.no_3d);
  EXPECT_EQ(s.screen_format, VIDEO_FMT_555);
  EXPECT_EQ(s.pitch_pad, 16);
  EXPECT_EQ(s.vidmem_total, 4000000u);
  EXPECT_EQ(s.texture_budget, 4096u);
  EXPECT_EQ(s.blend_level, 1);
  EXPECT_TRUE(s.no_mipmap);
  EXPECT_TRUE(s.lose_next);
  EXPECT_EQ(s.still_drawing, 2);
  // Words that the text leaves out keep their defaults.
  EXPECT_EQ(s.menu_fps, 60);
  EXPECT_FALSE(s.no_direct);
  EXPECT_EQ(s.raster_threads, 0);
  // Parsing into the same struct again changes just the words named. A menufps of 0 is a valid
  // value, not a missing one.
  EXPECT_TRUE(VideoParseSettings("menufps=0,nodirect,threads=3", &s));
  EXPECT_EQ(s.menu_fps, 0);
  EXPECT_TRUE(s.no_direct);
  EXPECT_EQ(s.raster_threads, 3);
  EXPECT_EQ(s.raster_lanes, 0);
  EXPECT_EQ(s.raster_fetch, 0);
  EXPECT_TRUE(VideoParseSettings("lanes=8,fetch=loads", &s));
  EXPECT_EQ(s.raster_lanes, 8);
  EXPECT_EQ(s.raster_fetch, 2);
  EXPECT_TRUE(VideoParseSettings("lanes=1,fetch=gather", &s));
  EXPECT_EQ(s.raster_lanes, 1);
  EXPECT_EQ(s.raster_fetch, 1);
  // Covers unknown words, missing numbers, trailing letters and values out of range. The lanes
  // value 4 is refused although 1 and 8 are taken, and "fetch" needs a value.
  for (const char* bad : {"bogus", "vram=", "vram=12x", "blend=3", "pitchpad=-1", "menufps=", "menufps=1001",
                          "threads=17", "threads=-1", "lanes=4", "lanes=", "fetch=", "fetch=fast", "fetch"}) {
    VideoSettings t;
    EXPECT_FALSE(VideoParseSettings(bad, &t)) << bad;
  }
}

}  // namespace
}  // namespace gtest_gfx
