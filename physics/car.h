// The car physics object: a rigid body on four wheels with its drivetrain.
#pragma once

#include <cstdint>
#include <memory>

#include "physics/carfile.h"
#include "physics/phobdyno.h"
#include "physics/wheel.h"
#include "sound/sound_api.h"

struct mrModel;

constexpr int CAR_MESSAGE_SIZE = 396;
constexpr int CAR_REPLAY_SIZE = 60;
constexpr int CAR_RACE_GRID = 0;
constexpr int CAR_RACE_RACING = 2;
constexpr int CAR_RACE_FINISHED = 3;

class Car : public PhobDyno, public SoundCar {
 public:
  Car(const PhobData* data, int message_offset);
  ~Car() override;
  void Reset() override;
  void Step() override;
  void Common() override;
  int MessageSize() override { return CAR_MESSAGE_SIZE; }
  void WriteMessage(unsigned char* area) override;
  int ReplaySize() override { return CAR_REPLAY_SIZE; }
  void ReadReplay(const unsigned char* a, const unsigned char* b, float t) override;
  void WriteReplay(unsigned char* record) override;
  bool IsSolid() override { return solidity >= 0.99f; }
  Car* AsCar() override { return this; }
  void ApplyForce(const Point3D& force, const Point3D& point, int cls) override;
  void Impact(const Point3D& impulse, const Point3D& point, int cls) override;
  virtual void Deform(const Point3D& impulse, const Point3D& point);
  virtual void PlaceCar(const Point3D& position, const Point3D& direction);
  float GetThrottle() override;
  float GetRPM() override { return rpm; }
  virtual void YawControl(float* brakes);
  virtual void Settle() { just_placed = 0; }

  float SetSteer(float target);
  void SetThrottle(float v) { throttle = v; }
  void SetBrake(float v) { brake = v; }
  void SetEBrake(float v) { ebrake = v; }
  void SetClutch(float v) { clutch_input = v; }
  void SetTractionControl(int level);
  void SetABS(int level);
  void SetHorn(bool pressed);  // carsound.cpp
  void SetGear(int n);
  void AutoShift() { PickGear(); }
  bool HasBentWheel() const;
  // The wheels in the order left front, right front, left rear, right rear.
  WheelView& GetWheel(int i);
  const WheelView& GetWheel(int i) const;
  float Speed() const;

  // The dent routine on body coordinates (mark_only: grid only).
  void Dent(const Point3D& impulse, const Point3D& point, bool mark_only);

  int realism = 2;
  int yaw_control = 0;
  int race_state = CAR_RACE_RACING;
  float steer = 0, solidity = 1;
  int car_number = 0;
  char car_name[32] = {};
  bool clutch_help = false;
  float drag_long = 0, drag_side = 0, drag_vert = 0, lift_front = 0, lift_rear = 0, wing_drag_front = 0,
        wing_drag_rear = 0;
  float rpm = 0;
  float max_steer = 0;
  float throttle = 0, brake = 0;
  float top_speed = 0;
  unsigned char just_placed = 1;

  // What the race side reads besides the fields above.
  Point3D timing_point;  // body point: the middle of the front axle on the ground
  float front_axle_z = 0, rear_axle_z = 0;
  float grip = 1;                    // mean tyre grip factor of the car data
  unsigned char frozen = 0;          // fell below the world and was not put back
  float front_steer_correction = 0;  // mean toe of the front wheels, rad

  // What the sound code reads (carsound.cpp).
  const char* GetBaseName() override;
  int GetCarNumber() override;
  const Point3D* GetVelocity() override;
  const Point3D* GetPosition() override;

 private:
  // Lets the gearbox choose the gear (automatic shifting); returns it.
  int PickGear();
  // Undoes every dent and bent wheel.
  void Repair();
  // Output torque of the gearbox that holds the speed against drag and
  // rolling resistance.
  float HoldTorque() const;
  int IsSliding() const;
  // A body model of the creation record with vertices, else null.
  mrModel* PristineModel(int i) const;
  mrModel* LiveModel(int i) const;
  // The line the car manager shows for the car; empty unless a subclass says.
  virtual char* GetStatusText(char* buffer) {
    buffer[0] = 0;
    return buffer;
  }

  unsigned char damage_lead = 0;
  float rear_drive = 1;
  float ebrake = 0, clutch_input = 1;
  float fuel = 0, fuel_load = 0, fuel_use = 0;
  Place start_place;
  uint32_t pristine_models[5] = {}, live_models[5] = {};
  int heat_counter = 0;
  Point3D aero_centre;
  float drive_speed_factor = 0, arb_front = 0, arb_rear = 0;
  float fuel_rate = 0;
  float aero_g = 0;

  // carsound.cpp: made after registration, destroyed by the destructor,
  // the horn's level each step, the rest after all objects have stepped.
  void MakeSounds();
  void DestroySounds();
  void StepHorn();
  void CommonSounds();
  void BodyReset();
  void MotionReset();
  void DrivingHelp();
  // The stages of Step, in their order.
  void StepPlacing(float now);
  bool StepFallRecovery();
  float StepDrivetrain();
  void StepBrakes();
  void StepWheels();
  void StepAntiRollBars();
  void StepAero();
  void StepControlSurfaces();
  void StepWake();
  void StepGForces();
  void BuildVolume(const CarData& cd);
  void BuildVertexMaps();
  void FindDamageVertices(const CarData& cd);
  void SyncDamageVertices();
  void ReadCockpit();
  void MarkGrid(float umin, float umax, float vmin, float vmax);

  // The wheels, the drivetrain and the aircraft's parts, inside the physics
  // (car_local.h).
  struct Parts;
  std::unique_ptr<Parts> parts_;
  friend Parts& CarPartsOf(Car& car);
  friend const Parts& CarPartsOf(const Car& car);
  friend void CarRepair(Car& car);
};
