// Ground queries over the current ground tree. They take no lock: the tree is
// read-only once it is current, and both tasks query it at once.
#pragma once

#include "physics/surface.h"
#include "useful/geom.h"

struct BppLeafCache;

void TerrainBegin();
void TerrainEnd();

float TerrainGetHeight(float x, float z);
bool TerrainSnapToGround(Point3D* point);
// Nothing in the game calls this; kept with the rest of the interface.
bool TerrainSnapToGroundSurface(Point3D* point, int* surface);
bool TerrainGetGround(float x, float z, Point3D* point, Point3D* normal, int* surface);
// The same for a caller that asks again and again near the same place (a
// wheel), with its own cache of the last walk of the ground tree.
bool TerrainGetGroundCached(float x, float z, BppLeafCache* cache, Point3D* point, Point3D* normal,
                            int* surface);
bool TerrainNearGround(const Point3D* point, float distance, Point3D* foot, Point3D* normal,
                       int* surface);
// The same with the caller's cache of the last ground walk (null: none).
bool TerrainNearGroundCached(const Point3D* point, float distance, BppLeafCache* cache, Point3D* foot,
                             Point3D* normal, int* surface);
bool TerrainIntersect(const Point3D* start, const Point3D* end, Point3D* point, Point3D* normal);
bool TerrainIntersectSurface(const Point3D* start, const Point3D* end, Point3D* point,
                             Point3D* normal, int* surface);
