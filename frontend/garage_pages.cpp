// The garage's chassis and alignment pages.
#include <cmath>
#include <cstdio>

#include "frontend/garage_local.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "useful/lang.h"
#include "useful/units.h"

namespace {

// The damper graph's lbf/in to N/m: one float step above
// kNewtonsPerMetrePerPoundPerInch, as the graph has always been drawn.
constexpr float kShockGraphRate = 175.19685f;

GarageState& G() { return GarageGet(); }

// Row pattern: label at x 70, front value at 210 (arrows 190/257), rear at
// 310 (arrows 290/357).
void SettingRow(GarageRows* r, int y, const char* label, float* front, float* rear, float v0f, float v1f, float v0r,
                float v1r, float scale_f, float off_f, float scale_r, float off_r, const char* fmt, int steps,
                bool physical) {
  r->Label(70, y, label, 12);
  // Only rows that stand for a range in the car file can be fixed; brake bias passes physical as
  // false and always keeps its arrows.
  bool fixed_f = physical && GarageFixed(v0f, v1f);
  bool fixed_r = physical && GarageFixed(v0r, v1r);
  r->Value(210, y, front, scale_f, off_f, fmt, fixed_f, steps, 0.0f, 1.0f, 190, 257);
  // A null rear pointer leaves the rear column empty.
  if (rear) r->Value(310, y, rear, scale_r, off_r, fmt, fixed_r, steps, 0.0f, 1.0f, 290, 357);
}

// A row of 0..1 settings shown as setting x 100.
void PercentRow(GarageRows* r, int y, const char* label, float* front, float* rear, int susp) {
  // The file keeps each pair side by side, front at susp and rear at susp + 1, with the low ends
  // in susp0 and the high ends in susp1. Here the ends only decide whether the row is fixed; the
  // number shown is the setting as a percentage.
  const CarFile& f = G().file;
  SettingRow(r, y, label, front, rear, f.susp0[susp], f.susp1[susp], f.susp0[susp + 1], f.susp1[susp + 1], 100.0f, 0.0f,
             100.0f, 0.0f, "%1.0f", 101, true);
}

// A row shown as the car file's physical value.
void PhysicalRow(GarageRows* r, int y, const char* label, float* front, float* rear, float v0f, float v1f, float v0r,
                 float v1r, const char* fmt) {
  // Scale is the width of the range and offset its low end: with ends 1 and 3, a setting of 0.5
  // shows 0.5 x 2 + 1 = 2.
  SettingRow(r, y, label, front, rear, v0f, v1f, v0r, v1r, v1f - v0f, v0f, v1r - v0r, v0r, fmt, 81, true);
}

struct ShockPlot {
  ShockCurve curve;
};

// x is a speed in inches per second. The damping is looked up at the speed in metres per second,
// times that speed gives newtons, and the last factor gives pounds. A damping of one
// kShockGraphRate at x = 10 comes to about 10 lbf.
float ShockForce(float x, void* user) {
  const ShockPlot* p = (const ShockPlot*)user;
  return x * p->curve.GetDamping(x * kMetresPerInch) * kMetresPerInch * kPoundsPerNewton;
}

// A reference line and a wheel line turned by `angle` degrees, 30 pixels up
// from (x, y); `mirror` turns the other way.
void WheelLines(int x, int y, float angle, bool mirror) {
  gxLine(x, y, x, y - 30, GX_LIGHTGRAY);
  float a = (mirror ? -angle : angle) * kRadiansPerDegree;
  // Screen y grows downwards, so the cosine is subtracted. At 30 degrees the end lies 15 pixels to
  // the side and 26 up; at 0 the white line covers the gray one.
  gxLine(x, y, x + (int)lroundf(30.0f * sinf(a)), y - (int)lroundf(30.0f * cosf(a)), GX_WHITE);
}

void AngleText(int x, int y, float angle) {
  char text[32];
  // 0xB0 is the degree sign in Latin-1, put in as a single byte.
  snprintf(text, sizeof text, "%1.1f%c", angle, (char)0xB0);
  LangFixDecimal(text);
  GarageText(17, x, y, text);
}

}  // namespace

// ---- Chassis ----------------------------------------------------------------------

GarageChassisPage::GarageChassisPage() : stamps_({"ggraph.stp", "gshocks.stp", "gsprings.stp"}) {}

void GarageChassisPage::Attach() {
  CarSetup& s = G().setup;
  GarageRows r;
  // The last argument is the front index into the file's suspension arrays, and the rear is the
  // next one: bump 2 and 3, rebound 4 and 5, springs 0 and 1, anti-roll 6 and 7. Draw uses the
  // same indices for the shocks.
  PercentRow(&r, 152, Xlat("Garage_Shocks:Bump"), &s.bump0, &s.bump1, 2);
  PercentRow(&r, 172, Xlat("Garage_Shocks:Rebound"), &s.rebound0, &s.rebound1, 4);
  PercentRow(&r, 192, Xlat("Garage_Shocks:Springs"), &s.spring[0], &s.spring[1], 0);
  PercentRow(&r, 212, Xlat("Garage_Shocks:AntiRoll"), &s.anti_roll[0], &s.anti_roll[1], 6);
  GarageAddCommon(&r);
  AddItems(r.Items());
}

