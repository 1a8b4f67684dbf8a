// Mode setting through the video stand-in: memory classes, buffering, the
// failure settings and their exit codes, page locks, flips and loss.
#include <vector>
#include "gfx_fixture.h"

#include <SDL.h>

#include "graphics/color_local.h"
#include "graphics/gx_local.h"
#include "graphics/stamp_local.h"
#include "graphics/vid_local.h"
#include "platform/raster.h"

namespace gtest_gfx {
namespace {

// Each test picks its own settings, so BeginGx declines the start here and gx is begun later,
// through Begin or by a direct gxBegin. The inherited began_ flag records that; a test that ends
// gx itself inside a loop has to clear the flag again, so that TearDown does not unset a mode that
// is already gone.
class Vid : public GfxFixture {
 protected:
  bool BeginGx() override { return false; }
  // The text is parsed on top of a fresh VideoSettings, so nothing carries over from an earlier
  // case, and headless is set first so that no window is opened. Tests that need a window fill in
  // their own settings instead of calling this.
  void Begin(const char* settings) {
    VideoSettings s;
    s.headless = true;
    ASSERT_TRUE(VideoParseSettings(settings, &s)) << settings;
    VideoSetSettings(s);
    gxBegin();
    began_ = true;
  }
  // The mode is unset only if gx was begun and a mode is still set. The present hook is dropped
  // because its context points at a local variable of the test, which is gone by now when an
  // ASSERT has left the test early.
  void TearDown() override {
    if (began_ && gx_mode != VIDEO_UNKNOWN) gxUnsetMode();
    VideoSetPresentHook(nullptr, nullptr);
    GfxFixture::TearDown();
  }
};
using VidDeath = Vid;

// EXPECT_EXIT runs the block in a child process, so Begin and the mode set leave the parent's gx
// state and began_ untouched. The child must exit by itself with exactly the given code, and its
// stderr must contain the log text, which is matched as a regular expression.
TEST_F(VidDeath, FailuresEndTheProcessWithTheirExitCodes) {
  struct Case {
    const char* settings;
    int code;
    const char* log;
  } cases[] = {
      {"no3d", 4, "vid: no 3D hardware"},
      {"noexclusive", 2, "Unable to get exclusive mode"},
      {"noobject", 2, "Unable to create DirectDraw Object"},
      {"nozbuffer", 4, "unable to create 16-bit zbuffer\nDDERR_NOZBUFFERHW"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          Begin(c.settings);
          gxSetMode(VIDEO_640x480x16);
        },
        ::testing::ExitedWithCode(c.code), c.log)
        << c.settings;
  }
}

// EXPECT_DEATH accepts any abnormal end, so here the messages carry the check. The pattern wants
// the particular reason first and the general "cannot be set" line after it; the group between
// them lets any number of lines stand in between.
TEST_F(VidDeath, AFailedModeSetStopsBeforeTheRendererStarts) {
  struct Case {
    const char* settings;
    const char* log;
  } cases[] = {
      {"zsysmem", "zbuffer must be in video memory"},
      {"nosetmode", "Unable to set video mode\nUnable to set mode"},
      {"noprimary", "can't create screens"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          Begin(c.settings);
          gxSetMode(VIDEO_640x480x16);
        },
        std::string(c.log) + "(.|\n)*video mode 640x480 cannot be set")
        << c.settings;
  }
}

