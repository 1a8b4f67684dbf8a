// The controls page with its live controller picture, the control tuning
// dialog and its input bars.
#include <cmath>
#include <cstring>

#include "frontend/options.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"

// Builds the controls page, the picture that shows the live driving inputs, and the dialog that
// tunes them. Edits reach the driver by way of the options: the page or the dialog writes its
// values there and DriverLoadOptions follows, so the inputs shown answer to what is on screen. The
// picture does this from Poll whenever its timer passes 0.25, the dialog on each idle call. The
// dialog's sliders and bars point into the shared g_tune, and g_controls lets the dialog save the
// page's bindings before it starts.
const char* const kOptionBindingKeys[OPTION_BINDINGS] = {"steer_left", "steer_right", "throttle", "braking",
                                                         "reverse",    "help",        "upshift",  "downshift",
                                                         "clutch",     "e_brake",     "airlift",  "horn"};

namespace {

// Borrowed, not owned; it may be null, so each use tests it first.
ControlsPage* g_controls = nullptr;

// The ids 0..2 that Attach gives the three stamp buttons are the set numbers DefaultSet expects.
// False keeps the page open.
bool DefaultSetPressed(int id) {
  if (g_controls) g_controls->DefaultSet(id);
  return false;
}

}  // namespace

void OptionsSetControlsPage(ControlsPage* page) { g_controls = page; }

// ---- Controls page ---------------------------------------------------------------

ControlsPage::ControlsPage() : picture(nullptr) {
  // Paired with DriverEnd in the destructor; the picture polls the driver between the two.
  DriverBegin();
  OptGetBool("CONTROL", "force_feedback", &force_feedback);
  for (int i = 0; i < OPTION_BINDINGS; i++) BindingRead(&bindings[i], kOptionBindingKeys[i]);
  picture = new ControllerPicture(this);
}

// The page owns the picture although the window receives it as an item, so it is deleted here.
ControlsPage::~ControlsPage() {
  delete picture;
  DriverEnd();
}

// Gives a pointer into bindings, or null for an unknown key. DefaultSet dereferences the result
// untested, so the four keys it asks for must stay in kOptionBindingKeys.
ControlBinding* ControlsPage::Binding(const char* key) {
  for (int i = 0; i < OPTION_BINDINGS; i++)
    if (strcmp(kOptionBindingKeys[i], key) == 0) return &bindings[i];
  return nullptr;
}

// Changes the options only. The driver takes them over at the DriverLoadOptions that Poll and the
// tuning dialog call next.
void ControlsPage::Save() {
  OptSetBool("CONTROL", "force_feedback", force_feedback);
  for (int i = 0; i < OPTION_BINDINGS; i++) BindingWrite(bindings[i], kOptionBindingKeys[i]);
}

// Replaces steering, throttle and brake; the other eight bindings keep their values. The change is
// made in the members alone and reaches the driver with the picture's next timed Save.
void ControlsPage::DefaultSet(int id) {
  ControlBinding* l = Binding("steer_left");
  ControlBinding* r = Binding("steer_right");
  ControlBinding* t = Binding("throttle");
  ControlBinding* b = Binding("braking");
  switch (id) {
    case 0:
      *l = {BINDING_KEY, 203}, *r = {BINDING_KEY, 205}, *t = {BINDING_KEY, 200}, *b = {BINDING_KEY, 208};
      break;
    case 1:
      *l = {BINDING_JOY_AXIS, 0}, *r = {BINDING_JOY_AXIS, 1}, *t = {BINDING_JOY_BUTTON, 0},
      *b = {BINDING_JOY_BUTTON, 1};
      break;
    // Steering uses the same two axis codes as the joystick set; the pedals move from buttons 0
    // and 1 to axes 2 and 3.
    case 2:
      *l = {BINDING_JOY_AXIS, 0}, *r = {BINDING_JOY_AXIS, 1}, *t = {BINDING_JOY_AXIS, 2}, *b = {BINDING_JOY_AXIS, 3};
      break;
    default:
      LogPanic("Bad default set: %d", id);
  }
}

