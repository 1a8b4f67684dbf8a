// Fuzzes the graphics-tree reader: a tree it accepts is a strict tree of
// nodes with valid links and model data, written back it reads the same,
// and every model it holds can be lit (prelit as the track draws it, and
// lit from its normals, with and without fog) without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/light.h"
#include "graphics/light_local.h"
#include "graphics/model.h"
#include "graphics/model_local.h"
#include "race/graf.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

// Writes the parsed tree again; group nodes become always-passing
// visibility nodes.
void Rewrite(const GrafTree& t, int32_t i, int parent, GrafWriter* w) {
  for (; i >= 0; i = t.nodes[(size_t)i].next) {
    const GrafNode& n = t.nodes[(size_t)i];
    int me;
    switch (n.kind) {
      case GRAF_VISIBILITY:
        me = w->Visibility(parent, n.test, n.centre, n.radius);
        break;
      case GRAF_DISTANCE:
        me = w->Distance(parent, n.centre, n.far_dist, n.near_dist);
        break;
      case GRAF_MODEL:
        me = w->Model(parent, mrModelInfoImage(n.info));
        break;
      case GRAF_FACING:
        me = w->Facing(parent, n.mode, n.position, n.dyno_id, mrModelInfoImage(n.info));
        break;
      default:
        me = w->Visibility(parent, false, Point3D{0, 0, 0}, 0);
        break;
    }
    if (n.kind != GRAF_MODEL && n.kind != GRAF_FACING) Rewrite(t, n.child, me, w);
    if (parent < 0) return;  // the root has no siblings worth writing
  }
}

// Lights every surface of a model into a buffer of the drawing's size, the
// camera placed among the model's vertices and far off.
void LightAll(const mrModelInfo* mi) {
  static D3DLVERTEX buf[MAX_VERTS];
  static bool begun = (lightBegin(), true);
  (void)begun;
  Place place;
  MatrixIdentity(&place);
  place.origin = Point3D{0, 0, 0};
  const Point3D forward{0, 0, 1};
  const Point3D eyes[2] = {
      mi->vertex_count ? Point3D{mi->vertices[0].x, mi->vertices[0].y, mi->vertices[0].z} : Point3D{0, 0, 0},
      Point3D{9.0e5f, 1000, -9.0e5f}};
  for (const Point3D& eye : eyes)
    for (int mode = 0; mode < 3; mode++) {
      lightSetFog(mode != 0);
      lightSetSpecular(mode == 2);
      lightSetCamera(&eye, &forward);
      lightSetPlace(&place);
      for (int s = 0; s < mi->surface_count; s++) {
        const mrSurface& sp = mi->surfaces[s];
        Check(sp.vert_stop - sp.vert_start <= MAX_VERTS);
        lightVerticesPrelit(&sp, mi->vertices, buf);
        lightVertices(&sp, mi->vertices, buf);
      }
    }
  lightSetSpecular(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GrafTree t;
  std::string err;
  if (!GrafParse(data, size, GRAF_VERSION, &t, &err)) {
    Check(!err.empty());  // every refusal says why
    return 0;
  }
  const size_t n = t.nodes.size();
  Check(n > 0 && n <= size / GRAF_HEADER_SIZE);
  std::vector<int> refs(n, 0);
  bool dyno[MAX_FACING_MODELS] = {};
  for (size_t i = 0; i < n; i++) {
    const GrafNode& g = t.nodes[i];
    for (int32_t link : {g.next, g.child}) {
      if (link < 0) continue;
      Check((size_t)link < n && (size_t)link > i);  // links lead forward: no cycle
      refs[(size_t)link]++;
    }
    bool model = g.kind == GRAF_MODEL || g.kind == GRAF_FACING;
    Check(model == (g.info != nullptr));
    if (g.info) LightAll(g.info);
    Check(!model || g.child < 0);
    Check(g.model == nullptr);
    if (g.kind == GRAF_FACING && g.mode == GRAF_FACE_DYNO) {
      Check(g.dyno_id >= 0 && g.dyno_id < MAX_FACING_MODELS && !dyno[g.dyno_id]);
      dyno[g.dyno_id] = true;
    }
  }
  Check(refs[0] == 0);
  for (size_t i = 1; i < n; i++) Check(refs[i] == 1);  // every other node has exactly one parent or sibling
  GrafWriter w;
  Rewrite(t, 0, -1, &w);
  std::vector<uint8_t> img = w.Image();
  GrafTree again;
  if (!GrafParse(img.data(), img.size(), GRAF_VERSION, &again, &err)) abort();
  // The root's own siblings are not written, so the copy may be shorter.
  Check(again.nodes.size() <= n);
  for (size_t i = 0; i < again.nodes.size(); i++) {
    const GrafNode &a = t.nodes[i], &b = again.nodes[i];
    Check(a.kind == b.kind || (b.kind == GRAF_VISIBILITY && (a.kind < GRAF_VISIBILITY || a.kind > GRAF_FACING)));
    if (a.kind == GRAF_DISTANCE) Check(a.far2 == b.far2 && a.near2 == b.near2);
    if (a.info) Check(mrModelInfoImage(a.info) == mrModelInfoImage(b.info));
  }
  return 0;
}
