// Vectors, 3x3 matrices, places and quaternions in single precision.
// Every operation writes its first argument and returns it; inputs follow.
// Trigonometry and square roots are taken in double and stored as float.
#pragma once

#include <cmath>

#include "useful/log.h"

// A point or a vector. Left unset by default (arrays are declared without
// clearing); Point3D{x, y, z} sets it.
struct Point3D {
  float x, y, z;
};

// Nine floats by rows: element (i, j) is m[3 * i + j].
struct Matrix {
  float m[9];
};

// The rows are the body's right, up and forward axes in world coordinates;
// then the body's position. Twelve floats.
struct Place : Matrix {
  Point3D origin;
};

// Rotation quaternion, the scalar part last.
struct Quat {
  float x, y, z, w;
};

static_assert(sizeof(Point3D) == 12 && sizeof(Matrix) == 36 && sizeof(Place) == 48 && sizeof(Quat) == 16,
              "geometry types are stored and sent as they are");

constexpr float MAX_LEGAL = 100000.0f;
constexpr float GEOM_EPSILON = 1.1920929e-7f;  // 2^-23

namespace geom_detail {
inline float Sqrt(float v) { return (float)std::sqrt((double)v); }
inline float Cos(float a) { return (float)std::cos((double)a); }
inline float Sin(float a) { return (float)std::sin((double)a); }
}  // namespace geom_detail

inline Matrix* MatrixIdentity(Matrix* out) {
  float* m = out->m;
  m[0] = 1.0f, m[1] = 0.0f, m[2] = 0.0f;
  m[3] = 0.0f, m[4] = 1.0f, m[5] = 0.0f;
  m[6] = 0.0f, m[7] = 0.0f, m[8] = 1.0f;
  return out;
}

inline Matrix* MatrixRotateY(Matrix* out, float angle) {
  float c = geom_detail::Cos(angle), s = geom_detail::Sin(angle);
  float* m = out->m;
  m[0] = c, m[1] = 0.0f, m[2] = -s;
  m[3] = 0.0f, m[4] = 1.0f, m[5] = 0.0f;
  m[6] = s, m[7] = 0.0f, m[8] = c;
  return out;
}

inline Matrix* MatrixRotateX(Matrix* out, float angle) {
  float c = geom_detail::Cos(angle), s = geom_detail::Sin(angle);
  float* m = out->m;
  m[0] = 1.0f, m[1] = 0.0f, m[2] = 0.0f;
  m[3] = 0.0f, m[4] = c, m[5] = s;
  m[6] = 0.0f, m[7] = -s, m[8] = c;
  return out;
}

inline Matrix* MatrixRotateZ(Matrix* out, float angle) {
  float c = geom_detail::Cos(angle), s = geom_detail::Sin(angle);
  float* m = out->m;
  m[0] = c, m[1] = s, m[2] = 0.0f;
  m[3] = -s, m[4] = c, m[5] = 0.0f;
  m[6] = 0.0f, m[7] = 0.0f, m[8] = 1.0f;
  return out;
}

// out = a times b; out may be a or b.
inline Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b) {
  Matrix r;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      r.m[3 * i + j] = a->m[3 * i] * b->m[j] + a->m[3 * i + 1] * b->m[3 + j] + a->m[3 * i + 2] * b->m[6 + j];
  *out = r;
  return out;
}

// RotZ(c) times RotX(b) times RotY(a).
inline Matrix* MatrixFromEulerAngles(Matrix* out, float a, float b, float c) {
  Matrix r;
  MatrixRotateY(out, a);
  MatrixMultiply(out, MatrixRotateX(&r, b), out);
  MatrixMultiply(out, MatrixRotateZ(&r, c), out);
  return out;
}

// out = v times m (row vector): body components to a world vector; out may be v.
inline Point3D* VectorMatrixMultiply(Point3D* out, const Point3D* v, const Matrix* m) {
  const float x = v->x, y = v->y, z = v->z;
  const float* e = m->m;
  out->x = x * e[0] + y * e[3] + z * e[6];
  out->y = x * e[1] + y * e[4] + z * e[7];
  out->z = x * e[2] + y * e[5] + z * e[8];
  return out;
}

// out = m times v (column vector): a world vector along the rows; out may be v.
inline Point3D* MatrixTransformVector(Point3D* out, const Point3D* v, const Matrix* m) {
  const float x = v->x, y = v->y, z = v->z;
  const float* e = m->m;
  out->x = e[0] * x + e[1] * y + e[2] * z;
  out->y = e[3] * x + e[4] * y + e[5] * z;
  out->z = e[6] * x + e[7] * y + e[8] * z;
  return out;
}

