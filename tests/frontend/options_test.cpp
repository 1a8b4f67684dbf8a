// The options screen, its pages and the control tuning dialog, driven with
// synthetic input; what they write reaches "options.cfg".
#include <unistd.h>

#include <cstring>
#include <string>

#include "frontend/frontend_api.h"
#include "frontend/options.h"
#include "physics/bind.h"
#include "physics/input.h"
#include "platform/capture.h"
#include "platform/fs.h"
#include "race/shellstate.h"
#include "sound/mixer.h"
#include "testutil.h"
#include "ui_fixture.h"
#include "useful/file.h"
#include "useful/options.h"

namespace uitest {
namespace {

// Adapts BindingGetDisplayName, which takes the binding by reference, to the pointer form used in
// the services table; b is dereferenced unchecked, so it must not be null.
void Name(char* out, int size, const ControlBinding* b) { BindingGetDisplayName(out, size, *b); }

// Each test scripts its input in on_frame by frame number, calls Options() to run the whole screen
// until it is left, then checks the option store or the file on disk. The gaps between scripted
// frames give the screen time to act on one input before the next arrives.
class OptionsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The link has a relative name and symlink fails if that name exists, so every test needs a
    // working directory without a tune.def. A failure here also keeps the test body from running.
    ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/tune.def").c_str(), "tune.def"), 0);
    // Static because its address is handed over below and must stay good after SetUp returns.
    static const UIBindingServices services{BindingCaptureRest, BindingPollDevices, BindingDetect, Name};
    UISetBindingServices(&services);
    SetHacksEnabled(false);
    FileMakePath(OptUserPath());  // the game makes its user folder at start
  }
  void Options() {
    // Restarting the count lets a test open the screen several times and have its scripted frames
    // come round again on each visit.
    frame = 0;
    frame_limit = 400;
    OptionsMenu();
  }
  // Reads the file itself rather than the option store, so a match proves that the value was
  // saved.
  static std::string Cfg() {
    char host[1024];
    EXPECT_TRUE(FileHostPath(OptUserPath(), host, sizeof host));
    return ztest::ReadFile(host);
  }
  // The line ending is part of the match, so "options_menu 1" is not found in "options_menu 16".
  // The start of the line is not tied down.
  static bool CfgHas(const std::string& line) { return Cfg().find(line + "\r\n") != std::string::npos; }
  static std::string Shot(const char* name) { return std::string(ZORVO_BUILD_DIR) + "/options_" + name + ".png"; }
  static void Tab(int x) { Click(x + 10, 88 + 5); }
  static int Stored(const char* section, const char* key) {
    // Starts at a number no test expects, so a read that leaves v alone cannot pass for a stored
    // value.
    int v = -99;
    OptGetInt(section, key, &v);
    return v;
  }
};

TEST_F(OptionsTest, FirstVisitShowsTheSoundPageAndAChangedValueReachesTheFile) {
  bool sound_shown = false;
  on_frame = [&](int f) {
    if (f == 1) CaptureNextFrame(Shot("sound").c_str());
    // Read while the screen is still open, because the tab click on the next frame replaces this
    // value with 16.
    if (f == 2) sound_shown = Stored("GLOBAL", "options_menu") == 1;
    if (f == 3) Tab(33);                 // graphics
    if (f == 7) Click(60 + 4, 310 + 4);  // fog off
    if (f == 11) CaptureNextFrame(Shot("graphics").c_str());
    if (f == 13) Char(UI_KEY_ESCAPE);
  };
  Options();
  EXPECT_TRUE(sound_shown);
  EXPECT_TRUE(CfgHas("fog no")) << Cfg();
  EXPECT_TRUE(CfgHas("options_menu 16"));
  EXPECT_TRUE(CfgHas("fidelity 1"));  // the default 3.0 goes back as 16-bit
}

