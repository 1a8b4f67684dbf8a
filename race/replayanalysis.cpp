// The replay player's analysis page (a bar graph of the focus car's forces
// or speed around the replay time), its jog wheel and the rendering
// benchmark.
#include <cmath>
#include <cstdio>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/replay_local.h"
#include "race/world.h"
#include "race/world_local.h"
#include "sound/sound_api.h"
#include "ui/ui_api.h"
#include "useful/key.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/task.h"
#include "useful/timer.h"
#include "useful/win.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
// The window result that means Exit; ReplayAnalysis turns it into false.
constexpr int RESULT_EXIT = 66;

struct AnalysisState {
  int type = 2;  // 1 longitudinal, 2 lateral, 3 speed
  float span = 5.0f;
  float zoom = 1.0f;
};
// One state for the whole page: the radio buttons and arrows write to it through pointers, the
// keys through GraphControl::Key, and the graph's Poll notices the change.
AnalysisState g_an;

// The bar graph; its height values in 0..1, one per 4-pixel bar.
class GraphControl : public Control {
 public:
  bool CanFocus() override { return true; }
  bool Key(KeyCode k) override {
    if (k >= '1' && k <= '5') {
      g_an.type = k - '0';
      Redraw();
      return true;
    }
    if (k == ' ') {
      // From 5 s the space key gives 2.5, 1.25 and 0.625; the next half, 0.3125, is below the
      // limit and becomes 4. From there it runs 2, 1, 0.5 and back to 4.
      g_an.span *= 0.5f;
      if (g_an.span < 0.5f) g_an.span = 4.0f;
      Redraw();
      return true;
    }
    return false;
  }
  // Drawn again when the time, the type, the span or the zoom changed.
  void Poll() override {
    if (!RS().loaded) return;
    float t = WorldGetTime();
    if (t != last_ || g_an.type != type_ || g_an.span != span_ || g_an.zoom != zoom_) {
      last_ = t;
      type_ = g_an.type;
      span_ = g_an.span;
      zoom_ = g_an.zoom;
      Redraw();
    }
  }
  // Drawn in window coordinates, inside the control's rectangle.
  void Draw(Canvas* page) override { AnalysisDrawGraph(x, y, w, h, WorldGetTime()); }

 private:
  // Start values that the page's state does not take, so the first Poll with a replay loaded draws
  // the graph.
  float last_ = -1.0f, span_ = 0.0f, zoom_ = 0.0f;
  int type_ = 0;
};

// The jog wheel: one turn per 5 seconds of replay; dragging seeks.
class JogWheel : public Control {
 public:
  // Stamps are held from Open to Close only; Draw skips one that is null.
  void Open() override {
    wheel_ = gxStampGet("jwheel.stp");
    detent_ = gxStampGet("jdetent.stp");
  }
  void Close() override {
    gxStampRelease(wheel_);
    gxStampRelease(detent_);
    wheel_ = detent_ = nullptr;
    dragging_ = false;
  }
  void Poll() override {
    if (WorldGetTime() != last_) {
      last_ = WorldGetTime();
      Redraw();
    }
  }
  // Window coordinates, like the mouse's.
  void Draw(Canvas*) override {
    if (wheel_) gxStampDraw(wheel_, x, y, 0, nullptr);
    float a = Angle();
    // The detent circles the wheel's centre at 0.3 of its width. Screen y grows downwards, so a
    // growing angle turns clockwise: at 1.25 s it is a quarter turn, straight below the centre.
    float r = 0.3f * (float)w;
    int cx = x + w / 2 + (int)(r * std::cos(a)), cy = y + h / 2 + (int)(r * std::sin(a));
    if (detent_) gxStampDraw(detent_, cx, cy, 0, nullptr);
  }
  void LDown(int mx, int my) override {
    dragging_ = true;
    Move(mx, my);
  }
  void LUp(int, int) override { dragging_ = false; }
  void Move(int mx, int my) override {
    if (!dragging_ || !RS().loaded) return;
    // The mouse angle is taken from the same centre and with the same downward y as in Draw, so
    // the two angles can be subtracted.
    float d = JogWheelDelta(std::atan2((float)(my - y - h / 2), (float)(mx - x - w / 2)), Angle());
    if (d == 0.0f) return;
    // Dragging pauses the replay before it seeks, and letting go of the button does not resume it.
    WorldEffectsFreeze();
    PhysReplayPause();
    // Angle to seconds, at 5 s a turn: a quarter turn ahead, pi/2, seeks 1.25 s forward. One move
    // covers at most 2.5 s either way.
    PhysReplaySeek(d * 5.0f / kTwoPi);
  }

