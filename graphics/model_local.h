// The models' own side: the resource type and limits, the prelit colour,
// the model data's image, fetch and writer, instance setup, picking, the
// list of models and the drawing state the renderer's modules share.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/d3dlayer.h"
#include "graphics/model.h"
#include "platform/d3d.h"
#include "useful/geom.h"

constexpr uint32_t MINF_TYPE = 0x4D494E46;  // 'MINF'
constexpr int MAX_VERTS = 1000;
constexpr int MAX_DEFERRED_IDS = 120;

// A surface of a model instance: its texture binding and indices.
struct mrSurfaceInfo {
  char name[16];
  int32_t variant;
  TextureId texture;
  const uint16_t* indices;
  int tri_cnt;  // number of indices
  D3DLVERTEX* vertices;
  int vert_cnt;
  mrSurfaceInfo* next;
};

// A model instance: its data, surfaces and index buffer.
struct mrModel {
  char name[17];
  mrModelInfo* mip;
  uint8_t owns_info;
  uint8_t prelit;
  uint8_t from_resource;
  const mrTextureSubst* subst;
  int subst_count;
  int index_count;
  uint16_t* vert_index;
  mrSurfaceInfo* surfaces;
  mrModel* next;
  uint32_t id;  // model id while registered, else 0
};

// Prelit models keep a 0xAARRGGBB colour in the ny slot of each vertex.
inline uint32_t mrVertexColor(const mrVertex& v) {
  uint32_t c;
  static_assert(sizeof c == sizeof v.ny);
  __builtin_memcpy(&c, &v.ny, 4);
  return c;
}

// ---- Model data ------------------------------------------------------------

// Ranges of the texture coordinates and of the normals of models drawn lit
// (unit vectors) a model may hold.
constexpr float MODEL_UV_MAX = 1.0e4f;
constexpr float MODEL_NORMAL_MAX = 2.0f;

// The payload of a block as stored (pointer slots written as 0).
std::vector<uint8_t> mrModelInfoImage(const mrModelInfo* mi);

mrModelInfo* mrModelInfoGet(const char* name);  // null for refused data
void mrModelInfoRelease(mrModelInfo* minfo);
// Nothing in the game calls this; kept with the rest of the interface.
bool mrModelInfoWrite(const mrModelInfo* minfo, const char* filename);

// ---- Instances -------------------------------------------------------------

void mrModelBegin();
void mrModelEnd();
void mrModelSetSubst(mrModel* model, const mrTextureSubst* table, int count);
mrModel* mrModelCopyPlaced(mrModel* model, const Place* place);

int mrModelPickTriangle(const mrModelInfo* minfo, const Place* place, float x, float y);
// Nothing in the game calls this; kept with the rest of the interface.
bool mrModelPickVertex(const mrModelInfo* minfo, const Place* place, float x, float y, int* triangle, int* vertex);
// Nothing in the game calls this; kept with the rest of the interface.
bool mrModelPickEdge(const mrModelInfo* minfo, const Place* place, float x, float y, int* triangle, int* edge);

// ---- Model ids -------------------------------------------------------------

// The models alive, newest first (drawing and tests).
mrModel* mrModelList();
extern TextureId env_map_id;

// ---- Drawing ---------------------------------------------------------------

void mrSetWorld(const Place* new_place);
bool mrModelAlphaIsOn();
// The drawing defaults (model begin) and deferred drawing's end.
void mrModelDrawBegin();
void mrModelDrawEnd();
// The shared lit-vertex buffer.
D3DLVERTEX* mrLitVerts();
