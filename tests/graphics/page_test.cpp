// A whole 640 x 480 page with the sample fonts and stamps, primitives,
// blits and text, presented through the flip and captured to PNG
// (build/gfx2d_page.png) for anyone to look at.
#include "gfx_fixture.h"
#include "graphics/graph.h"
#include "graphics/graph_local.h"

#include <cmath>

namespace gtest_gfx {
namespace {

// The base SetUp comes first because it makes the root folder, starts the resource module there
// and begins gx. The sample set is then copied in and loaded by its bare name, and the mode is set
// last. TearDown undoes this in reverse, so the mode and the set are gone before the base ends gx
// and the resource module.
class Page : public GfxFixture {
 protected:
  void SetUp() override {
    GfxFixture::SetUp();
    std::string res = ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/common.res");
    ASSERT_FALSE(res.empty()) << "sample data not built";
    ztest::WriteFile(Root() + "/common.res", res);
    ResourceSetLoad("common.res");
    gxSetMode(VIDEO_640x480x16);
  }
  void TearDown() override {
    gxUnsetMode();
    ResourceSetUnload("common.res");
    GfxFixture::TearDown();
  }
};

// Runs from -30 to 50, within the graph's -50..50. This matters because GraphPlot leaves out a
// segment that goes outside the range.
float Wave(float x, void*) { return 40.0f * sinf(x * 0.08f) + 10.0f; }

// Draws onto the current page, so the caller must have locked one. Failed assertions return from
// this function alone, and the caller carries on.
void DrawPage() {
  Stamp* bg = gxStampGet("main_t.stp");
  ASSERT_NE(bg, nullptr);
  // Once drawn, the pixels are on the page, so the stamp can be released at once; each fetch here
  // has its own release.
  gxStampDraw(bg, 0, 0, 0, nullptr);
  gxStampRelease(bg);

  Font* title = gxFontLoad("euro19.fnt");
  Font* body = gxFontLoad("euro12.fnt");
  Font* small = gxFontLoad("euro9.fnt");
  Font* mono = gxFontLoad("cour14.fnt");
  Font* lcd = gxFontLoad("r_lcd.fnt");
  Font* serif = gxFontLoad("lcallig.fnt");
  ASSERT_TRUE(title && body && small && mono && lcd && serif);
  DualPalette* yellow = gxPaletteAlloc();
  DualPalette* white = gxPaletteAlloc();
  DualPalette* green = gxPaletteAlloc();
  gxPaletteGradient(yellow, GX_YELLOW, 0x18E30C63);
  gxPaletteGradient(white, GX_WHITE, 0x4A492529);
  gxPaletteGradient(green, GX_LIGHTGREEN, GX_BLACK);

  gxFontPrintf(title, yellow, FONT_CENTER | FONT_VCENTER, 320, 21, "Zorvo Racing");
  Stamp* panel = gxStampGet("dialog1.stp");
  gxStampDraw(panel, 20, 60, 0, nullptr);
  gxStampRelease(panel);
  gxFontPrintf(body, white, FONT_TOP, 30, 64, "Race results");
  const char* names[] = {"A. Moreau", "K. Lindqvist", "J. Okafor", "M. Sato"};
  // Rows are 22 pixels apart. Names start at x 30, and times are right-aligned at 320 so that
  // their digits line up; the last row reads 1:26.234.
  for (int i = 0; i < 4; ++i) {
    gxFontPrintf(small, white, 0, 30, 110 + i * 22, "%d. %s", i + 1, names[i]);
    gxFontPrintf(mono, green, FONT_RIGHT, 320, 110 + i * 22, "1:%02d.%03d", 23 + i, 417 - i * 61);
  }
  gxFontPrintf(lcd, green, FONT_RIGHT | FONT_TOP, 620, 60, "187");
  gxFontPrintf(small, white, FONT_RIGHT | FONT_TOP, 620, 84, "km/h");
  gxFontPrintf(serif, yellow, FONT_CENTER, 470, 150, "Grand Prix");

  // Primitives.
  gxFillRect(360, 170, 620, 260, 0x21082104);
  // The test probes (400, 240) in this triangle. At row 240 its sides are near x 386 and 454, so
  // the point is well inside; later drawing must keep off it.
  gxFillTriangle(380, 250, 420, 180, 460, 250, GX_LIGHTRED);
  gxCircle(510, 215, 30, GX_YELLOW);
  gxCircle(510, 215, 20, GX_LIGHTCYAN);
  for (int i = 0; i < 8; ++i) gxLine(560, 180 + i * 10, 615, 250 - i * 8, GX_LIGHTGREEN);

  // A soft 4:4:4:4 blob alpha-blitted over the road, and a zoomed copy of
  // a checker.
  Canvas blob;
  gxCanvasCreate(&blob, 48, 48, GX_4444);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      float d = sqrtf((float)((x - 24) * (x - 24) + (y - 24) * (y - 24))) / 24.0f;
      // Alpha fades from 15 at the centre to 0 at radius 24; halfway, at 12, it is 7.5, cut to 7.
      // Corners lie beyond the radius, and without the test for d their negative alpha would set
      // high bits and show.
      int a = d >= 1.0f ? 0 : (int)((1.0f - d) * 15.0f);
      uint16_t p = (uint16_t)(a << 12 | 0x0F80);
      memcpy(gx_pixel_address(&blob, x, y), &p, 2);
    }
  gxAlphaBlit(&blob, 296, 330);
  gxCanvasFree(&blob);
  Canvas checker;
  gxCanvasCreate(&checker, 4, 4, GX_565);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      uint16_t p = ((x + y) & 1) ? 0xFFFF : 0x0000;
      memcpy(gx_pixel_address(&checker, x, y), &p, 2);
    }
  // Each of the 4 x 4 texels becomes a 12-pixel square, 48 x 48 in all. The canvas is freed after
  // the zoom has read it.
  gxZoom(&checker, 560, 400, 12.0f, 12.0f);
  gxCanvasFree(&checker);

