// The options screen: the tabbed pages of graphics, sound and driving aids,
// the developer page, and the screen's run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "frontend/frontend_api.h"
#include "frontend/options.h"
#include "graphics/graphics_api.h"
#include "race/race_api.h"
#include "sound/sound_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"

namespace {

// Runs the options screen as one dialog of five page controls, each in a window group of its own
// that a tab button selects. The pages defined here read their options when constructed, let the
// widgets edit their members in place, and store them again in Save. OptionsMenu keeps the pages
// as locals and publishes what the plain callbacks need through globals, which it clears before it
// returns. Leaving the screen runs one shared save over the pages and then writes the options out.
float (*g_benchmark)() = nullptr;

// The string list of a multi-text item of "OFF", "LOW", ("MED",) "HI".
void Levels(char* out, size_t n, bool medium) {
  // The position in the list is the stored value: without MED 0 is OFF, 1 LOW and 2 HI, with it HI
  // is 3. The pages clamp to match, to 0..2 for most items and 0..3 for the mirror.
  if (medium)
    UIMultiString(out, n, Xlat("Options:OFF"), Xlat("Options:LOW"), Xlat("Options:MED"), Xlat("Options:HI"), nullptr);
  else
    UIMultiString(out, n, Xlat("Options:OFF"), Xlat("Options:LOW"), Xlat("Options:HI"), nullptr);
}

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- Graphics --------------------------------------------------------------------

class GraphicsPage : public Control {
 public:
  GraphicsPage() {
    OptGetInt("GX", "video_mode", &video_mode);
    // The range test comes first, so VidModeSupported sees only 1 to 4. The fallback is mode 2
    // because Attach offers it without asking, so the chosen mode has a radio button.
    if (video_mode < 1 || video_mode > 4 || !VidModeSupported(video_mode)) video_mode = 2;
    OptGetBool("GX", "filtering", &filtering);
    OptGetFloat("GX", "draw_distance", &draw_distance);
    OptGetFloat("GX", "detail_level", &detail_level);
    OptGetBool("GX", "sky_texture", &sky_texture);
    OptGetBool("GX", "road_texture", &road_texture);
    OptGetBool("GX", "car_texture", &car_texture);
    OptGetBool("GX", "wall_texture", &wall_texture);
    OptGetInt("GX", "smoke", &smoke);
    OptGetInt("GX", "shadow", &shadow);
    OptGetInt("GX", "skids", &skids);
    OptGetBool("GX", "fog", &fog);
    OptGetBool("GX", "lighting", &lighting);
    OptGetInt("GX", "specular", &specular);
    OptGetBool("GX", "mipmap", &mipmap);
    OptGetInt("GX", "mirror", &mirror);
    smoke = ClampInt(smoke, 0, 2), shadow = ClampInt(shadow, 0, 2), skids = ClampInt(skids, 0, 2);
    specular = ClampInt(specular, 0, 2), mirror = ClampInt(mirror, 0, 3);
    Levels(levels, sizeof levels, false);
    Levels(mirror_levels, sizeof mirror_levels, true);
  }
  void Attach() override;
  void Draw(Canvas*) override {}
  void Save() {
    OptSetInt("GX", "video_mode", video_mode);
    OptSetBool("GX", "filtering", filtering);
    OptSetFloat("GX", "draw_distance", draw_distance);
    OptSetFloat("GX", "detail_level", detail_level);
    OptSetBool("GX", "sky_texture", sky_texture);
    OptSetBool("GX", "road_texture", road_texture);
    OptSetBool("GX", "car_texture", car_texture);
    OptSetBool("GX", "wall_texture", wall_texture);
    OptSetInt("GX", "smoke", smoke);
    OptSetInt("GX", "shadow", shadow);
    OptSetInt("GX", "skids", skids);
    OptSetBool("GX", "fog", fog);
    OptSetBool("GX", "lighting", lighting);
    OptSetInt("GX", "specular", specular);
    OptSetBool("GX", "mipmap", mipmap);
    OptSetInt("GX", "mirror", mirror);
  }

