// Stamps: the writer and the loader, drawing with clipping and palettes,
// masks, user data, damaged payloads; dual and built-in palettes.
#include "graphics/stamp.h"

#include "gfx_fixture.h"
#include "graphics/canvas_local.h"
#include "graphics/stamp_local.h"
#include "graphics/vid_local.h"

namespace gtest_gfx {
namespace {

// Sample builds a stamp file whose pixels can be told apart after drawing, and Row turns a line of
// a canvas back into text to compare with the pictures in Sample's comment.
class Stamps : public GfxFixture {
 protected:
  // A 6 x 2 stamp of two frames: frame 0 row 0 "..1234", row 1 "5...6.",
  // frame 1 solid index 7. Palette entry i: 5:6:5 0x1000 + i, 5:5:5 0x2000 + i.
  std::vector<uint8_t> Sample(int hot_x = 0, int hot_y = 0) {
    StampWriter w;
    w.width = 6;
    w.height = 2;
    w.hot_x = hot_x;
    w.hot_y = hot_y;
    for (int i = 0; i < 256; ++i) {
      // The two tables differ in their high byte and share the low one, so a drawn pixel shows
      // both which table was used and which index: 0x1004 is index 4 through the 5:6:5 table.
      w.pal565[i] = (uint16_t)(0x1000 + i);
      w.pal555[i] = (uint16_t)(0x2000 + i);
    }
    // -1 marks a transparent pixel; the values run row by row, six to a row.
    w.frames.push_back({-1, -1, 1, 2, 3, 4, 5, -1, -1, -1, 6, -1});
    w.frames.push_back(std::vector<int>(12, 7));
    w.user = {0xAABBCCDD, 0x11};
    return w.File();
  }
  // Shows the low byte of a pixel as a digit, which is the palette index for Sample's palettes in
  // either 16-bit format. It suits indices up to 9 and a canvas cleared to 0.
  std::string Row(const Canvas* c, int y) {
    std::string s;
    for (int x = 0; x < c->wid; ++x) {
      uint32_t v = At(c, x, y);
      s += v == 0 ? '.' : (char)('0' + (v & 0xFF));
    }
    return s;
  }
};
using StampsDeath = Stamps;

TEST_F(Stamps, DrawsRunsThroughItsOwnPaletteOrADualOne) {
  Put("t.stp", Sample());
  Stamp* s = gxStampGet("t.stp");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(gxStampWidth(s), 6);
  EXPECT_EQ(gxStampHeight(s), 2);
  EXPECT_EQ(gxStampFrames(s), 2);
  Canvas* page = Make(8, 3, GX_565);
  gxStampDraw(s, 1, 1, 0, nullptr);
  EXPECT_EQ(Row(page, 1), "...1234.");
  EXPECT_EQ(Row(page, 2), ".5...6..");
  EXPECT_EQ(At(page, 3, 1), 0x1001u);
  // Make also makes the new canvas the current page, so the same draw call now picks the 5:5:5
  // table.
  Canvas* p555 = Make(8, 3, GX_555);
  gxStampDraw(s, 0, 0, 0, nullptr);
  EXPECT_EQ(At(p555, 2, 0), 0x2001u);
  DualPalette* pal = gxPaletteAlloc();
  // A dual palette entry holds both formats, so this one call gives 0x7FFF on the 5:5:5 page and
  // 0xFFFF on the 5:6:5 one.
  gxPaletteSet(pal, 1, GX_WHITE);
  gxStampDraw(s, 0, 0, 0, pal);
  EXPECT_EQ(At(p555, 2, 0), 0x7FFFu);
  gxSetPage(page);
  gxStampDraw(s, 0, 0, 0, pal);
  EXPECT_EQ(At(page, 2, 0), 0xFFFFu);
  EXPECT_EQ(gxPaletteGet(pal, 1), GX_WHITE);
  gxPaletteFree(pal);
  gxStampRelease(s);
}

// With the hotspot at (2, 1), drawing at (x, 1) puts the top left corner at (x - 2, 0). For x = -1
// that is column -3, so index 1 falls at -1 and is cut, and "234" fills columns 0 to 2.
TEST_F(Stamps, ClippingCutsRunsAtBothEnds) {
  Put("t.stp", Sample(2, 1));
  Stamp* s = gxStampGet("t.stp");
  struct Case {
    int x, clip1, clip2;
    const char* row0;
    const char* row1;
  } cases[] = {
      {2, 0, 8, "..1234..", "5...6..."},  {2, 3, 8, "...234..", "....6..."},  // starts inside the literal run
      {2, 0, 4, "..12....", "5......."},                                      // cut at the limit
      {-1, 0, 8, "234.....", ".6......"},                                     // left of the page
      {7, 0, 8, ".......1", ".....5.."},                                      // right of the page
  };
  for (const Case& c : cases) {
    Canvas* page = Make(8, 2, GX_565);
    gxSetClip(page, c.clip1, 0, c.clip2, 2);
    gxStampDraw(s, c.x, 1, 0, nullptr);
    EXPECT_EQ(Row(page, 0), c.row0) << c.x << " " << c.clip1 << "-" << c.clip2;
    EXPECT_EQ(Row(page, 1), c.row1) << c.x << " " << c.clip1 << "-" << c.clip2;
  }
  Canvas* page = Make(8, 2, GX_565);
  gxStampDraw(s, 2, 1, 2, nullptr);  // a frame equal to the count draws nothing
  EXPECT_EQ(Row(page, 0), "........");
  // Inside when 0 <= p - hotspot < size.
  EXPECT_TRUE(gxStampContains(s, 2, 1));
  EXPECT_TRUE(gxStampContains(s, 7, 2));
  EXPECT_FALSE(gxStampContains(s, 1, 1));
  EXPECT_FALSE(gxStampContains(s, 8, 1));
  EXPECT_FALSE(gxStampContains(s, 2, 3));
  EXPECT_FALSE(gxStampContains(nullptr, 0, 0));
  int hx, hy;
  gxStampHotspot(s, &hx, &hy);
  EXPECT_EQ(hx, 2);
  EXPECT_EQ(hy, 1);
  gxStampRelease(s);
}

// EXPECT_DEATH runs its statement in a child process, so the stamp and page here survive each
// fatal call and can be used again.
TEST_F(StampsDeath, NegativeFramesAndUserDataBeyondTheTableAreFatal) {
  Put("t.stp", Sample());
  Stamp* s = gxStampGet("t.stp");
  Make(8, 3, GX_565);
  EXPECT_DEATH(gxStampDraw(s, 0, 0, -1, nullptr), "id >= 0");
  // 256 is the first id outside the table; 255 is still valid and gives 0 in the next test.
  EXPECT_DEATH(gxStampUserData(s, 256), "id < STAMP_MAX_USERDATA");
  Make(8, 3, GX_8888);
  EXPECT_DEATH(gxStampDraw(s, 0, 0, 0, nullptr), "is_16\\(gx_page\\)");
  gxStampRelease(s);
}

TEST_F(Stamps, UserDataMasksAndNullStamps) {
  Put("t.stp", Sample(1, 0));
  Stamp* s = gxStampGet("t.stp");
  EXPECT_EQ(gxStampUserData(s, 0), 0xAABBCCDDu);
  EXPECT_EQ(gxStampUserData(s, 1), 0x11u);
  EXPECT_EQ(gxStampUserData(s, 2), 0u);  // beyond the frames
  EXPECT_EQ(gxStampUserData(s, 255), 0u);
  EXPECT_EQ(gxStampUserData(nullptr, 0), 0u);
  EXPECT_EQ(gxStampWidth(nullptr), 0);
  // Not made the current page, as the mask is passed by name, and filled with ones so that pixels
  // the call clears can be seen.
  Canvas* mask = Make(6, 2, GX_8888, 0xFFFFFFFF, false);
  gxStampDrawMask(mask, s, GX_LIGHTRED, 0);
  // Column c of the stamp lands at c - hotspot x.
  EXPECT_EQ(At(mask, 0, 0), 0u);
  // The top byte is the index and the rest the colour, whose 5-bit red of 31 becomes 31 << 3 =
  // 0xF8. Stamp column 2 lands at 2 - 1 = 1.
  EXPECT_EQ(At(mask, 1, 0), 0x01F80000u);  // alpha = palette index 1
  EXPECT_EQ(At(mask, 4, 0), 0x04F80000u);
  EXPECT_EQ(At(mask, 5, 0), 0u);  // cleared, beyond the stamp
  EXPECT_EQ(At(mask, 3, 1), 0x06F80000u);
  EXPECT_EQ(At(mask, 4, 1), 0u);
  // A null stamp still clears the mask.
  gxStampDrawMask(mask, nullptr, GX_WHITE, 0);
  EXPECT_EQ(At(mask, 1, 0), 0u);
  gxStampRelease(s);
  gxStampRelease(nullptr);
}

TEST_F(Stamps, ASecondFetchKeepsTheFirstFixUp) {
  Put("t.stp", Sample());
  Stamp* a = gxStampGet("t.stp");
  Stamp* b = gxStampGet("t.stp");
  EXPECT_EQ(a, b);
  // Fetches are counted, so this release leaves the stamp usable through the first pointer.
  gxStampRelease(b);
  Canvas* page = Make(8, 3, GX_565);
  gxStampDraw(a, 0, 0, 1, nullptr);
  EXPECT_EQ(Row(page, 1), "777777..");
  gxStampRelease(a);
  // A missing stamp is logged and gives null, whereas a damaged one is fatal.
  EXPECT_EQ(gxStampGet("missing.stp"), nullptr);
  EXPECT_TRUE(Logged("Empty stamp: missing.stp"));
}

// A stamp is freed at its last release whether its resource is a resident
// or a discardable entry of a set that stays loaded, or a file of its own.
TEST_F(Stamps, TheLastReleaseFreesTheStampWhereverItLies) {
  std::vector<uint8_t> file = Sample();
  // Drops the 20-byte header of a single-resource file; in a set, the tag and version are given to
  // Add instead.
  std::vector<uint8_t> payload(file.begin() + 20, file.end());
  ResourceSetWriter w;
  std::string err;
  ASSERT_TRUE(w.Add("kept.stp", RES_TAG("STMP"), STAMP_VERSION, payload.data(), payload.size(), false, &err));
  ASSERT_TRUE(w.Add("map.stp", RES_TAG("STMP"), STAMP_VERSION, payload.data(), payload.size(), true, &err));
  Put("track.trk", w.Build());
  Put("own.stp", file);
  ASSERT_TRUE(ResourceSetTryLoad("track.trk"));
  for (const char* name : {"track.trk/kept.stp", "track.trk/map.stp", "own.stp"}) {
    SCOPED_TRACE(name);
    Stamp* a = gxStampGet(name);
    Stamp* b = gxStampGet(name);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Counts stamps, not fetches: two fetches of one stamp still make 1, and it drops to 0 at the
    // second release.
    EXPECT_EQ(gxStampsHeld(), 1);
    gxStampRelease(a);
    EXPECT_EQ(gxStampsHeld(), 1);
    gxStampRelease(b);
    EXPECT_EQ(gxStampsHeld(), 0);
  }
  ResourceSetUnload("track.trk");
}

TEST_F(Stamps, ACanvasFromAStampIsItsFirstFrameOnBlack) {
  Put("t.stp", Sample());
  Canvas c;
  gxCanvasFromStamp(&c, "t.stp");
  EXPECT_EQ(gx_page, &c);  // left as the current page
  EXPECT_EQ(c.wid, 6);
  EXPECT_EQ(c.hit, 2);
  EXPECT_EQ(c.format, vid_screen_format);
  EXPECT_EQ(Row(&c, 0), "..1234");
  EXPECT_EQ(Row(&c, 1), "5...6.");
  // The current page points at the local canvas, so it is cleared before the canvas is freed and
  // goes out of scope.
  gxSetPage(nullptr);
  gxCanvasFree(&c);
}

TEST_F(StampsDeath, ACanvasFromAMissingStampIsFatal) {
  Canvas c;
  EXPECT_DEATH(gxCanvasFromStamp(&c, "none.stp"), "unable to load canvas from non-existent stamp");
}

TEST_F(Stamps, FramesBeyondTheUserDataAreNotUsed) {
  StampWriter w;
  w.width = 1;
  w.height = 1;
  // The mask keeps palette indices within 0..255 although there are 300 frames; the loader then
  // reports 256, the size of the user data table.
  for (int i = 0; i < 300; ++i) w.frames.push_back({i & 0xFF});
  Put("many.stp", w.File());
  Stamp* s = gxStampGet("many.stp");
  EXPECT_EQ(gxStampFrames(s), 256);
  gxStampRelease(s);
}

TEST_F(StampsDeath, DamagedStampsAreRefusedAtTheirFirstFetch) {
  std::vector<uint8_t> file = Sample();
  const size_t head = 20;  // single-resource header
  // Returns a copy of the good file with one 32-bit field of the payload overwritten, so each case
  // has a single fault.
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> f = file;
    ResPut32(f.data() + head + at, v);
    return f;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"trunc.stp", std::vector<uint8_t>(file.begin(), file.begin() + 1000)},
      {"wide.stp", with(0, 0)},       // width 0
      {"tall.stp", with(4, 100000)},  // row table past the end
      {"frames.stp", with(16, 0x7FFFFFFF)},
      {"offset.stp", with(2076, 5000)},                                 // a row beyond the data
      {"cut.stp", std::vector<uint8_t>(file.begin(), file.end() - 3)},  // last row short
  };
  for (const Case& c : cases) {
    Put(c.name, c.bytes);
    EXPECT_DEATH(gxStampGet(c.name), std::string("Bad stamp \"") + c.name) << c.name;
  }
  std::vector<uint8_t> v2 = file;
  // Changes the version field of the header and leaves the payload intact, so only the version
  // check can refuse it.
  ResPut32(v2.data() + 8, 2);
  Put("v2.stp", v2);
  EXPECT_DEATH(gxStampGet("v2.stp"), "Wrong stamp version in \"v2.stp\": 2 \\(expecting 3\\)");
}