 private:
  static float Angle() {
    // Only the fraction of a turn counts: 6.25 s is 1.25 turns and gives pi/2.
    float q = WorldGetTime() / 5.0f;
    return kTwoPi * (q - std::floor(q));
  }
  Stamp* wheel_ = nullptr;
  Stamp* detent_ = nullptr;
  bool dragging_ = false;
  float last_ = -1.0f;
};

}  // namespace

float AnalysisBarValue(float t) {
  ReplayTelemetry tel;
  // Without telemetry at t the bar shows zero: the middle line for the two signed types, the
  // bottom for the others.
  if (!RS().loaded || !PhysReplayGetTelemetry(&tel, t)) return g_an.type == 1 || g_an.type == 2 ? 0.5f : 0.0f;
  float v = 0.0f;
  switch (g_an.type) {
    case 1:
      // Zero g lies at 0.5 and, at zoom 1, 2 g either way reaches the edge. 1 g gives 0.75, or 1.0
      // at zoom 2.
      v = g_an.zoom * tel.longitudinal_g * 0.25f + 0.5f;
      break;
    case 2:
      v = g_an.zoom * tel.lateral_g * 0.25f + 0.5f;
      break;
    case 3:
      // Speed has no sign and starts at the bottom: at zoom 1 a value of 100 gives 0.5 and 200
      // fills the height.
      v = g_an.zoom * tel.speed * 0.005f;
      break;
    default:
      v = 0.0f;
      break;
  }
  // Values beyond the graph are cut at its edge, so no bar leaves the rectangle.
  return std::fmin(std::fmax(v, 0.0f), 1.0f);
}

float JogWheelDelta(float mouse_angle, float detent_angle) {
  // The mouse angle comes from atan2 and the detent's runs from 0 to a full turn, so the
  // difference can exceed half a turn. Mouse -3.0 and detent 3.0 give -6.0, wrapped to about 0.28:
  // a short step forward instead of nearly a turn back.
  float d = mouse_angle - detent_angle;
  while (d > kTwoPi / 2) d -= kTwoPi;
  while (d <= -kTwoPi / 2) d += kTwoPi;
  return d;
}

void AnalysisDrawGraph(int x, int y, int w, int h, float t) {
  gxFillRect(x, y, x + w, y + h, GX_WHITE);
  if (!RS().loaded || g_an.type == 0) return;
  // One bar per 4 pixels: the page's 260 pixels make 65 bars, about 0.077 s each at a span of 5 s.
  // Under 4 pixels there is no bar, and the return keeps the division below from a zero count.
  int n = w / 4;
  if (n <= 0) return;
  float step = g_an.span / (float)n;
  // Time is rounded down to a whole bar step, so the bars keep sampling the same moments while the
  // replay runs. The graph then moves on by whole bars and their heights do not flicker.
  float base = std::floor(t / step) * step;
  int mid = y + h / 2;
  for (int i = 0; i < n; i++) {
    // The samples start half a span before the replay time, which stays in the middle of the
    // graph.
    float v = AnalysisBarValue(base + g_an.span * ((float)i / (float)n - 0.5f));
    int top = y + (int)((1.0f - v) * (float)h);
    int left = x + 4 * i;
    // Signed types grow up or down from the middle line. The two calls swap top and mid so that
    // the rectangle's upper edge comes first.
    if (g_an.type == 1 || g_an.type == 2) {
      if (top < mid)
        gxFillRect(left, top, left + 4, mid, GX_BLACK);
      else
        gxFillRect(left, mid, left + 4, top, GX_BLACK);
    } else {
      gxFillRect(left, top, left + 4, y + h, GX_BLACK);
    }
  }
}

void AnalysisReset() { g_an = AnalysisState{}; }
int& AnalysisType() { return g_an.type; }
float& AnalysisSpan() { return g_an.span; }
bool AnalysisKey(int k) {
  // A temporary control is enough, as the keys change only g_an.
  GraphControl g;
  return g.Key((KeyCode)k);
}

Control* ReplayNewJogWheel() { return new JogWheel; }

