// The physics' two debug pages of the race: the "Physics" page (the focus
// car's telemetry, its wheel gauges and the collision switches) and the TV
// camera page (the current TV camera row and the camera place). Drawn on
// "<main>" over the race picture.
#pragma once

#include <cstdint>

#include "useful/geom.h"
#include "useful/key.h"

struct Canvas;

// Draws the Physics page for the focus car with the camera place; a car
// the car manager does not know shows only the switches.
void PhysicsPageDraw(Canvas* page, int focus_car, const Place* camera);
// 'c' flips the collide switch, 'w' the walls switch; true when used.
bool PhysicsPageKey(KeyCode key);
// The scan codes the race lets through while the page is shown (ends 0xFF).
const uint8_t* PhysicsPageKeys();

void TVCameraPageDraw(Canvas* page, const Place* camera);
bool TVCameraPageKey(KeyCode key);