// The class comes from vram, but nonlocal texture memory one byte larger than vram lifts it:
// 4000000 alone is class 4, with nonlocaltex=4000001 it is class 8. From class 8 upwards 640 x 480
// gets three buffers, below that two. The 2 MB row is the odd one: 640 x 480 counts as unsupported
// there and is still set as the first mode.
TEST_F(Vid, MemoryClassesWithholdModesAndChooseTheBuffering) {
  struct Case {
    const char* settings;
    int megs;
    bool modes[4];  // 512, 640, 800, 1024
    int buffers;    // at 640 x 480
  } cases[] = {
      {"", 16, {true, true, true, true}, 3},
      {"vram=8000000", 8, {true, true, true, false}, 3},
      {"vram=4000000", 4, {true, true, false, false}, 2},
      {"vram=4000000,nonlocaltex=4000001", 8, {true, true, true, false}, 3},
      {"vram=8000000,nonlocaltex=8000001", 16, {true, true, true, true}, 3},
      {"vram=2000000", 2, {true, false, false, false}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Begin(c.settings);
    gxSetMode(VIDEO_640x480x16);
    EXPECT_EQ(VidVramMegs(), c.megs);
    // Modes are numbered from 1 and the table from 0, hence m - 1; m = 2 is 640 x 480.
    for (int m = 1; m <= 4; ++m) EXPECT_EQ(VidModeSupported(m), c.modes[m - 1]) << m;
    EXPECT_EQ(VidNumBuffers(), c.buffers);
    EXPECT_EQ(VidCurrentMode(), VIDEO_640x480x16);  // also on a 2 MB card
    // No flip has been asked for yet, so none may be reported as pending.
    EXPECT_EQ(VidFlipDone(), true);
    // The mode is unset before gx ends, and gx ends before the next row begins it with other
    // settings. Clearing began_ tells TearDown that nothing is left to unset.
    gxUnsetMode();
    gxEnd();
    began_ = false;
  }
}

// The texture memory is logged in whole megabytes, so 1500000 bytes show as 1. The warning does
// not change the class, which stays at 8.
TEST_F(Vid, SmallTextureMemoryOnALargeCardIsReported) {
  Begin("vram=8000000,localtex=1500000");
  gxSetMode(VIDEO_640x480x16);
  EXPECT_TRUE(Logged("!!!! 8 meg card with only 1 texture ram"));
  EXPECT_TRUE(Logged("vid: 8 meg card"));
}

// The second case uses the default settings, under which 800 x 600 is a supported mode, as the
// table of memory classes shows. What is fatal there is choosing it as the first mode: 640 x 480
// must be set before another size can be switched to.
TEST_F(VidDeath, CardsBelowTwoMegabytesAndWrongFirstModesAreFatal) {
  EXPECT_DEATH(
      {
        Begin("vram=1000000");
        gxSetMode(VIDEO_640x480x16);
      },
      "unknown megs of vram");
  EXPECT_DEATH(
      {
        Begin("");
        gxSetMode(VIDEO_800x600x16);
      },
      "vmode == VIDEO_640x480x16");
  EXPECT_DEATH(
      {
        Begin("");
        gxSetMode(VIDEO_320x200x16);
      },
      "unknown video mode");
}

// Values 1 to 4 pass through. Anything else becomes 2, the number of 640 x 480, and not the
// nearest limit: 99 gives 2 rather than 4.
TEST_F(Vid, OptionValuesAreClampedToTheModesGxSets) {
  struct Case {
    int value, mode;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 2}, {0, 2}, {-7, 2}, {99, 2}};
  for (const Case& c : cases) EXPECT_EQ(gxClampVideoMode(c.value), c.mode) << c.value;
}

// The same default card gets three buffers without "notriple". The failed creation is logged but
// not fatal, and the lock at the end shows that the shorter chain can be drawn on.
TEST_F(Vid, TripleBufferingFallsBackToDouble) {
  Begin("notriple");
  gxSetMode(VIDEO_640x480x16);
  EXPECT_TRUE(Logged("Unable to create surface(s)"));
  EXPECT_EQ(VidNumBuffers(), 2);
  Canvas page;
  EXPECT_TRUE(gxLockPage(&page));
  gxUnlockPage();
}

