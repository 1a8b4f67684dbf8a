// 2D primitives, pixel-exact on small canvases of every format.
#include "graphics/draw2d.h"

#include "gfx_fixture.h"
#include "graphics/color_local.h"
#include "graphics/gx_local.h"

namespace gtest_gfx {
namespace {

using Draw2D = GfxFixture;
using Draw2DDeath = GfxFixture;

// A colour carries a 5:6:5 value in its high half and a 5:5:5 value in its low half. Light gray is
// 0x7BEF over 0x3DEF; on a 32-bit page the high half's 15, 31, 15 widen to 0x78, 0x7C, 0x78.
TEST_F(Draw2D, FillRectTakesTheFormatsHalfAndClips) {
  struct Case {
    uint8_t format;
    uint32_t before, expect;
  } cases[] = {
      {GX_565, 0, 0x7BEF},                // high half
      {GX_555, 0, 0x3DEF},                // low half
      {GX_1555, 0, 0x7BEF},               // high half, raw
      {GX_8888, 0x12345678, 0xFF787C78},  // expanded, alpha FF
      {GX_4444, 0xA123, 0xA777},          // alpha nibble kept, RGB from the 5:5:5 half
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Canvas* cv = Make(6, 5, c.format, c.before);
    gxSetClip(cv, 1, 1, 5, 4);
    // Right and bottom edges are exclusive. The rectangle overhangs the clip on three sides, so
    // columns 1 to 4 and rows 2 to 3 remain, and the loop also checks that the rest kept its old
    // value.
    gxFillRect(-3, 2, 9, 9, GX_LIGHTGRAY);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        bool in = x >= 1 && x < 5 && y >= 2 && y < 4;
        EXPECT_EQ(At(cv, x, y), in ? c.expect : c.before) << x << "," << y;
      }
  }
}

TEST_F(Draw2D, FillRectOfZeroWidthDrawsNothing) {
  Canvas* cv = Make(4, 4, GX_565);
  gxFillRect(2, 0, 2, 4, GX_WHITE);
  gxFillRect(0, 3, 4, 3, GX_WHITE);
  EXPECT_EQ(Picture(cv), "....\n....\n....\n....\n");
}

// Equal edges make an empty rectangle, but reversed ones end the program. The death check runs the
// call in a child process, so the test itself goes on.
TEST_F(Draw2DDeath, FillRectReversedIsFatal) {
  Make(4, 4, GX_565);
  EXPECT_DEATH(gxFillRect(3, 0, 1, 2, GX_WHITE), "x2 > x1");
}

TEST_F(Draw2D, GetPixelIsRawOnSixteenBitsAndBlackOutsideTheClip) {
  Canvas* cv = Make(4, 4, GX_555, 0x1234);
  gxSetClip(cv, 0, 0, 2, 2);
  // A 16-bit pixel is returned in both halves, without conversion to the other format.
  EXPECT_EQ(gxGetPixel(1, 1), 0x12341234u);
  // This pixel lies on the canvas and holds 0x1234, but the clip ends at 2.
  EXPECT_EQ(gxGetPixel(3, 3), GX_BLACK);
  Canvas* c32 = Make(2, 2, GX_8888);
  gxPutPixel(0, 0, GX_WHITE);
  EXPECT_EQ(At(c32, 0, 0), 0xFFF8FCF8u);
  EXPECT_EQ(gxGetPixel(0, 0), 0xFFFF7FFFu);  // both halves reduced back
}

TEST_F(Draw2D, ClearAndInvertOnEveryWidth) {
  for (int w : {1, 2, 5, 8}) {
    Canvas* cv = Make(w, 2, GX_565, 0x5555);
    gxClear(GX_YELLOW);
    for (int x = 0; x < w; ++x) EXPECT_EQ(At(cv, x, 1), 0xFFE0u);
    gxInvertPixel(0, 0);
    // All 16 bits are inverted: yellow 0xFFE0 becomes blue 0x001F.
    EXPECT_EQ(At(cv, 0, 0), 0x001Fu);
  }
  Canvas* c32 = Make(2, 1, GX_8888, 0x11223344);
  gxInvertPixel(1, 0);
  EXPECT_EQ(At(c32, 1, 0), 0xEEDDCCBBu);  // alpha inverted too
}

TEST_F(Draw2D, ClearNoAlphaKeepsEachPixelsAlpha) {
  Canvas* cv = Make(2, 1, GX_8888, 0x40000000);
  // The two pixels get different alphas, so a clear that reused the first one's would be caught.
  Set(cv, 1, 0, 0x80123456);
  gxClearNoAlpha(GX_RED);
  EXPECT_EQ(At(cv, 0, 0), 0x40780000u);
  EXPECT_EQ(At(cv, 1, 0), 0x80780000u);
}

// The two pages die at different points: 4:4:4:4 passes the format check and stops in the 16-bit
// clear, while 5:6:5 fails the check itself.
TEST_F(Draw2DDeath, ClearNoAlphaOnSixteenBitPagesIsFatal) {
  Make(2, 2, GX_4444);
  EXPECT_DEATH(gxClearNoAlpha(GX_RED), "clear_noalpha_16 not implemented");
  Make(2, 2, GX_565);
  EXPECT_DEATH(gxClearNoAlpha(GX_RED), "gx_page->format == GX_4444");
}

// The end point is left out, so a line from a point to itself draws nothing. In the shallow case y
// runs 0, 0.4, 0.8, 1.2, 1.6, which truncates to three pixels on row 0 and two on row 1.
TEST_F(Draw2D, LinesVisitTheSpecifiedPointsWithoutTheEnd) {
  struct Case {
    int x1, y1, x2, y2;
    const char* picture;
  } cases[] = {
      {2, 2, 2, 2, "......\n......\n......\n......\n"},
      {1, 1, 5, 1, "......\n.####.\n......\n......\n"},
      {4, 3, 4, 0, "......\n....#.\n....#.\n....#.\n"},
      // shallow: y grows by 2/5 per step, truncated
      {0, 0, 5, 2, "###...\n...##.\n......\n......\n"},
      // steep, leftwards: x from 5 falls by 3/3 = 1 per row
      {5, 0, 2, 3, ".....#\n....#.\n...#..\n......\n"},
      // negative coordinates clip
      {-2, 0, 2, 4, "......\n......\n#.....\n.#....\n"},
  };
  for (const Case& c : cases) {
    Canvas* cv = Make(6, 4, GX_565);
    gxLine(c.x1, c.y1, c.x2, c.y2, GX_WHITE);
    EXPECT_EQ(Picture(cv), c.picture) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
  }
}

TEST_F(Draw2D, XorLineTwiceRestoresThePage) {
  Canvas* cv = Make(8, 8, GX_555, 0x1357);
  gxXorLine(0, 0, 7, 5);
  // The complement is computed as an int, so it is cut to 16 bits before the comparison: 0x1357
  // becomes 0xECA8.
  EXPECT_EQ(At(cv, 0, 0), (uint32_t)(uint16_t)~0x1357);
  gxXorLine(0, 0, 7, 5);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(At(cv, x, y), 0x1357u) << x << "," << y;
}

TEST_F(Draw2D, TriangleRowsStopBeforeTheRightEdgeAndTheBottomRow) {
  Canvas* cv = Make(8, 6, GX_565);
  // Row 1 spans x from 0.8 to 2.2, truncated to 0 and 2, which fills columns 0 and 1. Row 0 starts
  // and ends at 1 and is therefore empty.
  gxFillTriangle(1, 0, 7, 5, 0, 5, GX_WHITE);
  EXPECT_EQ(Picture(cv),
            "........\n"
            "##......\n"
            "###.....\n"
            "####....\n"
            "#####...\n"
            "........\n");
  // The same triangle with its points in the other order.
  Canvas* cv2 = Make(8, 6, GX_565);
  gxFillTriangle(0, 5, 7, 5, 1, 0, GX_WHITE);
  EXPECT_EQ(Picture(cv2), Picture(cv));
}

TEST_F(Draw2D, TriangleAboveThePageKeepsItsVisibleRows) {
  Canvas* tall = Make(12, 20, GX_565);
  gxFillTriangle(2, 0, 11, 19, 0, 14, GX_WHITE);
  Canvas* cut = Make(12, 12, GX_565);
  // The same triangle moved up by 8. Its edges must still be followed from the true top vertex at
  // -8, or the visible rows would start at the wrong x.
  gxFillTriangle(2, -8, 11, 11, 0, 6, GX_WHITE);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(At(cut, x, y), At(tall, x, y + 8)) << x << "," << y;
}

// The triangle reaches down to row 1098, but rows past 1023 are dropped without an error.
TEST_F(Draw2D, TriangleOnAPageTallerThanTheSpanTablesStopsAt1024Rows) {
  Canvas* cv = Make(4, 1100, GX_565);
  gxFillTriangle(0, 0, 4, 1099, 0, 1099, GX_WHITE);
  EXPECT_NE(At(cv, 0, 1000), 0u);
  EXPECT_EQ(At(cv, 0, 1023), 0xFFFFu);
  EXPECT_EQ(At(cv, 0, 1024), 0u);
  EXPECT_EQ(At(cv, 0, 1098), 0u);
}

TEST_F(Draw2D, CirclesByTheMidpointMethod) {
  Canvas* cv = Make(9, 9, GX_565);
  gxCircle(4, 4, 0, GX_WHITE);
  EXPECT_EQ(Picture(cv),
            ".........\n.........\n.........\n.........\n....#....\n"
            ".........\n.........\n.........\n.........\n");
  Canvas* c3 = Make(9, 9, GX_565);
  // One octant gives the offsets (0,3), (1,3) and (2,2); reflecting them makes the whole ring.
  gxCircle(4, 4, 3, GX_WHITE);
  EXPECT_EQ(Picture(c3),
            ".........\n"
            "...###...\n"
            "..#...#..\n"
            ".#.....#.\n"
            ".#.....#.\n"
            ".#.....#.\n"
            "..#...#..\n"
            "...###...\n"
            ".........\n");
}

TEST_F(Draw2D, MirrorFlipAndRotate) {
  Canvas* cv = Make(3, 2, GX_565);
  for (int i = 0; i < 6; ++i) Set(cv, i % 3, i / 3, (uint32_t)i + 1);
  // The rows 1 2 3 and 4 5 6 become 3 2 1 and 6 5 4; the flip then swaps the rows, which together
  // is a half turn.
  gxCanvasMirror(cv);
  EXPECT_EQ(At(cv, 0, 0), 3u);
  EXPECT_EQ(At(cv, 2, 1), 4u);
  gxCanvasFlip(cv);
  EXPECT_EQ(At(cv, 0, 0), 6u);
  EXPECT_EQ(At(cv, 2, 1), 1u);

  Canvas* r = Make(64, 32, GX_8888, 0, false);
  for (int x = 0; x < 64; ++x) Set(r, x, 0, 0xAA000000u | (uint32_t)x);
  Canvas* page = Make(2, 2, GX_565);
  // A quarter turn clockwise: the pixel at (x, 0) moves to (31, x). The pitch is in bytes, 32
  // pixels of 4, and the clip is reset to the new size.
  gxCanvasRotate(r);
  EXPECT_EQ(r->wid, 32);
  EXPECT_EQ(r->hit, 64);
  EXPECT_EQ(r->wrap, 128);
  EXPECT_EQ(r->clip_x1, 0);
  EXPECT_EQ(r->clip_y1, 0);
  EXPECT_EQ(r->clip_x2, 32);
  EXPECT_EQ(r->clip_y2, 64);
  for (int y = 0; y < 64; ++y) EXPECT_EQ(At(r, 31, y), 0xAA000000u | (uint32_t)y);
  EXPECT_EQ(At(r, 0, 0), 0u);
  EXPECT_EQ(gx_page, page);  // the previous page is current again
}

TEST_F(Draw2D, FlipTouchesNothingOutsideTheRows) {
  // Rows of 3 pixels inside a pitch of 5: the padding must survive.
  std::vector<uint16_t> mem(5 * 3 + 1, 0xBEEF);
  Canvas cv;
  gxCanvasWrap(&cv, GX_565, mem.data(), 3, 3, 10);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) mem[(size_t)y * 5 + x] = (uint16_t)(y * 3 + x);
  gxCanvasFlip(&cv);
  gxCanvasMirror(&cv);
  for (int y = 0; y < 3; ++y) {
    // After both calls (x, y) holds what was at (2 - x, 2 - y), so the top-left pixel is 8. With
    // odd sizes the centre pixel stays where it was.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(mem[(size_t)y * 5 + x], (2 - y) * 3 + (2 - x));
    EXPECT_EQ(mem[(size_t)y * 5 + 3], 0xBEEF);
    EXPECT_EQ(mem[(size_t)y * 5 + 4], 0xBEEF);
  }
  EXPECT_EQ(mem[15], 0xBEEF);
}

