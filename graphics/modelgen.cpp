// Procedural sample models.
#include "graphics/modelgen.h"

#include <cmath>
#include <cstring>

#include "graphics/model.h"
#include "graphics/model_local.h"

namespace {

// Builds small sample models in memory from boxes, wheels and flat quads, and returns each as a
// byte payload. A model function makes its own Builder, opens a surface for a texture, adds shapes
// to it, goes on to the next surface if there is one, and ends with Payload. The shapes come down
// to Vert and Tri, which append to lists shared by the whole model, so a surface is just a range
// in both lists. modelGenPayload picks the model function by name, and modelGenSamples gathers the
// results.
struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Norm(V3 a) {
  float l = std::sqrt(Dot(a, a));
  // A zero-length vector gives straight up instead of a division by zero, so even a quad with no
  // area gets a unit normal.
  return l > 0 ? a * (1.0f / l) : V3{0, 1, 0};
}

class Builder {
 public:
  // Closes the surface before it and starts a new one at the current ends of the lists; whatever
  // is added before the next Surface or Payload belongs to it.
  void Surface(const char* tex, uint8_t lighting) {
    End();
    mrSurface s{};
    snprintf(s.texture, sizeof s.texture, "%s", tex);
    s.lighting = lighting;
    s.b17 = 1;
    // Starts and stops are kept in 16 signed bits, which limits a model to 32767 vertices and as
    // many triangles. Car(0), the largest here, has 1006 and 1050.
    s.vert_start = (int16_t)verts_.size();
    s.tri_start = (int16_t)tris_.size();
    surfs_.push_back(s);
    open_ = true;
  }
  int Vert(V3 p, V3 n, float u, float v) {
    verts_.push_back(mrVertex{p.x, p.y, p.z, n.x, n.y, n.z, u, v});
    return (int)verts_.size() - 1;
  }
  // Front faces wind clockwise on screen: cross(b - a, c - a) points outwards.
  void Tri(int a, int b, int c, V3 outward) {
    V3 pa{verts_[a].x, verts_[a].y, verts_[a].z}, pb{verts_[b].x, verts_[b].y, verts_[b].z},
        pc{verts_[c].x, verts_[c].y, verts_[c].z};
    // Swapping two corners turns the triangle over without moving a vertex, so callers may give
    // the corners in either order.
    if (Dot(Cross(pb - pa, pc - pa), outward) < 0) std::swap(b, c);
    tris_.push_back(mrTriangle{(uint16_t)a, (uint16_t)b, (uint16_t)c, 0});
  }
  // A flat quad a b c d (in order round its edge), split n x n, facing away
  // from `inside`; texture coordinates from (u0, v0) to (u1, v1).
  void Quad(V3 a, V3 b, V3 c, V3 d, V3 inside, int n, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    V3 nrm = Norm(Cross(b - a, d - a));
    V3 centre = (a + b + c + d) * 0.25f;
    // `inside` must lie behind the plane of the quad: it alone decides which way the normal
    // points, and Tri then fits the winding to that normal.
    if (Dot(nrm, centre - inside) < 0) nrm = nrm * -1.0f;
    int base = (int)verts_.size();
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        float s = (float)i / n, t = (float)j / n;
        V3 top = a + (b - a) * s, bot = d + (c - d) * s;
        Vert(top + (bot - top) * t, nrm, u0 + (u1 - u0) * s, v0 + (v1 - v0) * t);
      }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // A row holds n + 1 vertices, so k + n + 1 is the vertex below k in the next row. With n =
        // 2 and base 0 the first cell gives triangles 0 1 4 and 0 4 3.
        int k = base + j * (n + 1) + i;
        Tri(k, k + 1, k + n + 2, nrm);
        Tri(k, k + n + 2, k + n + 1, nrm);
      }
  }
  // A wheel: axis along x, centre c, radius r, width w.
  void Wheel(V3 c, float r, float w, int seg) {
    for (int side = -1; side <= 1; side += 2) {
      V3 n{(float)side, 0, 0};
      V3 cc = c + V3{side * w / 2, 0, 0};
      int centre = Vert(cc, n, 0.5f, 0.5f);
      int first = -1, prev = -1;
      // Each cap is a fan round its centre vertex. The loop includes k = seg, so the last rim
      // vertex falls on the first and closes the circle.
      for (int k = 0; k <= seg; ++k) {
        float a = 6.2831853f * k / seg;
        int v =
            Vert(cc + V3{0, r * std::sin(a), r * std::cos(a)}, n, 0.5f + 0.5f * std::cos(a), 0.5f - 0.5f * std::sin(a));
        if (prev >= 0) Tri(centre, prev, v, n);
        if (first < 0) first = v;
        prev = v;
      }
    }
    for (int k = 0; k < seg; ++k) {
      float a0 = 6.2831853f * k / seg, a1 = 6.2831853f * (k + 1) / seg;
      V3 p0{0, r * std::sin(a0), r * std::cos(a0)}, p1{0, r * std::sin(a1), r * std::cos(a1)};
      V3 h{w / 2, 0, 0};
      // The tread needs vertices of its own because its normals point away from the axle, not
      // along it. Its narrow u range and constant v take the colour from the right-hand rim of the
      // wheel picture.
      Quad(c + p0 - h, c + p0 + h, c + p1 + h, c + p1 - h, c, 1, 0.99f, 0.5f, 1.0f, 0.5f);
    }
  }
  // A box with 8 corners: bottom 0..3 and top 4..7 (same order round), no bottom face.
  void Box(const V3* k, V3 inside, int n, bool top = true, bool sides = true) {
    if (top) Quad(k[4], k[5], k[6], k[7], inside, n);
    if (!sides) return;
    for (int i = 0; i < 4; ++i) {
      int j = (i + 1) % 4;
      // The upper edge goes first, so v runs from 0 at the top of a side to 1 at the bottom.
      Quad(k[i + 4], k[j + 4], k[j], k[i], inside, n);
    }
  }
  std::vector<uint8_t> Payload() {
    End();
    // End must have run, or the last surface would have no stops. The record only points into the
    // builder's lists, so the image is made while they still exist.
    mrModelInfo mi{(int32_t)verts_.size(),
                   verts_.data(),
                   (int32_t)surfs_.size(),
                   surfs_.data(),
                   (int32_t)tris_.size(),
                   tris_.data(),
                   0,
                   nullptr,
                   0,
                   nullptr};
    return mrModelInfoImage(&mi);
  }

 private:
  void End() {
    // The first Surface call arrives here with an empty list, where back() would be undefined.
    if (!open_) return;
    surfs_.back().vert_stop = (int16_t)verts_.size();
    surfs_.back().tri_stop = (int16_t)tris_.size();
    open_ = false;
  }
  bool open_ = false;
  std::vector<mrVertex> verts_;
  std::vector<mrSurface> surfs_;
  std::vector<mrTriangle> tris_;
};

