// Timing and racing lines.
#include "lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/iline.h"
#include "ai/iline_local.h"
#include "ai/ilinefile_local.h"
#include "mesh.h"
#include "race/objlist_local.h"

namespace trackbuild {

namespace {

Point3D HermitePoint(const ILSegRecord& a, const ILSegRecord& b, float f) {
  float f2 = f * f, f3 = f2 * f;
  float h00 = 2 * f3 - 3 * f2 + 1, h10 = f3 - 2 * f2 + f, h01 = -2 * f3 + 3 * f2, h11 = f3 - f2;
  return P(h00 * a.x + h10 * a.tx + h01 * b.x + h11 * b.tx, 0, h00 * a.z + h10 * a.tz + h01 * b.z + h11 * b.tz);
}

// Position at a distance along the sampled centre line (wrapping).
Point3D CentreAt(const TrackBuild& b, float s, Point3D* right, float* width) {
  size_t n = b.sections.size();
  float L = b.length;
  s = std::fmod(s, L);
  if (s < 0) s += L;
  size_t i = 0;
  size_t lo = 0, hi = n;  // first section with s > the distance
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (b.sections[mid].s <= s)
      lo = mid + 1;
    else
      hi = mid;
  }
  i = lo == 0 ? 0 : lo - 1;
  const TrackSection& a = b.sections[i];
  const TrackSection& c = b.sections[(i + 1) % n];
  float cs = i + 1 < n ? c.s : L;
  float t = cs > a.s ? (s - a.s) / (cs - a.s) : 0.0f;
  if (right) *right = Normalized(Add(Scale(a.right, 1 - t), Scale(c.right, t)));
  if (width) *width = a.width + (c.width - a.width) * t;
  return Add(Scale(a.c, 1 - t), Scale(c.c, t));
}

// Linear interpolation of a per-segment value at a distance along the ring.
float ValueAt(const std::vector<ILSegRecord>& s, const std::vector<float>& v, float total, float d) {
  size_t n = s.size();
  d = std::fmod(d, total);
  if (d < 0) d += total;
  size_t lo = 0, hi = n;  // first segment that starts beyond d
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (s[mid].distance <= d)
      lo = mid + 1;
    else
      hi = mid;
  }
  size_t k = lo == 0 ? 0 : lo - 1;
  float f = s[k].length > 0 ? std::clamp((d - s[k].distance) / s[k].length, 0.0f, 1.0f) : 0.0f;
  return v[k] + (v[(k + 1) % n] - v[k]) * f;
}

// The look-ahead time factor the computer car takes from a segment's bend.
float LookFactor(float bend) { return 0.3f + 0.4f * std::clamp(1.0f - 20.0f * bend, 0.0f, 1.0f); }

// Bends and target speeds of a ring whose tangents, lengths and distances
// are set, then the times and the lift and brake distances.
//
// The speed profile is what the car can do: the grip through the bends,
// braking before them and its acceleration after. The computer car takes
// its target speed at a point ahead of it (max(20 m, look factor x speed)),
// so each segment stores the profile's speed where a car stands that looks
// at it: the car then holds the profile, and the line's lap time stays the
// profile's.
void Profile(ILineFile* line, const CarLimits& car) {
  std::vector<ILSegRecord>& s = line->segs;
  size_t n = s.size();
  std::vector<float> curv(n);
  for (size_t k = 0; k < n; k++) {
    const ILSegRecord &a = s[k], &b = s[(k + 1) % n];
    float ta = std::atan2(a.tz, a.tx), tb = std::atan2(b.tz, b.tx);
    float turn = tb - ta;
    while (turn > 3.14159265f) turn -= 6.2831853f;
    while (turn < -3.14159265f) turn += 6.2831853f;
    curv[k] = std::fabs(turn) / std::max(a.length, 0.1f);
  }
  std::vector<float> v(n);
  for (size_t k = 0; k < n; k++) {
    float c = std::max({curv[k], curv[(k + n - 1) % n] * 0.5f + curv[k] * 0.5f, 1e-5f});
    v[k] = std::min(car.top_speed, std::sqrt(car.lateral / c));
  }
  for (int pass = 0; pass < 2; pass++) {
    for (size_t m = 0; m < n; m++) {
      size_t k = n - 1 - m, j = (k + 1) % n;
      v[k] = std::min(v[k], std::sqrt(v[j] * v[j] + 2 * car.braking * s[k].length));
    }
    for (size_t k = 0; k < n; k++) {
      size_t j = (k + 1) % n;
      float a = car.accel * std::max(0.15f, 1.0f - v[k] / car.accel_fade);
      v[j] = std::min(v[j], std::sqrt(v[k] * v[k] + 2 * a * s[k].length));
    }
  }
  std::vector<float> look(n);
  for (size_t k = 0; k < n; k++) look[k] = LookFactor(curv[k]);
  float total = s[n - 1].distance + s[n - 1].length;
  for (size_t j = 0; j < n; j++) {
    // The place x of the car that looks at this segment: x + L(x) = here.
    float here = s[j].distance, x = here, best = v[j];
    for (int it = 0; it < 4; it++) {
      float vx = ValueAt(s, v, total, x), fx = ValueAt(s, look, total, x);
      x = here - std::max(20.0f, fx * vx);
      best = it == 0 ? ValueAt(s, v, total, x) : std::min(best, ValueAt(s, v, total, x));
    }
    s[j].speed = best;
    s[j].bend = curv[j];
  }
  ILineFillTimesAndMarks(line);
}

