// Blits between formats, alpha blits, zoom, pixel doubling, reduction.
#include "graphics/blit.h"

#include "gfx_fixture.h"
#include "graphics/blit_local.h"

namespace gtest_gfx {
namespace {

using Blit = GfxFixture;
using BlitDeath = GfxFixture;

// A 2 x 2 source at (1, 1) fills the middle of a 4 x 4 page, so the untouched corners show that
// nothing is written outside it. Narrowing drops low bits: 0x80FF7F3F has red 255, green 127, blue
// 63, which become 31, 31 and 7 in 5:6:5, or 0xFBE7.
TEST_F(Blit, CopiesConvertBetweenFormats) {
  struct Case {
    uint8_t from, to;
    uint32_t src, expect;
  } cases[] = {
      {GX_565, GX_565, 0xFFFF, 0xFFFF},      {GX_565, GX_555, 0xFFFF, 0x7FFF},  // 5:5:5 reduction
      {GX_565, GX_555, 0x07E0, 0x03E0},      {GX_555, GX_555, 0x7FFF, 0x7FFF},
      {GX_565, GX_8888, 0xFFFF, 0x00F8FCF8},  // alpha 0
      {GX_555, GX_8888, 0x7FFF, 0x00F8F8F8}, {GX_8888, GX_565, 0x80FF7F3F, 0xFBE7},
      {GX_8888, GX_555, 0x80FF7F3F, 0x7DE7}, {GX_8888, GX_8888, 0x80FF7F3F, 0x80FF7F3F},
      {GX_4444, GX_4444, 0xABCD, 0xABCD},  // raw between equal formats
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    Canvas* src = Make(2, 2, c.from, c.src, false);
    // Make also sets the new canvas as the page unless its last argument is false. The blit calls
    // take no destination and draw on the page, so sources pass false and the destination is made
    // last.
    Canvas* dst = Make(4, 4, c.to, 0x5);
    gxBlit(src, 1, 1);
    EXPECT_EQ(At(dst, 1, 1), c.expect);
    EXPECT_EQ(At(dst, 2, 2), c.expect);
    EXPECT_EQ(At(dst, 0, 0), 0x5u);
    EXPECT_EQ(At(dst, 3, 3), 0x5u);
  }
}

TEST_F(BlitDeath, UnconvertiblePairsAreFatal) {
  Canvas* s555 = Make(2, 2, GX_555, 0, false);
  Canvas* s4444 = Make(2, 2, GX_4444, 0, false);
  // The result isn't needed; the call is there to change the page. EXPECT_DEATH runs its statement
  // in a child process, so the test goes on after each fatal call.
  Make(2, 2, GX_565);
  EXPECT_DEATH(gxBlit(s555, 0, 0), "copy_16_to_16: can't convert from 3 to 4");
  Make(2, 2, GX_8888);
  EXPECT_DEATH(gxBlit(s4444, 0, 0), "Can't copy from 1 to 5");
  EXPECT_DEATH(gxAlphaBlit(s4444, 0, 0), "unsupported alpha blit \\(1 -> 5\\)");
}

TEST_F(Blit, BlitsAreClippedToTheDestinationsClip) {
  Canvas* src = Make(3, 3, GX_565, 0, false);
  // Numbered 1 to 9 row by row, so a value found on the page tells which source pixel it came
  // from.
  for (int i = 0; i < 9; ++i) Set(src, i % 3, i / 3, (uint32_t)(i + 1));
  Canvas* dst = Make(5, 5, GX_565);
  gxSetClip(dst, 1, 1, 4, 4);
  // At x = -1 source columns 1 and 2 fall on page columns 0 and 1, and the clip starts at 1, so
  // only column 2 is left. The clip's far edges are exclusive, so the third source row, at y = 4,
  // is cut too.
  gxBlit(src, -1, 2);
  EXPECT_EQ(Picture(dst), ".....\n.....\n.#...\n.#...\n.....\n");
  EXPECT_EQ(At(dst, 1, 2), 3u);  // source column 2 at the clip edge
  EXPECT_EQ(At(dst, 1, 3), 6u);
  Fill(dst, 0);
  gxBlit(src, 4, 0);   // wholly right of the clip
  gxBlit(src, 0, -5);  // wholly above
  EXPECT_EQ(Picture(dst), ".....\n.....\n.....\n.....\n.....\n");
}

TEST_F(Blit, GrabCopiesFromThePageIntoTheCanvasClip) {
  Canvas* page = Make(6, 6, GX_565);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) Set(page, x, y, (uint32_t)(y * 6 + x));
  Canvas* dest = Make(3, 3, GX_565, 0xFFFF, false);
  gxSetClip(dest, 0, 0, 2, 2);
  // Page pixels hold y x 6 + x. The grab starts at (2, 3), so the first pixel is 20 and the one
  // diagonally below it is 27.
  gxCanvasGrab(dest, 2, 3);
  EXPECT_EQ(At(dest, 0, 0), 20u);
  EXPECT_EQ(At(dest, 1, 1), 27u);
  EXPECT_EQ(At(dest, 2, 2), 0xFFFFu);  // outside its clip
}

TEST_F(BlitDeath, GrabReachingOutsideThePageIsFatal) {
  Make(4, 4, GX_565);
  Canvas* dest = Make(3, 3, GX_565, 0, false);
  // Three columns from x = 2 would end at 5 on a page 4 wide. A grab is not clipped to the page as
  // a blit is; it stops the program.
  EXPECT_DEATH(gxCanvasGrab(dest, 2, 0), "src_x2 >= 0 && src_x2 <= src_canvas->wid");
}

TEST_F(Blit, AlphaBlitsBlendByTheSourcesAlpha) {
  struct Case {
    uint8_t from, to;
    uint32_t src, dst, expect;
  } cases[] = {
      {GX_4444, GX_565, 0xFF00, 0x07E0, 0xF000},  // alpha 15 replaces (4 bits widened)
      {GX_4444, GX_565, 0x0FFF, 0x1234, 0x1234},  // alpha 0 leaves
      {GX_4444, GX_555, 0xFFFF, 0x0000, 0x7BDE},  // 240 x 15 / 120 = 30
      // alpha 8: red (240*8 + 0*7)/120 = 16; green6 (0*8 + 252*7)/60 = 29; blue (0 + 248*7)/120 = 14
      {GX_4444, GX_565, 0x8F00, 0x07FF, 0x83AE},
      // 8888 onto 16 bits: a = 128, red (248*127 + 255*128)/2040 = 31, green6 (0 + 0)/1020 = 0
      {GX_8888, GX_565, 0x80FF0000, 0xF800, 0xF800},
      {GX_8888, GX_555, 0x80FFFFFF, 0x0000, 0x4210},           // 255 x 128 / 2040 = 16
      {GX_8888, GX_8888, 0x80FF0000, 0x400000FF, 0x4080007F},  // destination alpha kept
  };
  // In the last case source and destination mix by 128 and 127 parts of 255: red becomes 128, blue
  // 127, and the alpha stays the page's 0x40, which gives 0x4080007F.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    Canvas* src = Make(1, 1, c.from, c.src, false);
    Canvas* dst = Make(1, 1, c.to, c.dst);
    gxAlphaBlit(src, 0, 0);
    EXPECT_EQ(At(dst, 0, 0), c.expect);
  }
}