TEST_F(Draw2DDeath, RotateOfAPaddedCanvasIsFatal) {
  std::vector<uint16_t> mem(40);
  Canvas cv;
  gxCanvasWrap(&cv, GX_565, mem.data(), 3, 4, 10);
  // Rotation needs rows without padding, and here the pitch is 10 bytes where 3 pixels take 6. The
  // pattern is a regular expression, hence the escaped star.
  EXPECT_DEATH(gxCanvasRotate(&cv), "canvas->wrap == 2\\*canvas->wid");
}

TEST_F(Draw2D, BrushLineStampsTheBrushAtEveryPoint) {
  Canvas* brush = Make(2, 1, GX_565, 0x07E0, false);
  Canvas* cv = Make(6, 3, GX_565);
  // The line visits x = 0, 1 and 2, and the two-pixel brush reaches one further, so columns 0 to 3
  // are set.
  gxBrushLine(0, 1, 3, 1, brush);
  EXPECT_EQ(Picture(cv), "......\n####..\n......\n");
  Canvas* alpha = Make(1, 1, GX_4444, 0xFFFF, false);
  Canvas* cv2 = Make(3, 1, GX_565);
  gxBrushLine(0, 0, 3, 0, alpha);
  // 240 keeps 30 of 31 in red and blue and 60 of 63 in green, which packs to 0xF79E and not
  // 0xFFFF.
  EXPECT_EQ(At(cv2, 2, 0), 0xF79Eu);  // 4-bit white widened: 240 in each component
  (void)brush;
}

}  // namespace
}  // namespace gtest_gfx
