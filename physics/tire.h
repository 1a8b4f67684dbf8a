// Tyre model: load-dependent coefficients and a magic-formula shape curve.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "useful/mem.h"

constexpr uint32_t TIRE_TYPE = 0x54495245;  // 'TIRE'
constexpr int TIRE_VER = 1;

// The 120-byte tyre description (imperial units).
struct TireDesc {
  char name[32];
  float ref_width;   // mm
  float ref_aspect;  // %
  float ref_rim;     // in
  float mass;        // lb
  float inertia;     // lb ft^2
  float B, C, D, E;
  float grip_load1, grip_mu1, grip_load2, grip_mu2;  // lbf, mu
  float stiff_load1, stiff_1, stiff_load2, stiff_2;  // lbf, lbf/deg
  float camber_stiffness, long_stiffness, long_grip;
  float camber_grip_angle;  // deg
  float camber_grip_gain;
};
static_assert(sizeof(TireDesc) == 120);

// The values the formulas divide by: widths, load points, grip over the
// whole load range, the camber grip angle. False with a reason.
bool TireDescValidate(const TireDesc& d, std::string* err);
bool TireDescParse(const unsigned char* data, size_t n, TireDesc* out, std::string* err);

class Tire : public MemObject {
 public:
  float a = 0, b = 0;  // stiffness parabola
  float m = 0, n = 0;  // grip line
  float camber_factor = 0, long_stiffness_factor = 0, long_grip_factor = 0;
  float B = 0, C = 0, D = 0, E = 0;
  float width_scale = 1;
  float mass = 0, inertia = 0;
  float camber_limit = 0, camber_gain = 0;

  float CorneringStiffness(float L) const { return a * L * L + b * L; }
  float CamberStiffness(float L) const { return CorneringStiffness(L) * camber_factor; }
  float LongitudinalStiffness(float L) const { return CorneringStiffness(L) * long_stiffness_factor; }
  // Kept above a small positive floor so that a falling grip line never
  // reaches zero at high load.
  float Grip(float L) const {
    float g = m * L + n;
    return g > 0.05f ? g : 0.05f;
  }
  float LongitudinalGrip(float L) const { return Grip(L) * long_grip_factor; }
  float CamberGripFactor(float L, float slip, float camber) const;  // inline below
  float Shape(float u) const;                                       // D sin(C atan(Bu - E (Bu - atan Bu)))
  // The slope of the shape curve at u.
  float ShapeSlope(float u) const;
  // Shape(u) and ShapeSlope(u) at once, with the same results.
  void ShapeAndSlope(float u, float* shape, float* slope) const;  // inline below
  // out: lateral force, load, longitudinal force.
  void GetForce(float* out, float L, float alpha, float gamma, float kappa, float k, float* slide) const;
};

// atanf within float noise (a few steps of the last place), faster:
// reduced to |t| <= tan(pi/8) around 0, pi/4 or pi/2, then an odd
// polynomial; the reduction picked without a branch.
inline float TireAtan(float x) {
  float a = fabsf(x);
  bool big = a > 2.4142135f, mid = a > 0.41421357f;
  float num = big ? -1.0f : (mid ? a - 1.0f : a);
  float den = big ? a : (mid ? a + 1.0f : 1.0f);
  float y = big ? 1.5707964f : (mid ? 0.7853982f : 0.0f);
  float t = num / den;
  float z = t * t;
  y += (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t;
  return copysignf(y, x);
}

// Inline: the wheels ask them every tick.
inline float Tire::CamberGripFactor(float, float slip, float camber) const {
  float c = camber;
  if (std::signbit(slip) && slip != 0.0f) c = -c;
  if (c < -camber_limit) c = -camber_limit;
  if (c > camber_limit) c = camber_limit;
  return 1.0f + (camber_gain / camber_limit) * c;
}

inline void Tire::ShapeAndSlope(float u, float* shape, float* slope) const {
  float bu = B * u;
  float x = bu - E * (bu - TireAtan(bu));
  float dx = B * (1.0f - E + E / (1.0f + bu * bu));
  float ax = C * TireAtan(x);
  *shape = D * sinf(ax);
  *slope = D * cosf(ax) * C / (1.0f + x * x) * dx;
}

void TireBegin();
void TireEnd();
// Builds the tyre from its resource; a missing or invalid tyre is fatal.
Tire* TireCreate(float width, float aspect, float diameter, const char* name);
// From a description already in memory (width in mm); the description must be valid.
Tire* TireFromDesc(const TireDesc& d, float width);
void TireDestroy(Tire* t);