void GarageChassisPage::Open() {
  CarSetup& s = G().setup;
  // The id picks the graph. Bump and rebound of one axle share an id because one damper graph
  // shows both.
  AddNotify(1, &s.bump0, 4);
  AddNotify(2, &s.bump1, 4);
  AddNotify(1, &s.rebound0, 4);
  AddNotify(2, &s.rebound1, 4);
  AddNotify(3, &s.spring[0], 4);
  AddNotify(4, &s.spring[1], 4);
  AddNotify(5, &s.anti_roll[0], 4);
  AddNotify(6, &s.anti_roll[1], 4);
}

void GarageChassisPage::Close() {
  CarSetup& s = G().setup;
  // Has to name the same eight addresses as Open; a field added there must be added here too.
  for (float* v :
       {&s.bump0, &s.bump1, &s.rebound0, &s.rebound1, &s.spring[0], &s.spring[1], &s.anti_roll[0], &s.anti_roll[1]})
    RemoveNotify(v);
}

void GarageChassisPage::Notify(int id, void*) {
  if (id > 0) graph = id;
  Redraw();
}

void GarageChassisPage::Draw(Canvas*) {
  static const char* const titles[7] = {"<HUH?>",       "Front Shocks",    "Rear Shocks",   "Front Springs",
                                        "Rear Springs", "Front Anti-Roll", "Rear Anti-Roll"};
  stamps_.Draw(0, x, y);
  // An id outside the table falls back to entry 0 instead of reading past the titles.
  GarageText(17, x + 95, y + 169, titles[graph >= 0 && graph <= 6 ? graph : 0]);
  if (graph == 1 || graph == 2) {
    const CarFile& f = G().file;
    const CarSetup& s = G().setup;
    stamps_.Draw(1, x + 15, y + 5);
    GarageText(17, x + w - 50, y + h - 45, Xlat("Garage_Shocks_Graph:Bump"));
    GarageText(17, x + 50, y + h - 45, Xlat("Garage_Shocks_Graph:Rebound"));
    // 0 for the front axle and 1 for the rear, added to the front index to reach the axle's own
    // limits.
    int k = graph - 1;
    // The 0..1 setting becomes a rate between the file's limits, then goes from lbf/in to N/m for
    // the curve.
    float bump = GaragePhysical(f.susp0[2 + k], f.susp1[2 + k], k ? s.bump1 : s.bump0) * kShockGraphRate;
    float rebound = GaragePhysical(f.susp0[4 + k], f.susp1[4 + k], k ? s.rebound1 : s.rebound0) * kShockGraphRate;
    ShockPlot p;
    p.curve.Set(bump, bump, rebound, rebound);
    // Speeds run from -25 to 25 inches per second and forces from -1000 to 1000 pounds, the units
    // ShockForce takes and returns.
    GraphInfo gi{x + 40, y + 20, x + w - 40, y + h - 55, 40, -25.0f, 25.0f, -1000.0f, 1000.0f};
    GraphAxes(&gi, 4, 4, GX_LIGHTGRAY);
    GraphPlot(&gi, ShockForce, &p, GX_BLUE);
  } else if (graph >= 3 && graph <= 6) {
    stamps_.Draw(2, x + 5, y + 5);
  }
}

// ---- Alignment ------------------------------------------------------------------

GarageAlignPage::GarageAlignPage()
    : stamps_({"ggraph.stp", "gcamicon.stp", "gcamicor.stp", "gtoeicon.stp", "gtoeicor.stp", "gsidecar.stp"}) {}

void GarageAlignPage::Attach() {
  CarSetup& s = G().setup;
  const CarFile& f = G().file;
  GarageRows r;
  PhysicalRow(&r, 150, Xlat("Garage_Wheels:ToeIn"), &s.toe_in[0], &s.toe_in[1], f.susp0[10], f.susp1[10], f.susp0[11],
              f.susp1[11], "%1.1f");
  PhysicalRow(&r, 168, Xlat("Garage_Wheels:Camber"), &s.camber[0], &s.camber[1], f.susp0[8], f.susp1[8], f.susp0[9],
              f.susp1[9], "%1.1f");
  // Ride height has its own arrays, with front and rear apart and the low and high ends at 0 and
  // 1, unlike the suspension pairs.
  PhysicalRow(&r, 186, Xlat("Garage_Wheels:Height"), &s.ride_height[0], &s.ride_height[1], f.ride_front[0],
              f.ride_front[1], f.ride_rear[0], f.ride_rear[1], "%1.1f\"");
  // Both columns edit the one brake_bias, the rear share. The front shows 100 - 100 x bias, so 0.4
  // reads 60 and 40, and moving either column moves both.
  SettingRow(&r, 204, Xlat("Garage_Wheels:BrakeBias"), &s.brake_bias, &s.brake_bias, 0, 1, 0, 1, -100.0f, 100.0f,
             100.0f, 0.0f, "%1.0f", 101, false);
  r.Label(70, 222, Xlat("Garage_Wheels:WheelLock"), 12);
  // One value for the car, kept between 0.2 and 1.0 of the file's steering lock.
  r.Value(210, 222, &s.wheel_lock, f.steer_lock, 0.0f, "%1.0f", false, 29, 0.2f, 1.0f, 190, 257);
  GarageAddCommon(&r);
  AddItems(r.Items());
}

