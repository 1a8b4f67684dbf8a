// The suspension tuning screen: quarter-car runs over the tuning road.
#include "frontend/suspension_tune.h"

#include <cmath>
#include <cstdio>

#include "graphics/graphics_api.h"
#include "useful/log.h"
#include "useful/units.h"

namespace {

// Simulates a wheel and its share of the body on a rough road and plots how much the tyre load
// varies at each speed. A watched slider change leads through Notify to Redraw, and Draw then has
// GraphPlot call Plot, which makes one Simulate run per point. The runs share the masses, rates
// and best values in TuneControl, so Draw sets the spring rate and clears the best values before
// plotting and prints them afterwards.
constexpr float kG = 9.81f;

// data is the TuneControl that Draw hands to GraphPlot; the cast from void* relies on exactly that
// type.
float Plot(float mph, void* data) {
  if (!data) LogAssert(__LINE__, __FILE__, "data");
  return ((TuneControl*)data)->Simulate(mph);
}

}  // namespace

TuneRoad::TuneRoad() {
  // samples has no initial value in the class and the loop below adds to it.
  for (float& s : samples) s = 0.0f;
  float wavelength = 4.8768f, amplitude = 0.000508f;  // 16 ft and 0.02 in
  for (int w = 0; w < 30; w++) {
    for (int i = 0; i < TUNE_ROAD_SAMPLES; i++)
      samples[i] += sinf((float)i / wavelength * spacing * 6.2831855f) * amplitude;
    wavelength *= 1.1f;
    amplitude *= 1.1f;
  }
}

void TuneRoad::Reset() {
  position = 0.0f;
  height = 0.0f;
}

float TuneRoad::Height() { return height; }

// Sets the height for the present position and then moves on, so Height() gives the road where the
// step began. length must stay spacing times the sample count (0.25 x 4096 = 1024) for the index
// to match.
void TuneRoad::Advance(float dt, float speed) {
  int i = (int)floorf(position / spacing);
  if (i < 0) i = 0;
  i %= TUNE_ROAD_SAMPLES;
  // The fraction of the way to the next sample. At 10.3 m the index is 41 and t is (10.3 - 10.25)
  // / 0.25 = 0.2; the last sample blends into the first.
  float t = (position - spacing * (float)i) / spacing;
  float a = samples[i], b = samples[(i + 1) % TUNE_ROAD_SAMPLES];
  height = a + (b - a) * t;
  position += speed * dt;
  while (position >= length) position -= length;
}

// curve points into this same object, so a copied TuneControl would still use the damper of the
// original.
TuneControl::TuneControl() { curve = &shock; }

void TuneControl::Open() {
  AddNotify(0, &bump_slider, 4);
  AddNotify(0, &rebound_slider, 4);
  AddNotify(0, &spring_slider, 4);
  AddNotify(0, &redraw_on_change, 1);
  // The flag starts false, so on a first opening Notify does not redraw until the watches are in
  // place.
  redraw_on_change = true;
}

// The addresses must match those given in Open; a watch added there needs its removal here.
void TuneControl::Close() {
  for (void* p : {(void*)&bump_slider, (void*)&rebound_slider, (void*)&spring_slider, (void*)&redraw_on_change})
    RemoveNotify(p);
}

// The flag is watched too, so ticking the box redraws at once with any slider changes made while
// it was off.
void TuneControl::Notify(int, void*) {
  if (redraw_on_change) Redraw();
}

float TuneControl::Simulate(float mph) {
  // The sliders are in pounds per inch per second, and the model works in SI units: 50 becomes
  // about 8756 N s/m.
  float b = bump_slider / kMetresPerInch * kNewtonsPerPound, r = rebound_slider / kMetresPerInch * kNewtonsPerPound;
  shock.Set(b, b, r, r);
  const float total = sprung_mass + unsprung_mass;
  body_vel = wheel_vel = 0.0f;
  // Starts at rest under its own weight, so the run shows the road and not a drop. With the
  // default values the tyre is pressed in by 8 mm and the spring by 73 mm.
  wheel_pos = -total / tire_rate * kG;
  body_pos = wheel_pos - sprung_mass * kG / spring_rate;
  samples = contacts = 0;
  dev_sum = grip_sum = 0.0f;
  road.Reset();
  const float dt = 0.00025f, speed = mph * 0.44444445f;
  // Measured from the unloaded spring: the static 73 mm plus 102 mm of travel, about 175 mm by
  // default.
  const float stop = sprung_mass * kG / spring_rate + 4.0f * kMetresPerInch;  // the bump stop, 4 in
  for (int step = 0; step < 9999; step++) {
    float h = road.Height();
    // The tyre is a spring that can push but not pull. A negative force means the wheel has left
    // the road, so it becomes zero and the step is not counted as contact.
    float ft = (h - wheel_pos) * tire_rate;
    if (ft >= 0.0f)
      contacts++;
    else
      ft = 0.0f;
    float g = fminf(fmaxf((ft - 900.0f * kNewtonsPerPound) * -5.243447e-5f + 1.19f, 0.6f), 1.19f);
    grip_sum += ft * g / (total * kG);
    float dv = wheel_vel - body_vel;
    float coefficient = curve->GetDamping(dv);
    float d = wheel_pos - body_pos;
    float a = spring_rate * d + dv * coefficient;
    // Past the stop the extra rate is added to the spring, making the total four times as stiff.
    if (d > stop) a += (d - stop) * 3.0f * spring_rate;
    samples++;
    // The tyre's deflection away from its static value; zero when the tyre carries exactly the
    // static load.
    float dev = total / tire_rate * kG + wheel_pos - h;
    dev_sum += dev * dev;
    // Both velocities are updated from the same force before either position moves, and the
    // positions use the new velocities. This order keeps the oscillation from growing as it would
    // with the old ones.
    wheel_vel += dt * (ft - a - unsprung_mass * kG) / unsprung_mass;
    body_vel += dt * (a - sprung_mass * kG) / sprung_mass;
    wheel_pos += dt * wheel_vel;
    body_pos += dt * body_vel;
    road.Advance(dt, speed);
  }
  // The root mean square deflection times the tyre rate, over the static load. By default 0.8 mm
  // is 280 N of 2787 N, or 0.10; lower is better.
  float result = sqrtf(dev_sum / (float)samples) / (total * kG) * tire_rate;
  if (result < best_grip) {
    best_grip = result;
    best_damping = b * (1.0f / kNewtonsPerMetrePerPoundPerInch);
    best_contact = (float)contacts / (float)samples;
  }
  return result;
}

