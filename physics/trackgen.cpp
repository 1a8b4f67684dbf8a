// Track generation: centre line to road, verges, walls and the three trees.
#include "physics/trackgen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "physics/phys_vec.h"
#include "physics/volume.h"
#include "useful/textscan.h"

using namespace pv;

namespace {

// Turns a line-based text description into a track in two steps. TrackParse fills a TrackDesc;
// TrackGenerate samples its points into a smooth centre line, offsets that sideways into road and
// verge edges, and lays triangles, wall boxes and wall faces between neighbouring samples. These
// lists are then written as three binary images, and the two tree images are read back before the
// result is accepted. Both functions build into a local and move it to the caller's object only on
// success, so a failure leaves that object as it was.
bool Fail(std::string* err, int line, const std::string& why) {
  if (err) *err = "line " + std::to_string(line) + ": " + why;
  return false;
}

TrackPoint Lerp(const TrackPoint& a, const TrackPoint& b, float t) {
  return TrackPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                    a.width + (b.width - a.width) * t, a.bank + (b.bank - a.bank) * t};
}

// Catmull-Rom through p1..p2 with neighbours p0, p3 (position only).
Point3D Spline(const TrackPoint& p0, const TrackPoint& p1, const TrackPoint& p2, const TrackPoint& p3, float t) {
  // The curve passes through its inner points: t = 0 leaves b, and at t = 1 the terms sum to c, so
  // neighbouring segments meet without a gap.
  float t2 = t * t, t3 = t2 * t;
  auto f = [&](float a, float b, float c, float d) {
    return 0.5f * ((2 * b) + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
  };
  return mk(f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y), f(p0.z, p1.z, p2.z, p3.z));
}

// The corners must go round the outline in order, because the split runs along a-c and both
// triangles keep the winding of a, b, c, d.
void Quad(std::vector<BppTriangle>& t, const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d,
          int surface) {
  t.push_back(BppMakeTriangle(a, b, c, surface));
  t.push_back(BppMakeTriangle(a, c, d, surface));
}

}  // namespace

bool TrackParse(const std::string& text, TrackDesc* out, std::string* err) {
  TrackDesc d;
  TextScan ls(text);
  int n = 0;
  // Objects without an ID continue from the last one given: after a box with ID 50, the next plain
  // object gets 51.
  int next_id = 1;
  while (ls.NextLine()) {
    n = ls.line();
    std::string key;
    ls.Word(&key);
    std::vector<float> v;
    std::string_view word;
    if (key == "name") {
      if (!ls.Word(&d.name)) return Fail(err, n, "name without a value");
      for (char c : d.name)
        if (!(isalnum((unsigned char)c) || c == '_')) return Fail(err, n, "a track name is letters, digits and '_'");
      if (d.name.size() > 10) return Fail(err, n, "a track name has at most 10 characters");
      continue;
    }
    while (ls.Word(&word)) {
      float f;
      if (!TextToFloat(word, &f)) return Fail(err, n, "not a number: " + std::string(word.substr(0, 40)));
      v.push_back(f);
    }
    auto need = [&](size_t lo, size_t hi) { return v.size() >= lo && v.size() <= hi; };
    // A wrong count or an out-of-range value makes the condition false, so the line drops through
    // to the last else and is reported as malformed; spacing 0.2 ends there.
    if (key == "closed" && need(1, 1)) d.closed = v[0] != 0;
    else if (key == "walls" && need(1, 1)) d.walls = v[0] != 0;
    else if (key == "spacing" && need(1, 1) && v[0] >= 0.5f) d.spacing = v[0];
    else if (key == "width" && need(1, 1) && v[0] > 0) d.width = v[0];
    else if (key == "verge" && need(1, 1) && v[0] >= 0) d.verge = v[0];
    else if (key == "wall_height" && need(1, 1) && v[0] > 0) d.wall_height = v[0];
    else if (key == "point" && need(2, 5)) {
      // The text gives Z before Y, so "point 10 20 3" becomes x 10, y 3, z 20. A missing width is
      // stored as -1, a mark for the default that is filled in once the whole text is read, so a
      // later width line still counts.
      TrackPoint p{v[0], v.size() > 2 ? v[2] : 0.0f, v[1], v.size() > 3 ? v[3] : -1.0f, v.size() > 4 ? v[4] : 0.0f};
      if (p.width == 0 || p.width < -1 || fabsf(p.bank) >= 60) return Fail(err, n, "bad width or banking");
      d.points.push_back(p);
    } else if (key == "box" && need(6, 8)) {
      SoblObjectDesc o;
      identity(o.place);
      MatrixRotateY(&mat(o.place), (v.size() > 6 ? v[6] : 0.0f) * 0.017453292f);
      o.place.origin = mk(v[0], v[1], v[2]);
      o.volume_type = BOX_TYPE;
      o.half[0] = v[3];
      o.half[1] = v[4];
      o.half[2] = v[5];
      // Written as a negated test so that a NaN extent is refused as well.
      if (!(v[3] > 0 && v[4] > 0 && v[5] > 0)) return Fail(err, n, "box half extents must be positive");
      o.id = v.size() > 7 ? (int)v[7] : next_id;
      next_id = o.id + 1;
      d.objects.push_back(o);
    } else if (key == "sphere" && need(4, 5)) {
      SoblObjectDesc o;
      identity(o.place);
      o.place.origin = mk(v[0], v[1], v[2]);
      o.volume_type = SPHERE_TYPE;
      o.radius = v[3];
      o.centre = zero();
      if (!(v[3] > 0)) return Fail(err, n, "sphere radius must be positive");
      o.id = v.size() > 4 ? (int)v[4] : next_id;
      next_id = o.id + 1;
      d.objects.push_back(o);
    } else if (key == "tube" && need(5, 6)) {
      SoblObjectDesc o;
      identity(o.place);
      // A pole: the tube's axis (row 2) points down, so that a wobble's tilt
      // limit holds it near upright.
      set_row(o.place, 0, mk(1, 0, 0));
      // Row 1 is +z because row 0 x row 1 must give the downward row 2 for the place to stay a
      // right-handed rotation.
      set_row(o.place, 1, mk(0, 0, 1));
      set_row(o.place, 2, mk(0, -1, 0));
      o.place.origin = mk(v[0], v[1], v[2]);
      o.volume_type = TUBE_TYPE;
      o.radius = v[3];
      o.half_length = v[4];
      if (!(v[3] > 0 && v[4] > 0)) return Fail(err, n, "tube radius and half length must be positive");
      o.id = v.size() > 5 ? (int)v[5] : next_id;
      next_id = o.id + 1;
      d.objects.push_back(o);
    } else {
      return Fail(err, n, "unknown or malformed line: " + key.substr(0, 40));
    }
  }
  n = ls.line();
  if (d.name.empty()) return Fail(err, n, "no name");
  if (d.points.size() < 2) return Fail(err, n, "a centre line needs at least two points");
  for (TrackPoint& p : d.points)
    if (p.width < 0) p.width = d.width;
  *out = std::move(d);
  return true;
}