// wrap is the row length in bytes: 640 pixels of 2 bytes make 1280, and pitchpad=64 makes 1344.
// White is 0x7FFF in the 555 format because its top bit belongs to no channel.
TEST_F(Vid, PageLockGivesTheBackBufferWithItsPitchAndFormat) {
  struct Case {
    const char* settings;
    uint8_t format;
    int wrap;
    uint16_t white;
  } cases[] = {
      {"", GX_565, 1280, 0xFFFF},
      {"555", GX_555, 1280, 0x7FFF},
      {"pitchpad=64", GX_565, 1344, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Begin(c.settings);
    gxSetMode(VIDEO_640x480x16);
    Canvas page;
    ASSERT_TRUE(gxLockPage(&page));
    // gx_page points at the caller's own Canvas and not at a copy, so the Canvas has to live until
    // the page is unlocked.
    EXPECT_EQ(gx_page, &page);
    EXPECT_EQ(page.format, c.format);
    EXPECT_EQ(page.wid, 640);
    EXPECT_EQ(page.hit, 480);
    EXPECT_EQ(page.wrap, c.wrap);
    EXPECT_EQ(page.info, GX_VALID);
    gxClear(GX_WHITE);
    // pad starts with a value other than 0, so the check below can pass only on bytes really read
    // from the page.
    uint16_t px, pad = 0x1234;
    // The last pixel of row 10 is read: the clear must reach the right edge, and the address must
    // step by the pitch and not by the width.
    memcpy(&px, gx_pixel_address(&page, 639, 10), 2);
    EXPECT_EQ(px, c.white);
    if (c.wrap > 1280) {
      // With a pitch of 1344 this is byte 10 * 1344 + 1280 = 14720, the first one after the
      // visible pixels of row 10.
      memcpy(&pad, page.bits + 10 * page.wrap + 1280, 2);
      EXPECT_EQ(pad, 0);  // the row padding is not drawn on
    }
    EXPECT_EQ(palGrab(PAL_BUILTIN)[15], c.white);  // converted for the screen
    gxUnlockPage();
    gxUnsetMode();
    gxEnd();
    began_ = false;
  }
}

// An unchanged vid_back pointer is the sign that no surfaces were made anew. gxSetMode with the
// current mode leaves everything alone, while gxSwitchMode with the current mode keeps the surface
// but clears it.
TEST_F(Vid, SettingTheCurrentModeAgainDoesNothingAndSwitchingClears) {
  Begin("");
  gxSetMode(VIDEO_640x480x16);
  DDSurface* back = vid_back;
  gxSetMode(VIDEO_640x480x16);
  EXPECT_EQ(vid_back, back);

  // The page is painted white first, so the black pixel found after the switch can only come from
  // the clear.
  Canvas page;
  ASSERT_TRUE(gxLockPage(&page));
  gxClear(GX_WHITE);
  gxUnlockPage();
  gxSwitchMode(VIDEO_640x480x16);
  EXPECT_EQ(vid_back, back);
  // Outside a lock there is no current page.
  EXPECT_EQ(gx_page, nullptr);
  ASSERT_TRUE(gxLockPage(&page));
  EXPECT_EQ(gxGetPixel(5, 5), GX_BLACK);
  gxUnlockPage();

  // A real change must reach both places that hold the size: the gx_screen_wid and gx_screen_hit
  // globals, and the Canvas filled in by the next lock.
  gxSwitchMode(VIDEO_800x600x16);
  EXPECT_EQ(gx_screen_wid, 800);
  EXPECT_EQ(gx_screen_hit, 600);
  ASSERT_TRUE(gxLockPage(&page));
  EXPECT_EQ(page.wid, 800);
  EXPECT_EQ(page.hit, 600);
  gxUnlockPage();
}

// A loss costs one failed call and the caller simply tries again. gxWasLost stays true from the
// failure until a lock succeeds, and gxUnlockPage is called only after a lock that succeeded.
TEST_F(Vid, LostSurfacesFailOneLockOrFlipAndRecover) {
  Begin("");
  gxSetMode(VIDEO_640x480x16);
  Canvas page;
  // lose_next works once: the next lock fails and the one after it goes through without being set
  // up again.
  VideoGetSettings().lose_next = true;
  EXPECT_FALSE(gxLockPage(&page));
  EXPECT_TRUE(Logged("lost surface on lock!"));
  EXPECT_TRUE(gxWasLost());
  // A failed lock hands out no pixels, so a caller must test the result before drawing.
  EXPECT_EQ(page.bits, nullptr);
  ASSERT_TRUE(gxLockPage(&page));
  EXPECT_FALSE(gxWasLost());
  gxUnlockPage();

  // The result of gxFlip is not looked at here; a loss during a flip is learned from gxWasLost.
  VideoGetSettings().lose_next = true;
  gxFlip();
  EXPECT_TRUE(Logged("lost surface on flip!"));
  EXPECT_TRUE(gxWasLost());
  ASSERT_TRUE(gxLockPage(&page));
  gxUnlockPage();

  // Leaving the window loses everything; the next lock restores.
  VidLoseSurfaces();
  EXPECT_FALSE(gxLockPage(&page));
  EXPECT_TRUE(gxLockPage(&page));
  gxUnlockPage();
}

TEST_F(Vid, StillDrawingIsRetriedAtOnce) {
  Begin("stilldrawing=5");
  gxSetMode(VIDEO_640x480x16);
  Canvas page;
  EXPECT_TRUE(gxLockPage(&page));
  gxUnlockPage();
  // Three busy answers are used up inside the one gxFlip call. The count is back at 0 afterwards,
  // and being busy is not taken for a lost surface.
  VideoGetSettings().still_drawing = 3;
  gxFlip();
  EXPECT_FALSE(gxWasLost());
  EXPECT_EQ(VideoGetSettings().still_drawing, 0);
}

// Collects what the present hook sees. Its address is given to VideoSetPresentHook as the context,
// so the hook has to be cleared before the object goes out of scope.
struct Presented {
  std::vector<uint16_t> first_pixels;
  int frames = 0;
};

// One pixel, the top left one, stands for the frame, because the tests that compare it fill the
// whole page with one colour. memcpy is used because pixels is a byte pointer, with no promise of
// alignment for a 16-bit read.
void OnPresent(const uint8_t* pixels, int w, int h, int pitch, VideoFormat f, void* ctx) {
  auto* p = (Presented*)ctx;
  uint16_t v;
  memcpy(&v, pixels, 2);
  p->first_pixels.push_back(v);
  ++p->frames;
}

// Five colours are more than either chain has buffers, so the flips go round the chain and reuse
// pages. Had a flip shown an old page, an earlier colour would turn up in the list.
TEST_F(Vid, FlipsPresentEachNewFrontBufferInTurn) {
  for (const char* settings : {"", "vram=4000000"}) {  // three buffers, then two
    SCOPED_TRACE(settings);
    Begin(settings);
    gxSetMode(VIDEO_640x480x16);
    Presented seen;
    VideoSetPresentHook(OnPresent, &seen);
    const gxColor colours[] = {GX_RED, GX_GREEN, GX_BLUE, GX_WHITE, GX_YELLOW};
    for (gxColor c : colours) {
      Canvas page;
      ASSERT_TRUE(gxLockPage(&page));
      gxClear(c);
      gxUnlockPage();
      gxFlip();
    }
    ASSERT_EQ(seen.frames, 5);
    // The upper 16 bits of a gxColor are compared with the screen pixel. This fits the 565 format,
    // which both settings use by default.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(seen.first_pixels[i], colours[i] >> 16) << i;
    VideoSetPresentHook(nullptr, nullptr);
    gxUnsetMode();
    gxEnd();
    began_ = false;
  }
}

// The request is answered with another mode instead of an error, so a caller has to read gx_mode
// and the screen size afterwards to learn what it got. On this 4 MB card 640 x 480 has two
// buffers, while the smaller 512 x 384 leaves room for three.
TEST_F(Vid, AModeTheCardDoesNotOfferBecomes640x480) {
  Begin("vram=4000000");
  gxSetMode(VIDEO_640x480x16);
  ASSERT_FALSE(VidModeSupported(VIDEO_1024x768x16));
  gxSwitchMode(VIDEO_1024x768x16);
  EXPECT_EQ(gx_mode, VIDEO_640x480x16);
  EXPECT_EQ(gx_screen_wid, 640);
  EXPECT_EQ(gx_screen_hit, 480);
  Canvas page;
  ASSERT_TRUE(gxLockPage(&page));
  EXPECT_EQ(page.wid, 640);
  gxUnlockPage();
  gxSwitchMode(VIDEO_512x384x16);  // triple buffering asked for 512 x 384
  EXPECT_EQ(gx_screen_wid, 512);
  EXPECT_EQ(VidNumBuffers(), 3);
}

TEST_F(Vid, FlipsArePresentedThroughSdlWithoutADisplay) {
  // The driver must be chosen before SDL's video starts. The last argument replaces a value that
  // the environment may already have.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (const char* settings : {"windowed", "windowed,555"}) {
    // Begin is not used here because it forces headless.
    VideoSettings s;
    ASSERT_TRUE(VideoParseSettings(settings, &s));
    VideoSetSettings(s);  // not headless: an own window and renderer
    gxBegin();
    began_ = true;
    gxSetMode(VIDEO_640x480x16);
    Presented seen;
    VideoSetPresentHook(OnPresent, &seen);
    for (int i = 0; i < 3; ++i) {
      Canvas page;
      ASSERT_TRUE(gxLockPage(&page));
      gxClear(GX_CYAN);
      gxUnlockPage();
      gxFlip();
    }
    gxSwitchMode(VIDEO_800x600x16);  // the streaming texture follows the size
    gxFlip();
    // Three flips at 640 x 480 and one at 800 x 600 make 4: the mode switch presents no frame of
    // its own, and the counter runs on across it.
    EXPECT_EQ(seen.frames, 4);
    EXPECT_EQ(VideoFrameCount(vid_dd->dd), 4u);
    EXPECT_TRUE(VideoShownInWindow(vid_dd->dd));
    VideoSetPresentHook(nullptr, nullptr);
    gxUnsetMode();
    gxEnd();
    began_ = false;
  }
}