// Fills tangents, lengths and distances of a ring of points, then its
// profile.
void Finish(ILineFile* line, const CarLimits& car) {
  std::vector<ILSegRecord>& s = line->segs;
  size_t n = s.size();
  for (size_t k = 0; k < n; k++) {
    const ILSegRecord &p = s[(k + n - 1) % n], &q = s[(k + 1) % n];
    s[k].tx = (q.x - p.x) * 0.5f;
    s[k].tz = (q.z - p.z) * 0.5f;
  }
  float d = 0;
  for (size_t k = 0; k < n; k++) {
    s[k].length = HermiteLength(s[k], s[(k + 1) % n]);
    s[k].distance = d;
    d += s[k].length;
  }
  Profile(line, car);
}

ILSegRecord Seg(const Point3D& p, float width, uint8_t sector) {
  ILSegRecord r;
  memset(&r, 0, sizeof r);
  r.x = p.x;
  r.z = p.z;
  r.width = width;
  r.sector = sector;
  return r;
}

}  // namespace

float HermiteLength(const ILSegRecord& a, const ILSegRecord& b) {
  float len = 0;
  Point3D prev = HermitePoint(a, b, 0);
  for (int i = 1; i <= 64; i++) {
    Point3D q = HermitePoint(a, b, i / 64.0f);
    Point3D d = Sub(q, prev);
    len += std::sqrt(d.x * d.x + d.z * d.z);
    prev = q;
  }
  return len;
}

bool MakeLines(const TrackDesc& desc, const TrackBuild& b, TrackLines* out, std::string* err) {
  if (!desc.closed) {
    *err = "only a circuit has lines";
    return false;
  }
  const float L = b.length;
  float s2 = desc.sector2 > 0 ? desc.sector2 : L / 3, s3 = desc.sector3 > 0 ? desc.sector3 : 2 * L / 3;
  if (!(s2 > 50 && s3 > s2 + 50 && s3 < L - 50)) {
    *err = "the sectors must begin in order, at least 50 m apart and before the end";
    return false;
  }
  auto sector_at = [&](float s) -> uint8_t { return s < s2 ? 1 : (s < s3 ? 2 : 3); };
  // Segments of about 12 m, the first at the start line.
  size_t n = std::max<size_t>(16, (size_t)std::lround(L / 12.0f));
  std::vector<Point3D> centre(n), right(n);
  std::vector<float> width(n), drive(n);
  for (size_t k = 0; k < n; k++) {
    float s = L * (float)k / (float)n;
    centre[k] = CentreAt(b, s, &right[k], &width[k]);
    const TrackSection& x = TrackSectionAt(b, s);
    drive[k] = width[k] + 0.5f * (x.kerb[0] + x.kerb[1]);
  }
  // The racing line: each point moves across the road towards the middle of
  // its neighbours, which straightens the line through the bends, within
  // the road less a car's half width.
  std::vector<float> off(n, 0.0f);
  std::vector<Point3D> pos = centre;
  for (int it = 0; it < 600; it++) {
    for (size_t k = 0; k < n; k++) {
      const Point3D &p = pos[(k + n - 1) % n], &q = pos[(k + 1) % n];
      Point3D mid = Scale(Add(p, q), 0.5f);
      float lim = width[k] / 2 - 1.4f;
      float want = off[k] + Dot(Sub(mid, pos[k]), right[k]);
      off[k] = std::clamp(off[k] + 0.8f * (want - off[k]), -lim, lim);
      pos[k] = Add(centre[k], Scale(right[k], off[k]));
    }
  }
  for (size_t k = 0; k < n; k++) {
    float s = L * (float)k / (float)n;
    ILSegRecord t = Seg(centre[k], drive[k], sector_at(s));
    // A car put back goes to the side away from the racing line.
    t.side = off[k] < 0 ? 1 : 0;
    // Passing: towards the middle of the road from the racing line.
    t.pass_offset = std::clamp(-off[k] * 0.5f, -3.0f, 3.0f);
    out->timing.segs.push_back(t);
    ILSegRecord r = Seg(pos[k], drive[k], sector_at(s));
    r.side = t.side;
    r.pass_offset = t.pass_offset;
    out->racing.segs.push_back(r);
  }
  const CarLimits car;
  Finish(&out->timing, car);
  Finish(&out->racing, car);
  // The timing line takes its speeds and times from the racing line, whose
  // segments lie side by side with it.
  for (size_t k = 0; k < n; k++) {
    out->timing.segs[k].speed = out->racing.segs[k].speed;
    out->timing.segs[k].time = out->racing.segs[k].time;
  }
  ILineFileLink(&out->timing);
  ILineFileLink(&out->racing);
  // The reversed racing line: the forward one turned round as the reader
  // turns it, with the speeds of a car driving it that way round.
  out->reversed = out->racing;
  ILineReverse(&out->reversed);
  Profile(&out->reversed, car);
  for (ILSegRecord& g : out->reversed.segs) {
    // Sides and passing offsets are across the line, whose normal turns
    // round with it.
    g.side = g.side ? 0 : 1;
    g.pass_offset = -g.pass_offset;
  }
  ILineFileLink(&out->reversed);
  return true;
}

}  // namespace trackbuild
