// Dynamic body records and corner contacts, inside the physics.
#pragma once

#include "physics/phobdyno.h"

constexpr int DYNO_DATA_SIZE = 24;
// Below this height a body has left the world; it is held there.
constexpr float PHOB_FALL_LIMIT = -5000.0f;

// One corner's ground contact.
void CornerContact(Corner* corner, PhobDyno* dyno);

// The head of a dynamic creation record (mass and inertias in imperial units).
void PhobMakeDynoData(unsigned char* rec, uint32_t type, uint32_t size, float mass_lb, float ix, float iy, float iz);