bool ReplayAnalysis() {
  ReplayState& s = RS();
  static XlatString lat("ReplayAnalysis:Lat"), lon("ReplayAnalysis:Long"), speed("ReplayAnalysis:Speed");
  // The window's items point to graph and panel, so both must live until UIDeleteWindow has run.
  GraphControl graph;
  ReplayPanel panel;
  SoundResume();
  // The span's arrows step by 0.5 s, the zoom's by 1 (shown as 100..300 %).
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 16, 110, 260, 82, {}, 0, UIData((void*)&graph)),
      UIItem(ITEM_RADIO, 0, 300, 115, 0, 0, lat.Text(), 2, UIData((void*)&g_an.type), 8),
      UIItem(ITEM_RADIO, 0, 300, 130, 0, 0, lon.Text(), 1, UIData((void*)&g_an.type), 8),
      UIItem(ITEM_RADIO, 0, 300, 145, 0, 0, speed.Text(), 3, UIData((void*)&g_an.type), 8),
      UIItem(ITEM_FLOAT, 0, 424, 115, 0, 0, "%1.1f", 0, UIData((void*)&g_an.span), 18, 1.0f, 0.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 406, 115, 0, 0, {}, 20, UIData((void*)&g_an.span), UIDIR_LEFT, 0.5f, 10.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 469, 115, 0, 0, {}, 20, UIData((void*)&g_an.span), UIDIR_RIGHT, 0.5f, 10.0f),
      UIItem(ITEM_FLOAT, 0, 424, 140, 0, 0, "%1.0f", 0, UIData((void*)&g_an.zoom), 18, 100.0f, 0.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 406, 140, 0, 0, {}, 3, UIData((void*)&g_an.zoom), UIDIR_LEFT, 1.0f, 3.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 469, 140, 0, 0, {}, 3, UIData((void*)&g_an.zoom), UIDIR_RIGHT, 1.0f, 3.0f),
      UIItem(ITEM_LABEL, 0, 300, 170, 0, 0, (const char*)s.time_text, 0, {}, 18),
      UIItem(ITEM_FLOAT, 0, 380, 170, 0, 0, "%1.0f", 0, UIData((void*)&s.speed), 18, 1.0f, 0.0f),
      UIItem(),
  };
  WidgetWindow* ww = UINewWindow("replback.stp", (gx_screen_wid - 500) / 2, 20, 500, 200, UI_3D_BEFORE);
  UISetWindowName(ww, "replay_analysis");
  ReplayBuildPanel(ww, &panel, RESULT_EXIT);
  UIBuildItems(ww, items);
  UISetIdle(ww, ReplayIdle);
  int r = UIRunWindow(ww);
  UIDeleteWindow(ww);
  SoundPause();
  return r != RESULT_EXIT;
}

// ---------------------------------------------------------------- benchmark

float ReplayBenchmark(const char* path) {
  ReplayState& s = RS();
  ReplayPlayerBegin(nullptr, true);
  // With a name pending, ReplayLoadAction takes it instead of asking with the file dialog.
  s.pending = path ? path : "";
  ReplayLoadAction();
  float fps = 0.0f;
  if (s.loaded) {
    PhysicsSetCamera(5);
    WorldEffectsFreeze();
    SoundPause();
    if (PhysReplayIsPaused()) {
      WorldEffectsResume();
      PhysReplayResume();
    }
    TaskSleep(50);
    // Profile and clock start here, so loading does not count in the result.
    ProfReset();
    uint32_t start = TimerGetMs();
    int frames = 0;
    bool escape = false;
    // The pause at the end is set inside the loop, so the last state is still drawn once before
    // this test ends it. Escape ends it early.
    while (!escape && !(PhysReplayIsPaused() && PhysReplayAtEnd())) {
      WinPumpMessages();
      while (KeyHit())
        if (KeyGet() == 27) escape = true;
      if (PhysReplayAtEnd()) PhysReplayPause();
      if (PhysReplayIsPaused())
        SoundPause();
      else
        SoundResume();
      frames++;
      // The world takes each physics packet once; between packets the frame
      // is drawn again from the last one, so the count is of frames drawn,
      // not of physics ticks. The world's drawing sets and clears the
      // viewport itself.
      mrBeginFrame();
      if (PhysicsHasNewPacket()) WorldUpdate();
      PhysicsSetCamera(RS().camera);
      WorldDraw(true);
      mrEndFrame();
      UIUpdateFrameTime();
      gxFlip();
    }
    uint32_t ms = TimerGetMs() - start;
    ProfReport();
    // A run of 0 ms keeps the result 0 instead of dividing by it; 300 frames in 5000 ms give 60.
    if (ms > 0) fps = (float)frames * 1000.0f / (float)ms;
    LogReport("Replay benchmark: %d frames in %u ms, %.1f fps", frames, ms, (double)fps);
  }
  // Also runs when nothing was loaded, to match ReplayPlayerBegin.
  ReplayPlayerEnd(true);
  return fps;
}
