// Canvas records, colours, canvas files and canvas resources.
#include "gfx_fixture.h"
#include "graphics/canvas_local.h"
#include "graphics/color_local.h"

namespace gtest_gfx {
namespace {

using CanvasT = GfxFixture;
using CanvasDeath = GfxFixture;

// Narrowing cuts the low bits and widening fills with zeros, so a round trip can lose colour:
// white in 5:5:5 becomes 0xFFDF in 5:6:5, with green 62 instead of 63.
TEST(Colours, ConversionsDropLowBitsAndWidenWithZeros) {
  EXPECT_EQ(gx_565_to_555(0xFFFF), 0x7FFF);
  EXPECT_EQ(gx_565_to_555(0x0020), 0x0000);  // green's lowest bit is lost
  EXPECT_EQ(gx_555_to_565(0x7FFF), 0xFFDF);  // green's new lowest bit is 0
  EXPECT_EQ(gx_555_to_565(0xFFFF), 0xFFDF);  // bit 15 ignored
  EXPECT_EQ(gx_4444_to_555(0x0FFF), 0x7BDE);
  EXPECT_EQ(gx_4444_to_565(0x0FFF), 0xF79E);
  EXPECT_EQ(gx_8888_to_555(0xFF808080), 0x4210);
  EXPECT_EQ(gx_8888_to_565(0xFF808080), 0x8410);
  EXPECT_EQ(gx_555_to_8888(0x7FFF), 0x00F8F8F8u);
  EXPECT_EQ(gx_565_to_8888(0xFFFF), 0x00F8FCF8u);
  EXPECT_EQ(gx_8888_to_color(0xFFFFFFFF), GX_WHITE);
  // The standard colours are consistent pairs of the same colour.
  const gxColor all[] = {GX_BLACK,    GX_BLUE,         GX_GREEN,    GX_CYAN,      GX_RED,        GX_MAGENTA,
                         GX_BROWN,    GX_LIGHTGRAY,    GX_DARKGRAY, GX_LIGHTBLUE, GX_LIGHTGREEN, GX_LIGHTCYAN,
                         GX_LIGHTRED, GX_LIGHTMAGENTA, GX_YELLOW,   GX_WHITE};
  // A gxColor holds the 5:6:5 pixel in its upper 16 bits and the 5:5:5 pixel in its lower 16.
  // Reducing the first must give the second, or a colour would differ between page formats.
  for (gxColor c : all) EXPECT_EQ(gx_565_to_555((uint16_t)(c >> 16)), (uint16_t)c) << std::hex << c;
}

TEST_F(CanvasT, CreateWrapClipAndPage) {
  Canvas c;
  gxCanvasCreate(&c, 7, 3, GX_8888);
  EXPECT_EQ(c.info, 0x82);
  // wrap is the length of a row in bytes: 7 pixels of 4 bytes.
  EXPECT_EQ(c.wrap, 28);
  EXPECT_EQ(c.clip_x2, 7);
  EXPECT_EQ(c.clip_y2, 3);
  // A clip reaching past the canvas is cut to it: -5 becomes 0 and 100 becomes 7.
  gxSetClip(&c, -5, 1, 100, 2);
  EXPECT_EQ(c.clip_x1, 0);
  EXPECT_EQ(c.clip_y1, 1);
  EXPECT_EQ(c.clip_x2, 7);
  EXPECT_EQ(c.clip_y2, 2);
  gxResetClip(&c);
  EXPECT_EQ(c.clip_y1, 0);
  Canvas* old = gxSetPage(&c);
  // gxSetPage returns the page it replaces, so one call both checks that c was the page and puts
  // the old one back. That has to happen before c is freed, or the page would point at a freed
  // canvas.
  EXPECT_EQ(gxSetPage(old), &c);
  gxCanvasFree(&c);
  EXPECT_EQ(c.bits, nullptr);
  EXPECT_EQ(c.info, 0);
  uint16_t px[4];
  Canvas w;
  gxCanvasWrap(&w, GX_555, px, 2, 2, 4);
  // A wrapped canvas is valid but doesn't own its pixels, so it lacks GX_ALLOC, which gxCanvasFree
  // insists on.
  EXPECT_EQ(w.info, GX_VALID);
  EXPECT_TRUE(page_valid(&w));
}

TEST_F(CanvasDeath, BadClipsAndFreeingWrappedCanvasesAreFatal) {
  Canvas* c = Make(4, 4, GX_565);
  // x1 equal to x2 would be an empty clip. That is fatal, unlike a clip that is merely too large,
  // which is cut to fit.
  EXPECT_DEATH(gxSetClip(c, 2, 0, 2, 4), "x1 < x2");
  uint16_t px[4];
  Canvas w;
  gxCanvasWrap(&w, GX_565, px, 2, 2, 4);
  EXPECT_DEATH(gxCanvasFree(&w), "cp->info&GX_ALLOC");
  Canvas blank;
  EXPECT_DEATH(gxCanvasCreate(&blank, 0, 4, GX_565), "wid > 0");
}

TEST_F(CanvasT, CanvasFilesRoundTripAndMismatchesAreRefused) {
  Canvas* src = Make(5, 3, GX_565, 0, false);
  for (int i = 0; i < 15; ++i) Set(src, i % 5, i / 5, (uint32_t)(0x100 + i));
  ASSERT_TRUE(CanvasWrite(src, "paint1.cvs"));
  std::string file = ztest::ReadFile(Root() + "/paint1.cvs");
  // A 20-byte header, a 36-byte canvas record and 5 x 3 pixels of 2 bytes.
  ASSERT_EQ(file.size(), 20u + 36u + 30u);
  // The four-letter tags appear with their bytes reversed, as a little-endian number is stored.
  EXPECT_EQ(file.substr(0, 4), "0SER");
  EXPECT_EQ(file.substr(4, 4), "VNAC");
  // The record follows the header directly, so byte 20 is its format and byte 21 its info.
  EXPECT_EQ(file[20], GX_565);
  EXPECT_EQ((uint8_t)file[21], 0x82);

  Canvas* same = Make(5, 3, GX_565, 0, false);
  ASSERT_TRUE(CanvasRead(same, "paint1.cvs"));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(At(same, i % 5, i / 5), (uint32_t)(0x100 + i));

  struct Case {
    int w, h;
    uint8_t format;
    const char* report;
  } cases[] = {
      {5, 3, GX_555, "CanvasRead: bad format (4 != 3)"},
      {4, 3, GX_565, "CanvasRead: bad wid (5 != 4)"},
      {5, 2, GX_565, "CanvasRead: bad hit (3 != 2)"},
  };
  // Each canvas differs from the file in one property, so each report has its own cause. The
  // reports give the file's value first and the canvas's second.
  for (const Case& c : cases) {
    Canvas* other = Make(c.w, c.h, c.format, 0x7777, false);
    // Cleared so that the report checked below must come from this read.
    LogLines().clear();
    EXPECT_FALSE(CanvasRead(other, "paint1.cvs"));
    EXPECT_TRUE(Logged(c.report)) << c.report;
    EXPECT_EQ(At(other, 0, 0), 0x7777u);  // untouched
  }
  EXPECT_FALSE(CanvasRead(same, "missing.cvs"));
}

TEST_F(CanvasT, DamagedPaintingsAreRefusedWithoutTouchingTheCanvas) {
  Canvas* src = Make(4, 4, GX_8888, 0x11223344, false);
  ASSERT_TRUE(CanvasWrite(src, "paint2.cvs"));
  std::string good = ztest::ReadFile(Root() + "/paint2.cvs");
  struct Case {
    std::string bytes;
    const char* report;
  } cases[] = {
      {good.substr(0, good.size() - 1), "too short"},
      {good.substr(0, 30), "can't load header"},
      {good.substr(0, 8) + std::string("\x02\0\0\0", 4) + good.substr(12), "can't load header"},
      {"", "can't load header"},
  };
  // One byte less leaves header and record whole but the pixels short. 30 bytes end inside the
  // record, which needs 20 + 36. The third case changes the version at offset 8, and that too
  // counts as a header that can't be loaded.
  for (const Case& c : cases) {
    ztest::WriteFile(Root() + "/bad.cvs", c.bytes);
    Canvas* dst = Make(4, 4, GX_8888, 0x55, false);
    LogLines().clear();
    EXPECT_FALSE(CanvasRead(dst, "bad.cvs"));
    EXPECT_TRUE(Logged(c.report)) << c.report;
    // The last pixel is checked, since a reader that copied before checking the length would have
    // changed some of the canvas.
    EXPECT_EQ(At(dst, 3, 3), 0x55u);
  }
}

TEST_F(CanvasT, ResourceCanvasesAreOneRecordPerResource) {
  Canvas* src = Make(3, 2, GX_4444, 0xF123, false);
  Put("shade.cvs", CanvasImage(src, true));
  Canvas* a = gxCanvasGet("shade.cvs");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->wid, 3);
  EXPECT_EQ(a->hit, 2);
  EXPECT_EQ(a->format, GX_4444);
  EXPECT_EQ(At(a, 2, 1), 0xF123u);
  uint8_t* bits = a->bits;
  // A second get returns the same record and the same pixels, and each get is paired with a
  // release of its own.
  Canvas* b = gxCanvasGet("shade.cvs");
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->bits, bits);
  // The resource draws like any canvas.
  Canvas* page = Make(4, 4, GX_565);
  gxZoom(a, 1, 1, 1.0f, 1.0f);
  // Drawn from (1, 1), page pixel (3, 2) is source pixel (2, 1). Its 0xF123 loses the alpha and
  // widens to red 2, green 8, blue 6, which is 0x1106.
  EXPECT_EQ(At(page, 3, 2), 0x1106u);  // red 1, green 2, blue 3 at the top of their 5:6:5 fields
  gxCanvasRelease(b);
  gxCanvasRelease(a);
}

