// A developer screen for choosing damper settings: a quarter car driven over
// a synthetic rough road, its tyre-load variation plotted against speed.
#pragma once

#include "physics/physics_api.h"
#include "ui/ui_api.h"

constexpr int TUNE_ROAD_SAMPLES = 4096;

// A road of summed sine waves, sampled every `spacing` metres and looped.
class TuneRoad {
 public:
  TuneRoad();
  virtual ~TuneRoad() {}
  virtual void Reset();
  virtual float Height();
  virtual void Advance(float dt, float speed);

  float spacing = 0.25f;
  float length = 1024.0f;
  float position = 0.0f;
  float height = 0.0f;
  float samples[TUNE_ROAD_SAMPLES];
};

class TuneControl : public Control {
 public:
  TuneControl();
  void Open() override;
  void Close() override;
  void Notify(int id, void* data) override;
  void Draw(Canvas* page) override;
  // One run at `mph`: the relative tyre-load variation (keeps the best).
  float Simulate(float mph);
  // The damping ratios of the body and the wheel at the sliders' settings.
  float BodyDampingRatio();
  float WheelDampingRatio();

  float sprung_mass = 261.3375f;
  float unsprung_mass = 22.725f;
  float spring_rate = 35039.367f;
  float tire_rate = 350393.69f;
  const ShockCurve* curve = nullptr;
  float body_pos = 0, wheel_pos = 0, body_vel = 0, wheel_vel = 0;
  int samples = 0;
  float dev_sum = 0, grip_sum = 0;
  int contacts = 0;
  TuneRoad road;
  float spring_slider = 200.0f, bump_slider = 50.0f, rebound_slider = 50.0f;
  float best_grip = 10000.0f, best_damping = 0.0f, best_contact = 0.0f;
  ShockCurve shock;
  bool redraw_on_change = false;

 private:
  float MeanCoefficient();
};

// Runs the screen; the dialog's result.
int TuneScreen();
