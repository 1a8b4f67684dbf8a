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
  void SetElevator(float v) { elevator = v; }
  void SetTractionControl(int level);
  void SetABS(int level);
  void SetHorn(bool pressed);  // carsound.cpp
  void SetGear(int n);
  int PickGear();
  void AutoShift() { PickGear(); }
  void Airlift();
  // Nothing in the game calls this; kept with the rest of the interface.
  void DropToGround();
  bool HasBentWheel() const;
  // The wheels in the order left front, right front, left rear, right rear.
  WheelView& GetWheel(int i);
  const WheelView& GetWheel(int i) const;
  void Repair();
  int WheelsOnGround() const;
  float Speed() const;
  float ForwardSpeed() const;

  // The dent routine on body coordinates (mark_only: grid only).
  void Dent(const Point3D& impulse, const Point3D& point, bool mark_only);

  Point3D eye_point;
  float hit_time = 0;
  unsigned char hit_flag = 0;
  uint16_t damage_grid[16] = {};
  // Per live model: for each vertex the model-0 vertex it follows (null
  // when the model is absent or the body cannot be dented).
  uint16_t* vertex_maps[5] = {};
  int vertex_map_size[5] = {};
  float look_value = 0;
  unsigned char look_back = 0;
  int realism = 2;
  int yaw_control = 0;
  int race_state = CAR_RACE_RACING;
  float steer = 0, solidity = 1;
  int car_number = 0;
  char car_name[32] = {};
  bool clutch_help = false;
  float drag_long = 0, drag_side = 0, drag_vert = 0, lift_front = 0, lift_rear = 0, wing_drag_front = 0,
        wing_drag_rear = 0;
  int gear_selected = 0, gear_engaged = 0, last_gear_sound = 0;
  float rpm = 0;
  unsigned char digital_throttle = 0;
  Point3D front_point, rear_point;
  float rear_drive = 1, max_steer = 0, drive_speed = 0;
  float throttle = 0, brake = 0, ebrake = 0, clutch_input = 1;
  Point3D air_velocity, wake_wind, wake_point;
  float wake_radius = 0;
  float fuel = 0;
  unsigned char horn_pressed = 0;
  float top_speed = 0;
  unsigned char just_placed = 1;
  float scrape_energy = 0, placed_time = -100.0f;
  unsigned char engine_starting = 0;
  float horn_volume = 0;
  // Sounds, any of which may be absent (carsound.cpp).
  GameSound3D* start_sound = nullptr;
  EngineSound* engine_sound = nullptr;
  GameSoundCar* shift_sound = nullptr;
  GameSound3D* road_sound = nullptr;
  GameSound3D* scrape_sound = nullptr;
  GameSound3D* horn_sound = nullptr;
  Place start_place;
  float fuel_load = 0, fuel_use = 0;
  float lat_g = 0, long_g = 0, vert_g = 0, aligning_torque = 0;

  // What the race side reads besides the fields above.
  Point3D timing_point;  // body point: the middle of the front axle on the ground
  float front_axle_z = 0, rear_axle_z = 0;
  float grip = 1;  // mean tyre grip factor of the car data
  unsigned char being_put_back = 0;
  unsigned char frozen = 0;          // fell below the world and was not put back
  float front_steer_correction = 0;  // mean toe of the front wheels, rad
  unsigned char is_plane = 0;
  // Where each wheel's mount follows the body: the live model-0 vertex
  // (index, -1 for none) and its position, refreshed after dents and repairs.
  int damage_vertex_index[WHEEL_MAX] = {-1, -1, -1, -1};
  Point3D damage_vertex[WHEEL_MAX] = {};

  // What the sound code reads (carsound.cpp).
  const char* GetBaseName() override;
  int GetCarNumber() override;
  const Point3D* GetVelocity() override;
  const Point3D* GetPosition() override;

 private:
  // Output torque of the gearbox that holds the speed against drag and
  // rolling resistance.
  float HoldTorque() const;
  int IsSliding() const;
  // A body model of the creation record with vertices, else null.
  mrModel* PristineModel(int i) const;
  mrModel* LiveModel(int i) const;

  unsigned char damage_lead = 0;
  uint32_t pristine_models[5] = {}, live_models[5] = {};
  float elevator = 0;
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
};
