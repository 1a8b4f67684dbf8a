// The chassis camera's see-through view as a player gets it: a single race
// from the main menu, the near chase camera (the car's painted body), then
// the chassis camera key. Its consecutive presented frames show the x-ray
// glass, the front suspension and the wheels, and none of the paint, which
// stays hidden in every page.
#include <gtest/gtest.h>

#include "screens.h"

namespace {

using e2e::Frame;
using Chassis = e2e::Screen;

constexpr int kFrames = 6;

// The car's paint (red, not the springs' darker pink) and the x-ray glass
// (blue over what lies behind).
bool IsPaint(int r, int g, int b) { return r > 80 && g * 4 < r && b * 4 < r; }
bool IsGlass(int r, int g, int b) { return b > r + 25 && b > g + 10; }
// The suspension's grey arms and the tyres' black.
bool IsMetal(int r, int g, int b) { return r > 130 && std::abs(r - g) < 20 && std::abs(r - b) < 25; }
bool IsTyre(int r, int g, int b) { return r < 60 && g < 60 && b < 60; }

// The lower part of the 640x480 race view in front of the camera, right of
// the tachometer; its two sides, where the front wheels are.
struct Box {
  int x0, y0, x1, y1;
};
constexpr Box kBonnet{160, 340, 640, 480};
constexpr Box kCentre{200, 380, 440, 480};
constexpr Box kCar{230, 300, 410, 455};  // the car's place in the chase view
constexpr Box kLeftWheel{60, 400, 160, 480};
constexpr Box kRightWheel{460, 400, 620, 480};

double Share(const Frame& f, const Box& b, bool (*test)(int, int, int)) {
  int sx = f.width, sy = f.height;  // boxes are in 640x480
  return f.Share(b.x0 * sx / 640, b.y0 * sy / 480, b.x1 * sx / 640, b.y1 * sy / 480, test);
}

// The window (1024x768) shows the see-through view: glass under the horizon.
bool SeeThroughShown(const Frame& f) {
  return f.Share(320, 610, 700, 768, IsGlass) > 0.3 && f.Share(320, 610, 700, 768, IsPaint) < 0.05;
}

TEST_F(Chassis, SeeThroughViewShowsGlassSuspensionAndWheelsWithoutPaint) {
  e2e::Game game(x_, "chassis");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, e2e::CapturingOptions(game, "view", kFrames)));
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));

  // The body as the chase camera sees it: the paint fills the car.
  Frame f;
  ASSERT_TRUE(game.Key("F5"));
  ASSERT_TRUE(game.WaitFrame(
      "chase", [](const Frame& d) { return d.Share(380, 600, 640, 700, IsPaint) > 0.3; }, &f))
      << game.LogTail();
  std::vector<Frame> body;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "view", kFrames, &body));
  for (int i = 0; i < kFrames; i++) {
    EXPECT_GT(Share(body[i], kCar, IsPaint), 0.3) << "chase frame " << i;
    EXPECT_LT(Share(body[i], kCentre, IsGlass), 0.05) << "chase frame " << i;
  }

  // The player's key for the chassis camera.
  ASSERT_TRUE(game.Key("F3"));
  ASSERT_TRUE(game.WaitFrame("chassis", SeeThroughShown, &f))
      << "glass " << f.Share(320, 610, 700, 768, IsGlass) << ", paint " << f.Share(320, 610, 700, 768, IsPaint);
  std::vector<Frame> see;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "view", kFrames, &see, kFrames));
  for (int i = 0; i < kFrames; i++) {
    const Frame& s = see[i];
    EXPECT_LT(Share(s, kBonnet, IsPaint), 0.02) << "chassis frame " << i << ": the body's paint shows";
    EXPECT_LT(Share(s, kBonnet, e2e::IsYellow), 0.002) << "chassis frame " << i << ": the body's stripe shows";
    EXPECT_GT(Share(s, kCentre, IsGlass), 0.3) << "chassis frame " << i << ": no x-ray glass";
    EXPECT_GT(Share(s, kCentre, IsMetal), 0.02) << "chassis frame " << i << ": no suspension";
    EXPECT_GT(Share(s, kLeftWheel, IsTyre), 0.1) << "chassis frame " << i << ": no left front wheel";
    EXPECT_GT(Share(s, kRightWheel, IsTyre), 0.1) << "chassis frame " << i << ": no right front wheel";
  }
}

}  // namespace
