// Small vector helpers of the physics, on top of the shared geometry types.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "useful/geom.h"

namespace pv {

inline Point3D mk(float x, float y, float z) {
  Point3D p;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}
inline Point3D zero() { return mk(0.0f, 0.0f, 0.0f); }
inline Point3D add(const Point3D& a, const Point3D& b) { return mk(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Point3D sub(const Point3D& a, const Point3D& b) { return mk(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Point3D scale(const Point3D& a, float s) { return mk(a.x * s, a.y * s, a.z * s); }
inline float dot(const Point3D& a, const Point3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float len2(const Point3D& a) { return dot(a, a); }
inline float len(const Point3D& a) { return sqrtf(len2(a)); }
inline Point3D cross(const Point3D& a, const Point3D& b) {
  return mk(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The matrix part of a place is its first nine floats, by rows.
inline Matrix& mat(Place& p) { return *reinterpret_cast<Matrix*>(&p); }
inline const Matrix& mat(const Place& p) { return *reinterpret_cast<const Matrix*>(&p); }
inline float* fl(Matrix& m) { return reinterpret_cast<float*>(&m); }
inline const float* fl(const Matrix& m) { return reinterpret_cast<const float*>(&m); }
inline float* fl(Place& p) { return reinterpret_cast<float*>(&p); }
inline const float* fl(const Place& p) { return reinterpret_cast<const float*>(&p); }

inline Point3D row(const Matrix& m, int i) {
  const float* f = fl(m);
  return mk(f[3 * i], f[3 * i + 1], f[3 * i + 2]);
}
inline Point3D row(const Place& p, int i) { return row(mat(p), i); }
inline void set_row(Matrix& m, int i, const Point3D& v) {
  float* f = fl(m);
  f[3 * i] = v.x;
  f[3 * i + 1] = v.y;
  f[3 * i + 2] = v.z;
}
inline void set_row(Place& p, int i, const Point3D& v) { set_row(mat(p), i, v); }

// Row vector times matrix: body components to a world vector.
inline Point3D to_world(const Point3D& v, const Matrix& m) {
  Point3D o;
  VectorMatrixMultiply(&o, &v, &m);
  return o;
}

inline void identity(Place& p) {
  MatrixIdentity(&mat(p));
  p.origin = zero();
}

// Little-endian field access for records (no struct overlays).
inline void put_f(unsigned char* b, float v) { std::memcpy(b, &v, 4); }
inline void put_u32(unsigned char* b, uint32_t v) {
  b[0] = (unsigned char)v;
  b[1] = (unsigned char)(v >> 8);
  b[2] = (unsigned char)(v >> 16);
  b[3] = (unsigned char)(v >> 24);
}
inline void put_i32(unsigned char* b, int32_t v) { put_u32(b, (uint32_t)v); }
inline void put_v(unsigned char* b, const Point3D& v) {
  put_f(b, v.x);
  put_f(b + 4, v.y);
  put_f(b + 8, v.z);
}

}  // namespace pv

// Four-character constants: the first character is the most significant byte.
constexpr uint32_t FOURCC(const char (&s)[5]) {
  return ((uint32_t)(unsigned char)s[0] << 24) | ((uint32_t)(unsigned char)s[1] << 16) |
         ((uint32_t)(unsigned char)s[2] << 8) | (uint32_t)(unsigned char)s[3];
}
