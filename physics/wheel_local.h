// One corner of a car: suspension, tyre contact, brakes, spin; the wheel's
// record sizes and flags. Inside the physics.
#pragma once

#include <cstdint>

#include "physics/bppcache.h"
#include "physics/carfile.h"
#include "physics/damper.h"
#include "physics/drivepart.h"
#include "physics/surface_local.h"
#include "physics/wheel.h"
#include "sound/sound_api.h"

constexpr int WHEEL_MESSAGE_SIZE = 56;
constexpr int WHEEL_REPLAY_SIZE = 5;
constexpr int WHEEL_STUCK_TICKS = 32;  // 0.5 s

// The wheel's flags (packet and replay).
constexpr uint8_t WHEEL_MARK_LIGHT = 1;  // a light skid mark on the road
constexpr uint8_t WHEEL_MARK_DARK = 2;   // a dark skid mark
constexpr uint8_t WHEEL_SPRAY = 4;       // spray off loose ground
constexpr uint8_t WHEEL_BENT = 0x40;

class Car;
class Tire;

class Wheel : public DrivePart, public SoundWheel, public WheelView {
 public:
  Wheel();
  ~Wheel() override;
  Wheel(const Wheel&) = delete;
  Wheel& operator=(const Wheel&) = delete;
  float GetSpeed() override { return spin_rpm; }
  void ApplyTorque(float t) override { drive_torque = t; }
  // What the tyre squeal reads.
  float GetSlide() override { return slide; }
  uint8_t GetSurfaceEffect() override { return surface_effect; }
  Point3D GetMountWorld() override { return mount_world; }
  // Updates the tyre squeal, when the wheel has one.
  void UpdateSound();

  // Set-up from the car's record; `tire` is the tyre to use (owned by the wheel).
  void Setup(const CarData& cd, Car* car, int index, const Point3D* damage_vertex, Tire* tire);
  // One tick of a car's four wheels: for each the parts below, in their
  // order, with the same results as stepping them one after another; the
  // tyre forces four at a time.
  static void StepFour(Wheel* wheels, Car* car);
  void Reset();
  void Heat(float dt);
  void Geometry(Car* car);

  // ---------------------------------------------------------- parts of Step
  // (the parts only the wheel calls are private, below)
  // Rolling resistance and brakes, anti-lock included: the friction (N)
  // against the spin this tick. Takes the lock's share off the spin.
  float Brakes(Car* car, const Point3D& heading_world, float drive, float lock);
  // The drive force (N) after traction limiting.
  float Drive(Car* car, float drive) const;
  struct Ground {
    bool contact = false;
    Point3D point = {0.0f, 0.0f, 0.0f};
    Point3D normal = {0.0f, 1.0f, 0.0f};
    float compression = 0;  ///< m
  };
  struct TireContact {
    float load;           ///< N, per unit of tyre width
    float forward_speed;  ///< m/s along the wheel's heading
    Point3D velocity;     ///< of the mount, world
    float push;           ///< the tyre's force on the spin (N)
  };
  // Slips and the combined tyre force, applied to the body.
  TireContact TireForces(Car* car, float suspension, const Point3D& normal, const Point3D& heading_world,
                         const Point3D& up, float grip);

  // One wheel's step in two halves around its tyre forces.
  struct StepState {
    float lock, drive, friction, F;
    Ground ground;
    Point3D head_w, up;
    bool tire;  // the tyre touches and carries load: TireForces next
  };
  void StepFront(Car* car, StepState* st);

  // The car's force, torque and impulse calls of a step, kept in order
  // while the wheels step together and made after in the same order.
  struct CarCalls {
    enum Kind : uint8_t { kForce, kTorque, kImpulse };
    struct Call {
      Kind kind;
      Point3D v, p;
      float w;
    };
    Call calls[8];
    int n = 0;
    void Apply(Car* car) const;
  };
  CarCalls* car_calls = nullptr;  // null: calls made at once
  static void TireForcesFour(Wheel* wheels, Car* car, const StepState* st, unsigned lanes, TireContact* tc);

  void WriteMessage(unsigned char* out, const Car* car) const;
  void WriteReplay(unsigned char* out) const;
  void ReadReplay(const unsigned char* a, const unsigned char* b, float t, Car* car);

