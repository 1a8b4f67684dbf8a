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

// The wheels, the drivetrain, and the aircraft's propeller and lifting
// surfaces (none on a car).
struct Car::Parts {
  Wheel wheels[WHEEL_MAX];
  Engine engine;
  Clutch clutch;
  Gearbox gearbox;
  Differential front_diff, rear_diff;
  Propeller* propeller = nullptr;
  LiftSurface* surfaces[4] = {};  // left wing, right wing, stabiliser, fin
};

inline Car::Parts& CarPartsOf(Car& car) { return *car.parts_; }
inline const Car::Parts& CarPartsOf(const Car& car) { return *car.parts_; }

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