  int video_mode = 2;
  bool filtering = true, sky_texture = true, road_texture = true, car_texture = true, wall_texture = true;
  float draw_distance = 1.0f, detail_level = 1.0f;
  int smoke = 1, shadow = 0, skids = 0, specular = 0, mirror = 0;
  bool fog = true, lighting = true, mipmap = false;
  float fps = 0.0f;
  char levels[64], mirror_levels[80];
};

// A button callback receives only an int, so RunBenchmark finds the page through this pointer. It
// is set only while OptionsMenu runs.
GraphicsPage* g_gfx = nullptr;

bool RunBenchmark(int) {
  if (!g_gfx) LogAssert(__LINE__, __FILE__, "the_gfx_ctrl");
  // Stored first, so that the options hold the values on the page when the benchmark runs. The
  // result goes to fps, which the float item in Attach displays.
  g_gfx->Save();
  if (g_benchmark) g_gfx->fps = g_benchmark();
  return false;
}

void GraphicsPage::Attach() {
  static XlatString m1("GraphicsOptions:Mode512"), m2("GraphicsOptions:Mode640"), m3("GraphicsOptions:Mode800"),
      m4("GraphicsOptions:Mode1024");
  XlatString* mode_text[5] = {nullptr, &m1, &m2, &m3, &m4};
  std::vector<UIItem> it;
  auto label = [&](int x, int y, const char* key, int style) {
    it.push_back(UIItem(ITEM_LABEL, 0, x, y, 0, 0, Xlat(key), 0, {}, style));
  };
  label(40, 130, "GraphicsOptions:ScreenResolution", 11);
  label(40, 200, "GraphicsOptions:RenderingQuality", 11);
  label(40, 270, "GraphicsOptions:HardwareFeatures", 11);
  label(40, 335, "GraphicsOptions:Textures", 11);
  label(430, 200, "GraphicsOptions:GameEffects", 11);
  if (g_benchmark) {
    it.push_back(
        UIItem(ITEM_BUTTON, 999, 400, 150, 0, 0, Xlat("GraphicsOptions:BenchmarkButton"), 0, UIData(RunBenchmark), 0));
    label(505, 160, "GraphicsOptions:FramesPerSecond", 12);
    // The value's box starts clear of the label, however long its translation.
    int l, t, r, b;
    UITextExtent(21, "000.0", 0, 0, &l, &t, &r, &b);
    // Subtracting l puts the text's left edge, not its origin, 6 past the label. With a label 40
    // wide and l = 0 the sum is 551, so 555 stands; a label 80 wide gives 591.
    int fps_x = std::max(555, 505 + UITextWidth(12, Xlat("GraphicsOptions:FramesPerSecond")) + 6 - l);
    it.push_back(UIItem(ITEM_FLOAT, 0, fps_x, 158, 0, 0, "%4.1f", 0, &fps, 21, 1.0f, 0.0f));
  }
  label(50, 220, "GraphicsOptions:DetailLevel", 12);
  it.push_back(UIItem(ITEM_SLIDER, 0, 250, 220, 100, 8, {}, -5, &detail_level, 0, 0.0f, 1.0f));
  label(50, 240, "GraphicsOptions:DrawDistance", 12);
  it.push_back(UIItem(ITEM_SLIDER, 0, 250, 240, 100, 8, {}, -11, &draw_distance, 0, 0.0f, 1.0f));
  auto check = [&](int x, int y, const char* key, bool* v) {
    it.push_back(UIItem(ITEM_CHECK_BOX, 0, x, y, 0, 0, Xlat(key), 0, v, 7));
  };
  check(60, 290, "GraphicsOptions:BilinearFiltering", &filtering);
  check(60, 310, "GraphicsOptions:Fog", &fog);
  check(250, 290, "GraphicsOptions:Shading", &lighting);
  check(250, 310, "GraphicsOptions:Mipmap", &mipmap);
  check(50, 355, "GraphicsOptions:Sky", &sky_texture);
  auto multi = [&](int y, const char* key, int* v, const char* list) {
    it.push_back(UIItem(ITEM_MULTI_TEXT, 0, 440, y, 0, 0, list, 0, v, 21));
    label(493, y, key, 12);
  };
  multi(220, "GraphicsOptions:Smoke", &smoke, levels);
  multi(240, "GraphicsOptions:Shadow", &shadow, levels);
  multi(260, "GraphicsOptions:Skids", &skids, levels);
  multi(280, "GraphicsOptions:Mirror", &mirror, mirror_levels);
  multi(300, "GraphicsOptions:Reflections", &specular, levels);
  bool offered[5] = {false};
  for (int m = 1; m <= 4; m++) offered[m] = VidModeSupported(m);
  offered[2] = true;  // the mode every machine runs
  int mx[5], my[5];
  OptionsModeLayout(offered, mx, my);
  // A mode that is not offered has x = -1 and gets no button. Each button's value is the mode
  // number itself, so the radios can write video_mode directly.
  for (int m = 1; m <= 4; m++)
    if (mx[m] >= 0) it.push_back(UIItem(ITEM_RADIO, 0, mx[m], my[m], 0, 0, mode_text[m]->Text(), m, &video_mode, 8));
  // AddItems gets a bare pointer and no count, so an empty item must end the list.
  it.push_back(UIItem());
  AddItems(it.data());
}

// ---- Sound ----------------------------------------------------------------------

class SoundPage : public Control {
 public:
  SoundPage() : mixer_(&mixer_index, &fidelity_group) {
    OptGetBool("SOUND", "cd_audio", &cd_audio);
    OptGetFloat("SOUND", "music_volume", &music_volume);
    OptGetFloat("SOUND", "fidelity", &fidelity);
    OptGetBool("SOUND", "spotter", &spotter);
    // Written as a negated range so that a NaN fails it too. The initial 3.0 is also out of range:
    // if nothing replaces it, fidelity becomes 1.0.
    if (!(fidelity >= 0.0f && fidelity <= 1.0f)) fidelity = 1.0f;
    // With both equal at the start, a notification without a real change plays no test sound.
    volume = tested = MixerGetEffectsVolume();
    Name();
  }
  void Attach() override {
    std::vector<UIItem> it;
    it.push_back(UIItem(ITEM_LABEL, 0, 40, 130, 0, 0, Xlat("SoundOptions:SoundTitle"), 0, {}, 11));
    it.push_back(UIItem(ITEM_LABEL, 0, 50, 150, 0, 0, Xlat("SoundOptions:Volume"), 0, {}, 12));
    it.push_back(UIItem(ITEM_SLIDER, 0, 150, 150, 100, 8, {}, -11, &volume, 0, 0.0f, 1.0f));
    it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &fidelity_group));
    it.push_back(UIItem(ITEM_LABEL, 0, 50, 190, 0, 0, Xlat("SoundOptions:Fidelity"), 0, {}, 12));
    it.push_back(UIItem(ITEM_SLIDER, 0, 150, 190, 100, 8, {}, 2, &fidelity, 0, 0.0f, 1.0f));
    it.push_back(UIItem(ITEM_LABEL, 0, 310, 190, 0, 0, fidelity_name, 0, {}, 12));
    // The group closes before the mixer control, so hiding the fidelity slider leaves the choice
    // of mixer on the page.
    it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &fidelity_group));
    it.push_back(UIItem(ITEM_CONTROL, 0, 0, 0, 0, 0, {}, 0, &mixer_));
    it.push_back(UIItem());
    AddItems(it.data());
  }
  void Open() override {
    AddNotify(0, &fidelity, 4);
    AddNotify(1, &volume, 4);
  }
  void Close() override {
    RemoveNotify(&fidelity);
    RemoveNotify(&volume);
  }
  void Notify(int id, void*) override {
    if (id == 0) {
      Name();
      // Only noted here; the restart waits for the save on leaving, so dragging the slider does
      // not restart the sound again and again.
      restart = true;
    } else if (id == 1 && volume != tested) {
      tested = volume;
      MixerSetEffectsVolume(volume);
      SoundPlayOnce("fx_test.sfx", SNDCLASS_UI);
    }
  }
  void Draw(Canvas*) override {}
  void Save() {
    OptSetBool("SOUND", "cd_audio", cd_audio);
    // Rounds to 0 or 1 at the same point where Name changes its text: 0.4 is shown as 8 bit and
    // stored as 0, 0.5 as 16 bit and stored as 1.
    OptSetInt("SOUND", "fidelity", (int)lroundf(fidelity));
    OptSetFloat("SOUND", "music_volume", music_volume);
    OptSetBool("SOUND", "spotter", spotter);
  }

  bool cd_audio = true, spotter = false, restart = false;
  float music_volume = 1.0f, fidelity = 3.0f, volume = 1.0f, tested = 1.0f;
  int mixer_index = 0, fidelity_group = 0;
  char fidelity_name[32] = "";

 private:
  void Name() {
    snprintf(fidelity_name, sizeof fidelity_name, "%s",
             Xlat(fidelity < 0.5f ? "SoundOptions:_8Bit" : "SoundOptions:_16Bit"));
  }
  // Must stay declared after mixer_index and fidelity_group. Members are initialised in order of
  // declaration, and the chooser's constructor writes the running mixer into mixer_index, which a
  // later "= 0" would wipe out.
  MixerChooser mixer_;
};