// lod indexes both tables directly, so it must be 0 (finest) to 4 (coarsest).
std::vector<uint8_t> Car(int lod) {
  static const int sub[5] = {6, 4, 3, 2, 1}, seg[5] = {20, 16, 12, 8, 6};
  int n = sub[lod];
  Builder b;
  // Has to stay under the sloping top of the body, whose middle is at y = (0.74 + 0.74 + 0.52 +
  // 0.52) / 4 = 0.63; any higher and that face would point down.
  V3 inside{0, 0.6f, 0};
  b.Surface("paint.tex", 1);
  // the lower body: a wedge, lower at the nose (+z)
  V3 lower[8] = {{-0.9f, 0.22f, -2.2f}, {0.9f, 0.22f, -2.2f}, {0.9f, 0.22f, 2.2f},  {-0.9f, 0.22f, 2.2f},
                 {-0.9f, 0.74f, -2.2f}, {0.9f, 0.74f, -2.2f}, {0.85f, 0.52f, 2.2f}, {-0.85f, 0.52f, 2.2f}};
  b.Box(lower, inside, n);
  // the cabin: roof painted, the rest glass
  V3 cab[8] = {{-0.8f, 0.72f, -1.5f},   {0.8f, 0.72f, -1.5f},   {0.8f, 0.66f, 0.8f},  {-0.8f, 0.66f, 0.8f},
               {-0.64f, 1.16f, -1.05f}, {0.64f, 1.16f, -1.05f}, {0.64f, 1.16f, 0.1f}, {-0.64f, 1.16f, 0.1f}};
  V3 cab_in{0, 0.9f, -0.4f};
  // A surface has one texture, so the cabin box is made in two passes: the roof here, the four
  // sides under the glass surface.
  b.Box(cab, cab_in, n, true, false);
  // a rear wing
  V3 wing[8] = {{-0.85f, 0.95f, -2.15f}, {0.85f, 0.95f, -2.15f}, {0.85f, 0.95f, -1.8f}, {-0.85f, 0.95f, -1.8f},
                {-0.85f, 1.0f, -2.2f},   {0.85f, 1.0f, -2.2f},   {0.85f, 1.0f, -1.85f}, {-0.85f, 1.0f, -1.85f}};
  if (lod < 4) b.Box(wing, V3{0, 0.97f, -2.0f}, 1);
  b.Surface("glass.tex", 1);
  b.Box(cab, cab_in, n, false, true);
  b.Surface("wheel.tex", 0);
  // i % 2 picks the side and i / 2 the axle, so i = 2 sits at x = -0.86, z = 1.4. The centre is
  // one radius up, which puts the tyres on y = 0.
  for (int i = 0; i < 4; ++i) b.Wheel(V3{i % 2 ? 0.86f : -0.86f, 0.33f, i / 2 ? 1.4f : -1.35f}, 0.33f, 0.26f, seg[lod]);
  return b.Payload();
}

