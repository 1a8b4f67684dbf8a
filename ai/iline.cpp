// Ideal lines: segment maths, the tracker, the timing line and the editor.
#include "ai/iline.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "ai/iline_local.h"
#include "ai/ilinefile_local.h"
#include "physics/physics_api.h"
#include "useful/file.h"
#include "useful/file_shown.h"
#include "useful/log.h"

namespace {

// Places a car on a closed ring of curve segments as a bead, a segment index plus a fraction of
// it, and derives distance, sector, side offset and time gaps from that. Track seeds the bead with
// a full search (Project) and then refines it from its last place (Advance). The timing code calls
// Track first, then stamps times and measures the offset at the new bead. The editing calls that
// add or remove nodes end in Refresh, which rebuilds lengths and distances and forces a new
// search.
constexpr float kConverged = 0.0005f;     // metres of along-line error
constexpr float kOffLineSq = 22500.0f;    // 150 m from the curve
constexpr float kSearchLimit = 10000.0f;  // metres the full search may move
constexpr int kIterations = 10;

ILVec V(float x, float z) { return {x, z}; }
float Dot(ILVec a, ILVec b) { return a.x * b.x + a.z * b.z; }
ILVec Sub(ILVec a, ILVec b) { return {a.x - b.x, a.z - b.z}; }
ILVec Start(const ILSegRecord& s) { return {s.x, s.z}; }
ILVec Tan(const ILSegRecord& s) { return {s.tx, s.tz}; }

const ILSegRecord& NextOf(const std::vector<ILSegRecord>& r, int k) { return ILSegNext(r, k); }

}  // namespace

// ---------------------------------------------------------------- segment maths

ILVec ILSegPosition(const std::vector<ILSegRecord>& r, int k, float f) {
  // Interpolates along the straight chord between the two start points, not along the curve.
  // Project uses it for its steps and checks the end result against the Hermite curve.
  const ILSegRecord &a = r[(size_t)k], &b = NextOf(r, k);
  return V(a.x + f * (b.x - a.x), a.z + f * (b.z - a.z));
}

// Mean curvature: the change between the unit tangents at both ends, divided by the arc length
// summed over 1000 chords. A quarter turn over 100 m gives 1.414 / 100 = 0.0141.
float ILSegCurvature(const std::vector<ILSegRecord>& r, int k) {
  const ILSegRecord &a = r[(size_t)k], &b = NextOf(r, k);
  float la = std::sqrt(a.tx * a.tx + a.tz * a.tz), lb = std::sqrt(b.tx * b.tx + b.tz * b.tz);
  // Written as a negated test so that a NaN length also returns 0 instead of spreading through the
  // division.
  if (!(la > 0) || !(lb > 0)) return 0;
  ILVec d = V(b.tx / lb - a.tx / la, b.tz / lb - a.tz / la);
  float arc = 0;
  ILVec prev = ILSegHermite(r, k, 0);
  for (int i = 1; i <= 1000; i++) {
    ILVec p = ILSegHermite(r, k, (float)i * 0.001f);
    ILVec c = Sub(p, prev);
    arc += std::sqrt(Dot(c, c));
    prev = p;
  }
  return arc > 0 ? std::sqrt(Dot(d, d)) / arc : 0.0f;
}

// The sign of the cross product of two tangents taken just inside the ends. From (1, 0) to (0, 1)
// it is 1, so true; a straight gives 0, so false.
bool ILSegTurnDirection(const std::vector<ILSegRecord>& r, int k) {
  ILVec a = ILSegTangent(r, k, 0.1f), b = ILSegTangent(r, k, 0.9f);
  return a.x * b.z - a.z * b.x > 0;
}

// Sums 64 chords, the last ending exactly at f = 1. Refresh calls this for every node after each
// structural edit.
float ILSegArcLength(const std::vector<ILSegRecord>& r, int k) {
  float len = 0;
  ILVec prev = ILSegHermite(r, k, 0);
  for (int i = 1; i <= 64; i++) {
    ILVec p = ILSegHermite(r, k, (float)i / 64.0f);
    ILVec c = Sub(p, prev);
    len += std::sqrt(Dot(c, c));
    prev = p;
  }
  return len;
}

