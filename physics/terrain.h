// Ground queries over the current ground tree. They take no lock: the tree is
// read-only once it is current, and both tasks query it at once.
#pragma once

#include "physics/surface.h"
#include "useful/geom.h"

void TerrainBegin();
void TerrainEnd();

// Loads a track's collision tree and ground tree by resource name and makes
// them current; every failure is fatal with a message that names it.
// TerrainFreeTrees lets both go.
void TerrainLoadTrees(const char* bsp_name, const char* bpp_name);
void TerrainFreeTrees();

float TerrainGetHeight(float x, float z);
bool TerrainSnapToGround(Point3D* point);
bool TerrainGetGround(float x, float z, Point3D* point, Point3D* normal, int* surface);
bool TerrainIntersect(const Point3D* start, const Point3D* end, Point3D* point, Point3D* normal);
bool TerrainIntersectSurface(const Point3D* start, const Point3D* end, Point3D* point, Point3D* normal, int* surface);