TEST_F(Blit, ZoomRepeatsOrSkipsSourcePixels) {
  Canvas* src = Make(4, 2, GX_565, 0, false);
  for (int i = 0; i < 8; ++i) Set(src, i % 4, i / 4, (uint32_t)(i + 1));
  Canvas* dst = Make(8, 4, GX_565);
  gxZoom(src, 0, 0, 2.0f, 2.0f);
  // Each source pixel covers a 2 x 2 block, so halving the page position gives the source
  // position: (5, 2) shows column 2 of row 1, value 7.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(At(dst, x, y), (uint32_t)((y / 2) * 4 + x / 2 + 1));
  Fill(dst, 0);
  // At half scale the 4 x 2 source shrinks to 2 x 1, so the pixels right of it and below it stay
  // 0.
  gxZoom(src, 1, 1, 0.5f, 0.5f);
  EXPECT_EQ(At(dst, 1, 1), 1u);
  EXPECT_EQ(At(dst, 2, 1), 3u);  // every other pixel, the first one first
  EXPECT_EQ(At(dst, 3, 1), 0u);
  EXPECT_EQ(At(dst, 1, 2), 0u);
  // Clipped on the left: the skipped columns still advance the source.
  Fill(dst, 0);
  gxSetClip(dst, 3, 0, 8, 4);
  gxZoom(src, 0, 0, 2.0f, 2.0f);
  EXPECT_EQ(At(dst, 2, 0), 0u);
  // Page column 3 shows source column 3 / 2 = 1, value 2. A zoom that restarted the source at the
  // clip edge would show 1 here.
  EXPECT_EQ(At(dst, 3, 0), 2u);
  EXPECT_EQ(At(dst, 4, 0), 3u);
}

