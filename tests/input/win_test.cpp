// The main window: activation, the blocking pump, quits, listeners, posted
// messages and the frame geometry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "input_fixture.h"

namespace {

using ztest::DrainKeys;
using ztest::PushKey;
using ztest::PushWindowEvent;

int g_resumes = 0;
int g_deactivations = 0;
void OnResume() { ++g_resumes; }
void OnDeactivate() { ++g_deactivations; }

struct Heard {
  uint32_t msg;
  uintptr_t w;
  intptr_t l;
};
std::vector<Heard> g_heard_a, g_heard_b;
void ListenA(uint32_t m, uintptr_t w, intptr_t l) { g_heard_a.push_back({m, w, l}); }
void ListenB(uint32_t m, uintptr_t w, intptr_t l) { g_heard_b.push_back({m, w, l}); }
void ListenC(uint32_t, uintptr_t, intptr_t) { ADD_FAILURE() << "a third listener was stored"; }

TEST(Window, ExistsHeadlessWithItsTitle) {
  ztest::InputScope scope;
  SDL_Window* w = WinGetSdlWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(WinGetHwnd(), w);
  EXPECT_STREQ(SDL_GetWindowTitle(w), "Zorvo Racing");
  EXPECT_STREQ(WinGetTitle(), "Zorvo Racing");
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_FALSE(WinIsWindowed());
  EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  EXPECT_FALSE(WinIsInactive());
  // The hardware list went to the log.
  EXPECT_NE(scope.LogText().find("Video driver:  dummy"), std::string::npos);
}

TEST(Window, WindowedOnRequest) {
  setenv("ZORVO_VIDEO", "555,windowed", 1);
  ztest::InputScope scope;
  unsetenv("ZORVO_VIDEO");
  EXPECT_TRUE(WinIsWindowed());
  EXPECT_FALSE(SDL_GetWindowFlags(WinGetSdlWindow()) & SDL_WINDOW_FULLSCREEN);
  int w, h;
  SDL_GetWindowSize(WinGetSdlWindow(), &w, &h);
  EXPECT_EQ(w * 3, h * 4);  // a whole multiple of 640 x 480
  WinSetWindowed(false);
  EXPECT_TRUE(SDL_GetWindowFlags(WinGetSdlWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
}

TEST(Window, CursorIsConfinedToTheFrameWhileActive) {
  setenv("ZORVO_WINDOWED", "1", 1);
  ztest::InputScope scope;
  unsetenv("ZORVO_WINDOWED");
  SDL_Window* w = WinGetSdlWindow();
  SDL_SetWindowSize(w, 1280, 480);
  WinClipCursor(true);
  const SDL_Rect* r = SDL_GetWindowMouseRect(w);
  ASSERT_NE(r, nullptr);
  int ww, wh;
  SDL_GetWindowSize(w, &ww, &wh);
  if (ww == 1280 && wh == 480) {
    EXPECT_EQ((std::vector<int>{r->x, r->y, r->w, r->h}), (std::vector<int>{320, 0, 640, 480}));
  }
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  WinPumpMessages();
  EXPECT_EQ(SDL_GetWindowMouseRect(w), nullptr);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  WinPumpMessages();
  EXPECT_NE(SDL_GetWindowMouseRect(w), nullptr);
  WinClipCursor(false);
  EXPECT_EQ(SDL_GetWindowMouseRect(w), nullptr);
}

TEST(Window, SwitchingAwayStopsTheGameUntilFocusReturns) {
  ztest::InputScope scope;
  WinSetActivationHooks(WinActivationHooks{.on_deactivate = OnDeactivate, .on_resume = OnResume});
  g_resumes = g_deactivations = 0;
  PushKey(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  WinPumpMessages();
  EXPECT_TRUE(WinIsInactive());
  EXPECT_EQ(g_deactivations, 1);
  EXPECT_EQ(g_resumes, 0);
  EXPECT_EQ(KeyGetModifiers(), KEY_SHIFT);  // Shift went up while we were away
  EXPECT_EQ(DrainKeys(), (std::vector<KeyCode>{0x310}));

  // The next pump waits: what arrives meanwhile is dispatched, the focus
  // event ends the wait, modifiers are cleared and the textures reload;
  // then the rest is drained.
  PushKey(true, SDL_SCANCODE_F2, SDLK_F2, KMOD_LSHIFT);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  PushKey(true, SDL_SCANCODE_F3, SDLK_F3);
  WinPumpMessages();
  EXPECT_FALSE(WinIsInactive());
  EXPECT_EQ(g_resumes, 1);
  EXPECT_EQ(KeyGetModifiers(), 0);
  EXPECT_EQ(DrainKeys(), (std::vector<KeyCode>{0x371, 0x172}));

  // Away and back within one pass: still one resume with the modifiers reset.
  KeySetModifier(17);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  WinPumpMessages();
  EXPECT_EQ(g_deactivations, 2);
  EXPECT_EQ(g_resumes, 2);
  EXPECT_EQ(KeyGetModifiers(), 0);
  WinPumpMessages();
  EXPECT_EQ(g_resumes, 2);
  WinSetActivationHooks(ztest::TestActivationHooks());
}

TEST(Window, ListenersSeeMessagesInSlotOrder) {
  ztest::InputScope scope;
  g_heard_a.clear();
  g_heard_b.clear();
  WinAddListener(ListenA);
  WinAddListener(ListenB);
  WinAddListener(ListenC);  // both slots taken: not stored
  ASSERT_TRUE(WinPostMessage(0xF401, 7, -3));
  PushKey(true, SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL);
  WinPumpMessages();
  ASSERT_EQ(g_heard_a.size(), 2u);
  EXPECT_EQ(g_heard_a[0].msg, 0xF401u);
  EXPECT_EQ(g_heard_a[0].w, 7u);
  EXPECT_EQ(g_heard_a[0].l, -3);
  EXPECT_EQ(g_heard_a[1].msg, WIN_MSG_KEYDOWN);
  EXPECT_EQ(g_heard_a[1].w, 0x11u);
  EXPECT_EQ(g_heard_a[1].l, (0x11D << 16) | 1);
  EXPECT_EQ(g_heard_b.size(), 2u);
  WinRemoveListener(ListenA);
  WinRemoveListener(ListenA);  // not there any more: nothing
  WinAddListener(ListenA);     // takes the free first slot again
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  WinPumpMessages();
  ASSERT_EQ(g_heard_a.size(), 3u);
  EXPECT_EQ(g_heard_a[2].msg, WIN_MSG_ACTIVATEAPP);
  EXPECT_EQ(g_heard_a[2].w, 0u);
  WinRemoveListener(ListenA);
  WinRemoveListener(ListenB);
}

// A quit ends the process with 0 at once, from the active pump and from the
// inactive wait alike, and so does closing the window.
TEST(WindowDeath, QuitEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ztest::InputScope scope;
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        WinPumpMessages();
        std::exit(3);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ztest::InputScope scope;
        PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        WinPumpMessages();
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);  // a swallowed quit would return
        WinPumpMessages();                              // waits inactive: the quit must end it
        std::exit(3);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ztest::InputScope scope;
        PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        WinPumpMessages();
        std::exit(3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Window, LetterboxKeepsTheAspect) {
  struct Case {
    int fw, fh, ow, oh, x, y, w, h;
  } cases[] = {
      {640, 480, 640, 480, 0, 0, 640, 480},
      {640, 480, 1920, 1080, 240, 0, 1440, 1080},  // bars left and right
      {640, 480, 1280, 1024, 0, 32, 1280, 960},    // bars above and below
      {640, 480, 1024, 768, 0, 0, 1024, 768},
      {800, 600, 1366, 768, 171, 0, 1024, 768},
      {640, 480, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int x, y, w, h;
    WinLetterbox(c.fw, c.fh, c.ow, c.oh, &x, &y, &w, &h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{c.x, c.y, c.w, c.h})) << c.ow << "x" << c.oh;
  }
}

TEST(Window, FrameSizeAndClipboard) {
  ztest::InputScope scope;
  int w, h;
  WinGetFrameSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  WinSetFrameSize(800, 600);
  WinGetFrameSize(&w, &h);
  EXPECT_EQ(w, 800);
  WinSetFrameSize(0, 600);  // refused
  WinGetFrameSize(&w, &h);
  EXPECT_EQ(w, 800);
  WinSetFrameSize(640, 480);
  WinSetClipboardText("abc");  // may be refused headless; must not fail hard
  EXPECT_FALSE(WinSetClipboardText(nullptr));
  EXPECT_GT(WinGetMsClock() + 1, 0u);
}

}  // namespace
