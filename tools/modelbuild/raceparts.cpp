// Car parts and effect textures of "race.res".
#include "raceparts.h"

#include <algorithm>
#include <cmath>

#include "graphics/tex.h"
#include "graphics/tex_local.h"
#include "tools/trackbuild/mesh.h"

namespace raceparts {

using trackbuild::Add;
using trackbuild::Cross;
using trackbuild::Mesh;
using trackbuild::Normalized;
using trackbuild::P;
using trackbuild::Scale;
using trackbuild::Sub;

namespace {

constexpr float kPi = 3.14159265f;

// A lit quad a b c d facing `n`, texture coordinates over a region.
void Quad(Mesh& m, const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d, const Point3D& n,
          const Region& r) {
  int ia = m.LitVertex(a, n, r.u0, r.v0), ib = m.LitVertex(b, n, r.u1, r.v0);
  int ic = m.LitVertex(c, n, r.u1, r.v1), id = m.LitVertex(d, n, r.u0, r.v1);
  m.Quad(ia, ib, ic, id, n);
}

// A box from lo to hi with every face on one region.
void Box(Mesh& m, const Point3D& lo, const Point3D& hi, const Region& r) {
  const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
  Quad(m, P(x0, y1, z0), P(x1, y1, z0), P(x1, y1, z1), P(x0, y1, z1), P(0, 1, 0), r);
  Quad(m, P(x0, y0, z0), P(x1, y0, z0), P(x1, y0, z1), P(x0, y0, z1), P(0, -1, 0), r);
  Quad(m, P(x0, y1, z0), P(x1, y1, z0), P(x1, y0, z0), P(x0, y0, z0), P(0, 0, -1), r);
  Quad(m, P(x0, y1, z1), P(x1, y1, z1), P(x1, y0, z1), P(x0, y0, z1), P(0, 0, 1), r);
  Quad(m, P(x0, y1, z0), P(x0, y1, z1), P(x0, y0, z1), P(x0, y0, z0), P(-1, 0, 0), r);
  Quad(m, P(x1, y1, z0), P(x1, y1, z1), P(x1, y0, z1), P(x1, y0, z0), P(1, 0, 0), r);
}

// A disc in the y-z plane at x, facing `side` (+1 or -1 along x), its
// texture a circle inscribed in the region.
void Disc(Mesh& m, float x, float radius, int seg, int side, const Region& r) {
  Point3D n = P((float)side, 0, 0);
  float cu = (r.u0 + r.u1) / 2, cv = (r.v0 + r.v1) / 2, hu = (r.u1 - r.u0) / 2, hv = (r.v1 - r.v0) / 2;
  int c = m.LitVertex(P(x, 0, 0), n, cu, cv);
  std::vector<int> ring;
  for (int k = 0; k < seg; k++) {
    float a = 2 * kPi * k / seg;
    ring.push_back(m.LitVertex(P(x, radius * std::sin(a), radius * std::cos(a)), n, cu + hu * 0.98f * std::cos(a),
                               cv - hv * 0.98f * std::sin(a)));
  }
  for (int k = 0; k < seg; k++) m.Tri(c, ring[(size_t)k], ring[(size_t)(k + 1) % seg], n);
}

// A wheel round the x axis: tread and both faces.
std::vector<uint8_t> Wheel(int seg, bool spinning) {
  Mesh m;
  const float r = 0.33f, w = 0.125f;
  m.Use("wheels.tex");
  for (int k = 0; k < seg; k++) {
    float a0 = 2 * kPi * k / seg, a1 = 2 * kPi * (k + 1) / seg;
    Point3D n0 = P(0, std::sin(a0), std::cos(a0)), n1 = P(0, std::sin(a1), std::cos(a1));
    float v0 = kWheelTread.v0 + (kWheelTread.v1 - kWheelTread.v0) * (float)k / seg;
    float v1 = kWheelTread.v0 + (kWheelTread.v1 - kWheelTread.v0) * (float)(k + 1) / seg;
    int a = m.LitVertex(P(-w, r * n0.y, r * n0.z), n0, kWheelTread.u0, v0);
    int b = m.LitVertex(P(w, r * n0.y, r * n0.z), n0, kWheelTread.u1, v0);
    int c = m.LitVertex(P(w, r * n1.y, r * n1.z), n1, kWheelTread.u1, v1);
    int d = m.LitVertex(P(-w, r * n1.y, r * n1.z), n1, kWheelTread.u0, v1);
    m.Quad(a, b, c, d, Scale(Add(n0, n1), 0.5f));
  }
  const Region& face = spinning ? kWheelBlur : kWheelFace;
  Disc(m, -w, r, seg, -1, face);
  Disc(m, w, r, seg, 1, face);
  return m.Payload();
}

// A hub: a short cylinder of metal, its face outwards on the car's side.
std::vector<uint8_t> Hub(int side) {
  Mesh m;
  m.Use("wheels.tex");
  const float r = 0.12f, w = 0.05f;
  const int seg = 10;
  for (int k = 0; k < seg; k++) {
    float a0 = 2 * kPi * k / seg, a1 = 2 * kPi * (k + 1) / seg;
    Point3D n0 = P(0, std::sin(a0), std::cos(a0)), n1 = P(0, std::sin(a1), std::cos(a1));
    Quad(m, P(-w, r * n0.y, r * n0.z), P(w, r * n0.y, r * n0.z), P(w, r * n1.y, r * n1.z), P(-w, r * n1.y, r * n1.z),
         Scale(Add(n0, n1), 0.5f), kMetal);
  }
  Disc(m, side * w, r, seg, side, kMetal);
  return m.Payload();
}

// A needle from its pivot up along +y, facing the driver (-z), lit full bright.
std::vector<uint8_t> Needle() {
  Mesh m;
  m.Use("wheels.tex", 2);
  Quad(m, P(-0.003f, 0.09f, 0), P(0.003f, 0.09f, 0), P(0.004f, -0.012f, 0), P(-0.004f, -0.012f, 0), P(0, 0, -1),
       kRedLight);
  return m.Payload();
}

// Two rear lamps at the back of the car, facing backwards.
std::vector<uint8_t> BrakeLights() {
  Mesh m;
  m.Use("wheels.tex", 2);
  for (float x : {-0.62f, 0.62f}) {
    float x0 = x - 0.16f, x1 = x + 0.16f;
    Quad(m, P(x1, 0.68f, -2.23f), P(x0, 0.68f, -2.23f), P(x0, 0.58f, -2.23f), P(x1, 0.58f, -2.23f), P(0, 0, -1),
         kRedLight);
  }
  return m.Payload();
}

// The glow of a hot brake disc: a disc seen from both sides.
std::vector<uint8_t> DiskGlow() {
  Mesh m;
  m.Use("wheels.tex", 2);
  Disc(m, -0.01f, 0.16f, 12, -1, kGlow);
  Disc(m, 0.01f, 0.16f, 12, 1, kGlow);
  return m.Payload();
}

// A suspension arm from the hub (x 0) towards the middle of the car.
std::vector<uint8_t> Arm(int inwards, float length) {
  Mesh m;
  m.Use("wheels.tex");
  float x0 = std::min(0.0f, inwards * length), x1 = std::max(0.0f, inwards * length);
  Box(m, P(x0, -0.015f, -0.025f), P(x1, 0.015f, 0.025f), kMetal);
  return m.Payload();
}

// A spring and damper standing up from its lower mount.
std::vector<uint8_t> Spring() {
  Mesh m;
  m.Use("wheels.tex");
  Box(m, P(-0.025f, 0.0f, -0.025f), P(0.025f, 0.5f, 0.025f), kMetal);
  Box(m, P(-0.045f, 0.15f, -0.045f), P(0.045f, 0.42f, 0.045f), kRedLight);
  return m.Payload();
}

// The horn ball: a sphere of 20 inches.
std::vector<uint8_t> Ball() {
  Mesh m;
  m.Use("wheels.tex");
  const float r = 0.508f;
  const int rings = 8, seg = 16;
  for (int i = 0; i < rings; i++)
    for (int k = 0; k < seg; k++) {
      auto pt = [&](int ii, int kk) {
        float th = kPi * ii / rings, ph = 2 * kPi * kk / seg;
        return P(r * std::sin(th) * std::cos(ph), r * std::cos(th), r * std::sin(th) * std::sin(ph));
      };
      Point3D a = pt(i, k), b = pt(i, k + 1), c = pt(i + 1, k + 1), d = pt(i + 1, k);
      Region q = ((i + k) & 1) ? kChequer : kRedLight;
      int ia = m.LitVertex(a, a, q.u0, q.v0), ib = m.LitVertex(b, b, q.u1, q.v0);
      int ic = m.LitVertex(c, c, q.u1, q.v1), id = m.LitVertex(d, d, q.u0, q.v1);
      m.Quad(ia, ib, ic, id, Scale(Add(Add(a, b), Add(c, d)), 0.25f));
    }
  return m.Payload();
}

// The test track's visible gate: two posts and a chequered banner across
// 22 m, the gate's line along x.
std::vector<uint8_t> Gate() {
  Mesh m;
  m.Use("wheels.tex");
  for (float x : {-11.0f, 11.0f}) Box(m, P(x - 0.15f, 0, -0.15f), P(x + 0.15f, 5.0f, 0.15f), kMetal);
  Box(m, P(-11.0f, 4.0f, -0.1f), P(11.0f, 5.0f, 0.1f), kChequer);
  return m.Payload();
}

// ---- textures ----------------------------------------------------------------

uint16_t Rgb565(float r, float g, float b) {
  auto q = [](float v, int bits) {
    return std::clamp((int)std::lround(v / 255.0f * ((1 << bits) - 1)), 0, (1 << bits) - 1);
  };
  return (uint16_t)(q(r, 5) << 11 | q(g, 6) << 5 | q(b, 5));
}
uint16_t Argb4444(float a, float r, float g, float b) {
  auto q = [](float v) { return std::clamp((int)std::lround(v / 255.0f * 15), 0, 15); };
  return (uint16_t)(q(a) << 12 | q(r) << 8 | q(g) << 4 | q(b));
}
float Hash(int x, int y, int s) {
  uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)s * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

template <class F>
std::vector<uint8_t> Picture(int edge, bool alpha, uint8_t wrap, F texel) {
  int max_mip = 1;
  while ((1 << (max_mip - 1)) < edge) max_mip++;
  std::vector<uint16_t> top((size_t)edge * edge);
  for (int y = 0; y < edge; y++)
    for (int x = 0; x < edge; x++) top[(size_t)y * edge + x] = texel(x, y);
  TexWriteInfo info;
  info.format = alpha ? TEX_ALPHA : TEX_SOLID;
  info.max_mip = max_mip;
  info.wrap = wrap;
  info.kind = alpha ? 1 : 0;
  return texImagePayload(info, texMakeMips(top, max_mip, alpha));
}

bool In(const Region& r, int x, int y, int edge) {
  float u = (x + 0.5f) / edge, v = (y + 0.5f) / edge;
  return u >= r.u0 && u < r.u1 && v >= r.v0 && v < r.v1;
}

// Wheel faces, tread, parts and the shadow's dark corner.
std::vector<uint8_t> Wheels() {
  const int E = 128;
  return Picture(E, false, 3, [&](int x, int y) -> uint16_t {
    auto face = [&](const Region& r, bool blur) {
      float cx = (r.u0 + r.u1) / 2 * E, cy = (r.v0 + r.v1) / 2 * E, R = (r.u1 - r.u0) / 2 * E;
      float dx = (x + 0.5f - cx) / R, dy = (y + 0.5f - cy) / R;
      float d = std::sqrt(dx * dx + dy * dy);
      if (d > 0.98f) return Rgb565(18, 18, 20);
      if (d > 0.62f) return Rgb565(34, 34, 36);  // tyre sidewall
      if (blur) return d < 0.12f ? Rgb565(190, 190, 196) : Rgb565(118 - 30 * d, 118 - 30 * d, 124 - 30 * d);
      float a = std::atan2(dy, dx);
      bool spoke = std::fabs(std::sin(a * 2.5f)) < 0.3f;
      if (d < 0.12f) return Rgb565(200, 200, 206);
      return spoke || d > 0.55f ? Rgb565(176, 178, 184) : Rgb565(48, 48, 52);
    };
    if (In(kWheelFace, x, y, E)) return face(kWheelFace, false);
    if (In(kWheelBlur, x, y, E)) return face(kWheelBlur, true);
    if (In(kWheelTread, x, y, E)) return ((x / 3 + y / 6) % 3 == 0) ? Rgb565(14, 14, 14) : Rgb565(36, 36, 38);
    if (In(kChequer, x, y, E)) return ((x / 8 + y / 8) & 1) ? Rgb565(236, 236, 236) : Rgb565(20, 20, 20);
    if (In(kRedLight, x, y, E)) return Rgb565(230, 30, 24);
    if (In(kGlow, x, y, E)) return Rgb565(255, 120 + 40 * Hash(x, y, 3), 30);
    if (In(kMetal, x, y, E)) return Rgb565(150 + 30 * Hash(x, y, 5), 152 + 30 * Hash(x, y, 5), 158);
    return Rgb565(24, 24, 28);  // the shadow's corner
  });
}

// Eight puffs of smoke growing and thinning side by side, light in the
// first band, dark in the second; sparks in the third.
std::vector<uint8_t> Effects() {
  const int E = 128;
  return Picture(E, true, 3, [&](int x, int y) -> uint16_t {
    int band = y / 16, frame = x / 16;
    float fx = (x % 16 + 0.5f) / 8 - 1, fy = (y % 16 + 0.5f) / 8 - 1;
    float d = std::sqrt(fx * fx + fy * fy);
    if (band == 0 || band == 1) {
      float size = 0.55f + 0.06f * frame;
      float lumpy = d + 0.25f * (Hash(x / 2, y / 2, 7 + frame) - 0.5f);
      float a = lumpy < size ? (1 - lumpy / size) * (220 - 20 * frame) : 0;
      float g = band == 0 ? 225 : 60;
      return Argb4444(a, g, g, g + 6);
    }
    if (band == 2) {
      float a = d < 0.7f ? 255 * (1 - d / 0.7f) : 0;
      return Argb4444(a, 255, 230 - 60 * d, 90);
    }
    return Argb4444(0, 0, 0, 0);
  });
}

// A tyre mark: dark across the middle, soft at the sides.
std::vector<uint8_t> Skid() {
  return Picture(32, true, 0, [&](int x, int y) -> uint16_t {
    float u = (x + 0.5f) / 32 * 2 - 1;
    float a = std::max(0.0f, 1 - u * u * 1.4f) * (150 + 60 * Hash(x, y / 4, 9));
    return Argb4444(a, 20, 20, 22);
  });
}

// Water drops.
std::vector<uint8_t> Splash() {
  return Picture(32, true, 3, [&](int x, int y) -> uint16_t {
    float fx = (x + 0.5f) / 16 - 1, fy = (y + 0.5f) / 16 - 1;
    float d = std::sqrt(fx * fx + fy * fy);
    float a = d < 0.9f ? 200 * (1 - d / 0.9f) : 0;
    return Argb4444(a, 200, 220, 240);
  });
}

// The see-through view's glass: a faint blue grid.
std::vector<uint8_t> XRay() {
  return Picture(64, true, 0, [&](int x, int y) -> uint16_t {
    bool line = x % 16 == 0 || y % 16 == 0;
    return line ? Argb4444(160, 120, 200, 255) : Argb4444(50, 60, 110, 200);
  });
}

// Scrapes and dents blended over a car's paint where it was hit.
std::vector<uint8_t> Damage() {
  return Picture(128, true, 0, [&](int x, int y) -> uint16_t {
    float streak = std::fabs(std::sin((x + 2.0f * y) * 0.21f)) > 0.93f ? 1.0f : 0.0f;
    float n = Hash(x / 3, y / 3, 11);
    float a = (n > 0.55f ? 170.0f : 60.0f) + 80 * streak;
    float g = 90 + 90 * Hash(x, y, 13) + 40 * streak;
    return Argb4444(a, g, g, g);
  });
}

}  // namespace

std::vector<std::string> ModelNames() {
  return {"wheel_1.mod", "wheel_2.mod", "wheel_3.mod", "fwheel_1.mod", "fwheel_2.mod", "fwheel_3.mod", "spin_l.mod",
          "spin_r.mod",  "needle.mod",  "brakelt.mod", "diskglow.mod", "arm_ul.mod",   "arm_ur.mod",   "arm_ll.mod",
          "arm_lr.mod",  "arm_sl.mod",  "arm_sr.mod",  "ball.mod",     "checkpt1.mod"};
}

std::vector<uint8_t> Model(const std::string& name) {
  static const int seg[3] = {18, 12, 8};
  for (int d = 0; d < 3; d++) {
    if (name == "wheel_" + std::to_string(d + 1) + ".mod") return Wheel(seg[d], false);
    if (name == "fwheel_" + std::to_string(d + 1) + ".mod") return Wheel(seg[d], true);
  }
  if (name == "spin_l.mod") return Hub(-1);
  if (name == "spin_r.mod") return Hub(1);
  if (name == "needle.mod") return Needle();
  if (name == "brakelt.mod") return BrakeLights();
  if (name == "diskglow.mod") return DiskGlow();
  // Left arms reach towards +x (the middle of the car), right ones towards -x.
  if (name == "arm_ul.mod") return Arm(1, 0.55f);
  if (name == "arm_ur.mod") return Arm(-1, 0.55f);
  if (name == "arm_ll.mod") return Arm(1, 0.57f);
  if (name == "arm_lr.mod") return Arm(-1, 0.57f);
  if (name == "arm_sl.mod" || name == "arm_sr.mod") return Spring();
  if (name == "ball.mod") return Ball();
  if (name == "checkpt1.mod") return Gate();
  return {};
}

std::vector<Texture> Textures() {
  return {{"wheels.tex", Wheels()}, {"effects.tex", Effects()}, {"skid.tex", Skid()},
          {"splash.tex", Splash()}, {"xray.tex", XRay()},       {"damage.tex", Damage()}};
}

// ---- cockpit ------------------------------------------------------------------

namespace {

// A disc in the x-y plane at z, facing -z (the driver), its texture a circle
// inscribed in the region.
void DialFace(Mesh& m, float cx, float cy, float z, float radius, int seg, const Region& r) {
  Point3D n = P(0, 0, -1);
  float cu = (r.u0 + r.u1) / 2, cv = (r.v0 + r.v1) / 2, hu = (r.u1 - r.u0) / 2, hv = (r.v1 - r.v0) / 2;
  int c = m.LitVertex(P(cx, cy, z), n, cu, cv);
  std::vector<int> ring;
  for (int k = 0; k < seg; k++) {
    float a = 2 * kPi * k / seg;
    ring.push_back(m.LitVertex(P(cx + radius * std::cos(a), cy + radius * std::sin(a), z), n,
                               cu + hu * 0.98f * std::cos(a), cv - hv * 0.98f * std::sin(a)));
  }
  for (int k = 0; k < seg; k++) m.Tri(c, ring[(size_t)k], ring[(size_t)(k + 1) % seg], n);
}

}  // namespace

CockpitLayout CockpitFor(const Point3D& e) {
  CockpitLayout l;
  l.wheel = P(e.x, e.y - 0.22f, e.z + 0.42f);
  l.rev = P(e.x - 0.09f, e.y - 0.27f, e.z + 0.545f);
  l.speed = P(e.x + 0.09f, e.y - 0.27f, e.z + 0.545f);
  return l;
}

std::vector<uint8_t> Cockpit(const Point3D& e) {
  Mesh m;
  m.Use("wheels.tex");
  const CockpitLayout l = CockpitFor(e);
  // The dashboard across the car and the bonnet ahead of it.
  Box(m, P(-0.75f, e.y - 0.5f, e.z + 0.55f), P(0.75f, e.y - 0.18f, e.z + 0.8f), kMetal);
  Quad(m, P(-0.8f, e.y - 0.2f, e.z + 0.8f), P(0.8f, e.y - 0.2f, e.z + 0.8f), P(0.8f, e.y - 0.32f, e.z + 2.2f),
       P(-0.8f, e.y - 0.32f, e.z + 2.2f), P(0, 1, 0), kRedLight);
  // The two dials, where the needles turn.
  DialFace(m, l.rev.x, l.rev.y, l.rev.z + 0.002f, 0.075f, 16, kWheelFace);
  DialFace(m, l.speed.x, l.speed.y, l.speed.z + 0.002f, 0.075f, 16, kWheelFace);
  return m.Payload();
}

std::vector<uint8_t> SteeringWheel() {
  Mesh m;
  m.Use("wheels.tex");
  const float r = 0.18f;
  const int seg = 16;
  for (int k = 0; k < seg; k++) {
    float a0 = 2 * kPi * k / seg, a1 = 2 * kPi * (k + 1) / seg;
    Point3D o0 = P(r * std::cos(a0), r * std::sin(a0), 0), o1 = P(r * std::cos(a1), r * std::sin(a1), 0);
    Point3D i0 = Scale(o0, 0.85f), i1 = Scale(o1, 0.85f);
    Quad(m, i0, i1, o1, o0, P(0, 0, -1), kMetal);
  }
  // A spoke across and one down: the turn shows.
  Box(m, P(-r * 0.9f, -0.015f, 0.0f), P(r * 0.9f, 0.015f, 0.02f), kMetal);
  Box(m, P(-0.015f, -r * 0.9f, 0.0f), P(0.015f, 0.0f, 0.02f), kRedLight);
  return m.Payload();
}

}  // namespace raceparts
