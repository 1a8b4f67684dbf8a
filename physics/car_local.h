// The car's parts, replay events, fall limit and tyres, inside the physics.
#pragma once

#include "physics/aircraft.h"
#include "physics/car.h"
#include "physics/clutch.h"
#include "physics/differential.h"
#include "physics/engine.h"
#include "physics/gearbox.h"
#include "physics/tire.h"
#include "physics/wheel_local.h"

// The wheels, the drivetrain, the aircraft's propeller and lifting surfaces
// (none on a car), and the state only the physics reads.
struct Car::Parts {
  Wheel wheels[WHEEL_MAX];
  Engine engine;
  Clutch clutch;
  Gearbox gearbox;
  Differential front_diff, rear_diff;
  Propeller* propeller = nullptr;
  LiftSurface* surfaces[4] = {};  // left wing, right wing, stabiliser, fin

  // The car's state that the rest of the physics (the player's car, the
  // camera, the wheels) and the tests read.
  Point3D eye_point;
  float hit_time = 0;
  unsigned char hit_flag = 0;
  uint16_t damage_grid[16] = {};
  // Per live model: for each vertex the model-0 vertex it follows (null
  // when the model is absent or the body cannot be dented).
  uint16_t* vertex_maps[5] = {};
  int vertex_map_size[5] = {};
  // Where each wheel's mount follows the body: the live model-0 vertex
  // (index, -1 for none) and its position, refreshed after dents and repairs.
  int damage_vertex_index[WHEEL_MAX] = {-1, -1, -1, -1};
  Point3D damage_vertex[WHEEL_MAX] = {};
  float look_value = 0;
  unsigned char look_back = 0;
  int gear_selected = 0, gear_engaged = 0, last_gear_sound = 0;
  unsigned char digital_throttle = 0;
  Point3D front_point, rear_point;
  float drive_speed = 0;
  Point3D air_velocity;
  unsigned char horn_pressed = 0;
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
  float lat_g = 0, long_g = 0, vert_g = 0, aligning_torque = 0;
  unsigned char being_put_back = 0;
  unsigned char is_plane = 0;
  float elevator = 0;  // the aircraft's elevator input
  // The wake the car leaves and the wind the others' wakes make on it.
  Point3D wake_wind, wake_point;
  float wake_radius = 0;
};

inline Car::Parts& CarPartsOf(Car& car) { return *car.parts_; }
inline const Car::Parts& CarPartsOf(const Car& car) { return *car.parts_; }
inline void CarRepair(Car& car) { car.Repair(); }

// The player's "help" control: rights a car lying on its side or roof.
void CarAirlift(Car* car);
int CarWheelsOnGround(const Car& car);
// The speed along the body's forward axis (m/s).
float CarForwardSpeed(const Car& car);

// Below this height a car that its referee does not put back is frozen.
constexpr float CAR_FALL_LIMIT = -1000.0f;

// Replay event types of the car.
constexpr int CAR_EVENT_DENT = 5;
constexpr int CAR_EVENT_RESET = 7;
constexpr int CAR_DENT_EVENT_SIZE = 14;
void CarEncodeDent(unsigned char* out14, const Point3D& point, const Point3D& impulse, int car);
void CarDecodeDent(const unsigned char* in14, Point3D* point, Point3D* impulse, int* car);
// Playback of the car's replay events; direction 0 normal play, 1 a jump
// forwards, 2 a jump backwards (a dent is taken out again). Return the
// payload size. Events naming no car are skipped.
int CarPlayDentEvent(const void* payload, int direction);
int CarPlayResetEvent(const void* payload, int direction);

// Builds the tyre of a wheel: "<car>f.tir" / "<car>r.tir", else "def_tire.tir".
Tire* CarMakeTire(const char* car_name, bool front, float width, float aspect, float diameter_in);
