// The 3D front end: the renderer's life and mode hooks, frames, viewport,
// background, clip distances and projection, the camera, visibility tests,
// point projection and raw primitives.
#pragma once

#include "graphics/d3dlayer.h"
#include "graphics/mrfeature.h"
#include "useful/geom.h"

void mrBegin();
void mrEnd();
bool mr_ok();
void mrModeSet();
void mrModeUnset();
void mrModeSwitchBefore();
void mrModeSwitchAfter();

void mrBeginFrame();
void mrEndFrame();
void mrGetStats(int* tri_cnt, int* vert_cnt, int* seen_tri_cnt, int* seen_vert_cnt);

void mrSetViewport(int x, int y, int width, int height, bool clear_target);
// Nothing in the game calls this; kept with the rest of the interface.
void mrSetViewportFill(int x, int y, int width, int height);
void mrSetBackground(float red, float green, float blue);
void mrSetClip(float near_clip, float far_clip, float angle);
void mrSetMirror(bool on);

void mrSetCamera(const Place* new_place);
void mrLookAt(const Point3D* from, const Point3D* to);
Point3D* mrGetCameraPos();
// Nothing in the game calls this; kept with the rest of the interface.
void mrGetViewTranslation(Point3D* out);

float mrDistance(const Point3D* p);
float mrDistanceSqr(const Point3D* p);
bool mrInFront(const Point3D* p);
bool mrInDepthRange(const Point3D* centre, float radius);
bool mrProject(const Point3D* p, Point3D* out);
bool mrProjectPlaced(const Point3D* p, Point3D* out, const Place* place, bool clip);

void mrPrimBegin(TextureId texture);
void mrPrimTriangle(const D3DLVERTEX* vertices);
void mrPrimIndexed(const D3DLVERTEX* vertices, int vertex_count, const uint16_t* indices,
                   int index_count);
void mrPrimList(const D3DLVERTEX* vertices, int count);
// Nothing in the game calls this; kept with the rest of the interface.
void mrPrimTexture(TextureId texture);
void mrPrimEnd();

// State read by the other renderer modules and tests.
struct MrViewport {
  int x, y, width, height, half_width, half_height, centre_x, centre_y;
};
const MrViewport& mrGetViewport();
const float* mrGetProjection();  // 16 floats
const float* mrGetView();        // 16 floats
uint32_t mrGetBackground();
float mrGetFarClip();