TEST_F(Stamps, ADecoderStopsOnLengthZeroRuns) {
  std::vector<uint8_t> file = Sample();
  // Frame 0 row 0 begins with a skip run of 2; make it a length-0 run.
  const size_t data = 20 + 2076 + 4 * 2 * 2;
  ASSERT_EQ(file[data], 2);
  file[data] = 0x00;
  Put("zero.stp", file);
  Stamp* s = gxStampGet("zero.stp");
  Canvas* page = Make(8, 2, GX_565);
  gxStampDraw(s, 0, 0, 0, nullptr);
  EXPECT_EQ(Row(page, 0), "........");
  // Row 1 is found through its own table entry, so the early end of row 0 does not disturb it.
  EXPECT_EQ(Row(page, 1), "5...6...");
  gxStampRelease(s);
}

TEST_F(Stamps, GradientsTakeTheirComponentsFromTheLowHalf) {
  DualPalette* p = gxPaletteAlloc();
  gxPaletteGradient(p, GX_BLACK, GX_WHITE);
  EXPECT_EQ(gxPaletteGet(p, 0), 0x00000000u);
  EXPECT_EQ(gxPaletteGet(p, 128), 0x7BEF3DEFu);
  // White's 5-bit 31 scales to 248, and 248 >> 2 gives a 6-bit green of 62, not 63; hence 0xFFDF
  // and not 0xFFFF. At entry 128, 248 * 128 / 255 is 124, giving green 31 and red and blue 15.
  EXPECT_EQ(gxPaletteGet(p, 255), 0xFFDF7FFFu);
  gxPaletteFree(p);
}