// A frame of the window's size goes straight into the window's surface; a
// frame of another size (or "nodirect") through the scaling renderer. The
// dummy driver never paces, so tests and benchmarks run as fast as they can.
TEST_F(Vid, FramesOfTheWindowsSizeSkipTheRenderer) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // Both rounds draw the same frames. With "nodirect" even a frame of the window's size has to
  // report that it was not presented directly.
  for (bool direct : {true, false}) {
    VideoSettings s;
    ASSERT_TRUE(VideoParseSettings(direct ? "windowed" : "windowed,nodirect", &s));
    VideoSetSettings(s);
    gxBegin();
    began_ = true;
    gxSetMode(VIDEO_640x480x16);  // the own window takes the first frame's size
    Presented seen;
    VideoSetPresentHook(OnPresent, &seen);
    for (int i = 0; i < 3; ++i) {
      Canvas page;
      ASSERT_TRUE(gxLockPage(&page));
      gxClear(GX_CYAN);
      gxUnlockPage();
      // The middle frame goes through the paced flip, which must take the same path and count as
      // one frame like the others.
      if (i == 1)
        gxFlipPaced();
      else
        gxFlip();
      EXPECT_EQ(VideoPresentedDirect(vid_dd->dd), direct) << i;
    }
    EXPECT_FALSE(gxPacingActive());
    // The window keeps its 640 x 480, so an 800 x 600 frame no longer fits and neither round may
    // present it directly.
    gxSwitchMode(VIDEO_800x600x16);
    gxFlip();
    EXPECT_FALSE(VideoPresentedDirect(vid_dd->dd));
    gxSwitchMode(VIDEO_640x480x16);  // and back to the window's own size
    gxFlip();
    EXPECT_EQ(VideoPresentedDirect(vid_dd->dd), direct);
    // Three frames, then one at 800 x 600 and one back at 640 x 480.
    EXPECT_EQ(seen.frames, 5);
    EXPECT_TRUE(VideoShownInWindow(vid_dd->dd));
    VideoSetPresentHook(nullptr, nullptr);
    gxUnsetMode();
    gxEnd();
    began_ = false;
  }
}

