// The sky cylinder and the sky colour.
#include "race/sky.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/graphics_api.h"
#include "useful/log.h"

namespace {

// Builds the sky as one prelit model and turns a raw texture pixel into a background colour. The
// SkyModel constructor appends vertices, triangles and surfaces to the object's fixed arrays, lid
// first and then the wall quads, and finally hands them to the renderer's model through info_.
// Texture coordinates stop 1/128 short of the edges because the view draws the sky with wrapping
// on, where filtering at an edge could blend in the opposite side.
constexpr float kTexLow = 1.0f / 128.0f;
constexpr float kTexHigh = 127.0f / 128.0f;
constexpr uint32_t kWhite = 0xFFFFFFFF;

mrVertex Vertex(float x, float y, float z, float u, float v) {
  mrVertex out{x, y, z, 0, 0, 0, u, v};
  mrVertexSetColor(&out, kWhite);
  return out;
}

}  // namespace

SkyModel::SkyModel(int steps, float bottom, float top) {
  // At 32 steps the lid and wall take 132 vertices, 66 triangles and 33 surfaces, which fit the
  // arrays.
  ASSERT(steps <= SKY_MAX_STEPS);
  ASSERT(steps > 2);
  model_ = mrModelCreate("sky model", steps * 4 + 2);
  int vert_idx = 0, tri_idx = 0, surf_idx = 0;
  // The stop indices are the current counts, one past the last element, so this must run after the
  // surface's vertices and triangles are added.
  auto surface = [&](const char* texture, int first_vert, int first_tri) {
    ASSERT(surf_idx < SKY_MAX_SURF);
    mrSurface& s = surf_[surf_idx++];
    memset(&s, 0, sizeof s);
    snprintf(s.texture, sizeof s.texture, "%s", texture);
    s.lighting = 2;
    s.vert_start = (int16_t)first_vert;
    s.vert_stop = (int16_t)vert_idx;
    s.tri_start = (int16_t)first_tri;
    s.tri_stop = (int16_t)tri_idx;
  };
  auto vertex = [&](const mrVertex& v) {
    ASSERT(vert_idx < SKY_MAX_VERT);
    vert_[vert_idx++] = v;
  };
  auto triangle = [&](int a, int b, int c) {
    ASSERT(tri_idx < SKY_MAX_TRI);
    tri_[tri_idx++] = mrTriangle{(uint16_t)a, (uint16_t)b, (uint16_t)c, 0};
  };

  // The lid, seen from below: the colour of the texture's top rows.
  const float h = SKY_RADIUS * 1.4142135f;
  vertex(Vertex(-h, top, -h, kTexLow, kTexLow));
  vertex(Vertex(h, top, -h, kTexHigh, kTexLow));
  vertex(Vertex(h, top, h, kTexHigh, kTexLow));
  vertex(Vertex(-h, top, h, kTexLow, kTexLow));
  triangle(0, 2, 1);
  triangle(0, 3, 2);
  surface("sky1.tex", 0, 0);

  const float step = 6.2831855f / (float)steps;
  for (int i = 0; i < steps; i++) {
    // With 16 steps quad 0 spans 11.25 to 33.75 degrees. The modulo ends the last quad on exactly
    // the angle where the first begins, so rounding opens no seam.
    float a0 = ((float)i + 0.5f) * step, a1 = ((float)((i + 1) % steps) + 0.5f) * step;
    float x0 = SKY_RADIUS * sinf(a0), z0 = SKY_RADIUS * cosf(a0);
    float x1 = SKY_RADIUS * sinf(a1), z1 = SKY_RADIUS * cosf(a1);
    int v = vert_idx, t = tri_idx;
    vertex(Vertex(x0, top, z0, kTexLow, kTexLow));
    vertex(Vertex(x1, top, z1, kTexHigh, kTexLow));
    vertex(Vertex(x1, bottom, z1, kTexHigh, kTexHigh));
    vertex(Vertex(x0, bottom, z0, kTexLow, kTexHigh));
    // Clockwise as seen from the camera inside.
    triangle(v, v + 1, v + 2);
    triangle(v, v + 2, v + 3);
    char name[16];
    snprintf(name, sizeof name, "sky%d.tex", 4 - (i % 4));
    surface(name, v, t);
  }
  // info_ points into this object's own arrays, so what info() returns is usable only while the
  // object lives.
  info_ = mrModelInfo{vert_idx, vert_, surf_idx, surf_, tri_idx, tri_, 0, nullptr, 0, nullptr};
  mrModelSetInfoPrelit(model_, &info_, 7);
}

SkyModel::~SkyModel() {
  if (model_) mrModelFree(model_);
}

bool SkyColourOfPixel(uint16_t p, int format, float* r, float* g, float* b) {
  if (format == GX_565) {
    *r = (float)(p >> 11) / 32.0f + 1.0f / 64.0f;
    *g = (float)((p >> 5) & 63) / 64.0f + 1.0f / 128.0f;
    *b = (float)(p & 31) / 32.0f + 1.0f / 64.0f;
    return true;
  }
  if (format == GX_555) {
    *r = (float)((p >> 10) & 31) / 32.0f + 1.0f / 64.0f;
    *g = (float)((p >> 5) & 31) / 32.0f + 1.0f / 128.0f;
    *b = (float)(p & 31) / 32.0f + 1.0f / 64.0f;
    return true;
  }
  // The outputs are left unwritten here, so the caller sets its own defaults first.
  return false;
}