// ---- Driving aids ------------------------------------------------------------

class DrivingAidsPage : public Control {
 public:
  DrivingAidsPage() {
    OptGetBool("CONTROL", "auto_shifting", &auto_shifting);
    OptGetBool("CONTROL", "auto_clutch", &auto_clutch);
    OptGetInt("CONTROL", "traction_control", &traction_control);
    OptGetInt("CONTROL", "abs_braking", &abs_braking);
    OptGetInt("CONTROL", "yaw_control", &yaw_control);
    traction_control = ClampInt(traction_control, 0, 2);
    abs_braking = ClampInt(abs_braking, 0, 2);
    yaw_control = ClampInt(yaw_control, 0, 2);
    Levels(levels, sizeof levels, false);
  }
  void Attach() override {
    std::vector<UIItem> it;
    it.push_back(UIItem(ITEM_LABEL, 0, 40, 130, 0, 0, Xlat("ControlOptions:DrivingAidsTitle"), 0, {}, 11));
    it.push_back(UIItem(ITEM_CHECK_BOX, 0, 50, 150, 0, 0, Xlat("ControlOptions:AutoShifting"), 0, &auto_shifting, 7));
    it.push_back(UIItem(ITEM_CHECK_BOX, 0, 50, 170, 0, 0, Xlat("ControlOptions:AutoClutch"), 0, &auto_clutch, 7));
    const char* keys[3] = {"ControlOptions:ABSBraking", "ControlOptions:TractionControl", "ControlOptions:YawControl"};
    // Paired with keys by position, so both arrays must keep the same order. The rows land at y =
    // 190, 210 and 230.
    int* values[3] = {&abs_braking, &traction_control, &yaw_control};
    for (int i = 0; i < 3; i++) {
      it.push_back(UIItem(ITEM_LABEL, 0, 50, 190 + 20 * i, 0, 0, Xlat(keys[i]), 0, {}, 12));
      it.push_back(UIItem(ITEM_MULTI_TEXT, 0, 170, 190 + 20 * i, 0, 0, levels, 0, values[i], 21));
    }
    it.push_back(UIItem());
    AddItems(it.data());
  }
  void Draw(Canvas*) override {}
  void Save() {
    OptSetBool("CONTROL", "auto_shifting", auto_shifting);
    OptSetBool("CONTROL", "auto_clutch", auto_clutch);
    OptSetInt("CONTROL", "traction_control", traction_control);
    OptSetInt("CONTROL", "abs_braking", abs_braking);
    OptSetInt("CONTROL", "yaw_control", yaw_control);
  }
  bool auto_shifting = true, auto_clutch = true;
  int traction_control = 1, abs_braking = 2, yaw_control = 0;
  char levels[64];
};