void GarageAlignPage::Open() {
  CarSetup& s = G().setup;
  AddNotify(1, &s.toe_in[0], 4);
  AddNotify(2, &s.toe_in[1], 4);
  AddNotify(3, &s.camber[0], 4);
  AddNotify(4, &s.camber[1], 4);
  AddNotify(7, &s.brake_bias, 4);
  AddNotify(8, &s.wheel_lock, 4);
  // The watch on the whole setup uses id 0, which Notify doesn't take as a graph: it redraws but
  // keeps the picture chosen by the single fields.
  AddNotify(0, &s, CARSETUP_VALUES);
}

void GarageAlignPage::Close() {
  CarSetup& s = G().setup;
  for (float* v : {&s.toe_in[0], &s.toe_in[1], &s.camber[0], &s.camber[1], &s.brake_bias, &s.wheel_lock})
    RemoveNotify(v);
  // The block watch is dropped by its start address, apart from the single fields.
  RemoveNotify(&s);
}

void GarageAlignPage::Notify(int id, void*) {
  // Only ids above 0 choose a graph, so a change reported for the whole setup can't replace the
  // picture in view.
  if (id > 0) graph = id;
  Redraw();
}

void GarageAlignPage::Draw(Canvas*) {
  static const char* const titles[9] = {"<HUH?>",       "Front Toe",   "Rear Toe",   "Front Camber", "Rear Camber",
                                        "Front Height", "Rear Height", "Brake Bias", "Wheel Lock"};
  const CarFile& f = G().file;
  const CarSetup& s = G().setup;
  stamps_.Draw(0, x, y);
  GarageText(17, x + 95, y + 169, titles[graph >= 0 && graph <= 8 ? graph : 0]);
  if (graph == 1 || graph == 2 || graph == 3 || graph == 4) {
    bool toe = graph <= 2;
    // Graphs 1 and 3 are front, 2 and 4 rear; this turns them into 0 and 1.
    int k = (graph - 1) & 1;
    int c = k ? 77 : 80;
    float angle = toe ? GaragePhysical(f.susp0[10 + k], f.susp1[10 + k], s.toe_in[k])
                      : GaragePhysical(f.susp0[8 + k], f.susp1[8 + k], s.camber[k]);
    if (toe) {
      stamps_.Draw(k ? 4 : 3, x + 2, y + 5);
      AngleText(x + 47, y + c - 40, angle);
      AngleText(x + 145, y + c - 40, angle);
    } else {
      stamps_.Draw(k ? 2 : 1, x + 3, y + 5);
      AngleText(x + 30, y + 140, angle);
      AngleText(x + 155, y + 140, angle);
    }
    // Small angles are enlarged to be seen: half a degree of toe is drawn as 5 degrees, while the
    // text gives the true angle.
    float turn = angle * (toe ? 10.0f : 4.0f);
    // The two wheels mirror each other, so the same angle leans them opposite ways.
    WheelLines(x + 47, y + c, turn, false);
    WheelLines(x + 145, y + c, turn, true);
  } else if (graph == 7) {
    stamps_.Draw(5, x + 20, y + 40);
    gxLine(x + 44, y + 79, x + 134, y + 79, GX_WHITE);
    // The mark slides along the 90-pixel line with the rear share: a bias of 0.5 puts it at x + 44
    // + 45.
    int mx = x + 44 + (int)(90.0f * s.brake_bias);
    gxLine(mx, y + 79, mx, y + 84, GX_YELLOW);
  } else if (graph == 8) {
    // The setting is a fraction of the file's lock: 0.5 of 40 degrees is 20.
    float lock = s.wheel_lock * f.steer_lock;
    stamps_.Draw(3, x + 2, y + 5);
    AngleText(x + 47, y + 40, lock);
    AngleText(x + 145, y + 40, lock);
    for (int cx : {x + 47, x + 145}) {
      gxCircle(cx, y + 80, 50, GX_LIGHTGRAY);
      // Each wheel is drawn at full lock to both sides of straight ahead.
      for (float a : {lock, -lock})
        gxLine(cx, y + 80, cx + (int)lroundf(30.0f * sinf(a * kRadiansPerDegree)),
               y + 80 - (int)lroundf(30.0f * cosf(a * kRadiansPerDegree)), GX_WHITE);
    }
  }
}
