// The debug pages' formatting, inside the physics.
#pragma once

#include "graphics/graphics_api.h"
#include "physics/debugpages.h"

void PhysicsPageBegin();
void PhysicsPageEnd();

// The centred text lines of the Physics page for a car message (396 bytes)
// and the car's 56-byte status record.
constexpr int PHYSICS_PAGE_LINES = 5;
constexpr int PHYSICS_PAGE_LINE_SIZE = 96;
struct PhysicsPageText {
  char line[PHYSICS_PAGE_LINES][PHYSICS_PAGE_LINE_SIZE];
};
void PhysicsPageFormat(const unsigned char* car_msg, const unsigned char* car_status, const Place& camera,
                       PhysicsPageText* out);

// One wheel's gauge (wheel 0..3, the message's wheel order).
struct WheelGauge {
  int x, y;          // centre
  int bar;           // load bar height in pixels, 0 for none
  int end_x, end_y;  // end of the force line
  gxColor line;      // GX_WHITE when the force was cut to 1.2
  float temp_f;      // tyre temperature, degrees Fahrenheit
};
WheelGauge PhysicsPageWheelGauge(const unsigned char* car_msg, int wheel);

// The two text lines of the TV camera page.
void TVCameraPageFormat(const Place& camera, char* row_line, int row_size, char* place_line, int place_size);
// Kelvin as the pages show it in degrees Fahrenheit.
inline float DebugPageFahrenheit(float kelvin) { return (kelvin - 272.0f) * 1.8f + 32.0f; }
