// The toolkit brought up for a test as the game brings it up: the kernel
// with the background task and heap, the generated common.res and ui.res,
// options, the English texts, sound on a mixer that counts the clicks, the
// key and mouse queues, the graphics engine at 640 x 480 and the toolkit,
// on a clock of the test's own. Input goes through the real queues; a frame
// hook lets a test act at given frames of a run. Headless, unless
// ZORVO_UI_SHOW is set: then the frames are presented through SDL.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/gx.h"
#include "kernel_fixture.h"
#include "ui/ui_api.h"
#include "ui/ui_local.h"
#include "ui/widgets.h"
#include "ui_dump.h"
#include "useful/key.h"
#include "useful/mouse.h"

namespace uitest {

// Returned by a run the frame budget stopped.
constexpr int kStuck = -1000;

class UiTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // ---- Input through the real queues. Input given before a run comes as
  // the run's first frame begins (a window drops what was queued before it
  // opened, as a player's clicks during a loading screen).
  static void MoveTo(int x, int y) {
    Post([=] { MousePostEvent(MOUSE_MOVE, x, y, 0); });
  }
  static void Press(int x, int y) {
    Post([=] { MousePostEvent(MOUSE_LEFT_DOWN, x, y, MOUSE_BUTTON_LEFT); });
  }
  static void Release(int x, int y) {
    Post([=] { MousePostEvent(MOUSE_LEFT_UP, x, y, 0); });
  }
  // A move, press and release: three frames.
  static void Click(int x, int y) {
    MoveTo(x, y);
    Press(x, y);
    Release(x, y);
  }
  static void Char(int c) {
    Post([=] { KeyPostChar(c, 0); });
  }
  static void Type(const char* text) {
    for (const char* p = text; *p; ++p) Char((unsigned char)*p);
  }
  // A key without a character (its virtual-key code).
  static void VKey(int vk) {
    Post([=] { KeyPostDown(vk, 0); });
  }
  // Posts now while a window runs, else keeps it for the next run's start.
  static void Post(const std::function<void()>& input);
  static std::vector<std::function<void()>> pending;

  // ---- Runs.
  // Runs a window until it ends or `limit` frames have passed (kStuck).
  int Run(WidgetWindow* ww, int limit = 400);
  // Runs `fn` (a dialog) with the same frame budget.
  int RunDialog(const std::function<int()>& fn, int limit = 400);
  // Called at the start of each frame with the frame's number (from 0).
  std::function<void(int)> on_frame;
  // Milliseconds the clock moves per frame.
  static uint32_t ms_per_frame;
  static uint32_t now_ms;
  int frame = 0;
  int frame_limit = 400;

  // ---- Looking.
  int Clicks() const;
  // Turns the toolkit's widget dump on (off again at the end of the test);
  // Dump() reads what it holds: the modal window's widgets and the texts
  // each drew, as of the frame before last.
  static void DumpWidgets();
  static ztest::UiDump Dump();
  // The window page's pixel at window coordinates.
  static uint16_t PagePixel(WidgetWindow* ww, int x, int y);
  static UiTest* current;

  std::unique_ptr<ztest::KernelScope> kernel_;
  std::string old_cwd_;
};

// A control that records what reaches it.
class RecordingControl : public Control {
 public:
  void Draw(Canvas* page) override { ++draws; }
  void Notify(int id, void* data) override { calls.push_back("notify" + std::to_string(id)); }
  void Poll() override { calls.push_back("poll"); }
  bool Key(KeyCode key) override {
    keys.push_back(key);
    return true;
  }
  bool CanFocus() override { return focusable; }
  void Open() override { calls.push_back("open"); }
  void Close() override { calls.push_back("close"); }
  void Attach() override { calls.push_back("attach"); }
  int draws = 0;
  bool focusable = false;
  std::vector<std::string> calls;
  std::vector<KeyCode> keys;
};

}  // namespace uitest