  // A graph with axes.
  GraphInfo g{30, 300, 250, 440, 60, 0.0f, 100.0f, -50.0f, 50.0f};
  gxFillRect(20, 290, 262, 450, 0x10821041);
  GraphFrame(&g, GX_DARKGRAY);
  GraphAxes(&g, 4, 2, GX_LIGHTGRAY);
  GraphPlot(&g, Wave, nullptr, GX_YELLOW);

  Stamp* cursor = gxStampGet("cursor.stp");
  gxStampDraw(cursor, 420, 380, 0, nullptr);
  gxStampRelease(cursor);
  gxFontPrintf(nullptr, nullptr, 0, 8, 466, "debug font: fps 60.0  tris 1234");

  gxPaletteFree(yellow);
  gxPaletteFree(white);
  gxPaletteFree(green);
  gxFontFree(title);
  gxFontFree(body);
  gxFontFree(small);
  gxFontFree(mono);
  gxFontFree(lcd);
  gxFontFree(serif);
}

TEST_F(Page, DrawsPresentsAndCapturesAWholePage) {
  Canvas page;
  ASSERT_TRUE(gxLockPage(&page));
  EXPECT_EQ(page.wid, 640);
  EXPECT_EQ(page.hit, 480);
  DrawPage();
  uint16_t probe;
  // Read while the page is still locked, since the address belongs to the locked surface.
  memcpy(&probe, gx_pixel_address(&page, 400, 240), 2);  // inside the triangle
  gxUnlockPage();
  std::string png = std::string(ZORVO_BUILD_DIR) + "/gfx2d_page.png";
  // Armed before the flip, because it is the flip that presents the frame to be captured.
  CaptureNextFrame(png.c_str());
  gxFlip();
  std::string bytes = ztest::ReadFile(png);
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(CaptureDecodePng(data, &w, &h, &rgb));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(probe, 0xF800);
  // Pixels are stored row by row, 640 to a row. Full red is 0xF800 on the 5:6:5 page and 0xFF0000
  // in the PNG, so the probe and the file must agree on the same point.
  EXPECT_EQ(rgb[(size_t)240 * 640 + 400], 0xFF0000u);
}

}  // namespace
}  // namespace gtest_gfx
