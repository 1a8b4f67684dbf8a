// Proportional fonts over stamps and the built-in debug font.
#include "graphics/font.h"

#include "gfx_fixture.h"
#include "graphics/font_local.h"
#include "graphics/stamp_local.h"

namespace gtest_gfx {
namespace {

class Fonts : public GfxFixture {
 protected:
  // A font of two glyphs in 3 x 4 frames with the baseline at row 3:
  // 'A' (x offset 1, advance 1 + 3 + 1 = 5), a solid block, and 'i' (offset
  // 0, advance 2), a one-pixel column. Palette index 0 is 0x1111.
  Font* Load() {
    StampWriter w;
    w.width = 3;
    w.height = 4;
    w.hot_y = 3;
    w.pal565[0] = 0x1111;
    w.pal555[0] = 0x1111;
    w.frames.push_back(std::vector<int>(12, 0));
    w.frames.push_back({-1, -1, -1, 0, -1, -1, 0, -1, -1, 0, -1, -1});
    w.user = {FontUserData('A', 1, 3, 1), FontUserData('i', 0, 2, 0)};
    Put("test.fnt", w.File());
    Font* f = gxFontLoad("test.fnt");
    EXPECT_NE(f, nullptr);
    return f;
  }
  // Bounding box of the non-zero pixels: x1, y1, x2, y2 (exclusive).
  static std::vector<int> Box(const Canvas* c) {
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
    for (int y = 0; y < c->hit; ++y)
      for (int x = 0; x < c->wid; ++x)
        if (At(c, x, y)) {
          x1 = std::min(x1, x);
          y1 = std::min(y1, y);
          x2 = std::max(x2, x + 1);
          y2 = std::max(y2, y + 1);
        }
    return {x1, y1, x2, y2};
  }
};
using FontsDeath = Fonts;

TEST_F(Fonts, MetricsComeFromTheUserDataAndTheHotspot) {
  Font* f = Load();
  EXPECT_EQ(gxFontTextWidth(f, "Ai"), 7);
  EXPECT_EQ(gxFontTextWidth(f, "AxA"), 10);  // 'x' has no glyph: advance 0
  EXPECT_EQ(gxFontTextWidthN(f, "AAAA", 2), 10);
  EXPECT_EQ(gxFontTextWidthN(f, "A", 9), 5);
  EXPECT_EQ(gxFontAscent(f), 3);
  EXPECT_EQ(gxFontDescent(f), 1);
  EXPECT_EQ(gxFontHeight(f), 4);
  EXPECT_EQ(gxFontTextWidth(nullptr, "abc"), 24);
  EXPECT_EQ(gxFontAscent(nullptr), 8);
  EXPECT_EQ(gxFontDescent(nullptr), 0);
  gxFontFree(f);
  gxFontFree(nullptr);
  EXPECT_EQ(gxFontLoad("nofont.fnt"), nullptr);
  EXPECT_TRUE(Logged("Empty font: nofont.fnt"));
}

TEST_F(Fonts, AlignmentFlagsMoveTheText) {
  Font* f = Load();
  // "A" alone: width 5, drawn at x + 1 (its offset), rows y - 3 .. y.
  struct Case {
    int flags;
    std::vector<int> box;
  } cases[] = {
      {0, {11, 7, 14, 11}},
      {FONT_RIGHT, {6, 7, 9, 11}},                // x - 5
      {FONT_CENTER, {9, 7, 12, 11}},              // x - 5 / 2 = x - 2
      {FONT_RIGHT | FONT_CENTER, {6, 7, 9, 11}},  // centre ignored
      {FONT_TOP, {11, 10, 14, 14}},               // y + ascent
      {FONT_VCENTER, {11, 8, 14, 12}},            // y + (3 - 1) / 2
      {FONT_BOTTOM, {11, 6, 14, 10}},             // y - descent
      {FONT_TOP | FONT_BOTTOM, {11, 10, 14, 14}},
  };
  for (const Case& c : cases) {
    Canvas* page = Make(24, 16, GX_565);
    gxFontPrintf(f, nullptr, c.flags, 10, 10, "%s", "A");
    EXPECT_EQ(Box(page), c.box) << c.flags;
  }
  Canvas* page = Make(24, 16, GX_565);
  gxFontPrintf(f, nullptr, 0, 0, 5, "A%ci", 'x');
  EXPECT_EQ(At(page, 5, 3), 0x1111u);  // 'i' at x = 5 after the advance of 'A'
  EXPECT_EQ(At(page, 5, 5), 0x1111u);
  EXPECT_EQ(At(page, 5, 2), 0u);
  gxFontFree(f);
}

TEST_F(Fonts, PrintNCopiesAtMostNCharacters) {
  Font* f = Load();
  Canvas* page = Make(24, 6, GX_565);
  gxFontPrintN(f, nullptr, 0, 0, 4, "AAAA", 1);
  EXPECT_EQ(Box(page), (std::vector<int>{1, 1, 4, 5}));
  Fill(page, 0);
  gxFontPrintN(f, nullptr, 0, 0, 4, "AA", 200);  // longer n: the whole text
  EXPECT_EQ(Box(page), (std::vector<int>{1, 1, 9, 5}));
  gxFontFree(f);
}

TEST_F(FontsDeath, PrintNOf255IsFatal) {
  Make(8, 8, GX_565);
  EXPECT_DEATH(gxFontPrintN(nullptr, nullptr, 0, 0, 0, "x", 255), "chars \\+ 1 < sizeof buf");
}

TEST_F(Fonts, FormattedTextIsCutAtTheBuffer) {
  Font* f = Load();
  Canvas* page = Make(8, 8, GX_565);
  std::string huge(10000, 'A');
  gxFontPrintf(f, nullptr, FONT_RIGHT, 8, 6, "%s%s", huge.c_str(), "iii");
  // Cut to 4095 'A's: right-aligned, the last 'A' ends at x = 8.
  EXPECT_EQ(At(page, 6, 3), 0x1111u);
  EXPECT_EQ(At(page, 7, 3), 0u);
  gxFontFree(f);
}

TEST_F(Fonts, DebugTextIsDrawnPixelByPixel) {
  Canvas* page = Make(24, 10, GX_565);
  gxDebugText(0, 1, "1\t", GX_WHITE);
  // '1' = 10 30 10 10 10 10 FE 00, '#' (for the tab) = C6 92 10 7C 10 92 C6 00.
  const uint8_t one[8] = {0x10, 0x30, 0x10, 0x10, 0x10, 0x10, 0xFE, 0x00};
  const uint8_t star[8] = {0xC6, 0x92, 0x10, 0x7C, 0x10, 0x92, 0xC6, 0x00};
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(At(page, k, 1 + r) != 0, (one[r] >> (7 - k)) & 1) << r << "," << k;
      EXPECT_EQ(At(page, 8 + k, 1 + r) != 0, (star[r] >> (7 - k)) & 1) << r << "," << k;
    }
  EXPECT_EQ(gxDebugTextWidth("abc"), 24);
  EXPECT_EQ(gxDebugTextHeight(), 8);
  EXPECT_EQ(gxDebugGlyph(127)[1], gxDebugGlyph('#')[1]);  // 127 shares the star
}

TEST_F(Fonts, TheDebugFontStandsInForANullFontWithAShadow) {
  Canvas* page = Make(12, 12, GX_565, 0x0841);
  gxFontPrintf(nullptr, nullptr, 0, 1, 1, "l");
  // 'l' = 30 10 10 10 10 10 7C 00: white at (3, 1), its black shadow at (4, 2)
  // except where the white copy covers it.
  EXPECT_EQ(At(page, 3, 1), 0xFFFFu);
  EXPECT_EQ(At(page, 4, 2), 0xFFFFu);  // white drawn last
  EXPECT_EQ(At(page, 5, 2), 0x0000u);  // the shadow, one pixel down and right
  EXPECT_EQ(At(page, 7, 8), 0x0000u);  // the shadow of the bottom bar's end
  EXPECT_EQ(At(page, 8, 8), 0x0841u);
  Canvas* top = Make(12, 20, GX_565);
  gxFontPrintf(nullptr, nullptr, FONT_TOP, 0, 0, "l");
  EXPECT_EQ(At(top, 2, 8), 0xFFFFu);  // moved down by the ascent of 8
  Canvas* centred = Make(40, 12, GX_565);
  gxDebugTextCentered(20, 5, "ll", GX_WHITE);
  EXPECT_EQ(At(centred, 14, 1), 0xFFFFu);  // starts at 20 - 8, row 5 - 4
}

}  // namespace
}  // namespace gtest_gfx
