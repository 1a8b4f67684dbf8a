// The 3D front end: the renderer's life, frames, viewport, background, clip
// distances and projection, the camera, visibility tests, point projection
// and raw primitives.
#pragma once

#include <cstdint>

#include "graphics/d3dlayer.h"
#include "graphics/mrfeature.h"
#include "platform/d3d.h"
#include "useful/geom.h"

void mrBegin();
void mrEnd();

void mrBeginFrame();
void mrEndFrame();

void mrSetViewport(int x, int y, int width, int height, bool clear_target);
void mrSetBackground(float red, float green, float blue);
void mrSetClip(float near_clip, float far_clip, float angle);
void mrSetMirror(bool on);

void mrSetCamera(const Place* new_place);
Point3D* mrGetCameraPos();

bool mrInDepthRange(const Point3D* centre, float radius);
bool mrProject(const Point3D* p, Point3D* out);
bool mrProjectPlaced(const Point3D* p, Point3D* out, const Place* place, bool clip);

void mrPrimBegin(TextureId texture);
void mrPrimTriangle(const D3DLVERTEX* vertices);
void mrPrimIndexed(const D3DLVERTEX* vertices, int vertex_count, const uint16_t* indices, int index_count);
void mrPrimList(const D3DLVERTEX* vertices, int count);
void mrPrimEnd();

// State read by the other renderer modules and tests.
struct MrViewport {
  int x, y, width, height, half_width, half_height, centre_x, centre_y;
};
const MrViewport& mrGetViewport();
const float* mrGetView();  // 16 floats
