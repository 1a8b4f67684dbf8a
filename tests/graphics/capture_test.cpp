// Frame capture: PNG encoding of the 16-bit formats, and capturing
// presented frames by pattern.
#include "gfx_fixture.h"
#include "graphics/color_local.h"

namespace gtest_gfx {
namespace {

// Widening repeats the high bits in the low ones so that full value becomes 255: in 0x8410 red 16
// gives 132 and green 32 gives 130, hence 0x848284.
TEST(CaptureEncode, SixteenBitPixelsWidenToFullRange) {
  struct Case {
    VideoFormat format;
    uint16_t pixel;
    uint32_t rgb;
  } cases[] = {
      {VIDEO_FMT_565, 0xFFFF, 0xFFFFFF},  {VIDEO_FMT_565, 0xF800, 0xFF0000},  {VIDEO_FMT_565, 0x07E0, 0x00FF00},
      {VIDEO_FMT_565, 0x8410, 0x848284},  {VIDEO_FMT_555, 0x7FFF, 0xFFFFFF},  {VIDEO_FMT_555, 0x001F, 0x0000FF},
      {VIDEO_FMT_4444, 0xF0F0, 0x00FF00}, {VIDEO_FMT_1555, 0xFC00, 0xFF0000},
  };
  for (const Case& c : cases) {
    // Two rows of three pixels in a padded pitch; the pixel at (2, 1).
    std::vector<uint16_t> mem(2 * 5, 0);
    // The pitch of 10 bytes is 5 pixels for rows of 3, so row 1 starts at index 5. In the decoded
    // picture there is no padding, and the same pixel is at 1 x 3 + 2 = 5.
    mem[5 + 2] = c.pixel;
    std::vector<uint8_t> png;
    ASSERT_TRUE(CaptureEncodePng((const uint8_t*)mem.data(), 3, 2, 10, c.format, &png));
    int w, h;
    std::vector<uint32_t> rgb;
    ASSERT_TRUE(CaptureDecodePng(png, &w, &h, &rgb));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(rgb[5], c.rgb) << std::hex << c.pixel;
    EXPECT_EQ(rgb[0], 0u);
  }
  std::vector<uint8_t> png;
  uint16_t px = 0;
  EXPECT_FALSE(CaptureEncodePng((const uint8_t*)&px, 0, 1, 2, VIDEO_FMT_565, &png));
  EXPECT_FALSE(CaptureEncodePng((const uint8_t*)&px, 2, 1, 2, VIDEO_FMT_565, &png));  // pitch < row
  // A depth format holds no colours, so it can't be encoded.
  EXPECT_FALSE(CaptureEncodePng((const uint8_t*)&px, 1, 1, 2, VIDEO_FMT_Z16, &png));
  int w, h;
  std::vector<uint32_t> rgb;
  EXPECT_FALSE(CaptureDecodePng({1, 2, 3}, &w, &h, &rgb));
}

TEST(CaptureEncode, RgbValuesComeBackFromTheirPng) {
  const std::vector<uint32_t> rgb = {0x000000, 0xFFFFFF, 0x123456, 0xFF0000, 0x00FF00, 0x0000FF};
  std::vector<uint8_t> png;
  ASSERT_TRUE(CaptureEncodeRgbPng(rgb, 3, 2, &png));
  int w, h;
  std::vector<uint32_t> back;
  ASSERT_TRUE(CaptureDecodePng(png, &w, &h, &back));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(back, rgb);
  EXPECT_FALSE(CaptureEncodeRgbPng(rgb, 2, 2, &png));  // not width x height values
  EXPECT_FALSE(CaptureEncodeRgbPng({}, 0, 0, &png));
}

class Capture : public GfxFixture {
 protected:
  // Capturing stops before the mode goes away. The mode is unset only if there is one, since a
  // test can fail before setting it.
  void TearDown() override {
    CaptureStop();
    if (gx_mode != VIDEO_UNKNOWN) gxUnsetMode();
    GfxFixture::TearDown();
  }
};

TEST_F(Capture, EveryNthPresentedFrameIsWritten) {
  // The name must hold exactly one number pattern: none would give every picture the same name,
  // and two would need a second number.
  EXPECT_FALSE(CaptureStart("nonumber.png", 1));
  EXPECT_FALSE(CaptureStart("two%d%d.png", 1));
  ASSERT_TRUE(CaptureStart("shot%03d.png", 2));
  gxSetMode(VIDEO_640x480x16);
  const gxColor colours[] = {GX_RED, GX_GREEN, GX_BLUE, GX_WHITE, GX_YELLOW};
  // Each frame is filled with one colour, so a picture's colour tells which frame it was taken
  // from.
  for (gxColor c : colours) {
    Canvas page;
    ASSERT_TRUE(gxLockPage(&page));
    gxClear(c);
    gxUnlockPage();
    gxFlip();
  }
  EXPECT_EQ(CaptureCount(), 3);  // frames 0, 2 and 4
  // The colours of frames 0, 2 and 4. GX_RED is the darker red, 15 of 31, which widens to 0x7B.
  const uint32_t expect[] = {0x7B0000, 0x0000FF, 0xFFFF00};
  for (int i = 0; i < 3; ++i) {
    char name[32];
    // Pictures are numbered in the order they are written, not by frame: frame 4 is shot002.png.
    snprintf(name, sizeof name, "/shot%03d.png", i);
    std::string bytes = ztest::ReadFile(Root() + name);
    int w, h;
    std::vector<uint32_t> rgb;
    ASSERT_TRUE(CaptureDecodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()), &w, &h, &rgb));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // One pixel is enough because the whole frame has one colour; index 12345 is column 185 of row
    // 19.
    EXPECT_EQ(rgb[12345], expect[i]) << i;
  }
}

}  // namespace
}  // namespace gtest_gfx