// ---- Developer page ------------------------------------------------------------

class HacksPage : public Control {
 public:
  explicit HacksPage(int* tab_group) : tab_group_(tab_group), cars_(GetCarCount() + 1, 16) {
    OptGetBool("GAME", "show_car_status_info", &show_info);
    OptGetBool("GAME", "horn_ball", &horn_ball);
    OptGetBool("GAME", "no_walls", &no_walls);
    OptGetBool("GAME", "pave_the_world", &pave);
    OptGetFloat("GAME", "throttle_boost", &throttle_boost);
    OptGetFloat("GAME", "grip_boost", &grip_boost);
    OptGetFloat("GAME", "gravity_factor", &gravity_factor);
    OptGetInt("GAME", "car_index", &car_index);
    // Added in car order, so the selected row is the car index that Save stores.
    for (int i = 0; i < GetCarCount(); i++) cars_.Add(GetCarName(i));
    if (car_index < 0 || car_index >= GetCarCount()) car_index = 0;
  }
  void Attach() override {
    std::vector<UIItem> it;
    it.push_back(UIItem(ITEM_LABEL, 0, 40, 185, 0, 0, "Vehicle", 0, {}, 11));
    it.push_back(UIItem(ITEM_LIST, 0, 40, 200, 100, 200, {}, 0, &cars_, 0, 0.0f, 0.0f, &car_index));
    it.push_back(UIItem(ITEM_LABEL, 0, 220, 135, 0, 0, "Toggles", 0, {}, 11));
    it.push_back(UIItem(ITEM_CHECK_BOX, 0, 230, 155, 0, 0, "Thought Baloons", 0, &show_info, 7));
    it.push_back(UIItem(ITEM_CHECK_BOX, 0, 230, 175, 0, 0, "Horn Ball", 0, &horn_ball, 7));
    it.push_back(UIItem(ITEM_CHECK_BOX, 0, 230, 195, 0, 0, "No Walls", 0, &no_walls, 7));
    it.push_back(UIItem(ITEM_CHECK_BOX, 0, 230, 215, 0, 0, "Pave the World", 0, &pave, 7));
    it.push_back(UIItem());
    AddItems(it.data());
  }
  void Open() override {
    // The group number is read through the pointer only now, because groups[5] is still 0 when the
    // page is constructed. That group holds just the HACKS tab button.
    if (!HacksEnabled() && Window()) UIWindowHideGroup(Window(), (uint32_t)*tab_group_);
  }
  void Draw(Canvas*) override {}
  void Save() {
    OptSetBool("GAME", "show_car_status_info", show_info);
    OptSetBool("GAME", "horn_ball", horn_ball);
    OptSetBool("GAME", "no_walls", no_walls);
    OptSetBool("GAME", "pave_the_world", pave);
    OptSetFloat("GAME", "throttle_boost", throttle_boost);
    OptSetFloat("GAME", "grip_boost", grip_boost);
    OptSetFloat("GAME", "gravity_factor", gravity_factor);
    OptSetInt("GAME", "car_index", car_index);
    HackLoadOptions();
  }
  bool show_info = false, horn_ball = false, no_walls = false, pave = false;
  // No widget on this page edits these three; Save stores them as they were read.
  float throttle_boost = 1.0f, grip_boost = 1.0f, gravity_factor = 1.0f;
  int car_index = 0;