// Averages the damper at 1 m/s in each direction, because a damping ratio needs one coefficient
// while bump and rebound differ. It sets the shared damper again from the sliders.
float TuneControl::MeanCoefficient() {
  const float bump = bump_slider * kNewtonsPerMetrePerPoundPerInch;
  const float rebound = rebound_slider * kNewtonsPerMetrePerPoundPerInch;
  shock.Set(bump, bump, rebound, rebound);
  return (shock.GetDamping(1.0f) + shock.GetDamping(-1.0f)) / 2.0f;
}

// The usual c / (2 sqrt(m k)). At the default mass and rate, a coefficient of 3000 gives 3000 /
// 3026 / 2 = 0.50.
float TuneControl::BodyDampingRatio() { return MeanCoefficient() / sqrtf(sprung_mass * spring_rate) * 0.5f; }

float TuneControl::WheelDampingRatio() {
  // The wheel moves between tyre and suspension spring, so both rates add up in its stiffness.
  return MeanCoefficient() / sqrtf((tire_rate + spring_rate) * unsprung_mass) * 0.5f;
}

void TuneControl::Draw(Canvas* page) {
  spring_rate = spring_slider * kNewtonsPerMetrePerPoundPerInch;
  if (page) gxSetPage(page);
  GraphInfo gi{x + 40, y + 20, x + w - 15, y + h - 20, 40, 0.0f, 200.0f, 0.0f, 1.0f};
  GraphAxes(&gi, 5, 5, GX_LIGHTGRAY);
  // Without this the best of earlier slider settings would survive, since Simulate replaces it for
  // smaller results alone.
  best_grip = 10000.0f;
  best_damping = 0.0f;
  GraphPlot(&gi, Plot, this, GX_LIGHTGREEN);
  char text[96];
  snprintf(text, sizeof text, "Body damping ratio: %1.2f", BodyDampingRatio());
  gxDebugText(60, 40, text, GX_WHITE);
  snprintf(text, sizeof text, "Wheel damping ratio: %1.2f", WheelDampingRatio());
  gxDebugText(60, 60, text, GX_WHITE);
  snprintf(text, sizeof text, "Best Grip: %1.3f = %1.1f%% (at %1.0f)", best_grip, (1.0f - best_grip) * 100.0f,
           best_damping);
  gxDebugText(60, 80, text, GX_WHITE);
  snprintf(text, sizeof text, "Best Contact: %1.2f", best_contact);
  gxDebugText(60, 100, text, GX_WHITE);
}

int TuneScreen() {
  // Declared before the items because they hold addresses of its fields. Each number and its two
  // arrows share one float, which is also the value watched in Open.
  TuneControl tc;
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 10, 10, 600, 350, {}, 0, &tc),
      UIItem(ITEM_FLOAT, 0, 60, 400, 0, 0, "%1.0f", 0, &tc.spring_slider, 21, 1.0f, 0.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 41, 401, 0, 0, {}, 81, &tc.spring_slider, UIDIR_LEFT, 0.0f, 800.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 107, 401, 0, 0, {}, 81, &tc.spring_slider, UIDIR_RIGHT, 0.0f, 800.0f),
      UIItem(ITEM_FLOAT, 0, 160, 400, 0, 0, "%1.0f", 0, &tc.bump_slider, 21, 1.0f, 0.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 141, 401, 0, 0, {}, 101, &tc.bump_slider, UIDIR_LEFT, 0.0f, 100.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 207, 401, 0, 0, {}, 101, &tc.bump_slider, UIDIR_RIGHT, 0.0f, 100.0f),
      UIItem(ITEM_FLOAT, 0, 260, 400, 0, 0, "%1.0f", 0, &tc.rebound_slider, 21, 1.0f, 0.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 241, 401, 0, 0, {}, 101, &tc.rebound_slider, UIDIR_LEFT, 0.0f, 100.0f),
      UIItem(ITEM_SLIDER_ARROW, 0, 307, 401, 0, 0, {}, 101, &tc.rebound_slider, UIDIR_RIGHT, 0.0f, 100.0f),
      UIItem(ITEM_CHECK_BOX, 0, 100, 420, 0, 0, "Update", 0, &tc.redraw_on_change, 7),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 495, 387, 0, 0, "RETURN", 0, {}, 2),
      UIItem(),
  };
  UIDialog d{"", nullptr, -2, items, nullptr, "suspension_tune"};
  return UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_NONE);
}
