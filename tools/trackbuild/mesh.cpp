// Prelit meshes for the track builder.
#include "mesh.h"
#include "graphics/model_local.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace trackbuild {

// Collects triangles in groups keyed by texture and packs them into one model image. Use picks the
// current group, the vertex calls add corners to it and return their indices, and Tri, Quad and
// Panel join those corners; Payload then merges equal vertices and cuts groups into surfaces of
// limited size. Use has to come before any vertex, and indices hold only within the group they
// came from. The colour helpers bake sunlight into vertex colours.
Point3D Normalized(const Point3D& a) {
  float l = std::sqrt(Dot(a, a));
  return l > 0 ? Scale(a, 1.0f / l) : P(0, 1, 0);
}

// Channels outside 0 to 255 are clamped rather than spilling into their neighbours; alpha is
// always full.
uint32_t Rgb(int r, int g, int b) {
  auto c = [](int v) { return (uint32_t)std::clamp(v, 0, 255); };
  return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// Alpha is kept from the input. Factors above 1 brighten up to the clamp: at 1.04 a channel of 200
// becomes 208, and 250 stops at 255.
uint32_t Shade(uint32_t argb, float f) {
  auto ch = [&](int sh) { return (int)std::lround(((argb >> sh) & 0xFF) * f); };
  return (argb & 0xFF000000u) | (Rgb(ch(16), ch(8), ch(0)) & 0xFFFFFFu);
}

// Faces turned away from the sun get 0.62 and one facing it squarely gets 1.04. The normal may
// have any length.
float SunLight(const Point3D& normal) {
  static const Point3D sun = Normalized(P(-0.45f, 0.8f, 0.35f));
  float d = Dot(Normalized(normal), sun);
  return 0.62f + 0.42f * std::max(0.0f, d);
}

// Coming back to a texture continues its group, but the lighting given last then applies to the
// whole group.
void Mesh::Use(const std::string& texture, uint8_t lighting) {
  cur_ = &groups_[texture];
  cur_->lighting = lighting;
}

int Mesh::Vertex(const Point3D& p, float u, float v, uint32_t argb) {
  mrVertex m{p.x, p.y, p.z, 0, 0, 0, u, v};
  mrVertexSetColor(&m, argb);
  cur_->verts.push_back(m);
  return (int)cur_->verts.size() - 1;
}

// Stores a unit normal where Vertex stores a baked colour, leaving the light to be worked out
// later.
int Mesh::LitVertex(const Point3D& p, const Point3D& normal, float u, float v) {
  Point3D n = Normalized(normal);
  cur_->verts.push_back(mrVertex{p.x, p.y, p.z, n.x, n.y, n.z, u, v});
  return (int)cur_->verts.size() - 1;
}

// The front vector only needs to point roughly to the visible side. For corners (0,0,0), (1,0,0),
// (0,0,1) the cross product is (0,-1,0); with front pointing up the product is negative, so b and
// c change places and the winding follows the front.
void Mesh::Tri(int a, int b, int c, const Point3D& front) {
  const mrVertex &A = cur_->verts[(size_t)a], &B = cur_->verts[(size_t)b], &C = cur_->verts[(size_t)c];
  Point3D n = Cross(P(B.x - A.x, B.y - A.y, B.z - A.z), P(C.x - A.x, C.y - A.y, C.z - A.z));
  // Also drops triangles whose corners coincide, as where a strip narrows to nothing.
  if (Dot(n, n) <= 1e-12f) return;  // no area
  if (Dot(n, front) < 0) std::swap(b, c);
  cur_->tris.push_back(mrTriangle{(uint16_t)a, (uint16_t)b, (uint16_t)c, 0});
}

// The corners must go round the edge in order, since the cut runs from a to c. If one half has no
// area the other is still kept.
void Mesh::Quad(int a, int b, int c, int d, const Point3D& front) {
  Tri(a, b, c, front);
  Tri(a, c, d, front);
}

void Mesh::Panel(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d, const Point3D& front, float u0,
                 float v0, float u1, float v1, uint32_t argb) {
  // The normal is turned to the front before shading, so the corner order does not change the
  // brightness. All four corners share one colour.
  Point3D n = Cross(Sub(b, a), Sub(d, a));
  if (Dot(n, front) < 0) n = Scale(n, -1);
  uint32_t col = Shade(argb, SunLight(n));
  int ia = Vertex(a, u0, v0, col), ib = Vertex(b, u1, v0, col), ic = Vertex(c, u1, v1, col),
      id = Vertex(d, u0, v1, col);
  Quad(ia, ib, ic, id, front);
}

bool Mesh::Empty() const { return Triangles() == 0; }

size_t Mesh::Triangles() const {
  size_t n = 0;
  for (const auto& g : groups_) n += g.second.tris.size();
  return n;
}

// Starts inside out so that the first vertex sets both corners; a mesh without vertices returns
// that inverted box.
void Mesh::Bounds(Point3D* lo, Point3D* hi) const {
  *lo = P(1e30f, 1e30f, 1e30f);
  *hi = P(-1e30f, -1e30f, -1e30f);
  for (const auto& g : groups_)
    for (const mrVertex& v : g.second.verts) {
      lo->x = std::min(lo->x, v.x), lo->y = std::min(lo->y, v.y), lo->z = std::min(lo->z, v.z);
      hi->x = std::max(hi->x, v.x), hi->y = std::max(hi->y, v.y), hi->z = std::max(hi->z, v.z);
    }
}

std::vector<uint8_t> Mesh::Payload() const {
  std::vector<mrVertex> verts;
  std::vector<mrSurface> surfs;
  std::vector<mrTriangle> tris;
  const size_t kMax = MAX_VERTS - 10;
  for (const auto& [name, g] : groups_) {
    if (g.tris.empty()) continue;
    mrSurface s{};
    snprintf(s.texture, sizeof s.texture, "%s", name.c_str());
    s.lighting = g.lighting;
    s.b17 = 1;
    // Equal vertices (the shared edges of strips) are stored once.
    std::vector<int> same(g.verts.size());
    {
      std::unordered_map<std::string, int> first;
      for (size_t v = 0; v < g.verts.size(); v++) {
        // The key is the vertex's raw bytes, so only exact copies merge: a corner with another
        // colour or texture coordinate stays separate.
        std::string key(reinterpret_cast<const char*>(&g.verts[v]), sizeof(mrVertex));
        same[v] = first.emplace(key, (int)v).first->second;
      }
    }
    std::unordered_map<int, int> map;  // group vertex -> payload vertex
    auto open = [&]() {
      s.vert_start = (int16_t)verts.size();
      s.tri_start = (int16_t)tris.size();
      // Surfaces do not share vertices, so a corner used on both sides of a cut is stored again in
      // the new one.
      map.clear();
    };
    auto close = [&]() {
      s.vert_stop = (int16_t)verts.size();
      s.tri_stop = (int16_t)tris.size();
      if (s.tri_stop > s.tri_start) surfs.push_back(s);
    };
    open();
    for (const mrTriangle& t : g.tris) {
      const int tv[3] = {same[t.v1], same[t.v2], same[t.v3]};
      int need = 0;
      // Counts the corners this surface has not stored yet; a triangle continuing a strip usually
      // needs just one.
      for (int v : tv) need += map.count(v) ? 0 : 1;
      // Checked before anything is added, so no triangle is split: with two places left and three
      // new corners, the surface closes and the triangle opens the next.
      if (verts.size() - (size_t)s.vert_start + (size_t)need > kMax) {
        close();
        open();
      }
      uint16_t idx[3];
      int k = 0;
      for (int v : tv) {
        auto it = map.find(v);
        if (it == map.end()) {
          it = map.emplace(v, (int)verts.size()).first;
          verts.push_back(g.verts[(size_t)v]);
        }
        // Indices count from the start of the whole payload, not from the surface's first vertex.
        idx[k++] = (uint16_t)it->second;
      }
      tris.push_back(mrTriangle{idx[0], idx[1], idx[2], 0});
    }
    close();
  }
  if (verts.size() > 32000 || tris.size() > 32000) {
    fprintf(stderr, "trackbuild: a model of %zu vertices and %zu triangles is too large\n", verts.size(), tris.size());
  }
  // The info block merely points into the local vectors, so the image has to be made before they
  // go out of scope.
  mrModelInfo mi{(int32_t)verts.size(),
                 verts.data(),
                 (int32_t)surfs.size(),
                 surfs.data(),
                 (int32_t)tris.size(),
                 tris.data(),
                 0,
                 nullptr,
                 0,
                 nullptr};
  return mrModelInfoImage(&mi);
}

}  // namespace trackbuild