 private:
  int* tab_group_;
  ListBox cars_;
};

}  // namespace

// Has to be called before the graphics page attaches, since Attach adds the benchmark button and
// its result only when a function is set.
void OptionsSetBenchmark(float (*run)()) { g_benchmark = run; }

namespace {

// LeaveCb is a plain function and cannot capture, so it reaches the save closure in OptionsMenu
// through this pointer.
std::function<void()>* g_leave = nullptr;

// Back or Escape: the values are saved before the screen goes.
bool LeaveCb(int) {
  if (g_leave) (*g_leave)();
  return true;
}

}  // namespace

// Used on both reading and storing the tab. 32 counts only with hacks on, so a stored 32 gives 1
// once they are off, as does any unlisted number such as 2.
int OptionsFirstTab(int stored, bool hacks) {
  if (stored == 1 || stored == 4 || stored == 8 || stored == 16) return stored;
  if (stored == 32 && hacks) return stored;
  return 1;
}

void OptionsModeLayout(const bool offered[5], int x[5], int y[5]) {
  static const int columns[3] = {50, 200, 350};
  // Counts the modes placed so far and fills each column downwards before the next. With modes 1,
  // 2 and 4 offered they land at (50, 150), (50, 170) and (200, 150), while mode 3 keeps -1.
  int n = 0;
  for (int m = 0; m < 5; m++) x[m] = y[m] = -1;
  for (int m = 1; m <= 4; m++) {
    if (!offered[m]) continue;
    x[m] = columns[n / 2];
    y[m] = n % 2 ? 170 : 150;
    n++;
  }
}