std::vector<uint8_t> WheelModel() {
  Builder b;
  b.Surface("wheel.tex", 0);
  b.Wheel(V3{0, 0, 0}, 0.33f, 0.26f, 16);
  return b.Payload();
}

std::vector<uint8_t> Cone() {
  Builder b;
  b.Surface("kerb.tex", 0);
  const int seg = 10;
  for (int k = 0; k < seg; ++k) {
    float a0 = 6.2831853f * k / seg, a1 = 6.2831853f * (k + 1) / seg;
    V3 p0{0.2f * std::cos(a0), 0, 0.2f * std::sin(a0)}, p1{0.2f * std::cos(a1), 0, 0.2f * std::sin(a1)};
    V3 t0{0.03f * std::cos(a0), 0.6f, 0.03f * std::sin(a0)}, t1{0.03f * std::cos(a1), 0.6f, 0.03f * std::sin(a1)};
    // Only the sloping side is built, narrowing from radius 0.2 to 0.03; both ends stay open.
    b.Quad(t0, t1, p1, p0, V3{0, 0.3f, 0}, 1, 0, 0, 1, 1);
  }
  return b.Payload();
}

std::vector<uint8_t> Barrier() {
  Builder b;
  b.Surface("kerb.tex", 0);
  V3 k[8] = {{-2, 0, -0.15f},    {2, 0, -0.15f},    {2, 0, 0.15f},    {-2, 0, 0.15f},
             {-2, 0.8f, -0.15f}, {2, 0.8f, -0.15f}, {2, 0.8f, 0.15f}, {-2, 0.8f, 0.15f}};
  b.Box(k, V3{0, 0.4f, 0}, 2);
  return b.Payload();
}

// The kerbs lie over the inner edge of the grass, so the three heights, -0.01, 0 and 0.01, keep
// the layers apart in the depth test. An `inside` point at y = -1 turns every quad upwards. The
// asphalt texture repeats every 4 units both ways: 12 / 3 and 60 / 15.
std::vector<uint8_t> Ground() {
  Builder b;
  b.Surface("asphalt.tex", 0);
  b.Quad(V3{-6, 0, -30}, V3{6, 0, -30}, V3{6, 0, 30}, V3{-6, 0, 30}, V3{0, -1, 0}, 8, 0, 0, 3, 15);
  b.Surface("grass.tex", 0);
  b.Quad(V3{-40, -0.01f, -30}, V3{-6, -0.01f, -30}, V3{-6, -0.01f, 30}, V3{-40, -0.01f, 30}, V3{0, -1, 0}, 6, 0, 0, 8,
         15);
  b.Quad(V3{6, -0.01f, -30}, V3{40, -0.01f, -30}, V3{40, -0.01f, 30}, V3{6, -0.01f, 30}, V3{0, -1, 0}, 6, 0, 0, 8, 15);
  b.Surface("kerb.tex", 0);
  b.Quad(V3{-6.6f, 0.01f, -30}, V3{-6, 0.01f, -30}, V3{-6, 0.01f, 30}, V3{-6.6f, 0.01f, 30}, V3{0, -1, 0}, 4, 0, 0, 1,
         30);
  b.Quad(V3{6, 0.01f, -30}, V3{6.6f, 0.01f, -30}, V3{6.6f, 0.01f, 30}, V3{6, 0.01f, 30}, V3{0, -1, 0}, 4, 0, 0, 1, 30);
  return b.Payload();
}

}  // namespace

std::vector<uint8_t> modelGenPayload(const std::string& name) {
  for (int i = 0; i < 5; ++i)
    if (name == "car" + std::to_string(i) + ".mod") return Car(i);
  if (name == "wheel.mod") return WheelModel();
  if (name == "cone.mod") return Cone();
  if (name == "barrier.mod") return Barrier();
  if (name == "ground.mod") return Ground();
  return {};
}

std::vector<ModelGenItem> modelGenSamples() {
  std::vector<ModelGenItem> out;
  // Each name must be one that modelGenPayload knows, or its item gets an empty payload.
  for (const char* n : {"car0.mod", "car1.mod", "car2.mod", "car3.mod", "car4.mod", "wheel.mod", "cone.mod",
                        "barrier.mod", "ground.mod"})
    out.push_back(ModelGenItem{n, modelGenPayload(n)});
  return out;
}