inline float VectorLength(const Point3D* v) { return geom_detail::Sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

inline Point3D* VectorAdd(Point3D* out, const Point3D* a, const Point3D* b) {
  out->x = a->x + b->x;
  out->y = a->y + b->y;
  out->z = a->z + b->z;
  return out;
}

inline Point3D* VectorSubtract(Point3D* out, const Point3D* a, const Point3D* b) {
  out->x = a->x - b->x;
  out->y = a->y - b->y;
  out->z = a->z - b->z;
  return out;
}

// out = p + t times d
inline Point3D* VectorAddScaled(Point3D* out, const Point3D* p, const Point3D* d, float t) {
  out->x = p->x + t * d->x;
  out->y = p->y + t * d->y;
  out->z = p->z + t * d->z;
  return out;
}

// out = a cross b; out may be a or b.
inline Point3D* VectorCross(Point3D* out, const Point3D* a, const Point3D* b) {
  const float x = a->y * b->z - a->z * b->y;
  const float y = a->z * b->x - a->x * b->z;
  const float z = a->x * b->y - a->y * b->x;
  out->x = x, out->y = y, out->z = z;
  return out;
}

// Scales v to unit length; a zero-length vector is fatal, naming the caller.
inline Point3D* VectorNormalizeAt(Point3D* v, const char* file, int line) {
  float len = VectorLength(v);
  if (!(len > GEOM_EPSILON)) {
    LogAssertMsg(false, "VectorNormalize: vector is zero-length (%s:%d)", file, line);
    LogPanic("VectorNormalize: vector is zero-length (%s:%d)", file, line);
  }
  float k = 1.0f / len;
  v->x *= k;
  v->y *= k;
  v->z *= k;
  return v;
}
#define VectorNormalize(v) VectorNormalizeAt((v), __FILE__, __LINE__)

// Makes the rows orthonormal: the right axis keeps its direction, the new up
// is forward cross right, the new forward is right cross up.
inline Matrix* MatrixOrthonormalizeAt(Matrix* m, const char* file, int line) {
  Point3D r{m->m[0], m->m[1], m->m[2]};
  Point3D f{m->m[6], m->m[7], m->m[8]};
  Point3D u;
  VectorCross(&u, &f, &r);
  VectorNormalizeAt(&r, file, line);
  VectorNormalizeAt(&u, file, line);
  VectorCross(&f, &r, &u);
  m->m[0] = r.x, m->m[1] = r.y, m->m[2] = r.z;
  m->m[3] = u.x, m->m[4] = u.y, m->m[5] = u.z;
  m->m[6] = f.x, m->m[7] = f.y, m->m[8] = f.z;
  return m;
}
#define MatrixOrthonormalize(m) MatrixOrthonormalizeAt((m), __FILE__, __LINE__)

// The rotation of a matrix applied to row vectors; the identity gives (0,0,0,1).
inline Quat* MatrixToQuat(Quat* q, const Matrix* mat) {
  auto m = [mat](int i, int j) { return mat->m[3 * i + j]; };
  float trace = m(0, 0) + m(2, 2) + m(1, 1);
  if (trace > 0.0f) {
    float s = geom_detail::Sqrt(trace + 1.0f);
    q->w = s / 2.0f;
    float h = 0.5f / s;
    q->x = h * (m(1, 2) - m(2, 1));
    q->y = h * (m(2, 0) - m(0, 2));
    q->z = h * (m(0, 1) - m(1, 0));
    return q;
  }
  int i = 0;
  if (m(1, 1) > m(0, 0)) i = 1;
  if (m(2, 2) > m(i, i)) i = 2;
  int j = (i + 1) % 3, k = (j + 1) % 3;
  float s = geom_detail::Sqrt(m(i, i) - (m(k, k) + m(j, j)) + 1.0f);
  float v[3];
  v[i] = s / 2.0f;
  float h = 0.5f / s;
  q->w = h * (m(j, k) - m(k, j));
  v[j] = h * (m(i, j) + m(j, i));
  v[k] = h * (m(k, i) + m(i, k));
  q->x = v[0], q->y = v[1], q->z = v[2];
  return q;
}

// Spherical interpolation from `from` (t = 0) to `to` (t = 1); t is not
// clamped. When the two are more than a half turn apart, the caller's `from`
// is negated in place. out may be `to`.
inline Quat* QuatSlerp(Quat* out, Quat* from, const Quat* to, float t) {
  float cosv = from->x * to->x + from->y * to->y + from->z * to->z + from->w * to->w;
  if (cosv < 0.0f) {
    from->x = -from->x, from->y = -from->y, from->z = -from->z, from->w = -from->w;
    cosv = -cosv;
  }
  float sinv = geom_detail::Sqrt(std::fabs(1.0f - cosv * cosv));
  if (std::fabs(sinv) < GEOM_EPSILON) {
    *out = *from;
    return out;
  }
  float angle = (float)std::atan2((double)sinv, (double)cosv);
  float a = geom_detail::Sin((1.0f - t) * angle) / sinv;
  float b = geom_detail::Sin(t * angle) / sinv;
  Quat r{a * from->x + b * to->x, a * from->y + b * to->y, a * from->z + b * to->z, a * from->w + b * to->w};
  float len = geom_detail::Sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
  float k = 1.0f / len;
  out->x = r.x * k, out->y = r.y * k, out->z = r.z * k, out->w = r.w * k;
  return out;
}

// A place the renderer accepts: every origin coordinate strictly inside
// plus or minus MAX_LEGAL.
inline bool PlaceIsLegal(const Place* p) {
  return p->origin.x < MAX_LEGAL && p->origin.x > -MAX_LEGAL && p->origin.y < MAX_LEGAL && p->origin.y > -MAX_LEGAL &&
         p->origin.z < MAX_LEGAL && p->origin.z > -MAX_LEGAL;
}
