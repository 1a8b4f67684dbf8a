// The volumes' record types and pair routines, inside the physics.
#pragma once

#include "physics/volume.h"

constexpr uint32_t SPHERE_TYPE = FOURCC("SPHR");
constexpr uint32_t TUBE_TYPE = FOURCC("TUBE");
constexpr uint32_t BOX_TYPE = FOURCC("BOX ");
constexpr uint32_t GRUP_TYPE = FOURCC("GRUP");

constexpr int GROUP_CLASS = 105;
// Pair routines (true when the pair touched).
bool SphereAgainstSphere(SphereVolume* a, SphereVolume* b, Volume* x = nullptr, Volume* y = nullptr);
bool SphereAgainstTube(SphereVolume* s, TubeVolume* t);
bool TubeAgainstTube(TubeVolume* a, TubeVolume* b);
bool SphereAgainstBox(SphereVolume* s, BoxVolume* b);
bool TubeAgainstBox(TubeVolume* t, BoxVolume* b);
// The impulse against a fixed surface.
float ImpulseAgainstFixed(const Point3D& origin, const Point3D& v, float mass, const Matrix& inv_inertia,
                          const Point3D& c, const Point3D& n, float restitution);