  Point3D mount;
  const Point3D* mount_offset = nullptr;
  Point3D rest_offset;
  ShockCurve shock;
  float inertia = 10, inv_inertia = 0.1f;
  float spring_rate = 0, static_compression = 0;
  float radius = 1;
  float camber = 0, toe = 0, camber_gain = 0, caster = 0;
  Tire* tire = nullptr;
  float aligning = 0;
  float rotation = 0;
  Point3D heading;
  Point3D velocity;
  Point3D mount_world;
  float brake_input = 0, compression = 0;
  float lat_force_ratio = 0, long_force_ratio = 0;
  Point3D tire_force, body_force;
  float lat_force_filtered = 0;
  float slide = 0;
  unsigned char flags = 0, surface_effect = 0;
  float spin = 0;
  float arb_force = 0;
  int traction_control = 0;
  unsigned char digital_throttle = 0;
  int abs = 0;
  float lat_slip = 0, long_slip = 0, load = 0, long_slip_raw = 0;
  // Rolling resistance of this tick without the brake (N).
  float rolling_force = 0;
  // From the last tick's tyre contact, for the spin step and the anti-lock:
  // the tyre's push on the spin (N), the normalised slip per unit of slip
  // ratio (0 without contact), the surface's grip factor, and how strongly
  // the tyre holds the spin to the road speed within one tick (0 without
  // contact).
  float tire_spin_force = 0, slip_scale = 0, surface_grip = 1, slip_gain = 0;
  // Made at set-up when the sound system runs; absent otherwise.
  TireSound* tire_sound = nullptr;
  unsigned char mild_roughness = 0;
  // Locked while the car moves.
  unsigned char blocked = 0;
  uint16_t stuck_ticks = 0;
  int index = 0;

 private:
  // The parts of Step only the wheel calls.
  // How far braking at low spin locks the wheel this tick (0..1).
  float LockFactor() const;
  // The most brake force (N) that keeps the wheel at the anti-lock level's
  // slip after this tick, from the last tick's tyre contact.
  float AntiLockBrake(Car* car, const Point3D& heading_world, float drive, float lock) const;
  // The spinning wheel's reaction on the body as its axis turns.
  void Gyroscope(Car* car, const Point3D& heading_world, const Point3D& up);
  // The ground under the mount and how far the suspension is pressed.
  Ground FindGround(const Point3D& up);
  // Spring, damper, bump stop, road roughness, bottoming out and lift-off:
  // the suspension force (N) along the body's up axis; clears
  // `ground.contact` when the wheel lifts off.
  float Suspension(Car* car, Ground* ground, const Point3D& contact_velocity, bool damage);
  // A wheel without ground or load: no slip, no tyre force.
  void NoTireContact();
  // Marks and spray, ground drag and the lowest realism's anti-slide force.
  void SurfaceEffects(Car* car, const SurfaceProps& surface, const Point3D& normal, const TireContact& tc);
  // The spin after this tick under drive, tyre and friction.
  void SpinStep(Car* car, float lock, float drive, float tire_push, float friction);
  // The second half of a wheel's step, after its tyre forces.
  void StepBack(Car* car, const StepState& st, const TireContact* tc);
  // The car's calls of a step, made at once or kept in car_calls.
  void CarForce(Car* car, const Point3D& f, const Point3D& p);
  void CarTorque(Car* car, const Point3D& t);
  void CarImpulse(Car* car, const Point3D& j, const Point3D& p, float w);

  // The wheel's own state from one tick to the next (wheel.cpp).
  float max_compression = 0, bump_rate = 0;
  float brake_force = 0;
  float roll_resist_speed = 0, roll_resist = 0;
  float bump_steer = 0, compliance_steer = 0, compliance_camber = 0;
  Point3D anti_axis;
  float size_scale = 1, grip_factor = 1, stiffness_factor = 1;
  float rough_a = 0, rough_b = 0;
  float surface_speed = 0;
  float steer_angle = 0, camber_angle = 0, drive_torque = 0;
  Point3D anti_axis_world;
  float spin_rpm = 0, brake_power = 0;
  Point3D contact_point;
  float prev_spin = 0;
  Point3D prev_roll_axis;
  float roll_resist_filtered = 0;
  float brake_cooling = 134.00002f, brake_capacity = 1800.0f, brake_inv_capacity = 1.0f / 1800.0f;
  float brake_temp = 290.0f, brake_heat = 0;
  BppLeafCache ground_cache;
  uint32_t random_state = 0x2545F491u;
};