// On a full disk the old file stays and the player is told when the screen
// is left.
TEST_F(OptionsTest, AFullDiskIsSaidWhenTheScreenIsLeft) {
  // Puts a good file on disk first, so there is something to compare with after the failed save.
  ASSERT_TRUE(OptSave());
  const std::string old = Cfg();
  char host[1024];
  ASSERT_TRUE(FileHostPath(OptUserPath(), host, sizeof host));
  std::string folder = host;
  folder.resize(folder.rfind('/'));
  std::string told;
  on_frame = [&](int f) {
    if (f == 3) Char(UI_KEY_ESCAPE);
    WidgetWindow* ww = UICurrentWindow();
    // Waits for the message window by name instead of by a fixed frame; once told has text, the
    // dialog is neither read nor answered again.
    if (f <= 3 || !ww || !ww->name || strcmp(ww->name, "dialog") != 0 || !told.empty()) return;
    for (int i = 0; i < ww->num_widgets; i++)
      if (auto* t = dynamic_cast<TextWidget*>(ww->widgets[i])) told += std::string(t->GetText()) + "|";
    Char(UI_KEY_ENTER);
  };
  PlatFsSimulateFullDisk(folder.c_str(), 10);
  Options();
  PlatFsSimulateFullDisk(nullptr, 0);
  // Line breaks in the message become spaces, so the search below does not depend on where the
  // text wraps.
  for (char& ch : told)
    if (ch == '\n') ch = ' ';
  EXPECT_NE(told.find("The options could not be saved"), std::string::npos) << told;
  EXPECT_EQ(Cfg(), old);
}

TEST_F(OptionsTest, AStoredTabThatIsNoTabOpensTheSoundPageAndIsWrittenBackAsOne) {
  for (int stored : {32, 0, 2, 7, 64}) {
    OptSetInt("GLOBAL", "options_menu", stored);
    on_frame = [&](int f) {
      if (f == 2) Char(UI_KEY_ESCAPE);
    };
    Options();
    EXPECT_EQ(Stored("GLOBAL", "options_menu"), 1) << stored;
  }
  // Called directly with true, 32 is kept, although the screen above turned it into 1; 8 stands
  // even with false.
  EXPECT_EQ(OptionsFirstTab(32, true), 32);
  EXPECT_EQ(OptionsFirstTab(8, false), 8);
}

TEST_F(OptionsTest, TheWheelSetBindsTheFourDrivingControlsToAxes) {
  OptSetInt("GLOBAL", "options_menu", 4);
  on_frame = [&](int f) {
    if (f == 2) Click(529 + 10, 328 + 10);  // wheel
    if (f == 8) CaptureNextFrame(Shot("controls").c_str());
    if (f == 10) Char(UI_KEY_ESCAPE);
  };
  Options();
  const char* keys[4] = {"steer_left", "steer_right", "throttle", "braking"};
  for (int i = 0; i < 4; i++) {
    ControlBinding b{};
    BindingRead(&b, keys[i]);
    EXPECT_EQ(b.type, BINDING_JOY_AXIS) << keys[i];
    EXPECT_EQ(b.code, i) << keys[i];
  }
}

TEST_F(OptionsTest, TheSilentDeviceHidesTheFidelityControls) {
  // Stays -1 if the screen closes before frame 8, so an early exit cannot look like a count of
  // zero.
  int fidelity_widgets_visible = -1;
  on_frame = [&](int f) {
    WidgetWindow* ww = UICurrentWindow();
    if (f == 2) Click(70 + 5, 250 + 5);  // device 0: the silent one
    if (f == 8) {
      fidelity_widgets_visible = 0;
      for (int i = 0; i < ww->num_widgets; i++)
        if ((ww->widgets[i]->groups & 2) && ww->widgets[i]->visible) fidelity_widgets_visible++;
    }
    if (f == 10) Char(UI_KEY_ESCAPE);
  };
  Options();
  EXPECT_EQ(fidelity_widgets_visible, 0);
  EXPECT_EQ(MixerSelected(), 0);
}

