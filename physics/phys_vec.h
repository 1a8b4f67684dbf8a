// Small vector helpers of the physics, on top of the shared geometry types.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "useful/geom.h"

// The physics tick: every object steps once per tick, per-tick changes are
// written as a value x PHYS_TICK_S or x PHYS_TICKS_PER_S.
constexpr float PHYS_TICK_S = 0.016f;
constexpr float PHYS_TICKS_PER_S = 62.5f;
// Drivetrain speeds are in rpm.
constexpr float RPM_TO_RAD_S = 0.10471976f;

namespace pv {

constexpr float EPS = 1.1920929e-7f;  // 2^-23
constexpr float PI = 3.14159265f;

// fmaxf and fminf as the C library answers them (a NaN loses to a number;
// of equal values the second), inline: the tick calls them many times.
inline float FMax(float a, float b) { return (a > b || b != b) ? a : b; }
inline float FMin(float a, float b) { return (a < b || b != b) ? a : b; }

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
inline Point3D neg(const Point3D& a) { return mk(-a.x, -a.y, -a.z); }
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
// Matrix times column vector: a world vector's components along the rows.
inline Point3D to_body(const Point3D& v, const Matrix& m) {
  Point3D o;
  MatrixTransformVector(&o, &v, &m);
  return o;
}

inline void identity(Place& p) {
  MatrixIdentity(&mat(p));
  p.origin = zero();
}

// Rotation by `angle` about the unit axis, in the row form used for row vectors.
inline void axis_rotation(Matrix& out, const Point3D& ax, float angle) {
  float c = cosf(angle), s = sinf(angle), k = 1.0f - c;
  float x = ax.x, y = ax.y, z = ax.z;
  float* f = fl(out);
  f[0] = c + k * x * x;
  f[1] = k * x * y + s * z;
  f[2] = k * x * z - s * y;
  f[3] = k * x * y - s * z;
  f[4] = c + k * y * y;
  f[5] = k * y * z + s * x;
  f[6] = k * x * z + s * y;
  f[7] = k * y * z - s * x;
  f[8] = c + k * z * z;
}

// Little-endian field access for records (no struct overlays).
inline void put_f(unsigned char* b, float v) { std::memcpy(b, &v, 4); }
inline float get_f(const unsigned char* b) {
  float v;
  std::memcpy(&v, b, 4);
  return v;
}
inline void put_u32(unsigned char* b, uint32_t v) {
  b[0] = (unsigned char)v;
  b[1] = (unsigned char)(v >> 8);
  b[2] = (unsigned char)(v >> 16);
  b[3] = (unsigned char)(v >> 24);
}
inline uint32_t get_u32(const unsigned char* b) {
  return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}
inline void put_i32(unsigned char* b, int32_t v) { put_u32(b, (uint32_t)v); }
inline int32_t get_i32(const unsigned char* b) { return (int32_t)get_u32(b); }
inline void put_u16(unsigned char* b, uint16_t v) {
  b[0] = (unsigned char)v;
  b[1] = (unsigned char)(v >> 8);
}
inline uint16_t get_u16(const unsigned char* b) { return (uint16_t)(b[0] | (b[1] << 8)); }
inline void put_v(unsigned char* b, const Point3D& v) {
  put_f(b, v.x);
  put_f(b + 4, v.y);
  put_f(b + 8, v.z);
}
inline Point3D get_v(const unsigned char* b) { return mk(get_f(b), get_f(b + 4), get_f(b + 8)); }
inline void put_place(unsigned char* b, const Place& p) {
  const float* f = fl(p);
  for (int i = 0; i < 9; i++) put_f(b + 4 * i, f[i]);
  put_v(b + 36, p.origin);
}
inline void get_place(Place& p, const unsigned char* b) {
  float* f = fl(p);
  for (int i = 0; i < 9; i++) f[i] = get_f(b + 4 * i);
  p.origin = get_v(b + 36);
}

}  // namespace pv

// Four-character constants: the first character is the most significant byte.
constexpr uint32_t FOURCC(const char (&s)[5]) {
  return ((uint32_t)(unsigned char)s[0] << 24) | ((uint32_t)(unsigned char)s[1] << 16) |
         ((uint32_t)(unsigned char)s[2] << 8) | (uint32_t)(unsigned char)s[3];
}