TEST_F(CanvasDeath, BrokenCanvasResourcesStopWithAReason) {
  Canvas* src = Make(4, 4, GX_565, 0, false);
  std::vector<uint8_t> img = CanvasImage(src, true);
  // Two bytes less is exactly one 5:6:5 pixel missing.
  std::vector<uint8_t> short_pixels(img.begin(), img.end() - 2);
  std::vector<uint8_t> narrow = img;
  // The wrap field is at offset 16 of the record, after the 20-byte header. Four pixels of 2 bytes
  // need 8, so with 6 the rows would overlap.
  ResPut32(narrow.data() + 20 + 16, 6);  // wrap below wid x 2
  std::vector<uint8_t> format = img;
  format[20] = 9;
  std::vector<uint8_t> version = img;
  ResPut32(version.data() + 8, 2);
  Put("short.cvs", short_pixels);
  Put("narrow.cvs", narrow);
  Put("format.cvs", format);
  Put("version.cvs", version);
  EXPECT_DEATH(gxCanvasGet("short.cvs"), "gxCanvasGet\\(short.cvs\\): bad canvas record");
  EXPECT_DEATH(gxCanvasGet("narrow.cvs"), "bad canvas record");
  EXPECT_DEATH(gxCanvasGet("format.cvs"), "bad canvas record");
  EXPECT_DEATH(gxCanvasGet("version.cvs"), "gxCanvasGet\\(version.cvs\\): wrong ver \\(2 != 1\\)");
  // A missing resource is fatal here, while CanvasRead just returns false for a missing file.
  EXPECT_DEATH(gxCanvasGet("none.cvs"), "gxCanvasGet\\(none.cvs\\) fails");
}

}  // namespace
}  // namespace gtest_gfx