void ControlsPage::Attach() {
  struct Row {
    const char* label;
    int x, y;
    const char* key;
    const char* prompt;
  };
  // Two columns of six rows, 20 apart. An entry finds its binding by key and not by its place, so
  // rows can be reordered, but each key must occur in kOptionBindingKeys or Binding returns null.
  static const Row rows[OPTION_BINDINGS] = {
      {"ControlOptions:Left", 50, 150, "steer_left", "ControlOptions:SteerLeftPrompt"},
      {"ControlOptions:Right", 50, 170, "steer_right", "ControlOptions:SteerRightPrompt"},
      {"ControlOptions:Throttle", 50, 190, "throttle", "ControlOptions:PressThrottlePrompt"},
      {"ControlOptions:Brake", 50, 210, "braking", "ControlOptions:PressBrakePrompt"},
      {"ControlOptions:Reverse", 50, 230, "reverse", "ControlOptions:PressReversePrompt"},
      {"ControlOptions:GetHelp", 50, 250, "help", "ControlOptions:PressHelpPrompt"},
      {"ControlOptions:Upshift", 240, 150, "upshift", "ControlOptions:ShiftUpPrompt"},
      {"ControlOptions:Downshift", 240, 170, "downshift", "ControlOptions:ShiftDownPrompt"},
      {"ControlOptions:Clutch", 240, 190, "clutch", "ControlOptions:PressClutchPrompt"},
      {"ControlOptions:E_Brake", 240, 210, "e_brake", "ControlOptions:PullEBrakePrompt"},
      {"ControlOptions:Airlift", 240, 230, "airlift", "ControlOptions:PressAirliftPrompt"},
      {"ControlOptions:Horn", 240, 250, "horn", "ControlOptions:PressHornPrompt"},
  };
  std::vector<UIItem> it;
  it.push_back(UIItem(ITEM_CONTROL, 0, 420, 190, 170, 133, {}, 0, picture));
  it.push_back(
      UIItem(ITEM_BUTTON, 999, 60, 295, 0, 0, Xlat("ControlOptions:TuneButton"), 0, UIData(OptionsTuneDialog), 0));
  const char* stamps[3] = {"ctl_kb.stp", "ctl_joy.stp", "ctl_whl.stp"};
  for (int i = 0; i < 3; i++)
    it.push_back(UIItem(ITEM_STAMP_BUTTON, i, 429 + 50 * i, 328, 0, 0, stamps[i], 0, UIData(DefaultSetPressed)));
  it.push_back(UIItem(ITEM_LABEL, 0, 40, 130, 0, 0, Xlat("ControlOptions:ControlTitle"), 0, {}, 11));
  for (const Row& r : rows) {
    it.push_back(UIItem(ITEM_LABEL, 0, r.x, r.y, 0, 0, Xlat(r.label), 0, {}, 12));
    it.push_back(UIItem(ITEM_CONTROL_ENTRY, 0, r.x + 90, r.y, 80, 16, Xlat(r.prompt), 0, Binding(r.key), 9));
  }
  it.push_back(UIItem(ITEM_CHECK_BOX, 0, 440, 150, 0, 0, Xlat("ControlOptions:ForceFeedback"), 0, &force_feedback, 7));
  // AddItems gets a pointer without a count, so a default item has to end the list.
  it.push_back(UIItem());
  AddItems(it.data());
}

// ---- Controller picture ------------------------------------------------------------

ControllerPicture::ControllerPicture(ControlsPage* page)
    : page_(page), ball_(gxStampGet("ball.stp")), picture_(gxStampGet("control.stp")) {}

// Either stamp may be null; Draw makes the same two tests.
ControllerPicture::~ControllerPicture() {
  if (ball_) gxStampRelease(ball_);
  if (picture_) gxStampRelease(picture_);
}

