// Mouse events through the pump into the mouse queue, in frame pixels.
#include <gtest/gtest.h>

#include <vector>

#include "input_fixture.h"

namespace {

using ztest::PushButton;
using ztest::PushMotion;

std::vector<MouseEvent> Drain() {
  std::vector<MouseEvent> v;
  MouseEvent e;
  while (MouseGetEvent(&e)) v.push_back(e);
  return v;
}

bool Same(const MouseEvent& a, const MouseEvent& b) {
  return a.type == b.type && a.x == b.x && a.y == b.y && a.buttons == b.buttons;
}

// The window's size in window coordinates, for scaling expectations.
void WindowSize(int* w, int* h) { SDL_GetWindowSize(WinGetSdlWindow(), w, h); }

TEST(Mouse, MovesMergeAndButtonsAppend) {
  ztest::InputScope scope;
  int ww, wh;
  WindowSize(&ww, &wh);
  ASSERT_EQ(ww * 3, wh * 4) << "the dummy display is expected to be 4:3";
  // Window positions scale to 640 x 480.
  auto fx = [&](int x) { return x * 640 / ww; };
  auto fy = [&](int y) { return y * 480 / wh; };
  PushMotion(10, 10);
  PushMotion(20, 20);
  PushMotion(ww / 2, wh / 2);
  PushButton(true, SDL_BUTTON_LEFT, ww / 2, wh / 2);
  PushMotion(ww / 4, wh / 4, SDL_BUTTON_LMASK | SDL_BUTTON_MMASK);
  PushButton(false, SDL_BUTTON_LEFT, ww / 4, wh / 4);
  PushButton(true, SDL_BUTTON_RIGHT, 0, 0);
  PushButton(false, SDL_BUTTON_RIGHT, 0, 0);
  PushButton(true, SDL_BUTTON_MIDDLE, ww - 1, wh - 1);
  PushButton(false, SDL_BUTTON_MIDDLE, ww - 1, wh - 1);
  PushButton(true, SDL_BUTTON_X1, 5, 5);  // not a button of the game
  std::vector<MouseEvent> got = Drain();
  std::vector<MouseEvent> want = {
      {MOUSE_MOVE, 320, 240, 0},
      {MOUSE_LEFT_DOWN, 320, 240, 1},
      {MOUSE_MOVE, 160, 120, 5},
      {MOUSE_LEFT_UP, 160, 120, 4},
      {MOUSE_RIGHT_DOWN, 0, 0, 6},
      {MOUSE_RIGHT_UP, 0, 0, 4},
      {MOUSE_MIDDLE_DOWN, fx(ww - 1), fy(wh - 1), 4},
      {MOUSE_MIDDLE_UP, fx(ww - 1), fy(wh - 1), 0},
  };
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(Same(got[i], want[i])) << i << ": " << got[i].type << " " << got[i].x << "," << got[i].y << " "
                                       << got[i].buttons;
}

TEST(Mouse, FullQueueDropsButKeepsTheState) {
  ztest::InputScope scope;
  for (int i = 0; i < 15; ++i) MousePostEvent(i % 2 ? MOUSE_LEFT_UP : MOUSE_LEFT_DOWN, i, i, 0);
  MousePostEvent(MOUSE_RIGHT_DOWN, 99, 77, 2);
  int x, y, b;
  MouseGetState(&x, &y, &b);
  EXPECT_EQ(x, 99);
  EXPECT_EQ(y, 77);
  EXPECT_EQ(b, 2);
  // A move onto a full queue whose newest event is a button is dropped too.
  MousePostEvent(MOUSE_MOVE, 1, 2, 0);
  std::vector<MouseEvent> got = Drain();
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got.back().x, 14);
  EXPECT_FALSE(MouseHit());
  MouseFlush();
}

TEST(Mouse, LetterboxedWindowScalesAndClamps) {
  setenv("ZORVO_WINDOWED", "1", 1);
  ztest::InputScope scope;
  unsetenv("ZORVO_WINDOWED");
  SDL_Window* w = WinGetSdlWindow();
  SDL_SetWindowSize(w, 1280, 480);
  int ww, wh;
  SDL_GetWindowSize(w, &ww, &wh);
  if (ww != 1280 || wh != 480) GTEST_SKIP() << "the video driver kept the window size";
  // The frame is 640 x 480 in the middle, bars of 320 on each side.
  struct Case {
    int wx, wy, fx, fy;
  } cases[] = {
      {320, 0, 0, 0},         {959, 479, 639, 479}, {640, 240, 320, 240}, {100, 100, 0, 100},  // in the left bar
      {1279, 10, 639, 10},                                                                     // in the right bar
      {-5, -5, 0, 0},                                                                          // outside the window
      {2000, 9000, 639, 479},
  };
  for (const Case& c : cases) {
    int fx, fy;
    WinMouseToFrame(c.wx, c.wy, &fx, &fy);
    EXPECT_EQ(fx, c.fx) << c.wx;
    EXPECT_EQ(fy, c.fy) << c.wy;
  }
  // Moving the cursor comes back as a move to the same frame pixel.
  struct Warp {
    int fx, fy;
  } warps[] = {{320, 240}, {0, 0}, {639, 479}, {1, 1}, {100, 50}};
  for (const Warp& w : warps) {
    MouseFlush();
    if (w.fx == 320)
      MouseCenter();
    else
      WinWarpMouse(w.fx, w.fy);
    std::vector<MouseEvent> got = Drain();
    ASSERT_EQ(got.size(), 1u) << w.fx;
    EXPECT_EQ(got[0].type, MOUSE_MOVE);
    EXPECT_EQ(got[0].x, w.fx);
    EXPECT_EQ(got[0].y, w.fy);
  }
}

}  // namespace
