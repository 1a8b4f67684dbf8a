// Sliders, slider and scroll arrows with their auto-repeat, scroll bars.
#include <cmath>

#include "ui_fixture.h"

namespace uitest {
namespace {

using Sliders = UiTest;

// Eleven steps span ten intervals, so the values are multiples of 0.1. Each frame records v before
// posting its event, and the effect of frame f is therefore read from seen[f + 1].
TEST_F(Sliders, DraggingSnapsToStepsAndStopsAwayFromTheTrack) {
  float v = 0.0f;
  UIItem items[] = {UIItem(ITEM_SLIDER, 0, 100, 100, 100, 8, nullptr, 11, &v, 0, 0.0f, 1.0f), UIItem()};
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  UIBuildItems(ww, items);
  auto* s = static_cast<Slider*>(ww->widgets[0]);
  int right = s->tx + s->tw;
  std::vector<float> seen;
  on_frame = [&](int f) {
    seen.push_back(v);
    switch (f) {
      case 0:
        Press(s->tx + 30, s->ty + 2);
        break;  // 10 x 30 / 91 + 0.005: the fourth step
      case 1:
        MousePostEvent(MOUSE_MOVE, right - 5, s->ty + 2, 1);
        break;  // beyond w - w / 11: the end
      case 2:
        MousePostEvent(MOUSE_MOVE, s->tx + 50, s->ty + 30, 1);
        break;  // 30 below: nothing
      case 3:
        MousePostEvent(MOUSE_MOVE, right + 21, s->ty + 2, 1);
        break;  // 21 beyond: nothing
      // The pointer may stray up to 20 pixels past an end and still set that end's value; 21 in
      // the frame before was too far and left v alone.
      case 4:
        MousePostEvent(MOUSE_MOVE, s->tx - 20, s->ty + 2, 1);
        break;  // 20 before: the start
      case 5:
        Release(s->tx - 20, s->ty + 2);
        break;
      case 6:
        MousePostEvent(MOUSE_MOVE, s->tx + 50, s->ty + 2, 0);
        break;  // not dragging
      case 8:
        UIEndLoop(0);
        break;
    }
  };
  Run(ww);
  EXPECT_FLOAT_EQ(seen[1], 0.3f);
  // Compared exactly, unlike the step before: the end of the track has to give the maximum itself
  // and not a rounded product.
  EXPECT_EQ(seen[2], 1.0f) << "exactly the maximum";
  EXPECT_EQ(seen[3], 1.0f);
  EXPECT_EQ(seen[4], 1.0f);
  EXPECT_EQ(seen[5], 0.0f);
  EXPECT_EQ(v, 0.0f);
  UIDeleteWindow(ww);
}

TEST_F(Sliders, ArrowStepsSnapToTheStepGrid) {
  // A count of n gives steps of (max - min) / (n - 1): 0.1 for 11, 1 for 7 and, with the sign
  // dropped, 0.25 for -5. The sum is rounded to the nearest step and then held in the range, so
  // 0.31 - 0.1 = 0.21 becomes 0.2.
  struct Case {
    float start;
    int steps, dir;
    float min, max, want;
  } cases[] = {
      {0.31f, 11, 1, 0.0f, 1.0f, 0.4f},                                     // 0.41 snapped
      {0.31f, 11, -1, 0.0f, 1.0f, 0.2f}, {0.95f, 11, 1, 0.0f, 1.0f, 1.0f},  // held at the maximum
      {1.0f, 7, -1, 1.0f, 7.0f, 1.0f},                                      // held at the minimum
      {0.5f, -5, 1, 0.0f, 1.0f, 0.75f},                                     // a centred slider's count is its size
  };
  for (const Case& c : cases) {
    float v = c.start;
    // Step() is called directly, without a window or a clock, so the auto-repeat plays no part.
    // The direction comes from c.dir; the stamp is the left arrow in every case.
    SliderArrow a(0, 0, &v, c.min, c.max, c.steps, c.dir, UIArrowStamp(UIDIR_LEFT));
    a.Step();
    EXPECT_FLOAT_EQ(v, c.want) << c.start << " by " << c.dir;
  }
}

TEST_F(Sliders, AHeldArrowStepsFasterTheLongerItIsHeld) {
  UIScroll s{1000, 10, 0};
  UIItem items[] = {UIItem(ITEM_SCROLL_ARROW, 0, 100, 100, 0, 0, nullptr, 0, &s, UIDIR_DOWN), UIItem()};
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  UIBuildItems(ww, items);
  ms_per_frame = 10;
  std::vector<int> stepped_at;  // frame numbers of the steps
  int last = 0;
  on_frame = [&](int f) {
    if (s.top != last) {
      // The change is noticed at the start of frame f, so it happened in frame f - 1. One entry is
      // stored for each row moved, because a single frame may take several steps.
      for (int i = last; i < s.top; ++i) stepped_at.push_back(f - 1);
      last = s.top;
    }
    if (f == 0) MoveTo(105, 105);
    if (f == 1) Press(105, 105);
    if (f == 60) {
      // The new length counts from the next frame on, so the catching up happens in frame 61 and
      // is noticed in frame 62, before the loop is ended there.
      ms_per_frame = 250;  // one long frame: it catches up, eleven steps at most
    }
    if (f == 62) UIEndLoop(0);
  };
  Run(ww);
  ASSERT_GE(stepped_at.size(), 5u);
  EXPECT_EQ(stepped_at[0], 1) << "the first step comes in the frame of the press";
  // Then after 0.1875, 0.1364 and 0.1071 seconds (frames of 10 ms).
  EXPECT_EQ(stepped_at[1] - stepped_at[0], 19);
  EXPECT_EQ(stepped_at[2] - stepped_at[1], 14);
  EXPECT_EQ(stepped_at[3] - stepped_at[2], 11);
  int in_long_frame = 0;
  for (int f : stepped_at)
    if (f == 61) ++in_long_frame;
  EXPECT_GT(in_long_frame, 1);
  EXPECT_LE(in_long_frame, 11);
  UIDeleteWindow(ww);
}

TEST_F(Sliders, ScrollArrowsKeepTheTopInRange) {
  UIScroll s{3, 16, 0};
  ScrollArrow down(0, 0, &s, 1, UIArrowStamp(UIDIR_DOWN)), up(0, 0, &s, -1, UIArrowStamp(UIDIR_UP));
  down.Step();
  EXPECT_EQ(s.top, 0) << "a short list never scrolls";
  up.Step();
  EXPECT_EQ(s.top, 0);
  // The arrows hold the address of s, so they work on the new values. The highest top is 20 - 16 =
  // 4: the first step down reaches it and the second changes nothing.
  s = UIScroll{20, 16, 3};
  down.Step();
  down.Step();
  EXPECT_EQ(s.top, 4);
  up.Step();
  EXPECT_EQ(s.top, 3);
}

TEST_F(Sliders, AScrollBarKnobDragsWhenTheListIsShorterThanTheBar) {
  // 64 rows, 7 shown, on a bar of about a hundred pixels: the knob follows the
  // mouse by the mouse's movement.
  UIScroll s{64, 7, 0};
  UIItem items[] = {UIItem(ITEM_VSCROLL, 0, 289, 60, 10, 135, nullptr, 0, &s), UIItem()};
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  UIBuildItems(ww, items);
  auto* bar = static_cast<ScrollBar*>(ww->widgets[0]);
  int len = bar->Length();
  ASSERT_GT(len, 60);
  // A point near the upper end of the bar, where the knob lies while top is 0. The later moves are
  // measured from here: a quarter of the bar is about 16 of the 64 rows, and two bar lengths
  // overshoot either end, so top is held at 57 and at 0.
  int x = bar->x1 + 3, y = bar->y1 + 4;
  std::vector<int> tops;
  on_frame = [&](int f) {
    tops.push_back(s.top);
    if (f == 0) Press(x, y);
    if (f == 1) MousePostEvent(MOUSE_MOVE, x, y + len / 4, 1);
    if (f == 2) MousePostEvent(MOUSE_MOVE, x, y + 2 * len, 1);
    if (f == 3) MousePostEvent(MOUSE_MOVE, x, y - 2 * len, 1);
    if (f == 4) Release(x, y);
    if (f == 5) UIEndLoop(0);
  };
  Run(ww);
  EXPECT_EQ(tops[1], 0) << "pressing does not jump";
  EXPECT_NEAR(tops[2], 64 / 4, 2);
  EXPECT_EQ(tops[3], 64 - 7);
  EXPECT_EQ(tops[4], 0);
  UIDeleteWindow(ww);
}

TEST_F(Sliders, ASliderLightsTheStepsUpToItsValue) {
  float v = 0.5f;
  UIItem items[] = {UIItem(ITEM_SLIDER, 0, 100, 100, 100, 8, nullptr, 11, &v, 0, 0.0f, 1.0f), UIItem()};
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  UIBuildItems(ww, items);
  auto* s = static_cast<Slider*>(ww->widgets[0]);
  int lit = -1;
  on_frame = [&](int f) {
    if (f == 1) {
      lit = 0;
      for (int i = 0; i < 11; ++i) {
        // The cells start at 0, 9, 18, 27 and so on; two pixels further in, the sample lies inside
        // the cell and not on its edge. At 0.5 the cells 0 to 5 are lit.
        int x = s->tx + i * 100 / 11 + 2;
        if (PagePixel(ww, x, s->ty + 3) == (uint16_t)(GX_LIGHTRED >> 16)) ++lit;
      }
      UIEndLoop(0);
    }
  };
  Run(ww);
  EXPECT_EQ(lit, 6) << "0, 0.1 .. 0.5";
  UIDeleteWindow(ww);
}

}  // namespace
}  // namespace uitest
