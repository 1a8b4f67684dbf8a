// Drivetrain parts: engine, clutch, gearbox, differentials and the curves.
#pragma once

#include "physics/phobdyno.h"

class DrivePart {
 public:
  virtual ~DrivePart() {}
  virtual float GetSpeed() = 0;  // rpm
  virtual void ApplyTorque(float t) = 0;  // N m
};

struct TorqueCurve {
  float a = 0, b = 0, c = 0, friction = 0, power_rpm = 0, falloff = 0;
  // Peak power (hp) at np rpm, peak torque (lb ft) at nt rpm, friction f.
  void Set(float hp, float np, float tq, float nt, float f) {
    float Tp = hp / np * 5252.0f * 1.3515152f;
    float Tt = tq * 1.3515152f;
    a = (Tp - Tt) / ((np - nt) * (np - nt));
    b = -2.0f * a * nt + f;
    c = Tt + a * nt * nt;
    friction = f;
    power_rpm = np;
    falloff = Tp * 0.000125f;
  }
  float At(float w, float m) const {
    float over = w - power_rpm;
    return m * (a * w * w + b * w + c - falloff * (over > 0.0f ? over : 0.0f));
  }
};

struct ShockCurve {
  float bump_slope = 0, bump_offset = 0, rebound_slope = 0, rebound_offset = 0;
  void Set(float a, float b, float c, float d);
  float GetDamping(float v) const;
};

struct ThermalMass {
  float cooling, capacity, inv_capacity, temperature, heat;
};

class Rotor : public DrivePart {
 public:
  void Init(PhobDyno* car, float inertia, float friction);
  float SetSpeed(float rpm) {
    speed = rpm;
    return -friction * rpm;
  }
  float Friction(float rpm) const { return friction * rpm; }
  float GetSpeed() override { return speed; }
  void ApplyTorque(float t) override;

  PhobDyno* car = nullptr;
  float inertia = 1, inv_inertia = 1, speed = 0, friction = 0;
};

class Engine : public Rotor {
 public:
  Engine();
  void Setup(PhobDyno* car, float inertia, float friction, const TorqueCurve& curve, float rev_limit, float idle);
  void Start() {
    if (stalled) starting = 1;
  }
  float Torque(float w, float m) const;
  float NetTorque(float w, float m) const { return Torque(w, m) - Friction(w); }
  // The idle control's share of the throttle at w rpm: it holds the engine
  // at idle, the friction made up there and a pull toward idle on either
  // side, so that the idle speed is where an unloaded engine settles.
  float IdleOpening(float w) const;
  void ApplyTorque(float x) override;
  void Heat(float dt);

  ThermalMass block;
  float throttle = 0, idle_throttle = 0, idle_rpm = 800, filtered_throttle = 0, rev_limit = 6000;
  unsigned char starting = 0, stalled = 0;
  TorqueCurve curve;
  ThermalMass coolant;
  float thermostat_conductance = 0;
};

class Clutch {
 public:
  void Init(PhobDyno* c, float cap) {
    car = c;
    capacity = cap;
    stiffness = cap * 0.0025f;
  }
  void Connect(DrivePart* in, DrivePart* out) {
    input = in;
    output = out;
  }
  void Set(float e);
  void Update();

  float engagement = 1;
  DrivePart* input = nullptr;
  DrivePart* output = nullptr;
  PhobDyno* car = nullptr;
  float capacity = 0, stiffness = 0, smoothed = 0;
};

class Differential : public DrivePart {
 public:
  void Init(PhobDyno* c, float r, float l) {
    car = c;
    ratio = r;
    lock = l;
  }
  void Connect(DrivePart* pa, DrivePart* pb) {
    a = pa;
    b = pb;
  }
  float GetSpeed() override { return (a->GetSpeed() + b->GetSpeed()) * ratio * 0.5f; }
  void ApplyTorque(float x) override;

  DrivePart* a = nullptr;
  DrivePart* b = nullptr;
  float speed_a = 0, speed_b = 0;
  PhobDyno* car = nullptr;
  float lock = 0, ratio = 1;
};

class Gearbox : public Rotor {
 public:
  void Setup(PhobDyno* car, float inertia, float friction, int num_gears, const float* ratios, Engine* engine,
             Clutch* clutch);
  void SetDriven(DrivePart* p) { driven = p; }
  void Select(int gear);
  void SetThrottle(float t) { throttle_input = t; }
  void SetClutchInput(float c) { clutch_input = c; }
  void Update(bool auto_clutch);
  int PickGear();
  float GetSpeed() override;
  void ApplyTorque(float x) override;

  float ratio = 0;
  int gear_engaged = 0, num_gears = 1, gear_selected = 0;
  float input_speed = 0;
  float ratios[7] = {};
  DrivePart* driven = nullptr;
  Engine* engine = nullptr;
  Clutch* clutch = nullptr;
  unsigned char in_gear = 0;
  float clutch_input = 1, clutch_command = 1, throttle_input = 0;
  int shift_state = 4;
  Differential centre_diff;
  // Output torque (N m) that holds the car's speed against its drag, set by
  // the car before PickGear.
  float hold_torque = 0;
};

// The aircraft's propeller, driven by the clutch; thrusts along the body's
// forward axis at `position`.
class Propeller : public Rotor {
 public:
  void ApplyTorque(float x) override;

  Point3D position = {0.0f, 0.0f, 0.6f};
};

// One lifting surface of the aircraft: a wing or stabiliser (normal along
// the body's up axis) or a fin (`vertical`: along the right axis).
class LiftSurface {
 public:
  LiftSurface(const Point3D& position, float span, float chord, int vertical, PhobDyno* car);
  void Update();

  PhobDyno* car;
  float span, chord;
  Point3D position;
  Point3D local_velocity = {0.0f, 0.0f, 0.0f};
  Point3D world_position = {0.0f, 0.0f, 0.0f};
  int vertical;
  float deflection = 0.0f;  // rad
};

// Count of the leading ratios above 0.01, at most 7.
int GearCount(const float* ratios);
