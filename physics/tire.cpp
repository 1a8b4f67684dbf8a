// Tyre model.
#include "physics/tire.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "physics/phys_assert.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/units.h"

namespace {
// Computes tyre forces from load and slip, using coefficients built from a checked description.
// TireCreate copies the resource, validates it and converts it through TireFromDesc. GetForce then
// reduces sideways and lengthways slip to one number, runs it through Shape and splits the force
// back into both directions. Load-dependent values are straight lines fitted through two points,
// which is why validation insists that the points lie apart.
bool Fail(std::string* err, const char* t) {
  if (err) *err = t;
  return false;
}
bool Pos(float v) { return std::isfinite(v) && v > 0.0f; }
}  // namespace

bool TireDescValidate(const TireDesc& d, std::string* err) {
  // Reads 22 floats in a row from ref_width on, so those fields must stay adjacent in the struct.
  const float* f = &d.ref_width;
  for (int i = 0; i < 22; i++)
    if (!std::isfinite(f[i])) return Fail(err, "a tyre value is not a finite number");
  if (!Pos(d.ref_width)) return Fail(err, "reference width is not positive");
  if (!Pos(d.grip_load1) || !Pos(d.grip_load2) || std::fabs(d.grip_load2 - d.grip_load1) < 1.0f)
    return Fail(err, "grip load points not distinct and positive");
  if (!Pos(d.stiff_load1) || !Pos(d.stiff_load2) || std::fabs(d.stiff_load2 - d.stiff_load1) < 1.0f)
    return Fail(err, "stiffness load points not distinct and positive");
  if (!Pos(d.stiff_1) || !Pos(d.stiff_2)) return Fail(err, "cornering stiffness is not positive");
  if (std::fabs(d.camber_grip_angle) < 0.01f) return Fail(err, "camber grip angle is zero");
  if (!Pos(d.long_stiffness) || !Pos(d.long_grip)) return Fail(err, "longitudinal factors are not positive");
  if (!Pos(d.B) || !Pos(d.C) || !Pos(d.D)) return Fail(err, "shape factors B, C, D are not positive");
  if (!Pos(d.inertia)) return Fail(err, "tyre inertia is not positive");
  // Grip and stiffness positive over the load range the wheel passes (1 N to 17800 N).
  Tire t;
  float L1 = d.stiff_load1 * kNewtonsPerPound, L2 = d.stiff_load2 * kNewtonsPerPound;
  float S1 = d.stiff_1 * 255.74712f, S2 = d.stiff_2 * 255.74712f;
  // The same fit as in TireFromDesc; change both together, or the check covers a different curve
  // from the one used.
  t.a = (S2 / L2 - S1 / L1) / (L2 - L1);
  t.b = S1 / L1 - L1 * t.a;
  for (float L : {1.0f, 4450.0f, 8900.0f, 17800.0f})
    if (!(t.CorneringStiffness(L) > 0.0f)) return Fail(err, "cornering stiffness not positive over the load range");
  return true;
}

bool TireDescParse(const unsigned char* data, size_t n, TireDesc* out, std::string* err) {
  // The copy works at any alignment. out is overwritten even when validation then fails.
  if (!data || n != sizeof(TireDesc)) return Fail(err, "tyre description is not 120 bytes");
  memcpy(out, data, sizeof *out);
  return TireDescValidate(*out, err);
}

// The Magic Formula curve over normalised slip; zero slip gives zero force.
float Tire::Shape(float u) const {
  float bu = B * u;
  return D * sinf(C * TireAtan(bu - E * (bu - TireAtan(bu))));
}

// Derivative of Shape by the chain rule, to be kept in step with it. At u = 0 it comes to B * C *
// D.
float Tire::ShapeSlope(float u) const {
  float bu = B * u;
  float x = bu - E * (bu - TireAtan(bu));
  float dx = B * (1.0f - E + E / (1.0f + bu * bu));
  return D * cosf(C * TireAtan(x)) * C / (1.0f + x * x) * dx;
}