void ILineReverse(ILineFile* line) {
  std::vector<ILSegRecord>& s = line->segs;
  size_t n = s.size();
  if (n < 2) {
    for (ILSegRecord& g : s) g.tx = -g.tx, g.tz = -g.tz;
    return;
  }
  // Reversing 0 1 2 3 gives 3 2 1 0, and the rotation makes it 0 3 2 1, so segment 0 still starts
  // at the same point, the start line.
  std::reverse(s.begin(), s.end());
  std::rotate(s.rbegin(), s.rbegin() + 1, s.rend());  // right by one
  // Segment k now runs from its start back over the stretch that segment
  // k + 1 described: it takes that one's length and sector.
  float first_len = s[0].length;
  uint8_t first_sector = s[0].sector;
  for (size_t k = 0; k + 1 < n; k++) {
    s[k].length = s[k + 1].length;
    s[k].sector = s[k + 1].sector;
  }
  // The last segment now runs back into node 0, the stretch the old segment 0 covered. Its values
  // had to be saved because the loop overwrites them.
  s[n - 1].length = first_len;
  s[n - 1].sector = first_sector;
  float d = 0;
  for (ILSegRecord& g : s) {
    g.distance = d;
    d += g.length;
    g.tx = -g.tx;
    g.tz = -g.tz;
  }
  // Sectors are renumbered in the new driving order, going up by one at each change and stopping
  // at 4: stored 3 2 1 1 becomes 1 2 3 3. Other sector values stay as stored.
  if (s[1].sector >= 1 && s[1].sector <= 4) {
    uint8_t prev = s[0].sector, num = 1;
    s[0].sector = 1;
    for (size_t k = 1; k < n; k++) {
      // Comparison needs the stored value, since s[k].sector is overwritten with the new number
      // below.
      uint8_t stored = s[k].sector;
      if (stored != prev && num < 4) num++;
      prev = stored;
      s[k].sector = num;
    }
  }
  ILineFillTimesAndMarks(line);
}

void ILineFillTimesAndMarks(ILineFile* line) {
  std::vector<ILSegRecord>& s = line->segs;
  size_t n = s.size();
  if (n == 0) return;
  float t = 0, top = 0;
  for (size_t k = 0; k < n; k++) {
    s[k].time = t;
    // Time is length over the mean of the two end speeds: 30 m between 20 and 40 takes 1 s. The
    // floor of 1 keeps a stretch with zero speeds from dividing by zero.
    t += s[k].length / std::max(1.0f, 0.5f * (s[k].speed + s[(k + 1) % n].speed));
    top = std::max(top, s[k].speed);
  }
  // Where each segment's own mark is: an apex, a speed that does not rise.
  std::vector<uint8_t> apex(n), hold(n);
  for (size_t k = 0; k < n; k++) {
    const ILSegRecord &p = s[(k + n - 1) % n], &c = s[k], &q = s[(k + 1) % n];
    // Tighter than a 150 m radius and no less bent than either neighbour. Equal neighbours both
    // qualify, so a constant bend is marked along its length.
    apex[k] = c.bend > 1.0f / 150.0f && c.bend >= p.bend && c.bend >= q.bend;
    // Marks a falling speed, or a level one more than 0.5 below the line's top speed. With a top
    // of 80, 80 to 70 and 60 to 60 are marked, but 80 to 80 is not.
    hold[k] = q.speed < c.speed - 0.05f || (q.speed <= c.speed + 0.05f && c.speed < top - 0.5f);
  }
  // Distances to the next mark, walking the ring backwards from each mark.
  auto fill = [&](const std::vector<uint8_t>& mark, float ILSegRecord::*out) {
    size_t first = n;
    for (size_t k = 0; k < n && first == n; k++)
      if (mark[k]) first = k;
    // With no mark on the ring there is no distance to measure, so every segment gets the far
    // value.
    if (first == n) {
      for (ILSegRecord& g : s) g.*out = ILSEG_FAR;
      return;
    }
    float d = 0;
    for (size_t m = 0; m < n; m++) {
      // Starting on a mark lets one backward lap settle every segment. With a mark at 5 and
      // lengths 10 and 12 for segments 4 and 3, they get 10 and 22.
      size_t k = (first + n - m) % n;
      if (mark[k]) d = 0;
      s[k].*out = std::min(d, ILSEG_FAR);
      d += s[(k + n - 1) % n].length;
    }
  };
  fill(apex, &ILSegRecord::lift_distance);
  fill(hold, &ILSegRecord::brake_distance);
}

