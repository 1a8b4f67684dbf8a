// Text styles: measures, drawing offsets, caret and hit positions, word
// wrapping, and the style table's limits.
#include <cstring>

#include "graphics/font_local.h"
#include "graphics/stamp_local.h"
#include "testutil.h"
#include "ui_fixture.h"
#include "useful/file.h"
#include "useful/resource.h"

namespace uitest {
namespace {

// A font of the test's own: '.' one pixel wide, 'M' ten, 'a' four; glyphs
// are 8 pixels high with the baseline 6 down (ascent 6, descent 2).
void WriteTestFont(const char* name) {
  StampWriter w;
  w.width = 10;
  w.height = 8;
  w.hot_y = 6;
  w.SetColor(0, 255, 255, 255);
  struct G {
    int code, advance;
  } glyphs[] = {{'.', 1}, {'M', 10}, {'a', 4}, {'X', 6}, {' ', 8}};
  for (const G& g : glyphs) {
    std::vector<int> f(80, -1);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < g.advance && x < 10; ++x) f[(size_t)y * 10 + x] = 0;
    w.frames.push_back(f);
    w.user.push_back(FontUserData(g.code, 0, g.advance, 0));
  }
  std::vector<uint8_t> file = w.File();
  ASSERT_TRUE(FileSaveAtomic(name, file.data(), file.size()));
}

class Styles : public UiTest {
 protected:
  int Define(int flags, int xm02, int xm13, int ym02, int ym13, const char* frame = nullptr) {
    WriteTestFont("tfont.fnt");
    UIStyleDef d{"tfont.fnt", flags,    GX_WHITE, GX_WHITE, GX_BLACK, xm02, ym02,
                 GX_WHITE,    GX_WHITE, GX_BLACK, xm13,     ym13,     frame};
    int id = UIStyle(d);
    defined_.push_back(id);
    return id;
  }
  void TearDown() override {
    for (int id : defined_) UIFreeStyle(id);
    UiTest::TearDown();
  }
  // The top-most and left-most rows and columns drawn by one UIDrawText on a
  // black page.
  struct Box {
    int top = 9999, left = 9999, bottom = -1, right = -1;
  };
  Box Drawn(int style, int x, int y, const char* text, int mode = 0) {
    Canvas c;
    gxCanvasCreate(&c, 200, 200, GX_565);
    Canvas* old = gxSetPage(&c);
    gxClear(GX_BLACK);
    UIDrawText(style, x, y, text, mode);
    Box b;
    for (int py = 0; py < 200; ++py)
      for (int px = 0; px < 200; ++px) {
        uint16_t v;
        memcpy(&v, gx_pixel_address(&c, px, py), 2);
        if (!v) continue;
        b.top = std::min(b.top, py), b.bottom = std::max(b.bottom, py);
        b.left = std::min(b.left, px), b.right = std::max(b.right, px);
      }
    gxSetPage(old);
    gxCanvasFree(&c);
    return b;
  }
  std::vector<int> defined_;
};

TEST_F(Styles, WidthsAndHeightsFollowFlagsMarginsAndFrames) {
  int centred = Define(UI_STYLE_CENTRE, 3, 7, 0, 0);
  int right = Define(UI_STYLE_RIGHT | UI_STYLE_WIDTH_RIGHT, 0, 2, 0, 0);
  int left = Define(0, 5, 5, 1, 4);
  int top = Define(UI_STYLE_TOP, 0, 0, 2, 3);
  // 101 pixels of text, centred: half on each side plus the larger margin.
  const char* t101 = "MMMMMMMMMM.";
  EXPECT_EQ(UITextWidth(centred, t101), 50 + 50 + 7);
  EXPECT_EQ(UITextWidth(right, t101), 101 + 101 + 2);
  EXPECT_EQ(UITextWidth(left, t101), 5);  // the width does not count right of the anchor
  EXPECT_EQ(UITextHeight(top, "a"), 8 + 3);
  EXPECT_EQ(UITextHeight(left, "a"), 4);
  // A frame stamp without text measures as the stamp, and a narrow text is
  // as wide as its frame (style 0's button face).
  Stamp* face = gxStampGet("dbutton.stp");
  EXPECT_EQ(UITextWidth(0, nullptr), gxStampWidth(face));
  EXPECT_EQ(UITextHeight(0, nullptr), gxStampHeight(face));
  EXPECT_EQ(UITextWidth(0, "a"), gxStampWidth(face));
  gxStampRelease(face);
}

TEST_F(Styles, ExtentCoversEveryModeAndTheFrame) {
  int s = Define(UI_STYLE_BASELINE | UI_STYLE_WIDTH_RIGHT, 2, 6, 1, 3);
  int l, t, r, b;
  UITextExtent(s, "aa\nM", 100, 50, &l, &t, &r, &b);
  // Two lines of 8: a block of 16 from the ascent above the baseline.
  EXPECT_EQ(l, 100);  // the anchor itself, left of the margin
  EXPECT_EQ(t, 50 - 6 + 1);
  EXPECT_EQ(r, 100 + 6 + 10 + (6 + 1) / 2);
  EXPECT_EQ(b, 50 - 6 + 3 + 16);
  UITextExtent(0, nullptr, 10, 20, &l, &t, &r, &b);
  EXPECT_EQ(l, 10);
  EXPECT_EQ(t, 20);
  EXPECT_EQ(r - l, UITextWidth(0, nullptr));
  EXPECT_EQ(b - t, UITextHeight(0, nullptr));
}

TEST_F(Styles, MultiLineTextsRiseByTheirAlignment) {
  int bottom = Define(UI_STYLE_BOTTOM, 0, 0, 0, 0);
  int middle = Define(UI_STYLE_VCENTRE, 0, 0, 0, 0);
  int plain = Define(0, 0, 0, 0, 0);
  int margins = Define(0, 4, 9, 2, 5);
  // A glyph of the plain style reaches 6 above its anchor (the baseline).
  EXPECT_EQ(Drawn(plain, 20, 100, "a").top, 94);
  EXPECT_EQ(Drawn(plain, 20, 100, "a\na\na").bottom, 100 + 16 + 1);
  // Three lines: bottom-aligned start two line heights above, centred one.
  Box b = Drawn(bottom, 20, 100, "a\na\na");
  Box m = Drawn(middle, 20, 100, "a\na\na");
  EXPECT_EQ(b.bottom - Drawn(bottom, 20, 100, "a").bottom, 0);
  EXPECT_EQ(m.bottom - Drawn(middle, 20, 100, "a").bottom, 8);
  // Odd modes take the second margins.
  EXPECT_EQ(Drawn(margins, 20, 100, "a", 0).left, 24);
  EXPECT_EQ(Drawn(margins, 20, 100, "a", 1).left, 29);
  EXPECT_EQ(Drawn(margins, 20, 100, "a", 3).top, 94 + 5);
}

TEST_F(Styles, CaretAndHitPositions) {
  int s = Define(0, 3, 3, 1, 1);
  int x, y;
  UICaretPos(s, "aM\naa", 2, &x, &y);
  EXPECT_EQ(x, 3 + 14);
  EXPECT_EQ(y, 1);
  UICaretPos(s, "aM\naa", 4, &x, &y);
  EXPECT_EQ(x, 3 + 4);
  EXPECT_EQ(y, 1 + 8);
  // Beyond the end of a line: that line's end.
  EXPECT_EQ(UICharAt(s, "aM\naa", 100, 1), 2);
  EXPECT_EQ(UICharAt(s, "aM\naa", 100, 9), 5);
  EXPECT_EQ(UICharAt(s, "aM\naa", 0, 0), 0);
  // Ties go to the lower index: 'a' is 4 wide, so x = 3 + 2 is equally near 0 and 1.
  EXPECT_EQ(UICharAt(s, "aa", 5, 1), 0);
  EXPECT_EQ(UICountChar("a\nb\n", '\n'), 2);
  EXPECT_EQ(UICountChar(nullptr, '\n'), 0);
}

TEST(WrapText, BreaksAtTheLastBlankThatFits) {
  struct Case {
    const char* src;
    int width;
    size_t size;
    const char* want;
    bool fit;
  } cases[] = {
      {"abcd efgh", 40, 64, "abcd\nefgh", true},
      {"abcdefghij", 40, 64, "abcdefghij", true},                  // a long word stays whole
      {"abcdefghij klm no", 40, 64, "abcdefghij\nklm\nno", true},  // and the scan goes on after it
      {"ab cd", 400, 64, "ab cd", true},
      {"ab\ncd ef", 24, 64, "ab\ncd\nef", true},    // a line break starts a new line
      {"one two three", 40, 8, "one\ntwo", false},  // cut to the destination first
      {"a b", -5, 8, "a b", true},                  // no width: nothing fits, nothing hangs
      {"", 40, 8, "", true},
  };
  for (const Case& c : cases) {
    char out[80];
    memset(out, 'x', sizeof out);
    EXPECT_EQ(UIWrapText(0, c.width, out, c.size, c.src), c.fit) << c.src;
    EXPECT_STREQ(out, c.want) << c.src << " to " << c.width;
    EXPECT_EQ(out[c.size], 'x') << "nothing written past the destination";
  }
}

using StylesDeath = Styles;

TEST_F(StylesDeath, TableLimitsAndBadUsesStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(UIDrawText(0, 0, 0, "a", MODE_MAX), "mode < MODE_MAX");
  EXPECT_DEATH(UITextWidth(MAX_STYLES, "a"), "style < MAX_STYLES");
  EXPECT_DEATH(UITextWidth(30, "a"), "style_table|in_use");
  EXPECT_DEATH(
      {
        for (int i = 0; i < MAX_STYLES; ++i) Define(0, 0, 0, 0, 0);
      },
      "UIStyle: too many styles");
  EXPECT_DEATH(
      {
        Define(0, 0, 0, 0, 0);
        UIEnd();
      },
      "UIStyle 24 still in use");
}

}  // namespace
}  // namespace uitest