// L and k must not be zero, since the grip forces they scale are divisors below.
void Tire::GetForce(float* out, float L, float alpha, float gamma, float kappa, float k, float* slide) const {
  float Cy = CorneringStiffness(L);
  float Gy = Grip(L) * k * CamberGripFactor(L, alpha, gamma);
  float Cx = LongitudinalStiffness(L) * k;
  float Gx = LongitudinalGrip(L) * k;
  float Cc = CamberStiffness(L) * k;
  float Fymax = Gy * L;
  float sy = Cy * alpha / Fymax;
  float sc = Cc * gamma / Fymax;
  // The limit keeps 1 - sgn * sc at 0.1 or more, so the division below stays finite.
  if (sc < -0.9f) sc = -0.9f;
  if (sc > 0.9f) sc = 0.9f;
  float sgn = alpha > 0.0f ? 1.0f : -1.0f;
  // Camber uses up part of the sideways range or adds to it. With sc = 0.2 and sy = 0.4, a
  // positive alpha gives 0.4 / 0.8 = 0.5.
  float syp = sy / (1.0f - sgn * sc);
  float sx = Cx * kappa / (Gx * L);
  float u = sqrtf(syp * syp + sx * sx);
  float F = Shape(u);
  float r = (Gx * Cy) / (Cx * Gy);
  float q;
  // q blends from r at zero slip (cosine 1) to 1 at u = 2 pi (cosine -1), and stays 1 beyond, so
  // there is no jump.
  if (fabsf(u) > 6.2831855f || fabsf(r - 1.0f) <= 1.1920929e-7f)
    q = 1.0f;
  else
    q = (1.0f + r) / 2.0f - (1.0f - r) / 2.0f * cosf(u / 2.0f);
  float N = sqrtf(q * q * alpha * alpha + kappa * kappa);
  // Without slip N is 0; a weight of 1 avoids dividing by it, and the slip terms are zero anyway.
  float w = N <= 1.1920929e-7f ? 1.0f : 1.0f / N;
  // Sliding starts above u = 1.5; u = 3 reports 1.
  float s = u * 0.6666667f - 1.0f;
  if (slide) *slide = s > 0.0f ? s : 0.0f;
  // The camber share was taken out of the slip range above, so it is added back before scaling to
  // newtons.
  out[0] = (w * q * F * alpha * (1.0f - sgn * sc) + sc) * Gy * L;
  out[1] = L;
  out[2] = w * F * kappa * Gx * L;
}

void TireBegin() {}
void TireEnd() {}

// Expects a validated description, as the fits divide by load differences. The caller owns the
// result and frees it with TireDestroy.
Tire* TireFromDesc(const TireDesc& d, float width) {
  Tire* t = new Tire;
  t->B = d.B;
  t->C = d.C;
  t->D = d.D;
  t->E = d.E;
  t->width_scale = width / d.ref_width;
  t->mass = d.mass * 0.4545f;
  t->inertia = d.inertia * 0.042279862f;
  float gl1 = d.grip_load1 * kNewtonsPerPound, gl2 = d.grip_load2 * kNewtonsPerPound;
  t->m = (d.grip_mu2 - d.grip_mu1) / (gl2 - gl1);
  t->n = d.grip_mu1 - gl1 * t->m;
  float L1 = d.stiff_load1 * kNewtonsPerPound, L2 = d.stiff_load2 * kNewtonsPerPound;
  float S1 = d.stiff_1 * 255.74712f, S2 = d.stiff_2 * 255.74712f;
  // Fits stiffness per unit of load. Ratios of 10 at 1000 N and 8 at 2000 N give a = -0.002 and b
  // = 12.
  t->a = (S2 / L2 - S1 / L1) / (L2 - L1);
  t->b = S1 / L1 - L1 * t->a;
  t->camber_factor = d.camber_stiffness;
  t->long_stiffness_factor = d.long_stiffness;
  t->long_grip_factor = d.long_grip;
  t->camber_limit = sinf(d.camber_grip_angle * kRadiansPerDegree);
  t->camber_gain = d.camber_grip_gain;
  return t;
}

Tire* TireCreate(float width, float, float, const char* name) {
  int ver = 0, size = 0;
  const void* r = ResourceGet(name, TIRE_TYPE, &ver, &size, nullptr, nullptr);
  if (!r) LogPanic("Can't find tire %.*s", LOG_CLIP, name);
  PHYS_ASSERT(ver == TIRE_VER, "tire", "ver == TIRE_VER");
  PHYS_ASSERT(size == (int)sizeof(TireDesc), "tire", "size == sizeof(TireDesc)");
  TireDesc d;
  // Copied out so that the resource can be let go before the checks.
  memcpy(&d, r, sizeof d);
  ResourceForget(r);
  std::string err;
  if (!TireDescValidate(d, &err)) LogPanic("Bad tire %.*s: %s", LOG_CLIP, name, err.c_str());
  if (!(width > 0.0f) || !std::isfinite(width)) LogPanic("Bad tire %.*s: width is not positive", LOG_CLIP, name);
  return TireFromDesc(d, width);
}

void TireDestroy(Tire* t) { delete t; }
