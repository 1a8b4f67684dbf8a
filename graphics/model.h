// Models: the model data of 'MINF' resources (".mod" files) with their
// reader and writer, model instances with index buffers, per-surface texture
// binding and substitution, copies, queries, picking; and model drawing with
// deferred drawing by texture and the reflection pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/d3dlayer.h"
#include "platform/d3d.h"
#include "useful/geom.h"

constexpr int MINF_VERSION = 1;
constexpr size_t MINF_HEADER_SIZE = 40;

struct mrVertex {
  float x, y, z;
  float nx, ny, nz;  // nx's slot ... ny holds the colour of prelit models
  float u, v;
};
static_assert(sizeof(mrVertex) == 32);

struct mrSurface {
  char texture[16];
  uint8_t lighting;  // 0 lit, 1 lit and environment-mapped, 2 full bright
  uint8_t b17;
  uint8_t unused[2];
  int16_t f20;
  int16_t f22;
  int16_t vert_start;
  int16_t vert_stop;
  int16_t tri_start;
  int16_t tri_stop;
};
static_assert(sizeof(mrSurface) == 32);

struct mrTriangle {
  uint16_t v1, v2, v3;
  uint16_t f6;
};
static_assert(sizeof(mrTriangle) == 8);

struct mrDelta {
  uint8_t bytes[16];
};
struct mrAnimation {
  uint8_t bytes[4];
};

// Model data in memory: counts and arrays (one allocation).
struct mrModelInfo {
  int32_t vertex_count;
  mrVertex* vertices;
  int32_t surface_count;
  mrSurface* surfaces;
  int32_t triangle_count;
  mrTriangle* triangles;
  int32_t delta_count;
  mrDelta* deltas;
  int32_t anim_count;
  mrAnimation* anims;
};

// Prelit models keep a 0xAARRGGBB colour in the ny slot of each vertex.
inline void mrVertexSetColor(mrVertex* v, uint32_t c) { __builtin_memcpy(&v->ny, &c, 4); }

struct mrTextureSubst {
  char name[16];         // surface texture to replace
  char replacement[16];  // texture bound in its place
  int32_t variant;
  TextureId* bound;  // receives the id bound for it (may be null)
};

struct mrModel;

// ---- Model data ------------------------------------------------------------

// The range of the vertex positions a model may hold.
constexpr float MODEL_COORD_MAX = 1.0e6f;

// Parses a 'MINF' payload (version 0 or 1) into a new block: counts, sizes,
// surface and triangle ranges and the vertex values (with the normals when
// `normals`; prelit models keep their colour in one of those words) are
// checked; texture names are ended. Null and `err` set when the data is
// refused. Version 0 data is converted.
mrModelInfo* mrModelInfoParse(const void* data, size_t size, int version, const char* name, char* err, size_t err_size,
                              bool normals = false);
void mrModelInfoFree(mrModelInfo* mi);

// ---- Instances -------------------------------------------------------------

mrModel* mrModelCreate(const char* name, int triangle_count);
void mrModelSetInfo(mrModel* model, mrModelInfo* mip, int flags);
void mrModelSetInfoPrelit(mrModel* model, mrModelInfo* mip, int flags);
void mrModelBind(mrModel* model, mrModelInfo* mi, bool prelit, int flags);
mrModel* mrModelLoad(const char* name);
mrModel* mrModelLoadSubst(const char* name, const mrTextureSubst* table, int count);
mrModel* mrModelCopy(mrModel* model);
mrModel* mrModelCopyTransformed(mrModel* model, const float* matrix);
mrModel* mrModelCopySubst(mrModel* model, const mrTextureSubst* table, int count);
void mrModelDestroy(mrModel* model);
void mrModelDestroyCopy(mrModel* model);
void mrModelFree(mrModel* model);

mrModelInfo* mrModelGetInfo(mrModel* model);
void mrModelSetName(mrModel* model, const char* name);  // up to 16 characters kept
void mrModelGetVertices(mrModel* model, mrVertex** v_table, int* v_cnt);
void mrModelGetExtent(mrModel* model, float* min_x, float* max_x, float* min_y, float* max_y, float* min_z,
                      float* max_z);

// ---- Model ids -------------------------------------------------------------
// Fixed layouts (the car's creation record) hold 32-bit model ids, not
// addresses. Registering a model gives it an id (never 0, never reused;
// the same id when registered again); freeing the model ends its id.
uint32_t mrModelRegister(mrModel* model);
mrModel* mrModelFromId(uint32_t id);  // null for 0 and for unknown or ended ids

// ---- Drawing ---------------------------------------------------------------

void mrModelSetPlace(const Place* place);
void mrModelDraw(mrModel* model, const Place* place);
void mrModelDrawNoCull(mrModel* model);
void mrModelSetRange(float near_dist, float far_dist);
void mrModelSetEnvMap(bool on);
void mrModelAlphaOn(float alpha);
void mrModelAlphaOff();
void mrModelDeferBegin();
void mrModelDeferEnd();
void mrModelCheckImmediate();
void mrModelPreload();
