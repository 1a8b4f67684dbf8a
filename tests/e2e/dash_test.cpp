// The status band over a race as the game presents it, frame by frame: the
// game triple-buffers, so a band copied into one page only would show the
// previous screen in the other two. Consecutive presented frames are taken
// by the game itself (its frame capture, started by a file the test writes).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/capture.h"
#include "screens.h"
#include "testutil.h"

namespace {

using e2e::Frame;
namespace fs = std::filesystem;

constexpr int kFrames = 9;
constexpr int kBandW = 640, kBandH = 64;

// The band's fields that change from frame to frame (lap time, gaps, speed),
// in band coordinates.
struct Area {
  int x1, y1, x2, y2;
};
constexpr Area kMoving[] = {{340, 24, 436, 38}, {48, 23, 204, 52}, {508, 33, 560, 49}};

// With a scaled band a field's pixels spread a little beyond its area.
bool Moving(int x, int y) {
  constexpr int m = 3;
  for (const Area& a : kMoving)
    if (x >= a.x1 - m && x < a.x2 + m && y >= a.y1 - m && y < a.y2 + m) return true;
  return false;
}

e2e::GameOptions CapturingOptions(const e2e::Game& game) { return e2e::CapturingOptions(game, "band", kFrames); }
void TakeFrames(e2e::Game& game, std::vector<Frame>* frames) { e2e::TakeFrames(game, "band", kFrames, frames); }

// Every frame shows the same band across the whole width (its height in
// proportion): the panel, not black, the same pixels in each outside the
// fields that count.
void ExpectSteadyBand(const std::vector<Frame>& frames, const std::string& what) {
  ASSERT_EQ((int)frames.size(), kFrames);
  const Frame& first = frames[0];
  int w = first.width, band_h = kBandH * w / kBandW;
  auto lit = [](int r, int g, int b) { return r + g + b > 60; };
  EXPECT_GT(first.Share(0, 0, w, band_h, lit), 0.3) << what << ": no band in the first frame";
  EXPECT_GT(first.Share(0, 0, w / 8, band_h, lit), 0.2) << what << ": the band leaves the left of the screen";
  EXPECT_GT(first.Share(w - w / 8, 0, w, band_h, lit), 0.2) << what << ": the band leaves the right of the screen";
  for (int i = 1; i < kFrames; i++) {
    const Frame& f = frames[i];
    ASSERT_EQ(f.width, w);
    int differ = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < band_h; y++)
      for (int x = 0; x < w; x++) {
        if (Moving(x * kBandW / w, y * kBandW / w)) continue;
        if (f.at(x, y) != first.at(x, y) && differ++ == 0) first_x = x, first_y = y;
      }
    EXPECT_EQ(differ, 0) << what << ": frame " << i << " differs from frame 0 at " << differ
                         << " band pixels, the first at (" << first_x << ", " << first_y << ")";
  }
}

// The race starts in the cockpit camera: its gear display, a black box with
// the gear's character in it, in the lower left of every frame.
void ExpectGearDisplay(const std::vector<Frame>& frames, const std::string& what) {
  for (size_t i = 0; i < frames.size(); i++) {
    const Frame& f = frames[i];
    int h = f.height;
    EXPECT_GT(f.Share(20, h - 41, 40, h - 15, e2e::IsBlack), 0.4) << what << ": no gear display in frame " << i;
    EXPECT_GT(f.Share(20, h - 41, 40, h - 15, e2e::IsYellow), 0.0) << what << ": no gear in frame " << i;
  }
}

// A single race at a video mode (0: the options' default): the band and the
// tachometer in consecutive frames.
void RaceAtMode(e2e::Game& game, int mode, int want_width) {
  if (mode) {
    fs::create_directories(game.root() + "/Config");
    std::ofstream(game.root() + "/Config/options.cfg") << "version 1\n[GX]\nvideo_mode " << mode << "\n";
  }
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, CapturingOptions(game)));
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));
  std::vector<Frame> frames;
  ASSERT_NO_FATAL_FAILURE(TakeFrames(game, &frames));
  std::string what = "race at " + std::to_string(want_width);
  EXPECT_EQ(frames[0].width, want_width) << what;
  ExpectSteadyBand(frames, what);
  ExpectGearDisplay(frames, what);
  // Its screen places are the default mode's.
  if (!mode) {
    ASSERT_NO_FATAL_FAILURE(e2e::EndRaceAndExit(game));
  }
}

using Dashboard = e2e::Screen;

// A video mode of the options (0: the default) and its screen width.
struct Mode {
  int mode, width;
};
class DashboardAtMode : public e2e::Screen, public ::testing::WithParamInterface<Mode> {};

TEST_P(DashboardAtMode, BandAcrossTheScreenTheSameInConsecutiveFramesOfARace) {
  e2e::Game game(x_, "dash-" + std::to_string(GetParam().width));
  RaceAtMode(game, GetParam().mode, GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(Modes, DashboardAtMode,
                         ::testing::Values(Mode{0, 640}, Mode{1, 512}, Mode{3, 800}, Mode{4, 1024}),
                         [](const ::testing::TestParamInfo<Mode>& i) {
                           return "Width" + std::to_string(i.param.width);
                         });

TEST_F(Dashboard, BandTheSameInConsecutiveFramesOfCareerQualifying) {
  e2e::Game game(x_, "dash-career");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, CapturingOptions(game)));
  ASSERT_NO_FATAL_FAILURE(e2e::NewCareerToQualifying(game));
  std::vector<Frame> frames;
  ASSERT_NO_FATAL_FAILURE(TakeFrames(game, &frames));
  ExpectSteadyBand(frames, "career qualifying");
}

}  // namespace