// A frame of another size than the window's, where no graphics driver would
// draw it, is scaled into the window's surface (nearest pixel, the largest
// rectangle of its shape, black bars beside it): every window pixel is the
// widened frame pixel it is nearest to, on the rasterizer's threads and
// without them, for a window of the frame's shape and for a wider one.
TEST_F(Vid, FramesOfAnotherSizeAreScaledIntoTheWindowsSurface) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // The test makes its window before gxBegin, so it starts SDL's video itself. SDL counts these
  // starts, so the video stays up until the matching SDL_QuitSubSystem at the end, whatever gxEnd
  // releases in between.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // The scale is the smaller of the two ratios. For 1000 x 600 that is 600 / 480 = 1.25, so the
  // frame is 800 wide with (1000 - 800) / 2 = 100 pixels of bar on the left. For 700 x 700 it is
  // 700 / 640, so the frame is 525 high and the bar above it is 87.5, rounded down to 87.
  struct Case {
    int ww, wh;
    const char* settings;
    int x, y, w, h;  // the frame's rectangle in the window
  } cases[] = {
      {1280, 960, "windowed", 0, 0, 1280, 960},
      {1000, 600, "windowed,threads=3", 100, 0, 800, 600},
      {700, 700, "windowed,threads=2", 0, 87, 700, 525},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    SDL_Window* win = SDL_CreateWindow("scaled", 0, 0, c.ww, c.wh, 0);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    VideoSettings s;
    ASSERT_TRUE(VideoParseSettings(c.settings, &s));
    VideoSetSettings(s);
    gxBegin();
    began_ = true;
    VideoSetWindow(win);  // in place of the game's window
    gxSetMode(VIDEO_640x480x16);
    // A tightly packed copy of what was drawn. Each round overwrites it, so after the loop it
    // holds the last frame, the one the window is compared with.
    std::vector<uint16_t> frame(640 * 480);
    for (int n = 0; n < 3; ++n) {
      Canvas page;
      ASSERT_TRUE(gxLockPage(&page));
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          // The unsigned product wraps at 32 bits and its upper half is kept: x = 1, y = 0, n = 0
          // gives 0x5384. Neighbouring pixels thus get unrelated values, so a pixel taken from one
          // place beside the right one shows up, and n makes a frame left over from the round
          // before differ as well.
          uint16_t v = (uint16_t)((x * 7 + y * 13 + n * 101) * 2654435761u >> 16);
          memcpy(page.bits + (size_t)y * page.wrap + 2 * x, &v, 2);
          frame[(size_t)y * 640 + x] = v;
        }
      gxUnlockPage();
      gxFlip();
      EXPECT_TRUE(VideoPresentedScaled(vid_dd->dd));
      EXPECT_FALSE(VideoPresentedDirect(vid_dd->dd));
    }
    gxUnsetMode();  // the last frame's rows are in the surface
    // The surface belongs to the window and is not freed here; it goes away with
    // SDL_DestroyWindow.
    SDL_Surface* ws = SDL_GetWindowSurface(win);
    ASSERT_NE(ws, nullptr);
    // Mismatches are counted and checked once at the end, since the largest window has 1280 * 960
    // = 1228800 pixels and each could otherwise report a failure.
    int wrong = 0, wrong_bars = 0;
    for (int y = 0; y < ws->h; ++y)
      for (int x = 0; x < ws->w; ++x) {
        // The top byte of a window pixel carries no colour, so it is masked off here and in the
        // expected value.
        uint32_t got = *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(ws->pixels) +
                                                          (size_t)y * ws->pitch + 4 * x) &
                       0xFFFFFF;
        if (x < c.x || y < c.y || x >= c.x + c.w || y >= c.y + c.h) {
          wrong_bars += got != 0;
          continue;
        }
        // This is the frame pixel under the centre of the window pixel, in whole numbers. With c.x
        // = 100 and c.w = 800, x = 100 gives 1 * 640 / 1600 = 0 and x = 899 gives 1599 * 640 /
        // 1600 = 639, so both edges stay inside the frame.
        int fx = (2 * (x - c.x) + 1) * 640 / (2 * c.w), fy = (2 * (y - c.y) + 1) * 480 / (2 * c.h);
        uint32_t want;
        // A single pixel is widened with the function that the tests further down check by itself,
        // so a mismatch here points at the scaling.
        VideoExpandTo32(reinterpret_cast<const uint8_t*>(&frame[(size_t)fy * 640 + fx]), 2, VIDEO_FMT_565, 1, 1,
                        reinterpret_cast<uint8_t*>(&want), 4);
        wrong += got != (want & 0xFFFFFF);
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrong_bars, 0);
    gxEnd();
    began_ = false;
    // The test made the window and destroys it, but only after gxEnd, when the video side has
    // finished with it.
    SDL_DestroyWindow(win);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The choice of the scaling path: software wherever no graphics driver is