// Modes are numbered 1 to 4 and index 0 is never compared; -1 marks a mode that is not offered.
// Places are handed out in the order (50,150), (50,170), (200,150), (200,170) without gaps: with
// only modes 2 and 4 offered, they take the first two.
TEST(OptionsLayout, OfferedModesFillTheGridTopToBottom) {
  struct Case {
    bool offered[5];
    int x[5], y[5];
  };
  const Case cases[] = {
      {{false, false, true, true, false}, {-1, -1, 50, 50, -1}, {-1, -1, 150, 170, -1}},
      {{false, true, true, true, true}, {-1, 50, 50, 200, 200}, {-1, 150, 170, 150, 170}},
      {{false, false, true, false, true}, {-1, -1, 50, -1, 50}, {-1, -1, 150, -1, 170}},
  };
  for (const Case& c : cases) {
    int x[5], y[5];
    OptionsModeLayout(c.offered, x, y);
    for (int m = 1; m <= 4; m++) {
      EXPECT_EQ(x[m], c.x[m]) << m;
      EXPECT_EQ(y[m], c.y[m]) << m;
    }
  }
}

TEST_F(OptionsTest, CentredBarFillsFromItsEndToTheCentre) {
  WidgetWindow* ww = UINewWindow(nullptr, 0, 0, 640, 480, UI_3D_NONE);
  float v = -0.5f, u = 0.25f;
  CentredInputBar bar(&v);
  InputBar plain(&u);
  UIItem items[] = {UIItem(ITEM_CONTROL, 0, 100, 50, 100, 10, {}, 0, &bar),
                    UIItem(ITEM_CONTROL, 0, 100, 80, 40, 10, {}, 0, &plain), UIItem()};
  UIBuildItems(ww, items);
  on_frame = [&](int f) {
    if (f == 3) UIEndLoop(0);
  };
  Run(ww);
  // The upper 16 bits of each colour constant hold the value that a page pixel is compared with.
  const uint16_t blue = (uint16_t)(GX_LIGHTBLUE >> 16), gray = (uint16_t)(GX_LIGHTGRAY >> 16),
                 red = (uint16_t)(GX_LIGHTRED >> 16);
  // The bar spans x 100 to 199 with its centre at 150. At -0.5 it fills half of the 50 pixels on
  // the left, so blue runs from 125 to 149.
  EXPECT_EQ(PagePixel(ww, 124, 55), gray);
  EXPECT_EQ(PagePixel(ww, 125, 55), blue);
  EXPECT_EQ(PagePixel(ww, 149, 55), blue);
  EXPECT_EQ(PagePixel(ww, 150, 55), gray);
  EXPECT_EQ(PagePixel(ww, 125, 50), gray);  // the top row stays the panel's
  // The plain bar fills from its left edge: 0.25 of 40 pixels is 10, so red covers 100 to 109.
  EXPECT_EQ(PagePixel(ww, 109, 85), red);
  EXPECT_EQ(PagePixel(ww, 110, 85), gray);
  UIDeleteWindow(ww);
}

TEST_F(OptionsTest, TuningWritesEveryChangeAndDefaultRestoresTuneDef) {
  OptSetInt("GLOBAL", "options_menu", 4);
  OptSetFloat("CONTROL", "steer_range", 2.0f);
  bool range_seen = false;
  on_frame = [&](int f) {
    if (f == 2) Click(60 + 10, 295 + 5);  // Tune
    if (f == 8) CaptureNextFrame(Shot("tune").c_str());
    // Checked with the tuning open and before Default is clicked: opening it must not disturb the
    // stored 2.0.
    if (f == 10) {
      float r = 0;
      OptGetFloat("CONTROL", "steer_range", &r);
      range_seen = r == 2.0f;
    }
    if (f == 12) Click(485 + 10, 421 + 5);  // Default
    if (f == 18) Char(UI_KEY_ENTER);        // yes
    if (f == 24) Char(UI_KEY_ESCAPE);       // leave the tuning
    if (f == 30) Char(UI_KEY_ESCAPE);       // leave the options
  };
  Options();
  EXPECT_TRUE(range_seen);
  float r = 0;
  OptGetFloat("CONTROL", "steer_range", &r);
  EXPECT_FLOAT_EQ(r, 1.0f);
  // Searched without a line ending, so the file may write further digits after the 1; the check
  // above pins the value.
  EXPECT_NE(Cfg().find("steer_range 1"), std::string::npos);
}

}  // namespace
}  // namespace uitest
