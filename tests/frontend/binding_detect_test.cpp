// The controls page learns a binding from the device the player moves: a
// key, a joystick button, a half axis either way and a hat direction, each
// read through the platform's devices as the game reads them (a virtual
// joystick and injected key presses), and stored in "options.cfg".
#include <unistd.h>

#include <string>

#include "frontend/frontend_api.h"
#include "frontend/options.h"
#include "physics/bind.h"
#include "physics/input.h"
#include "platform/virtual_input.h"
#include "testutil.h"
#include "ui_fixture.h"
#include "useful/file.h"
#include "useful/joy.h"
#include "useful/options.h"
#include "useful/scan.h"
#include "useful/win.h"

namespace uitest {
namespace {

void Name(char* out, int size, const ControlBinding* b) { BindingGetDisplayName(out, size, *b); }

class BindingDetect : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/tune.def").c_str(), "tune.def"), 0);
    static const UIBindingServices services{BindingCaptureRest, BindingPollDevices, ::BindingDetect, Name};
    UISetBindingServices(&services);
    FileMakePath(OptUserPath());
    // The keyboard comes with the main window.
    WinBegin();
    ScanEnd();
    ScanBegin();
    ASSERT_GE(PlatVirtualJoyAttach("Test Wheel"), 0);
    JoyBegin();
    WinPumpMessages();
    ASSERT_TRUE(JoyIsPresent());
  }
  void TearDown() override {
    JoyEnd();
    PlatVirtualJoyDetach();
    WinEnd();
    UiTest::TearDown();
  }
  static void Rest() {
    for (int a = 0; a < 6; a++) PlatVirtualJoyAxis(a, 0.0f);
    for (int b = 0; b < 32; b++) PlatVirtualJoyButton(b, false);
    PlatVirtualJoyPov(0xFFFF);
  }
  static std::string Stored(const char* key) {
    char buf[32] = {};
    OptGetString("CONTROL", key, buf, sizeof buf);
    return buf;
  }
};

// The steer-left entry of the controls page is clicked, the device moves
// while the detection dialog waits, and the dialog closes on its own with
// the control it saw.
TEST_F(BindingDetect, TheControlsPageLearnsWhatThePlayerMoves) {
  struct Case {
    const char* what;
    void (*move)();
    const char* stored;
  } cases[] = {
      {"key", [] { PlatInjectKey(0x1E, true); }, "Key_A"},
      {"button", [] { PlatVirtualJoyButton(3, true); }, "Button 4"},
      {"x left", [] { PlatVirtualJoyAxis(0, -0.8f); }, "Joy Left"},
      {"x right", [] { PlatVirtualJoyAxis(0, 0.8f); }, "Joy Right"},
      {"y up", [] { PlatVirtualJoyAxis(1, -0.8f); }, "Joy Up"},
      {"y down", [] { PlatVirtualJoyAxis(1, 0.8f); }, "Joy Down"},
      {"rz left", [] { PlatVirtualJoyAxis(3, -0.8f); }, "JB Left"},
      {"rz right", [] { PlatVirtualJoyAxis(3, 0.8f); }, "JB Right"},
      {"z up", [] { PlatVirtualJoyAxis(2, -0.8f); }, "JB Up"},
      {"z down", [] { PlatVirtualJoyAxis(2, 0.8f); }, "JB Down"},
      {"hat right", [] { PlatVirtualJoyPov(9000); }, "POV Right"},
      {"hat back", [] { PlatVirtualJoyPov(18000); }, "POV Back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OptSetString("CONTROL", "steer_left", "Key_LEFT");
    OptSetInt("GLOBAL", "options_menu", 4);
    Rest();
    bool waited = false;
    int closed_at = -1;
    on_frame = [&](int f) {
      if (f == 2) Click(140 + 10, 150 + 6);  // the steer-left entry
      if (f == 8) {
        // Nothing moved yet: the dialog still waits.
        waited = ui_state.run_depth > 1;
        c.move();
      }
      if (f > 8 && closed_at < 0 && ui_state.run_depth == 1) closed_at = f;
      if (closed_at >= 0 && f == closed_at + 2) Char(UI_KEY_ESCAPE);
    };
    frame = 0;
    frame_limit = 200;
    OptionsMenu();
    PlatInjectKey(0x1E, false);
    EXPECT_TRUE(waited) << "the detection dialog was not open";
    EXPECT_GE(closed_at, 0) << "the dialog did not see the control";
    EXPECT_EQ(Stored("steer_left"), c.stored);
  }
}

// A key pressed and let go between two frames (a tap of about 12 ms) is
// taken as a held one is; a key tapped on the page before the dialog opened
// is not.
TEST_F(BindingDetect, AKeyTappedWithinOneFrameIsTaken) {
  struct Case {
    uint8_t scan;
    bool tap;  // let go in the same frame
    const char* stored;
  } cases[] = {
      {0x11, true, "Key_W"},     {0x11, false, "Key_W"},   {0xCD, true, "Key_RIGHT"},
      {0x39, true, "Key_SPACE"}, {0x1D, true, "Key_CTRL"}, {0x0B, true, "Key_0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    OptSetString("CONTROL", "steer_left", "Key_LEFT");
    OptSetInt("GLOBAL", "options_menu", 4);
    Rest();
    bool waited = false;
    int closed_at = -1;
    on_frame = [&](int f) {
      if (f == 1) {
        PlatInjectKey(0x2D, true);  // X, on the page
        PlatInjectKey(0x2D, false);
      }
      if (f == 2) Click(140 + 10, 150 + 6);  // the steer-left entry
      if (f == 8) {
        waited = ui_state.run_depth > 1;
        PlatInjectKey(c.scan, true);
        if (c.tap) PlatInjectKey(c.scan, false);
      }
      if (f == 9 && !c.tap) PlatInjectKey(c.scan, false);
      if (f > 8 && closed_at < 0 && ui_state.run_depth == 1) closed_at = f;
      // The dialog if it is still open, then the page.
      if (f == 14 || f == 16) Char(UI_KEY_ESCAPE);
    };
    frame = 0;
    frame_limit = 200;
    OptionsMenu();
    EXPECT_TRUE(waited) << "the detection dialog was not open";
    EXPECT_EQ(closed_at, 9) << "the dialog did not take the key in the frame after it came";
    EXPECT_EQ(Stored("steer_left"), c.stored);
  }
}

// A control already held when the dialog opens is its rest state: the
// dialog waits for something that moves.
TEST_F(BindingDetect, AControlHeldWhenListeningStartsIsNotTaken) {
  OptSetString("CONTROL", "throttle", "Key_UP");
  OptSetInt("GLOBAL", "options_menu", 4);
  Rest();
  PlatVirtualJoyAxis(0, 0.9f);  // held right all along
  PlatVirtualJoyButton(0, true);
  bool still_open = false;
  on_frame = [&](int f) {
    if (f == 2) Click(140 + 10, 190 + 6);  // the throttle entry
    if (f == 20) still_open = ui_state.run_depth > 1;
    if (f == 21) PlatVirtualJoyButton(5, true);
    if (f == 30) Char(UI_KEY_ESCAPE);
  };
  frame = 0;
  frame_limit = 200;
  OptionsMenu();
  EXPECT_TRUE(still_open);
  EXPECT_EQ(Stored("throttle"), "Button 6");
}

}  // namespace
}  // namespace uitest
