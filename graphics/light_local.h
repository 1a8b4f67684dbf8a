// Vertex lighting on the CPU: sun and ambient through an intensity table,
// specular highlights, vertex fog in the specular alpha, environment-map
// coordinates, full-bright surfaces, prelit models and a model alpha.
#pragma once

#include <cstdint>

#include "graphics/light.h"
#include "graphics/model.h"
#include "platform/d3d.h"
#include "useful/geom.h"

struct LightHeadlight {
  int frames_left;
  Point3D position;
  Point3D direction;
  bool active;
};

typedef void (*LightRoutine)(const mrSurface* surf, const mrVertex* v, D3DLVERTEX* dest);

struct LightState {
  bool enabled;
  bool night;
  Point3D camera_origin, camera_forward;
  Point3D sun;
  int ambient;
  float brightness;
  Point3D light_vector;
  Point3D eye;
  Point3D view_vector;
  Point3D half_vector;
  float model_alpha;
  int alpha_byte;
  uint32_t alpha_mask;
  bool calc_specular;
  bool fog;
  float fog_start2, fog_end2;
  float fog_scale, fog_scale255;
  LightHeadlight headlight[MAX_HEADLIGHT];
  int env_map;
  Matrix model_matrix;
  LightRoutine lit, prelit;
};

extern LightState light_state;
extern uint32_t light_intensity[512];
extern uint32_t light_specular[256];

void lightBegin();
void lightEnd();
void lightSetCamera(const Point3D* origin, const Point3D* forward);
void lightSetPlace(const Place* place);
void lightEnable(bool on);
void lightSetFog(bool on);
void lightSetSpecular(bool on);
void lightSetEnvMap(int value);
void lightSetAlpha(float alpha);
void lightChooseRoutines();
// Light the surface's vertices [vert_start, vert_stop) into dest[0 ...].
void lightVertices(const mrSurface* surf, const mrVertex* vertices, D3DLVERTEX* dest);
void lightVerticesPrelit(const mrSurface* surf, const mrVertex* vertices, D3DLVERTEX* dest);

// Names of the chosen routines (tests).
const char* lightRoutineName(LightRoutine r);
// Single terms (tests): fog factor of a squared distance, nearest integer.
int lightFogFactor(float d2);
int lightNearest(float x);