// Registers the four values so that Notify redraws the picture. Close must remove the same four
// addresses, as they are members of this object.
void ControllerPicture::Open() {
  timer = 0.0f;
  AddNotify(0, &steer, 4);
  AddNotify(0, &brake, 4);
  AddNotify(0, &throttle, 4);
  AddNotify(0, &clutch, 4);
}

void ControllerPicture::Close() {
  for (float* v : {&steer, &brake, &throttle, &clutch}) RemoveNotify(v);
}

// Advances the driver and copies its state into the fields Draw reads. A control just rebound
// moves the picture without leaving the page, because the bindings are reloaded from here.
void ControllerPicture::Poll() {
  float dt = UIGetFrameTime();
  timer += dt;
  if (timer > 0.25f) {
    // Subtracting keeps the remainder, so the interval averages 0.25: a timer at 0.27 goes on from
    // 0.02. Even a long frame causes one save per poll.
    timer -= 0.25f;
    // Save has to come first, or DriverLoadOptions would load the previous bindings again.
    page_->Save();
    DriverLoadOptions();
  }
  DriverUpdate(dt);
  steer = DriverGetSteer(0.0f);
  throttle = DriverGetThrottle();
  brake = DriverGetBrake();
  clutch = DriverGetClutch();
  Redraw();
}

void ControllerPicture::Draw(Canvas*) {
  gxFillRect(x, y, x + w, y + h, GX_BLACK);
  if (picture_) gxStampDraw(picture_, x, y, 0, nullptr);
  // The factor is 75 degrees in radians, so steer -1..1 swings the ball that far to either side of
  // straight up, on a radius of 35. At 0 it is drawn at (95, 30) within the control, at 1 at (129,
  // 56).
  float a = steer * 1.3089969f;
  if (ball_)
    gxStampDraw(ball_, x + 95 + (int)lroundf(35.0f * sinf(a)), y + 66 + (int)(-35.0f * cosf(a) - 1.0f), 0, nullptr);
  struct Bar {
    int x1, x2;
    float v;
  };
  const Bar bars[3] = {{13, 24, clutch}, {34, 45, brake}, {146, 157, throttle}};
  // The bars fill from the bottom up. With the height of 133 set in Attach they run from 13 to
  // 120, and a value of 0.5 puts lit at 120 - 53 = 67.
  int top = y + 13, bottom = y + h - 13;
  for (const Bar& b : bars) {
    // Clamped so that an input outside 0..1 cannot paint beyond the bar.
    float v = b.v < 0.0f ? 0.0f : b.v > 1.0f ? 1.0f : b.v;
    int lit = bottom - (int)((float)(bottom - top) * v);
    // Gray above lit, red below. The two tests skip the empty rectangle at full and at zero input.
    if (lit > top) gxFillRect(x + b.x1, top, x + b.x2, lit, GX_LIGHTGRAY);
    if (bottom > lit) gxFillRect(x + b.x1, lit, x + b.x2, bottom, GX_LIGHTRED);
  }
}

// ---- Input bars -----------------------------------------------------------------------

void InputBar::Draw(Canvas*) {
  gxFillRect(x, y, x + w, y + h, GX_LIGHTGRAY);
  float v = *value_;
  // The magnitude gives the length and the sign the colour: -0.5 on a bar 50 wide fills 25 from
  // the left in blue. The value must stay within -1..1 for the fill to end inside the bar.
  int end = x + (int)((float)w * std::fabs(v));
  if (end > x) gxFillRect(x, y + 1, end, y + h - 1, v >= 0.0f ? GX_LIGHTRED : GX_LIGHTBLUE);
}

void CentredInputBar::Draw(Canvas*) {
  gxFillRect(x, y, x + w, y + h, GX_LIGHTGRAY);
  float v = *value_;
  int half = w / 2;
  int centre = x + half;
  // Maps -1..1 onto the whole width. On the dialog's bar of 100, half is 50, so -0.5 gives an end
  // of 25 and the blue part runs from 25 to the centre at 50.
  int end = x + (int)((v + 1.0f) * (float)half);
  if (v >= 0.0f) {
    if (end > centre) gxFillRect(centre, y + 1, end, y + h - 1, GX_LIGHTRED);
  } else if (centre > end) {
    gxFillRect(end, y + 1, centre, y + h - 1, GX_LIGHTBLUE);
  }
}

