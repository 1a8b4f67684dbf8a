// Prelit meshes for the track builder: vertices with colours, triangles
// facing a given way, grouped by texture into 'MINF' model payloads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "graphics/model.h"
#include "useful/geom.h"

namespace trackbuild {

inline Point3D P(float x, float y, float z) { return Point3D{x, y, z}; }
inline Point3D Add(const Point3D& a, const Point3D& b) { return P(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Point3D Sub(const Point3D& a, const Point3D& b) { return P(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Point3D Scale(const Point3D& a, float s) { return P(a.x * s, a.y * s, a.z * s); }
inline float Dot(const Point3D& a, const Point3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3D Cross(const Point3D& a, const Point3D& b) {
  return P(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
Point3D Normalized(const Point3D& a);

// Colours are 0xAARRGGBB.
uint32_t Rgb(int r, int g, int b);
// A colour scaled by f (0..2), alpha kept.
uint32_t Shade(uint32_t argb, float f);

// The light that the builder bakes into the vertex colours.
float SunLight(const Point3D& normal);

class Mesh {
 public:
  // Vertices and triangles go to the surface of this texture from now on.
  void Use(const std::string& texture, uint8_t lighting = 0);
  int Vertex(const Point3D& p, float u, float v, uint32_t argb);
  // A vertex of a model the renderer lights: with a normal, no colour.
  int LitVertex(const Point3D& p, const Point3D& normal, float u, float v);
  // A triangle whose front (cross(b - a, c - a)) faces `front`; swapped when not.
  void Tri(int a, int b, int c, const Point3D& front);
  // A quad a b c d in order round its edge, seen from `front`.
  void Quad(int a, int b, int c, int d, const Point3D& front);
  // A flat quad with texture coordinates from the corners' positions, lit
  // by its own normal (which should point towards `front`).
  void Panel(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d, const Point3D& front, float u0,
             float v0, float u1, float v1, uint32_t argb);
  bool Empty() const;
  size_t Triangles() const;
  // The model payload: one surface per texture, split where a surface
  // would hold too many vertices for the renderer.
  std::vector<uint8_t> Payload() const;
  // Every vertex position (bounds of what was built).
  void Bounds(Point3D* lo, Point3D* hi) const;

 private:
  struct Group {
    uint8_t lighting = 0;
    std::vector<mrVertex> verts;
    std::vector<mrTriangle> tris;
  };
  std::map<std::string, Group> groups_;
  Group* cur_ = nullptr;
};

}  // namespace trackbuild