// there or the renderer made draws in software; a graphics card's own
// OpenGL keeps its renderer.
TEST(VidPresent, SoftwareRenderersAreTold) {
  // A missing device or the software flag settles the answer; otherwise the name of the OpenGL
  // renderer does, where there is one. The Radeon row contains "LLVM" and the Intel row "Mesa" and
  // both are hardware, so matching on those words alone would be wrong. An accelerated renderer
  // without an OpenGL name counts as hardware.
  struct Case {
    bool gpu;
    const char* name;
    uint32_t flags;
    const char* gl;
    bool software;
  } cases[] = {
      {false, nullptr, 0, nullptr, true},
      {true, nullptr, 0, nullptr, false},
      {true, "opengl", SDL_RENDERER_ACCELERATED, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {true, "opengl", SDL_RENDERER_ACCELERATED, "softpipe", true},
      {true, "opengles2", SDL_RENDERER_ACCELERATED, "Software Rasterizer", true},
      {true, "opengl", SDL_RENDERER_ACCELERATED, "Mesa DRI swrast", true},
      {true, "software", SDL_RENDERER_SOFTWARE, nullptr, true},
      {true, "opengl", SDL_RENDERER_ACCELERATED, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)", false},
      {true, "opengl", SDL_RENDERER_ACCELERATED, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {true, "opengl", SDL_RENDERER_ACCELERATED, nullptr, false},
      {true, "direct3d11", SDL_RENDERER_ACCELERATED, nullptr, false},
  };
  for (const Case& c : cases) {
    VideoRendererDescription d;
    d.gpu_device = c.gpu;
    d.renderer = c.name;
    d.renderer_flags = c.flags;
    d.gl_renderer = c.gl;
    // Null names are printed as "-", because a null char pointer must not be streamed.
    EXPECT_EQ(VideoRendererIsSoftware(d), c.software) << (c.name ? c.name : "-") << " " << (c.gl ? c.gl : "-");
  }
}

// Straight after the mode set, the texmem setting appears as both numbers of the report.
TEST_F(Vid, TextureMemoryIsReported) {
  Begin("texmem=4096");
  gxSetMode(VIDEO_640x480x16);
  VidReportTextureMem();
  EXPECT_TRUE(Logged("texture mem: 4096 of 4096"));
}

}  // namespace
// Screen pixels widened for a 32-bit window: full channels stay full, the
// top bits repeat into the low ones, the spare 555 bit is dropped, and both
// pitches are kept.
TEST(VidPresent, SixteenBitPixelsWidenToThirtyTwo) {
  // Worked example: 0x8410 in 565 has red 16, green 32 and blue 16. Five bits widen as 16 << 3 |
  // 16 >> 2 = 0x84 and six bits as 32 << 2 | 32 >> 4 = 0x82, which gives 0xFF848284.
  struct Case {
    VideoFormat f;
    uint16_t in;
    uint32_t out;
  } cases[] = {
      {VIDEO_FMT_565, 0xFFFF, 0xFFFFFFFFu}, {VIDEO_FMT_565, 0x0000, 0xFF000000u}, {VIDEO_FMT_565, 0xF800, 0xFFFF0000u},
      {VIDEO_FMT_565, 0x07E0, 0xFF00FF00u}, {VIDEO_FMT_565, 0x001F, 0xFF0000FFu}, {VIDEO_FMT_565, 0x0841, 0xFF080808u},
      {VIDEO_FMT_565, 0x8410, 0xFF848284u}, {VIDEO_FMT_565, 0x0020, 0xFF000400u}, {VIDEO_FMT_555, 0x7FFF, 0xFFFFFFFFu},
      {VIDEO_FMT_555, 0x8000, 0xFF000000u}, {VIDEO_FMT_555, 0x7C00, 0xFFFF0000u}, {VIDEO_FMT_555, 0x03E0, 0xFF00FF00u},
      {VIDEO_FMT_555, 0x001F, 0xFF0000FFu}, {VIDEO_FMT_555, 0x0421, 0xFF080808u}, {VIDEO_FMT_555, 0x4210, 0xFF848484u},
  };
  for (const Case& c : cases) {
    // Two rows of three, the source padded to 8 bytes a row, the target to 16.
    uint8_t src[16] = {};
    for (int y = 0; y < 2; y++) {
      // The value goes into the middle pixel of the row, low byte first. Its neighbours stay 0 and
      // must come out as opaque black, so a shift by one pixel is noticed.
      src[y * 8 + 2] = (uint8_t)(c.in & 0xFF);
      src[y * 8 + 3] = (uint8_t)(c.in >> 8);
    }
    uint32_t dst[8];
    // The fill value marks the fourth pixel of each target row, which is padding and must still
    // hold it afterwards.
    for (uint32_t& d : dst) d = 0x12345678u;
    VideoExpandTo32(src, 8, c.f, 3, 2, reinterpret_cast<uint8_t*>(dst), 16);
    for (int y = 0; y < 2; y++) {
      EXPECT_EQ(dst[y * 4 + 0], 0xFF000000u) << c.in;
      EXPECT_EQ(dst[y * 4 + 1], c.out) << std::hex << c.in;
      EXPECT_EQ(dst[y * 4 + 2], 0xFF000000u) << c.in;
      EXPECT_EQ(dst[y * 4 + 3], 0x12345678u) << "pitch padding written";
    }
  }
}

}  // namespace gtest_gfx