TEST_F(Stamps, TheBuiltInPaletteFollowsTheScreenFormat) {
  vid_screen_format = GX_565;
  palConvertBuiltin();
  // The pointer stays good across the second conversion, which rewrites the same table in place.
  uint16_t* t = palGrab(PAL_BUILTIN);
  EXPECT_EQ(t[0], 0x0000);
  EXPECT_EQ(t[1], 0x0015);  // (0, 0, 42): blue 42 >> 1 = 21
  EXPECT_EQ(t[6], 0xAAA0);  // (42, 21, 0)
  EXPECT_EQ(t[255], 0xFFFF);
  EXPECT_EQ(t[32], 0xF800);  // red ramp starts at 63
  vid_screen_format = GX_555;
  palConvertBuiltin();
  // (42, 21, 0) reduces to 21, 10, 0 in 5:5:5, where green loses a bit; in 5:6:5 it kept all 21.
  EXPECT_EQ(t[6], 0x5540);
  EXPECT_EQ(t[255], 0x7FFF);
  uint16_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = 0xFFFF;
  // Takes 5:6:5 entries to the screen format, now 5:5:5, so white 0xFFFF becomes 0x7FFF. Asking
  // for 5:6:5 below leaves the table as it is.
  palReduce(table);
  EXPECT_EQ(table[9], 0x7FFF);
  palReduceFormat(table, GX_565);
  EXPECT_EQ(table[9], 0x7FFF);
  // The format is a global, so the test does not leave 5:5:5 behind for the teardown.
  vid_screen_format = GX_565;
}

TEST_F(StampsDeath, UnknownPalettesAreFatal) {
  EXPECT_DEATH(palGrab(7), "unable to grab unknown palette id");
  EXPECT_DEATH(palGrab(PAL_NULL), "id != PAL_NULL");
  uint16_t table[256] = {};
  EXPECT_DEATH(palReduceFormat(table, GX_8888), "pal: NO CONVERSION FOR FORMAT!");
}

}  // namespace
}  // namespace gtest_gfx