// Segment in the high 16 bits, fraction in the low 16. Segment 3 at 0.5 packs to 196608 + 32767 =
// 229375. The clamp stops a fraction above 1 from carrying into the segment number.
int32_t ILinePack(int seg, float f) {
  float c = std::clamp(f, 0.0f, 1.0f);
  return (int32_t)(((uint32_t)seg << 16) | (uint32_t)(c * 65535.0f));
}

ILPos ILineUnpack(int32_t packed) {
  // Goes through unsigned so that a segment of 32768 or more, which makes the packed value
  // negative, shifts back without sign extension.
  uint32_t u = (uint32_t)packed;
  return {(int)(u >> 16), (float)(u & 0xFFFFu) / 65535.0f};
}

// ---------------------------------------------------------------- tracker

void ILine::Assign(ILineFile line) {
  // The bead and the remembered point belong to the old segments, so both are dropped once the new
  // ones are in.
  ILineFileLink(&line);
  segs_ = std::move(line.segs);
  bead_ = Bead();
  ForgetPoint();
}

// Remembers one result, keyed by segment and the exact bits of f. When Advance converges,
// RecomputeOffset asks for the same place and gets it without evaluating the curve again. The key
// does not cover the node data, so code that moves nodes must call ForgetPoint.
void ILine::PointAndTangent(int s, float f, ILVec* p, ILVec* t) {
  uint32_t bits;
  memcpy(&bits, &f, sizeof bits);
  if (kept_.s == s && kept_.f_bits == bits) {
    *p = kept_.p;
    *t = kept_.t;
    return;
  }
  *p = ILSegHermite(segs_, s, f);
  *t = ILSegTangent(segs_, s, f);
  kept_.s = s;
  kept_.f_bits = bits;
  kept_.p = *p;
  kept_.t = *t;
}

void ILine::Track(const Point3D& position, const Point3D& velocity) {
  if (segs_.empty()) return;
  bead_.pos = position;
  bead_.vel = velocity;
  // The full search runs only on request or without a place; otherwise the bead moves on from
  // where it was, which costs far less than testing every segment.
  if (bead_.research || bead_.s < 0) {
    bead_.research = false;
    Project(position.x, position.z);
    // Lost (no segment qualified): search again next time.
    if (bead_.s < 0) {
      bead_.on_line = false;
      bead_.research = true;
    }
  } else {
    Advance(position.x, position.z);
  }
}

