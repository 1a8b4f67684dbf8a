// Frames of another size than the window's where no graphics driver is
// there (the private X server has none): the menus' 640x480 frames are
// scaled straight into the 1024x768 window's surface, nearest pixel, with
// no OpenGL library loaded into the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens.h"

namespace {

using e2e::Frame;
using Present = e2e::Screen;

// The window pixels a frame scaled to the window's size gives.
Frame Scaled(const Frame& f, int w, int h) {
  Frame s;
  s.width = w;
  s.height = h;
  s.rgb.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      s.rgb[size_t(y) * w + x] = f.at((2 * x + 1) * f.width / (2 * w), (2 * y + 1) * f.height / (2 * h));
  return s;
}

int Differing(const Frame& a, const Frame& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) n += a.rgb[i] != b.rgb[i];
  return n;
}

TEST_F(Present, MenuFramesAreScaledIntoTheWindowWithoutOpenGl) {
  constexpr int kFrames = 4;
  e2e::Game game(x_, "present-scaled");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, e2e::CapturingOptions(game, "menu", kFrames)));
  std::vector<Frame> frames;
  // A menu standing still presents no frames: the pointer is moved over
  // an empty stretch of it.
  int side = 0;
  ASSERT_NO_FATAL_FAILURE(
      e2e::TakeFrames(game, "menu", kFrames, &frames, 0, [&] { game.MouseMoveTo(480 + 40 * (side ^= 1), 740); }));
  ASSERT_EQ(frames[0].width, 640);
  // The menu stands still: every presented frame is the one in the window,
  // once the X server has drawn the last (on a busy machine a moment later).
  const Frame want = Scaled(frames.back(), 1024, 768);
  for (int i = 0; i < kFrames; i++) EXPECT_EQ(Differing(Scaled(frames[i], 1024, 768), want), 0) << "frame " << i;
  Frame shown;
  const bool drawn = game.WaitFrame(
      "menu-window", [&](const Frame& f) { return Differing(f, want) == 0; }, &shown, 30);
  ASSERT_EQ(shown.width, 1024);
  ASSERT_EQ(shown.height, 768);
  EXPECT_TRUE(drawn) << Differing(shown, want) << " window pixels differ from the last frame";
  std::string maps = ztest::ReadFile("/proc/" + std::to_string(game.pid()) + "/maps");
  for (const char* lib : {"libGL", "libEGL", "swrast", "libLLVM", "libgallium"})
    EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " is loaded";
}

}  // namespace