// ---- Tuning dialog ---------------------------------------------------------------------

namespace {

struct Tuning {
  float throttle_sensitivity, throttle_speed, throttle_range;
  float brake_sensitivity, brake_speed, brake_range;
  float steer_sensitivity, steer_speed, steer_range;
  bool nonlinear_steering;
  float live_throttle, live_brake, live_steer;
};
// Sliders, bars, TuneIdle and RestoreDefaults all work on this one instance, so it is refilled in
// place and never replaced.
Tuning g_tune;

// Reading and writing walk the same table. A new float setting needs a field in Tuning, a row here
// and a start value in OptionsTuneDialog.
struct TuneKey {
  const char* key;
  float Tuning::*value;
};
const TuneKey kTuneKeys[9] = {
    {"throttle_sensitivity", &Tuning::throttle_sensitivity},
    {"throttle_speed", &Tuning::throttle_speed},
    {"throttle_range", &Tuning::throttle_range},
    {"brake_sensitivity", &Tuning::brake_sensitivity},
    {"brake_speed", &Tuning::brake_speed},
    {"brake_range", &Tuning::brake_range},
    {"steer_sensitivity", &Tuning::steer_sensitivity},
    {"steer_speed", &Tuning::steer_speed},
    {"steer_range", &Tuning::steer_range},
};

void ReadTuning() {
  for (const TuneKey& k : kTuneKeys) OptGetFloat("CONTROL", k.key, &(g_tune.*k.value));
  OptGetBool("CONTROL", "nonlinear_steering", &g_tune.nonlinear_steering);
}

void WriteTuning() {
  for (const TuneKey& k : kTuneKeys) OptSetFloat("CONTROL", k.key, g_tune.*k.value);
  OptSetBool("CONTROL", "nonlinear_steering", g_tune.nonlinear_steering);
}

// Writes the settings back on each call, so a slider's move reaches the driver while the dialog is
// still up; there is no separate step to accept or cancel. The inputs are sampled before the
// reload, so a change shows from the next call on.
bool TuneIdle(int*) {
  DriverUpdate(UIGetFrameTime());
  g_tune.live_throttle = DriverGetThrottle();
  g_tune.live_brake = DriverGetBrake();
  g_tune.live_steer = DriverGetSteer(0.0f);
  WriteTuning();
  DriverLoadOptions();
  return false;
}

bool RestoreDefaults(int) {
  static XlatString title("ControlOptionsDialog:Title"), query("ControlOptionsDialog:RestoreDefaultsQuery");
  if (!UIYesNoDialog(title.Text(), query.Text(), nullptr)) return false;
  OptLoadFile("tune.def");
  // Must follow the load: otherwise the next TuneIdle would write the old g_tune over the
  // defaults.
  ReadTuning();
  return false;
}

// The rows of one pedal: its bar, a speed or sensitivity slider and, for an
// analog control, a range slider.
void PedalRows(std::vector<UIItem>* it, int y, const char* title, float* live, bool digital, float* speed,
               float* sensitivity, float* range) {
  it->push_back(UIItem(ITEM_LABEL, 0, 50, y, 0, 0, title, 0, {}, 11));
  // Only the item keeps this pointer; OptionsTuneDialog deletes the bar once the dialog has
  // closed.
  it->push_back(UIItem(ITEM_CONTROL, 0, 165, y, 50, 10, {}, 0, new InputBar(live)));
  it->push_back(UIItem(ITEM_LABEL, 0, 55, y + 20, 0, 0,
                       Xlat(digital ? "ControlOptionsDialog:Speed" : "ControlOptionsDialog:Sensitivity"), 0, {}, 12));
  // The setting that is not offered keeps the value ReadTuning gave it and is written back
  // unchanged.
  it->push_back(UIItem(ITEM_SLIDER, 0, 160, y + 20, 100, 8, {}, 20, digital ? speed : sensitivity, 0, 0.05f, 1.0f));
  it->push_back(UIItem(ITEM_LABEL, 0, 55, y + 40, 0, 0, digital ? "" : Xlat("ControlOptionsDialog:Range"), 0, {}, 12));
  it->push_back(UIItem(ITEM_SLIDER, 0, 160, y + 40, 100, 8, {}, digital ? 0 : 20, range, 0, 0.5f, 2.5f));
}

}  // namespace