// Searches the whole ring. It picks a segment whose two end planes enclose the point, then slides
// along until the error along the tangent is below kConverged. Failure leaves bead_.s at -1, which
// makes Track search again on its next call.
void ILine::Project(float qx, float qz) {
  ILVec q = V(qx, qz);
  int n = (int)segs_.size();
  int best = -1;
  if (n == 1) {
    best = 0;
  } else {
    float best_d = FLT_MAX;
    for (int k = 0; k < n; k++) {
      const ILSegRecord &a = segs_[(size_t)k], &b = NextOf(segs_, k);
      ILVec qa = Sub(q, Start(a)), qb = Sub(q, Start(b));
      // Closed at both ends, so that a point exactly on a start point (the
      // start line) belongs to the segments on either side of it.
      if (!(Dot(Tan(a), qa) >= 0 && Dot(Tan(b), qb) <= 0)) continue;
      // Several segments can enclose the point, for example on the far side of a loop, so the one
      // with the nearer end point wins.
      float d = std::min(Dot(qa, qa), Dot(qb, qb));
      if (d < best_d) best_d = d, best = k;
    }
  }
  bead_.s = best;
  bead_.f = 0;
  bead_.on_line = best >= 0;
  if (best < 0) return;
  int s = best;
  float f = 0, moved = 0;
  for (int it = 0; it < kIterations; it++) {
    ILVec p = ILSegPosition(segs_, s, f), t = ILSegTangent(segs_, s, f);
    float e = Dot(Sub(q, p), t);
    if (std::fabs(e) < kConverged) break;
    // Turns the error in metres into a fraction: 10 m on a 40 m segment moves f by 0.25. This
    // relies on lengths not being zero.
    f += e / segs_[(size_t)s].length;
    while (f > 1) {
      moved += segs_[(size_t)s].length;
      s = Next(s);
      f -= 1;
      if (moved > kSearchLimit) {
        bead_.s = -1;
        bead_.on_line = false;
        return;
      }
    }
    if (f < 0) {
      f = 0;
      break;
    }
  }
  // Round the whole ring back to where it began: nothing sensible found.
  if (s == best && moved > 0) {
    bead_.s = -1;
    bead_.on_line = false;
    return;
  }
  // A slab far across the map is no place on the line: lost.
  ILVec h = ILSegHermite(segs_, s, f);
  ILVec d = Sub(q, h);
  if (Dot(d, d) > kOffLineSq) {
    bead_.s = -1;
    bead_.on_line = false;
    return;
  }
  bead_.s = s;
  bead_.f = f;
}

// Local refinement from the last place. Beyond 150 m the bead keeps its place but is marked off
// the line.
void ILine::Advance(float qx, float qz) {
  ILVec q = V(qx, qz);
  int s = bead_.s, left = -1;
  float f = bead_.f;
  bool on = true;
  for (int it = 0; it < kIterations; it++) {
    ILVec p, t;
    PointAndTangent(s, f, &p, &t);
    ILVec d = Sub(q, p);
    if (Dot(d, d) > kOffLineSq) {
      on = false;
      break;
    }
    float e = Dot(d, t);
    if (std::fabs(e) < kConverged) break;
    f += e / segs_[(size_t)s].length;
    // At most one turn of the ring per iteration: a car cannot move that far.
    for (int guard = 0; f > 1 && guard < (int)segs_.size(); guard++) {
      // Remembers the segment just left, so that a step that overshoots a node can be taken back
      // in a later iteration.
      left = s;
      s = Next(s);
      f -= 1;
    }
    if (f > 1) f = 1;
    if (f < 0) {
      if (left >= 0) {
        s = left;
        f = std::max(0.0f, f + 1);
      } else {
        // No node was crossed in this call, so there is nothing to step back to: the bead is held
        // at the segment's start and marked off the line.
        f = 0;
        on = false;
        break;
      }
    }
  }
  bead_.s = s;
  bead_.f = f;
  bead_.on_line = on;
}

void ILine::ResetBead() {
  bead_.s = segs_.empty() ? -1 : 0;
  bead_.f = 0;
}

float ILine::GetDistance() const {
  if (bead_.s < 0 || segs_.empty()) return 0;
  const ILSegRecord& s = segs_[(size_t)bead_.s];
  return s.distance + bead_.f * s.length;
}

int32_t ILine::GetPackedPosition() const {
  if (segs_.empty() || bead_.s < 0) return 0;
  return ILinePack(bead_.s, bead_.f);
}

float ILine::DistanceAtPacked(int32_t packed) const {
  ILPos p = ILineUnpack(packed);
  // The segment number comes from the caller and may not exist on this line; such a position
  // yields 0.
  if (p.seg < 0 || p.seg >= (int)segs_.size()) return 0;
  const ILSegRecord& s = segs_[(size_t)p.seg];
  return s.distance + p.f * s.length;
}

// Finds the last segment starting before d. With starts at 0, 40 and 90, d = 50 gives segment 1 at
// 0.2 and d = 90 gives segment 1 at 1.0. A d beyond the lap is not wrapped: it stays on the last
// segment with a fraction above 1.
ILPos ILine::PositionAtDistance(float d) const {
  if (segs_.empty()) return {-1, 0};
  int r = 0;
  for (;;) {
    int nx = Next(r);
    if (nx == 0 || segs_[(size_t)nx].distance >= d) break;
    r = nx;
  }
  const ILSegRecord& s = segs_[(size_t)r];
  return {r, (d - s.distance) / s.length};
}

