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
bool TerrainGetGround(float x, float z, Point3D* point, Point3D* normal, int* surface);
bool TerrainIntersect(const Point3D* start, const Point3D* end, Point3D* point, Point3D* normal);
bool TerrainIntersectSurface(const Point3D* start, const Point3D* end, Point3D* point,
                             Point3D* normal, int* surface);