void OptionsMenu() {
  int tab = 1;
  OptGetInt("GLOBAL", "options_menu", &tab);
  tab = OptionsFirstTab(tab, HacksEnabled());
  int groups[6] = {};  // sound, controls, driving aids, graphics, developer page, its tab
  SoundPage sound;
  ControlsPage controls;
  DrivingAidsPage aids;
  GraphicsPage gfx;
  HacksPage hacks(&groups[5]);
  g_gfx = &gfx;
  OptionsSetControlsPage(&controls);
  static XlatString title("Titles:Options"), back("UI:Back"), gtab("Options:GraphicsTab"), stab("Options:SoundTab"),
      ctab("Options:ControlsTab"), atab("Options:DrivingAidsTab");
  Control* pages[5] = {&sound, &controls, &aids, &gfx, &hacks};
  std::vector<UIItem> it;
  // Each page sits between an opening and a closing group item on the same number, so the page
  // shows and hides as one.
  for (int i = 0; i < 5; i++) {
    it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &groups[i]));
    it.push_back(UIItem(ITEM_CONTROL, 0, 0, 0, 0, 0, {}, 0, pages[i]));
    it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &groups[i]));
  }
  it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &groups[5]));
  // The tab buttons take the address of a group number, not its value, because groups still holds
  // zeros while this list is built.
  it.push_back(UIItem(ITEM_RADIO, 0, 383, 70, -1, 0, "HACKS", &groups[4], &tab, 3));
  it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &groups[5]));
  it.push_back(UIItem(ITEM_RADIO, 0, 33, 88, -1, 0, gtab.Text(), &groups[3], &tab, 3));
  it.push_back(UIItem(ITEM_RADIO, 0, 173, 88, -1, 0, stab.Text(), &groups[0], &tab, 3));
  it.push_back(UIItem(ITEM_RADIO, 0, 313, 88, -1, 0, ctab.Text(), &groups[1], &tab, 3));
  it.push_back(UIItem(ITEM_RADIO, 0, 453, 88, -1, 0, atab.Text(), &groups[2], &tab, 3));
  it.push_back(UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, LeaveCb, 6));
  it.push_back(UIItem());
  // Saved as the screen is left, so that a file that cannot be written is
  // said over it.
  bool saved = false;
  std::function<void()> save = [&] {
    // The save runs from LeaveCb and again after UIRunDialog, which covers any other way out; the
    // flag turns the second call into nothing.
    if (saved) return;
    saved = true;
    OptSetInt("GLOBAL", "options_menu", OptionsFirstTab(tab, HacksEnabled()));
    sound.Save();
    // Comes after sound.Save, so the new fidelity is already stored when the sound restarts.
    if (sound.restart) SoundRestart();
    hacks.Save();
    gfx.Save();
    controls.Save();
    aids.Save();
    if (!OptSave()) UIMessageDialog(title.Text(), Xlat("Options:SaveError"));
  };
  g_leave = &save;
  UIDialog d{title.Text(), "main_t.stp", -2, it.data(), nullptr, "options"};
  UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_AFTER);
  save();
  // These globals point at locals of this function and would dangle after the return.
  g_leave = nullptr;
  OptionsSetControlsPage(nullptr);
  g_gfx = nullptr;
}