bool OptionsTuneDialog(int) {
  // Saved and reloaded first, so that the digital or analog tests below judge the bindings now on
  // the page.
  if (g_controls) g_controls->Save();
  DriverLoadOptions();
  // Start values, which ReadTuning then overlays with the stored options.
  g_tune = Tuning{1, 1, 1, 1, 1, 1, 1, 1, 1, true, 0, 0, 0};
  ReadTuning();
  bool throttle_digital = DriverThrottleIsDigital();
  bool brake_digital = DriverBrakeIsDigital();
  bool steer_digital = DriverSteerIsDigital();
  std::vector<UIItem> it;
  PedalRows(&it, 165, Xlat("ControlOptions:Throttle"), &g_tune.live_throttle, throttle_digital, &g_tune.throttle_speed,
            &g_tune.throttle_sensitivity, &g_tune.throttle_range);
  PedalRows(&it, 265, Xlat("ControlOptions:Brake"), &g_tune.live_brake, brake_digital, &g_tune.brake_speed,
            &g_tune.brake_sensitivity, &g_tune.brake_range);
  CentredInputBar* steer_bar = new CentredInputBar(&g_tune.live_steer);
  it.push_back(UIItem(ITEM_LABEL, 0, 310, 165, 0, 0, Xlat("ControlOptionsDialog:Steering"), 0, {}, 11));
  it.push_back(UIItem(ITEM_CONTROL, 0, 425, 165, 100, 10, {}, 0, steer_bar));
  it.push_back(UIItem(ITEM_LABEL, 0, 315, 185, 0, 0,
                      Xlat(steer_digital ? "ControlOptionsDialog:Speed" : "ControlOptionsDialog:Sensitivity"), 0, {},
                      12));
  it.push_back(UIItem(ITEM_SLIDER, 0, 450, 185, 100, 8, {}, 20,
                      steer_digital ? &g_tune.steer_speed : &g_tune.steer_sensitivity, 0, 0.05f, 1.0f));
  it.push_back(UIItem(ITEM_LABEL, 0, 315, 205, 0, 0, Xlat("ControlOptionsDialog:Range"), 0, {}, 12));
  it.push_back(UIItem(ITEM_SLIDER, 0, 450, 205, 100, 8, {}, 20, &g_tune.steer_range, 0, 0.5f, 2.5f));
  it.push_back(UIItem(ITEM_CHECK_BOX, 0, 315, 225, 0, 0, Xlat("ControlOptionsDialog:NonLinearSteering"), 0,
                      &g_tune.nonlinear_steering, 7));
  it.push_back(
      UIItem(ITEM_BUTTON, 0, 485, 421, 0, 0, Xlat("ControlOptionsDialog:Default"), 0, UIData(RestoreDefaults), 2));
  it.push_back(UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, Xlat("UI:Back"), 0, {}, 6));
  it.push_back(UIItem());
  static XlatString title("ControlOptionsDialog:Title");
  UIDialog d{title.Text(), "main_t.stp", -2, it.data(), TuneIdle, "controls_tuning"};
  // Runs until the dialog closes; the items and bars must live until then.
  UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_AFTER);
  // The three input bars are the only items of this type, so nothing else is deleted.
  for (const UIItem& i : it)
    if (i.type == ITEM_CONTROL) delete (Control*)i.data;
  return false;
}