int ILine::GetSector() const {
  if (segs_.empty() || bead_.s < 0) return 0;
  return segs_[(size_t)bead_.s].sector;
}

ILVec ILine::PointAhead(float distance, ILVec* direction, ILPos* pos) {
  if (segs_.empty() || bead_.s < 0) {
    if (direction) *direction = V(0, 1);
    if (pos) *pos = {-1, 0};
    bead_.ahead_valid = false;
    return V(0, 0);
  }
  int s = bead_.s;
  // The fraction counts in lengths of the bead's own segment: from 0.5 on a 20 m segment, 30 m
  // gives 2.0, which the walk turns into 1.0 on the next one.
  float f = bead_.f + distance / segs_[(size_t)s].length;
  // A bounded walk: at most one turn of the ring.
  for (int guard = 0; f > 1 && guard < (int)segs_.size(); guard++) {
    s = Next(s);
    f -= 1;
  }
  if (f > 1) f = 1;
  ILVec p = ILSegHermite(segs_, s, f);
  if (direction) {
    ILVec t = ILSegTangent(segs_, s, f);
    // The direction is scaled by the speed interpolated between the two nodes, so its length
    // carries the line's target speed.
    float v = (1 - f) * segs_[(size_t)s].speed + f * NextOf(segs_, s).speed;
    *direction = V(t.x * v, t.z * v);
  }
  if (pos) *pos = {s, f};
  bead_.ahead = p;
  bead_.ahead_valid = true;
  return p;
}

// A plain scan by squared distance with no limit on range. The lower index wins a tie, and an
// empty line gives -1.
int ILine::FindNearestStart(float x, float z) const {
  int best = -1;
  float best_d = FLT_MAX;
  for (int k = 0; k < (int)segs_.size(); k++) {
    float dx = segs_[(size_t)k].x - x, dz = segs_[(size_t)k].z - z;
    float d = dx * dx + dz * dz;
    if (d < best_d) best_d = d, best = k;
  }
  return best;
}

