// The rest of the physics' vector helpers: the tick, the record field reads, rotations.
#pragma once

#include "physics/phys_vec.h"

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

inline Point3D neg(const Point3D& a) { return mk(-a.x, -a.y, -a.z); }
// Matrix times column vector: a world vector's components along the rows.
inline Point3D to_body(const Point3D& v, const Matrix& m) {
  Point3D o;
  MatrixTransformVector(&o, &v, &m);
  return o;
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

// Little-endian field access for records, beside the writes in phys_vec.h.
inline float get_f(const unsigned char* b) {
  float v;
  std::memcpy(&v, b, 4);
  return v;
}
inline uint32_t get_u32(const unsigned char* b) {
  return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}
inline int32_t get_i32(const unsigned char* b) { return (int32_t)get_u32(b); }
inline void put_u16(unsigned char* b, uint16_t v) {
  b[0] = (unsigned char)v;
  b[1] = (unsigned char)(v >> 8);
}
inline uint16_t get_u16(const unsigned char* b) { return (uint16_t)(b[0] | (b[1] << 8)); }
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
