// Track generation: centre line to cross sections, ground, walls, swinging
// track-side objects and the three trees.
#include "tools/trackgen/trackgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "physics/bpp_local.h"
#include "physics/bsp_local.h"
#include "physics/phys_vec.h"
#include "physics/volume.h"
#include "physics/volume_local.h"
#include "tools/trackgen/trackgen_local.h"
#include "useful/units.h"

using namespace pv;
using namespace trackgen_local;

namespace {

TrackPoint Lerp(const TrackPoint& a, const TrackPoint& b, float t) {
  return TrackPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                    a.width + (b.width - a.width) * t, a.bank + (b.bank - a.bank) * t};
}

// Centripetal Catmull-Rom through p1..p2 with neighbours p0, p3 (position
// only): knots spaced by the square root of the plan distance, so that
// points spaced unevenly (a long straight into a tight bend) give no loops.
Point3D Spline(const TrackPoint& p0, const TrackPoint& p1, const TrackPoint& p2, const TrackPoint& p3, float u) {
  auto knot = [](const TrackPoint& a, const TrackPoint& b) {
    float d = sqrtf((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
    return std::max(1e-3f, sqrtf(d));
  };
  float t0 = 0, t1 = t0 + knot(p0, p1), t2 = t1 + knot(p1, p2), t3 = t2 + knot(p2, p3);
  float t = t1 + (t2 - t1) * u;
  auto lerp = [](const Point3D& a, const Point3D& b, float ta, float tb, float t) {
    float w = (t - ta) / (tb - ta);
    return add(scale(a, 1 - w), scale(b, w));
  };
  Point3D P0 = mk(p0.x, p0.y, p0.z), P1 = mk(p1.x, p1.y, p1.z), P2 = mk(p2.x, p2.y, p2.z), P3 = mk(p3.x, p3.y, p3.z);
  Point3D A1 = lerp(P0, P1, t0, t1, t), A2 = lerp(P1, P2, t1, t2, t), A3 = lerp(P2, P3, t2, t3, t);
  Point3D B1 = lerp(A1, A2, t0, t2, t), B2 = lerp(A2, A3, t1, t3, t);
  return lerp(B1, B2, t1, t2, t);
}

void Quad(std::vector<BppTriangle>& t, const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d,
          int surface) {
  t.push_back(BppMakeTriangle(a, b, c, surface));
  t.push_back(BppMakeTriangle(a, c, d, surface));
}

int SurfaceOf(Runoff r) {
  switch (r) {
    case Runoff::Gravel:
      return SURFACE_GRAVEL;
    case Runoff::Sand:
      return SURFACE_SAND;
    case Runoff::Asphalt:
    case Runoff::Pavement:
      return SURFACE_KERB;
    default:
      return SURFACE_GRASS;
  }
}

// Height of the physical wall of a kind.
float WallHeight(WallKind k, float described) {
  switch (k) {
    case WallKind::Armco:
      return 0.8f;
    case WallKind::Tyres:
      return 1.0f;
    case WallKind::Fence:
      return 3.0f;
    default:
      return described;
  }
}

}  // namespace

namespace {

struct Sample {
  Point3D c;
  float width, bank;
};

// The sampled centre line: the spline sampled finely, then thinned to a
// sample every `spacing` metres or so in the bends and up to three times
// that on the straights. The first pair of a circuit is `spacing` long (the
// start line lies in it).
std::vector<Sample> SampleCentre(const TrackDesc& d) {
  std::vector<Sample> fine;
  const float step = std::max(0.25f, d.spacing / 8.0f);
  size_t np = d.points.size();
  size_t segs = d.closed ? np : np - 1;
  for (size_t i = 0; i < segs; i++) {
    auto at = [&](long k) -> const TrackPoint& {
      if (d.closed) return d.points[((k % (long)np) + np) % np];
      if (k < 0) return d.points[0];
      if (k >= (long)np) return d.points[np - 1];
      return d.points[k];
    };
    const TrackPoint &p0 = at((long)i - 1), &p1 = at(i), &p2 = at(i + 1), &p3 = at(i + 2);
    float l = sqrtf((p2.x - p1.x) * (p2.x - p1.x) + (p2.z - p1.z) * (p2.z - p1.z));
    int steps = std::max(1, (int)ceilf(l / step));
    for (int k = 0; k < steps; k++) {
      float t = (float)k / steps;
      TrackPoint lp = Lerp(p1, p2, t);
      fine.push_back(Sample{Spline(p0, p1, p2, p3, t), lp.width, lp.bank});
    }
  }
  if (!d.closed) {
    const TrackPoint& e = d.points.back();
    fine.push_back(Sample{mk(e.x, e.y, e.z), e.width, e.bank});
  }
  if (fine.size() < 3) return fine;
  std::vector<Sample> s{fine[0]};
  float run = 0, turn = 0, total = 0;
  const float longest = 3.0f * d.spacing;
  for (size_t i = 1; i < fine.size(); i++) {
    Point3D a = sub(fine[i].c, fine[i - 1].c), b = sub(fine[(i + 1) % fine.size()].c, fine[i].c);
    a.y = b.y = 0;
    float la = len(a), lb = len(b);
    run += la;
    total += la;
    if (la > 1e-4f && lb > 1e-4f) turn += fabsf(atan2f(a.z * b.x - a.x * b.z, a.x * b.x + a.z * b.z));
    bool last = i + 1 == fine.size();
    bool first_pair = d.closed && s.size() == 1 && total >= d.spacing;
    bool width_change = fabsf(fine[i].width - s.back().width) > 0.5f || fabsf(fine[i].bank - s.back().bank) > 1.0f;
    if (first_pair || run >= longest || (run >= d.spacing && (turn >= 0.07f || width_change)) || (last && !d.closed)) {
      // A circuit's last sample keeps some way off the first.
      if (d.closed && last && run < d.spacing * 0.5f) break;
      s.push_back(fine[i]);
      run = 0;
      turn = 0;
    }
  }
  return s;
}

// Distance of s from the stretch [s0, s1] along a circuit of length L (0 inside).
bool InStretch(float s, float s0, float s1, float L, bool closed) {
  if (s >= s0 && s <= s1) return true;
  if (!closed || L <= 0) return false;
  return (s + L >= s0 && s + L <= s1) || (s - L >= s0 && s - L <= s1);
}

// Offsets across a section: signed distance from the centre and the height
// there above the centre, for the road plane tilted by the bank and a small
// fall towards the wall.
Point3D Across(const TrackSection& x, float off, float fall) {
  float tilt = -sinf(x.bank * kRadiansPerDegree) * off;
  return add(add(x.c, scale(x.right, off)), mk(0, tilt - fall, 0));
}

}  // namespace

std::vector<Point3D> TrackCentreLine(const TrackDesc& desc) {
  std::vector<Point3D> line;
  if (desc.points.size() < 2) return line;
  for (const Sample& s : SampleCentre(desc)) line.push_back(s.c);
  return line;
}

const TrackSection& TrackSectionAt(const TrackBuild& b, float s) {
  size_t n = b.sections.size();
  float L = b.length;
  if (L > 0 && n > 1) {
    s = fmodf(s, L);
    if (s < 0) s += L;
  }
  // Sections are nearly evenly spaced: guess, then walk.
  size_t i = (size_t)std::clamp((long)(s / std::max(L, 1.0f) * (float)n), 0L, (long)n - 1);
  while (i + 1 < n && b.sections[i + 1].s <= s) i++;
  while (i > 0 && b.sections[i].s > s) i--;
  if (i + 1 < n && fabsf(b.sections[i + 1].s - s) < fabsf(b.sections[i].s - s)) i++;
  return b.sections[i];
}

namespace {

// The sections either side of section i (an open track's ends are their own
// neighbours).
size_t Before(size_t i, size_t ns, bool closed) { return (i == 0) ? (closed ? ns - 1 : 0) : i - 1; }
size_t After(size_t i, size_t ns, bool closed) { return (i + 1 == ns) ? (closed ? 0 : ns - 1) : i + 1; }

// Section i + k, round a circuit; false past either end of an open track.
bool Neighbour(size_t i, long k, size_t ns, bool closed, size_t* j) {
  long n = (long)i + k;
  if (closed)
    n = ((n % (long)ns) + (long)ns) % (long)ns;
  else if (n < 0 || n >= (long)ns)
    return false;
  *j = (size_t)n;
  return true;
}

// The sections' centre points, distances, tangents and right vectors, the
// sampled centre line and its length.
bool LayOutSections(const TrackDesc& d, const std::vector<Sample>& smp, TrackBuild* b, std::string* err) {
  const size_t ns = smp.size();
  b->sections.resize(ns);
  float s = 0;
  for (size_t i = 0; i < ns; i++) {
    TrackSection& x = b->sections[i];
    Point3D t = sub(smp[After(i, ns, d.closed)].c, smp[Before(i, ns, d.closed)].c);
    t.y = 0;
    float tl = len(t);
    if (!(tl > 1e-4f)) return Fail(err, "the centre line doubles back on itself");
    x.t = scale(t, 1.0f / tl);
    x.right = mk(x.t.z, 0, -x.t.x);
    x.c = smp[i].c;
    x.width = smp[i].width;
    x.bank = smp[i].bank;
    if (i > 0) {
      Point3D dd = sub(smp[i].c, smp[i - 1].c);
      dd.y = 0;
      s += len(dd);
    }
    x.s = s;
    b->centre.push_back(x.c);
  }
  Point3D dd = sub(smp[0].c, smp[ns - 1].c);
  dd.y = 0;
  b->length = d.closed ? s + len(dd) : s;
  return true;
}

// Signed curvature from the turn of the tangent, averaged over the sections
// within three either way.
void SmoothCurvature(const TrackDesc& d, const std::vector<Sample>& smp, TrackBuild* b) {
  const size_t ns = smp.size();
  std::vector<float> raw(ns, 0.0f);
  for (size_t i = 0; i < ns; i++) {
    size_t a = Before(i, ns, d.closed), c = After(i, ns, d.closed);
    const Point3D &ta = b->sections[a].t, &tc = b->sections[c].t;
    float turn = atan2f(ta.z * tc.x - ta.x * tc.z, ta.x * tc.x + ta.z * tc.z);
    float ds = len(sub(mk(smp[c].c.x, 0, smp[c].c.z), mk(smp[a].c.x, 0, smp[a].c.z)));
    raw[i] = ds > 1e-3f ? turn / ds : 0.0f;
  }
  const int K = 3;
  for (size_t i = 0; i < ns; i++) {
    float sum = 0;
    int cnt = 0;
    size_t j;
    for (int k = -K; k <= K; k++) {
      if (!Neighbour(i, k, ns, d.closed, &j)) continue;
      sum += raw[j];
      cnt++;
    }
    b->sections[i].curvature = sum / (float)cnt;
  }
}

// Settings per side: the description's defaults, kerbs in bends, then the
// stretches in order.
void ApplySideSettings(const TrackDesc& d, TrackBuild* b) {
  const float kerb_bend = 1.0f / 300.0f;
  const size_t ns = b->sections.size();
  for (size_t i = 0; i < ns; i++) {
    TrackSection& x = b->sections[i];
    // A bend within 20 m either way gets kerbs.
    bool bend = false;
    long reach = (long)ceilf(20.0f / d.spacing) + 1;
    size_t j;
    for (long k = -reach; k <= reach && !bend; k++) {
      if (!Neighbour(i, k, ns, d.closed, &j)) continue;
      bend = fabsf(b->sections[j].curvature) > kerb_bend;
    }
    for (int k = 0; k < 2; k++) {
      x.kerb[k] = bend ? d.kerb : 0.0f;
      x.verge[k] = d.verge;
      x.runoff[k] = d.theme == "city" ? Runoff::Pavement : Runoff::Grass;
      x.wall[k] = d.walls ? d.wall : WallKind::None;
    }
    for (const TrackStretch& st : d.stretches) {
      if (!InStretch(x.s, st.s0, st.s1, b->length, d.closed)) continue;
      for (int k = 0; k < 2; k++) {
        if (!(st.sides & (1 << k))) continue;
        switch (st.key) {
          case TrackStretch::Verge:
            x.verge[k] = st.value;
            break;
          case TrackStretch::Kerb:
            x.kerb[k] = st.value;
            break;
          case TrackStretch::RunoffKind:
            x.runoff[k] = st.runoff;
            break;
          case TrackStretch::Wall:
            x.wall[k] = d.walls ? st.wall : WallKind::None;
            break;
        }
      }
    }
  }
}

// The road edge, kerb edge and wall line of each side. On the inside of a
// bend nothing may reach past the centre of the bend, or the sections would
// fold over each other.
bool PlaceEdges(const TrackDesc& d, TrackBuild* b, std::string* err) {
  const size_t ns = b->sections.size();
  for (size_t i = 0; i < ns; i++) {
    TrackSection& x = b->sections[i];
    float half = x.width / 2;
    float kmax = 0;
    size_t j;
    for (int k = -4; k <= 4; k++) {
      if (!Neighbour(i, k, ns, d.closed, &j)) continue;
      kmax = std::max(kmax, fabsf(b->sections[j].curvature));
    }
    int inner = x.curvature > 0 ? 1 : 0;
    if (kmax > 0) {
      float room = 0.8f / kmax;
      if (half + 0.5f > room) {
        char why[120];
        snprintf(why, sizeof why, "the bend at %.0f m is too tight for a road %.1f m wide", x.s, x.width);
        return Fail(err, why);
      }
      float& kb = x.kerb[inner];
      kb = std::min(kb, room - half - 0.25f);
      x.verge[inner] = std::max(0.0f, std::min(x.verge[inner], room - half - kb));
    }
    for (int k = 0; k < 2; k++) {
      float sign = k ? 1.0f : -1.0f;
      x.road[k] = Across(x, sign * half, 0.0f);
      x.kerb_edge[k] = Across(x, sign * (half + x.kerb[k]), -0.04f * (x.kerb[k] > 0));
      x.wall_line[k] = Across(x, sign * (half + x.kerb[k] + x.verge[k]), 0.02f * x.verge[k]);
    }
  }
  return true;
}

// The track must not come near itself: the ground tree holds one height for
// each point of the plan.
bool CheckClearOfItself(const TrackDesc& d, const TrackBuild& b, std::string* err) {
  const size_t ns = b.sections.size();
  for (size_t i = 0; i < ns; i += 2) {
    const TrackSection& p = b.sections[i];
    float reach_p = p.width / 2 + std::max(p.kerb[0] + p.verge[0], p.kerb[1] + p.verge[1]);
    for (size_t j = i + 1; j < ns; j += 2) {
      const TrackSection& q = b.sections[j];
      float ds = q.s - p.s;
      if (d.closed) ds = std::min(ds, b.length - ds);
      float reach_q = q.width / 2 + std::max(q.kerb[0] + q.verge[0], q.kerb[1] + q.verge[1]);
      if (ds < 3.0f * (reach_p + reach_q) + 20.0f) continue;
      Point3D dd = sub(p.c, q.c);
      dd.y = 0;
      if (len(dd) < reach_p + reach_q) {
        char why[120];
        snprintf(why, sizeof why, "the track comes within %.1f m of itself at %.0f m and %.0f m", len(dd), p.s, q.s);
        return Fail(err, why);
      }
    }
  }
  return true;
}

// The wall along side k from wall-line point p to q, `wh` high: a static
// box standing outside the line, and its face towards the road for the
// collision tree. False (nothing added) when p and q are too close.
bool AddWall(const Point3D& p, const Point3D& q, int k, float wh, int id, TrackBuild* b, std::vector<BspPoly>* solid) {
  Point3D along = sub(q, p);
  along.y = 0;
  float sl = len(along);
  if (!(sl > 1e-3f)) return false;
  along = scale(along, 1.0f / sl);
  Point3D r0 = mk(along.z, 0, -along.x);
  SoblObjectDesc w;
  set_row(w.place, 0, r0);
  set_row(w.place, 1, mk(0, 1, 0));
  set_row(w.place, 2, along);
  Point3D mid = scale(add(p, q), 0.5f);
  float out_dir = k ? 1.0f : -1.0f;
  w.place.origin = add(add(mid, scale(r0, out_dir * 0.25f)), mk(0, wh / 2, 0));
  w.volume_type = BOX_TYPE;
  w.half[0] = 0.25f;
  w.half[1] = wh / 2;
  w.half[2] = sl / 2 + 0.1f;
  w.id = id;
  b->statics.push_back(w);
  Point3D up = mk(0, wh, 0);
  if (k) {
    solid->push_back(BspMakePoly(p, add(p, up), add(q, up)));
    solid->push_back(BspMakePoly(p, add(q, up), q));
  } else {
    solid->push_back(BspMakePoly(p, q, add(q, up)));
    solid->push_back(BspMakePoly(p, add(q, up), add(p, up)));
  }
  return true;
}

// Between each pair of sections: the road, kerbs and run-off as ground, and
// the walls (ids from 10000).
void BuildGroundAndWalls(const TrackDesc& d, TrackBuild* b, std::vector<BspPoly>* solid) {
  const size_t ns = b->sections.size();
  int wall_id = 10000;
  size_t last = d.closed ? ns : ns - 1;
  for (size_t i = 0; i < last; i++) {
    size_t j = (i + 1) % ns;
    const TrackSection &a = b->sections[i], &c = b->sections[j];
    Quad(b->ground, a.road[0], a.road[1], c.road[1], c.road[0], SURFACE_ROAD);
    for (int k = 0; k < 2; k++) {
      if (a.kerb[k] > 0 || c.kerb[k] > 0)
        Quad(b->ground, a.road[k], a.kerb_edge[k], c.kerb_edge[k], c.road[k], SURFACE_KERB);
      if (a.verge[k] > 0 || c.verge[k] > 0)
        Quad(b->ground, a.kerb_edge[k], a.wall_line[k], c.wall_line[k], c.kerb_edge[k], SurfaceOf(a.runoff[k]));
      if (a.wall[k] == WallKind::None) continue;
      if (AddWall(a.wall_line[k], c.wall_line[k], k, WallHeight(a.wall[k], d.wall_height), wall_id, b, solid))
        wall_id++;
    }
  }
}

// Swinging objects, each a static tube and a wobble of one id: the ids from
// 1 that the described objects leave, at most 511.
class WobblePlacer {
 public:
  WobblePlacer(const TrackDesc& d, TrackBuild* b) : d_(d), b_(b) { NextId(); }

  // A marker pole (at the kerb) or a braking board (in the run-off near the
  // wall) at distance `at` on a side (-1 left, 1 right).
  void Add(TrackWobble::Kind kind, float at, int side, int label) {
    if (id_ >= 512) return;
    const TrackSection& x = TrackSectionAt(*b_, at);
    int k = side > 0 ? 1 : 0;
    float sign = side > 0 ? 1.0f : -1.0f;
    float off = kind == TrackWobble::Pole ? x.width / 2 + x.kerb[k] + 0.6f
                                          : x.width / 2 + x.kerb[k] + std::max(1.0f, x.verge[k] - 2.0f);
    Point3D foot = Across(x, sign * off, 0.0f);
    foot.y = std::min(foot.y, x.kerb_edge[k].y);
    TrackWobble wb;
    wb.kind = kind;
    wb.id = id_;
    NextId();
    wb.s = x.s;
    wb.side = side;
    wb.label = label;
    float top = kind == TrackWobble::Pole ? 1.0f : 1.2f;
    SoblObjectDesc o = Tube(foot, kind == TrackWobble::Pole ? 0.08f : 0.12f, top, wb.id);
    wb.place = o.place;
    b_->statics.push_back(o);
    b_->wobbles.push_back(wb);
  }

 private:
  void NextId() {
    for (;;) {
      id_++;
      bool taken = false;
      for (const SoblObjectDesc& o : d_.objects) taken |= o.id == id_;
      if (!taken) return;
    }
  }
  const TrackDesc& d_;
  TrackBuild* b_;
  int id_ = 0;
};

// The speed a car can take through each section of a circuit (at most
// 80 m/s), lowered by the braking (7 m/s^2) before the slower ones.
std::vector<float> CornerSpeeds(const TrackBuild& b) {
  const size_t ns = b.sections.size();
  std::vector<float> v(ns);
  for (size_t i = 0; i < ns; i++) v[i] = std::min(80.0f, sqrtf(9.5f / std::max(fabsf(b.sections[i].curvature), 1e-5f)));
  for (int pass = 0; pass < 2; pass++)
    for (size_t n = 0; n < ns; n++) {
      size_t i = ns - 1 - n, j = (i + 1) % ns;
      float ds = fmaxf(0.1f, b.sections[j].s - b.sections[i].s + (j == 0 ? b.length : 0.0f));
      v[i] = std::min(v[i], sqrtf(v[j] * v[j] + 2.0f * 7.0f * ds));
    }
  return v;
}

// A bend is where the braking ends: boards 150, 100 and 50 m before it, on
// its outside, when the car arrives at least 25 m/s faster than it can take
// it.
void PlaceBrakingBoards(const TrackDesc& d, const TrackBuild& b, WobblePlacer* wobbles) {
  const size_t ns = b.sections.size();
  const std::vector<float> v = CornerSpeeds(b);
  for (size_t i = 0; i < ns; i++) {
    size_t p = (i + ns - 1) % ns;
    float k = b.sections[i].curvature;
    if (!(fabsf(k) > 1.0f / 120.0f && fabsf(b.sections[p].curvature) <= 1.0f / 120.0f)) continue;
    float vmax = 0;
    for (size_t n = 1; n < ns && n * d.spacing < 400.0f; n++) vmax = std::max(vmax, v[(i + ns - n) % ns]);
    if (vmax - v[i] < 25.0f) continue;
    int side = k > 0 ? -1 : 1;
    for (int m : {150, 100, 50}) wobbles->Add(TrackWobble::Flap, b.sections[i].s - (float)m, side, m);
  }
}

// The ground tree, the collision tree (without walls, one polygon far below
// the world for its root) and the static object list, each read back.
bool WriteImages(std::vector<BspPoly> solid, TrackBuild* b, std::string* err) {
  b->bpp = BppWrite(BppBuild(b->ground));
  if (solid.empty()) solid.push_back(BspMakePoly(mk(0, -9000, 0), mk(0, -9000, 1), mk(1, -9000, 0)));
  b->bsp = BspWrite(BspBuild(solid));
  if (!SoblWrite(b->statics, 4.0f, &b->sol, err)) return false;
  BppTree t;
  BspTree bt;
  std::string e;
  if (!BppParse(b->bpp.data(), b->bpp.size(), &t, &e) || !BspParse(b->bsp.data(), b->bsp.size(), &bt, &e))
    return Fail(err, "generated tree does not read back: " + e);
  return true;
}

}  // namespace

bool TrackGenerate(const TrackDesc& d, TrackBuild* out, std::string* err) {
  TrackBuild b;
  std::vector<Sample> smp = SampleCentre(d);
  if (smp.size() < 2) return Fail(err, "the centre line is too short");
  if (!LayOutSections(d, smp, &b, err)) return false;
  SmoothCurvature(d, smp, &b);
  ApplySideSettings(d, &b);
  if (!PlaceEdges(d, &b, err) || !CheckClearOfItself(d, b, err)) return false;
  std::vector<BspPoly> solid;
  BuildGroundAndWalls(d, &b, &solid);
  // Described marker poles, then on a circuit the braking boards.
  WobblePlacer wobbles(d, &b);
  for (const TrackFeature& f : d.features)
    if (f.kind == TrackFeature::Pole) wobbles.Add(TrackWobble::Pole, f.s0, f.side, 0);
  if (d.closed) PlaceBrakingBoards(d, b, &wobbles);
  for (const SoblObjectDesc& o : d.objects) b.statics.push_back(o);
  if (!WriteImages(std::move(solid), &b, err)) return false;
  *out = std::move(b);
  return true;
}