bool TrackGenerate(const TrackDesc& d, TrackBuild* out, std::string* err) {
  TrackBuild b;
  size_t np = d.points.size();
  // Sample the centre line.
  struct Sample { Point3D c; float width, bank; };
  std::vector<Sample> s;
  size_t segs = d.closed ? np : np - 1;
  for (size_t i = 0; i < segs; i++) {
    // Spline needs a neighbour on both sides: a circuit wraps, so k = -1 is the last point, while
    // an open track repeats its end point.
    auto at = [&](long k) -> const TrackPoint& {
      if (d.closed) return d.points[((k % (long)np) + np) % np];
      if (k < 0) return d.points[0];
      if (k >= (long)np) return d.points[np - 1];
      return d.points[k];
    };
    const TrackPoint &p0 = at((long)i - 1), &p1 = at(i), &p2 = at(i + 1), &p3 = at(i + 2);
    float l = sqrtf((p2.x - p1.x) * (p2.x - p1.x) + (p2.z - p1.z) * (p2.z - p1.z));
    // The length is measured on the ground plane. With 12 m between points and a spacing of 5,
    // ceil(2.4) gives 3 steps; the minimum of 1 still yields a sample for coincident points.
    int steps = std::max(1, (int)ceilf(l / d.spacing));
    // t stops short of 1 because the next segment starts with that very point; an open track has
    // no next segment at its end, so its last point is added after the loop.
    for (int k = 0; k < steps; k++) {
      float t = (float)k / steps;
      TrackPoint lp = Lerp(p1, p2, t);
      s.push_back(Sample{Spline(p0, p1, p2, p3, t), lp.width, lp.bank});
    }
  }
  if (!d.closed) s.push_back(Sample{mk(d.points.back().x, d.points.back().y, d.points.back().z), d.points.back().width,
                                    d.points.back().bank});
  if (s.size() < 2) {
    if (err) *err = "the centre line is too short";
    return false;
  }
  size_t ns = s.size();
  std::vector<Point3D> LL(ns), L(ns), R(ns), RR(ns), right(ns);
  for (size_t i = 0; i < ns; i++) {
    size_t a = (i == 0) ? (d.closed ? ns - 1 : 0) : i - 1;
    size_t c = (i + 1 == ns) ? (d.closed ? 0 : ns - 1) : i + 1;
    Point3D t = sub(s[c].c, s[a].c);
    t.y = 0;
    float tl = len(t);
    if (!(tl > 1e-4f)) {
      if (err) *err = "the centre line doubles back on itself";
      return false;
    }
    t = scale(t, 1.0f / tl);
    Point3D r = mk(t.z, 0, -t.x);
    right[i] = r;
    float half = s[i].width / 2;
    // For a width of 12 and a bank of 10 degrees, half is 6 and the sine 0.174, so the left edge
    // rises and the right edge sinks by about 1.04 m while the centre keeps its height.
    float lift = sinf(s[i].bank * 0.017453292f) * half;
    L[i] = add(add(s[i].c, scale(r, -half)), mk(0, lift, 0));
    R[i] = add(add(s[i].c, scale(r, half)), mk(0, -lift, 0));
    LL[i] = add(L[i], scale(r, -d.verge));
    RR[i] = add(R[i], scale(r, d.verge));
    b.centre.push_back(s[i].c);
  }
  std::vector<BspPoly> solid;
  int wall_id = 10000;
  size_t last = d.closed ? ns : ns - 1;
  for (size_t i = 0; i < last; i++) {
    size_t j = (i + 1) % ns;
    Quad(b.ground, L[i], R[i], R[j], L[j], SURFACE_ROAD);
    if (d.verge > 0) {
      Quad(b.ground, LL[i], L[i], L[j], LL[j], SURFACE_VERGE);
      Quad(b.ground, R[i], RR[i], RR[j], R[j], SURFACE_VERGE);
    }
    if (!d.walls) continue;
    for (int side = 0; side < 2; side++) {
      const Point3D& p = side ? RR[i] : LL[i];
      const Point3D& q = side ? RR[j] : LL[j];
      Point3D along = sub(q, p);
      along.y = 0;
      float sl = len(along);
      // On a tight bend the inner edge can shrink to nothing; such a piece has no direction and
      // gets no wall.
      if (!(sl > 1e-3f)) continue;
      along = scale(along, 1.0f / sl);
      Point3D r0 = mk(along.z, 0, -along.x);
      SoblObjectDesc w;
      set_row(w.place, 0, r0);
      set_row(w.place, 1, mk(0, 1, 0));
      set_row(w.place, 2, along);
      Point3D mid = scale(add(p, q), 0.5f);
      float out_dir = side ? 1.0f : -1.0f;
      // The shift of 0.25 equals the half thickness, so the inner face stands on the verge's outer
      // edge, and raising by half the height puts the base at edge level.
      w.place.origin = add(add(mid, scale(r0, out_dir * 0.25f)), mk(0, d.wall_height / 2, 0));
      w.volume_type = BOX_TYPE;
      w.half[0] = 0.25f;
      w.half[1] = d.wall_height / 2;
      // The extra 0.1 at both ends makes successive boxes overlap instead of leaving a slit: a 5 m
      // piece gets a half length of 2.6.
      w.half[2] = sl / 2 + 0.1f;
      w.id = wall_id++;
      b.statics.push_back(w);
      // The wall face towards the road, for the collision tree.
      Point3D up = mk(0, d.wall_height, 0);
      // The two sides use opposite corner orders; with one order for both, one of the walls would
      // face away from the road.
      if (side) {
        solid.push_back(BspMakePoly(p, add(p, up), add(q, up)));
        solid.push_back(BspMakePoly(p, add(q, up), q));
      } else {
        solid.push_back(BspMakePoly(p, q, add(q, up)));
        solid.push_back(BspMakePoly(p, add(q, up), add(p, up)));
      }
    }
  }
  for (const SoblObjectDesc& o : d.objects) b.statics.push_back(o);
  b.bpp = BppWrite(BppBuild(b.ground));
  // A tree needs a root: without walls, one polygon far below the world.
  if (solid.empty()) solid.push_back(BspMakePoly(mk(0, -9000, 0), mk(0, -9000, 1), mk(1, -9000, 0)));
  b.bsp = BspWrite(BspBuild(solid));
  if (!SoblWrite(b.statics, 4.0f, &b.sol, err)) return false;
  // Every image must read back.
  BppTree t;
  BspTree bt;
  std::string e;
  // The || stops at the first failure, so e holds the message of the tree that failed.
  if (!BppParse(b.bpp.data(), b.bpp.size(), &t, &e) || !BspParse(b.bsp.data(), b.bsp.size(), &bt, &e)) {
    if (err) *err = "generated tree does not read back: " + e;
    return false;
  }
  *out = std::move(b);
  return true;
}
