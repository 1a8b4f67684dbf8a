// The 3D front end's own side: the renderer's mode hooks, counters, the
// camera's other settings and queries, and the state the other renderer
// modules and tests read.
#pragma once

#include <cstdint>

#include "graphics/d3dlayer.h"
#include "graphics/mr.h"
#include "useful/geom.h"

bool mr_ok();
void mrModeSet();
void mrModeUnset();
void mrModeSwitchBefore();
void mrModeSwitchAfter();

void mrGetStats(int* tri_cnt, int* vert_cnt, int* seen_tri_cnt, int* seen_vert_cnt);

// Nothing in the game calls this; kept with the rest of the interface.
void mrSetViewportFill(int x, int y, int width, int height);

void mrLookAt(const Point3D* from, const Point3D* to);
// Nothing in the game calls this; kept with the rest of the interface.
void mrGetViewTranslation(Point3D* out);

float mrDistance(const Point3D* p);
float mrDistanceSqr(const Point3D* p);
bool mrInFront(const Point3D* p);

// Nothing in the game calls this; kept with the rest of the interface.
void mrPrimTexture(TextureId texture);

// State read by the other renderer modules and tests.
const float* mrGetProjection();  // 16 floats
uint32_t mrGetBackground();
float mrGetFarClip();
