// The ground queries of the wheels and bodies, inside the physics.
#pragma once

#include "physics/bppcache.h"
#include "physics/terrain.h"

// Nothing in the game calls this; kept with the rest of the interface.
bool TerrainSnapToGroundSurface(Point3D* point, int* surface);
// The same for a caller that asks again and again near the same place (a
// wheel), with its own cache of the last walk of the ground tree.
bool TerrainGetGroundCached(float x, float z, BppLeafCache* cache, Point3D* point, Point3D* normal, int* surface);
bool TerrainNearGround(const Point3D* point, float distance, Point3D* foot, Point3D* normal, int* surface);
// The same with the caller's cache of the last ground walk (null: none).
bool TerrainNearGroundCached(const Point3D* point, float distance, BppLeafCache* cache, Point3D* foot, Point3D* normal,
                             int* surface);