TEST_F(Blit, ZoomConvertsPixelsForThePage) {
  struct Case {
    uint8_t from, to;
    uint32_t src, expect;
  } cases[] = {
      {GX_4444, GX_555, 0x0F84, 0x7A08},     {GX_4444, GX_565, 0x0F84, 0xF408},
      {GX_555, GX_565, 0x7FFF, 0xFFDF},      {GX_565, GX_555, 0xFFFF, 0x7FFF},
      {GX_1555, GX_565, 0xFFFF, 0x0000},  // no rule: black
      {GX_8888, GX_565, 0x00FFFFFF, 0xFFFF}, {GX_8888, GX_8888, 0x12345678, 0x12345678},
  };
  // Alpha plays no part in a zoom: 0x0F84 has alpha 0 and is still drawn. Its 15, 8, 4 widen to
  // 30, 16, 8, which is 0x7A08 in 5:5:5.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    Canvas* src = Make(1, 1, c.from, c.src, false);
    Canvas* dst = Make(3, 3, c.to, 0x1);
    gxZoom(src, 0, 0, 3.0f, 3.0f);
    EXPECT_EQ(At(dst, 2, 2), c.expect);
  }
}

TEST_F(BlitDeath, ZoomOntoAnAlphaPageIsFatal) {
  Canvas* src = Make(2, 2, GX_565, 0, false);
  Make(2, 2, GX_4444);
  EXPECT_DEATH(gxZoom(src, 0, 0, 1.0f, 1.0f), "Unsupported destination format: 1");
  // An 8888 page takes a zoom from an 8888 source but not from a 565 one.
  Make(2, 2, GX_8888);
  EXPECT_DEATH(gxZoom(src, 0, 0, 1.0f, 1.0f), "Can't zoom from 4 -> 5");
  Make(2, 2, GX_565);
  EXPECT_DEATH(gxZoom(src, 0, 0, 0.0f, 1.0f), "xscale > 0.0f");
}

TEST_F(Blit, DoubleBlitAndReduction) {
  Canvas* src = Make(2, 2, GX_565, 0, false);
  for (int i = 0; i < 4; ++i) Set(src, i % 2, i / 2, (uint32_t)(i + 1));
  Canvas* dst = Make(5, 5, GX_565);
  gxSetClip(dst, 0, 0, 4, 3);
  // Doubled at (1, 0) the source would cover columns 1 to 4 and rows 0 to 3; the clip cuts off the
  // last column and the last row.
  gxBlitDouble(src, 1, 0);
  EXPECT_EQ(At(dst, 0, 0), 0u);
  EXPECT_EQ(At(dst, 1, 0), 1u);
  EXPECT_EQ(At(dst, 2, 1), 1u);
  EXPECT_EQ(At(dst, 3, 1), 2u);
  EXPECT_EQ(At(dst, 1, 2), 3u);
  EXPECT_EQ(At(dst, 4, 0), 0u);  // outside the clip
  EXPECT_EQ(At(dst, 1, 3), 0u);
  Canvas* r = Make(2, 1, GX_565, 0xFFFF, false);
  Set(r, 1, 0, 0x07E0);
  // Turns 5:6:5 pixels into 5:5:5 in place. Both take 16 bits, so the same memory serves.
  gxCanvasReduce(r);
  EXPECT_EQ(At(r, 0, 0), 0x7FFFu);
  EXPECT_EQ(At(r, 1, 0), 0x03E0u);
}

}  // namespace
}  // namespace gtest_gfx