namespace gtest_gfx {

// Every 16-bit value in both formats, in rows of 37 (whole groups of eight
// and a tail), widens as the rasterizer reads its own pixels back.
TEST(VidPresent, EveryPixelValueWidensAsTheRasterizerReadsIt) {
  // 65536 values in rows of 37 need 1772 rows. Those have 65564 cells, so the last 28 stand for no
  // value. The source pitch is 80 bytes, 74 of pixels and 6 of padding.
  constexpr int kW = 37, kRows = (65536 + kW - 1) / kW, kPitch = 2 * kW + 6;
  std::vector<uint8_t> src((size_t)kPitch * kRows, 0);
  for (int i = 0; i < 65536; i++) {
    uint8_t* p = &src[(size_t)(i / kW) * kPitch + 2 * (i % kW)];
    p[0] = (uint8_t)(i & 0xFF);
    p[1] = (uint8_t)(i >> 8);
  }
  for (VideoFormat f : {VIDEO_FMT_565, VIDEO_FMT_555}) {
    // Every target row is three pixels longer than the picture, and their fill value shows whether
    // the tail of a row is written too far.
    std::vector<uint32_t> dst((size_t)(kW + 3) * kRows, 0x12345678u);
    VideoExpandTo32(src.data(), kPitch, f, kW, kRows, reinterpret_cast<uint8_t*>(dst.data()), (kW + 3) * 4);
    int wrong = 0, padding = 0;
    for (int y = 0; y < kRows; y++)
      for (int x = 0; x < kW + 3; x++) {
        const uint32_t got = dst[(size_t)y * (kW + 3) + x];
        const int i = y * kW + x;
        // Padding is tested first, because i is a pixel value only for x below kW. The surplus
        // cells of the last row, from 65536 on, are not compared.
        if (x >= kW)
          padding += got != 0x12345678u;
        else if (i < 65536)
          wrong += got != RasterUnpack((uint16_t)i, f == VIDEO_FMT_555);
      }
    EXPECT_EQ(wrong, 0) << (f == VIDEO_FMT_555 ? "555" : "565");
    EXPECT_EQ(padding, 0) << "pitch padding written";
  }
}

}  // namespace gtest_gfx