bool ILine::Save(const char* path) const {
  if (segs_.empty()) {
    LogReport("Can't save ILine: no data");
    return false;
  }
  ILineFile f;
  f.segs = segs_;
  std::vector<uint8_t> image = ILineFileImage(f);
  if (!FileSaveAtomic(path, image.data(), image.size())) {
    LogReport("Can't open \"%.*s\"", LOG_CLIP, FileShownPath(path).c_str());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- loaded lines

bool ResIdealLine::Load(const char* name, bool reverse) {
  ILineFile f;
  // A failed load leaves the line already held untouched.
  if (!ILineFileLoad(name, &f)) return false;
  if (reverse) ILineReverse(&f);
  ILineAccess::Assign(this, std::move(f));
  return true;
}

TimingLine::TimingLine(bool reversed) {
  // The second file is tried only when the first fails. If both fail, the line is empty and Update
  // returns false.
  if (!Load("track.ild", reversed)) Load("dlatlong.ili", reversed);
  Setup();
}

TimingLine::TimingLine(const ILineFile& line, bool reversed) {
  // Reversal works in place, so it is done on a copy and the caller's line stays as it was.
  ILineFile f = line;
  if (reversed) ILineReverse(&f);
  ILineAccess::Assign(this, std::move(f));
  Setup();
}

void TimingLine::Setup() {
  const std::vector<ILSegRecord>& segs = Segments();
  total_length_ = segs.empty() ? 0.0f : segs.back().distance + segs.back().length;
  // The times must have one entry per segment before ResetTimes fills them.
  times_.assign(segs.size(), 0.0f);
  ResetTimes();
}

void TimingLine::ResetTimes() {
  sector_ = 0;
  first_pass_ = false;
  lateral_change_ = 0;
  last_stamped_ = 0;
  if (Segments().empty()) return;
  auto& bead = ILineAccess::BeadOf(this);
  bead.s = -1;
  ILineAccess::Project(this, bead.pos.x, bead.pos.z);
  bead.research = true;
  // Segments not yet passed hold a time 1000 s ahead, so they cannot be mistaken for a past
  // crossing.
  float later = PhysicsGetTime() + 1000.0f;
  std::fill(times_.begin(), times_.end(), later);
  RecomputeOffset();
  // The jump from the old offset to the new one is no sideways movement, so it is cleared.
  lateral_change_ = 0;
}

void TimingLine::RecomputeOffset() {
  float before = lateral_;
  const auto& bead = ILineAccess::BeadOf(this);
  if (bead.s >= 0) {
    ILineAccess::PointAndTangent(this, bead.s, bead.f, &point_, &tangent_);
    ILVec d = V(bead.pos.x - point_.x, bead.pos.z - point_.z);
    // Signed offset along the line's normal, or 0 while the bead is off the line.
    lateral_ = bead.on_line ? Dot(d, LineNormal()) : 0.0f;
  } else {
    lateral_ = 0;
  }
  lateral_change_ = lateral_ - before;
}

// Moves the bead, stamps the segments left behind and returns whether the sector changed. Stamping
// starts only once the car has been on segment 0.
bool TimingLine::Update(const Point3D& position, int car) {
  car_ = car;
  if (Segments().empty()) return false;
  int before = sector_;
  Track(position, Point3D{0, 0, 0});
  const int s = GetPosition().seg;
  if (s < 0) {
    // Off every segment: keep the last sector, search again next time.
    lateral_ = 0;
    lateral_change_ = 0;
    return false;
  }
  sector_ = ILineAccess::GetSector(this);
  int n = Count();
  if (!first_pass_) {
    if (s == 0) {
      first_pass_ = true;
      last_stamped_ = 0;
    }
  } else {
    float now = PhysicsGetTime();
    // Stamps each segment left since the last call, but not the current one: from 3 to 6 it stamps
    // 3, 4 and 5 with the same time. An entry thus holds when the car left that segment.
    for (int k = last_stamped_, guard = 0; k != s && guard < n; k = Next(k), guard++) times_[(size_t)k] = now;
    last_stamped_ = s;
  }
  RecomputeOffset();
  return sector_ != before;
}

float TimingLine::TimeGap(const TimingLine& other) const {
  int n = Count();
  ILPos at_here = GetPosition(), at_other = other.GetPosition();
  if (n == 0 || other.Count() != n || at_here.seg < 0 || at_other.seg < 0) return 0;
  int k = (at_here.seg + n - 1) % n, j = (at_other.seg + n - 1) % n;
  // Both cars last left the same segment, so their stamps compare directly: 62.0 against 60.5
  // gives 1.5 s.
  if (k == j) return times_[(size_t)k] - other.times_[(size_t)k];
  float f = at_here.f;
  // Leaving k is reaching the current segment, so blending the two stamps by f estimates when the
  // other car was here. Stamps 100 and 104 at f = 0.25 give 101; at time 103 the gap is 2 s.
  float at = (1 - f) * other.times_[(size_t)k] + f * other.times_[(size_t)((k + 1) % n)];
  return PhysicsGetTime() - at;
}

// ---------------------------------------------------------------- editor

bool IdealLine::Load(const char* name, bool reverse) {
  ILineFile f;
  if (!ILineFileLoad(name, &f)) return false;
  if ((int)f.segs.size() > kMaxNodes) LogPanic("Out of memory!");
  if (reverse) ILineReverse(&f);
  ILineAccess::Assign(this, std::move(f));
  return true;
}

void IdealLine::Refresh() {
  std::vector<ILSegRecord>& segs = ILineAccess::Segs(this);
  float d = 0;
  for (int k = 0; k < (int)segs.size(); k++) {
    ILSegRecord& s = segs[(size_t)k];
    // The minimum keeps two nodes on the same spot from giving a zero length, by which the tracker
    // divides.
    s.length = std::max(ILSEG_MIN_LENGTH, ILSegArcLength(segs, k));
    s.distance = d;
    d += s.length;
  }
  ILineFile f;
  f.segs = std::move(segs);
  ILineFileLink(&f);
  segs = std::move(f.segs);
  ILineAccess::ForgetPoint(this);
  auto& bead = ILineAccess::BeadOf(this);
  // Removing a node can leave the bead's index past the end. The search flag then makes the next
  // Track place it afresh.
  if (bead.s >= (int)segs.size()) bead.s = segs.empty() ? -1 : 0;
  bead.research = true;
}

void IdealLine::Remove(float x, float z) {
  std::vector<ILSegRecord>& segs = ILineAccess::Segs(this);
  int k = ILineAccess::FindNearestStart(this, x, z);
  if (k < 0) return;
  segs.erase(segs.begin() + k);
  Refresh();
}

void IdealLine::SetSpeed(float x, float z, float speed) {
  std::vector<ILSegRecord>& segs = ILineAccess::Segs(this);
  int k = ILineAccess::FindNearestStart(this, x, z);
  // Only the stored speed changes here; the times and brake distances derived from it are not
  // recalculated.
  if (k >= 0) segs[(size_t)k].speed = speed;
}

void IdealLine::AddWidth(float x, float z, float delta) {
  std::vector<ILSegRecord>& segs = ILineAccess::Segs(this);
  int k = ILineAccess::FindNearestStart(this, x, z);
  if (k >= 0) segs[(size_t)k].width += delta;
}

float IdealLine::GetSpeed(float x, float z) const {
  const std::vector<ILSegRecord>& segs = Segments();
  int k = ILineAccess::FindNearestStart(this, x, z);
  // An empty line has no node to ask, and -1 tells the caller so.
  return k < 0 ? -1.0f : segs[(size_t)k].speed;
}

float IdealLine::GetWidth(float x, float z) const {
  const std::vector<ILSegRecord>& segs = Segments();
  int k = ILineAccess::FindNearestStart(this, x, z);
  return k < 0 ? -1.0f : segs[(size_t)k].width;
}

void IdealLine::ScaleSpeeds(float factor) {
  std::vector<ILSegRecord>& segs = ILineAccess::Segs(this);
  for (ILSegRecord& s : segs) s.speed *= factor;
}

namespace {
ILSegRecord NewSeg(float x, float z, float width, int sector) {
  ILSegRecord s{};
  s.x = x;
  s.z = z;
  // A tangent of zero length would make ILSegCurvature return 0, so a new node starts with a
  // nonzero one.
  s.tx = 10;
  s.tz = 0;
  s.width = width;
  // Clamped before narrowing, so 300 becomes 4 instead of wrapping to 44.
  s.sector = (uint8_t)std::clamp(sector, 0, 4);
  return s;
}
}  // namespace

bool IdealLine::Append(float x, float z, float width, int sector) {
  std::vector<ILSegRecord>& segs = ILineAccess::Segs(this);
  if ((int)segs.size() >= kMaxNodes) {
    LogReport("Can't add node, no memory");
    return false;
  }
  segs.push_back(NewSeg(x, z, width, sector));
  Refresh();
  return true;
}

bool IdealLine::InsertAfterNearest(float x, float z, float width) {
  std::vector<ILSegRecord>& segs = ILineAccess::Segs(this);
  if ((int)segs.size() >= kMaxNodes) {
    LogReport("Can't add node, no memory");
    return false;
  }
  int k = ILineAccess::FindNearestStart(this, x, z);
  int sector = k >= 0 ? segs[(size_t)k].sector : 0;
  // On an empty line k is -1, so the node goes in at the front; otherwise it takes its neighbour's
  // sector and lands right after it.
  segs.insert(segs.begin() + (k + 1), NewSeg(x, z, width, sector));
  Refresh();
  return true;
}

// Needs at least six nodes, with the last less than 50 m from the first (2500 is 50 squared). An
// offset of 30 by 40 is exactly 50 m and counts as open.
bool IdealLine::IsClosed() const {
  const std::vector<ILSegRecord>& segs = Segments();
  if (segs.size() <= 5) return false;
  float dx = segs.back().x - segs[0].x, dz = segs.back().z - segs[0].z;
  return dx * dx + dz * dz < 2500.0f;
}
