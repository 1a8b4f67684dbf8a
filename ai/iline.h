// Ideal lines: a closed ring of cubic Hermite segments in the ground plane
// with a tracker (the "bead") that follows one car along it. The racing line
// of an AI car, the timing line of the referee and the line editor share it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "ai/ilinefile.h"
#include "useful/geom.h"

// A point or vector in the ground plane (x, z).
struct ILVec {
  float x = 0, z = 0;
};

// A place on a line: a segment index (-1: none) and a fraction 0..1.
struct ILPos {
  int seg = -1;
  float f = 0;
};

// ---------------------------------------------------------------- segment maths
// Each takes a ring and a segment index; the segment runs to the start of the
// following one (the last to the first).

// The segment after k (the first after the last). Inline, with the two
// below: the trackers call them many times a tick.
inline const ILSegRecord& ILSegNext(const std::vector<ILSegRecord>& ring, int k) {
  size_t n = (size_t)(k + 1);
  return ring[n < ring.size() ? n : 0];
}
// The Hermite curve point at f.
inline ILVec ILSegHermite(const std::vector<ILSegRecord>& r, int k, float f) {
  const ILSegRecord &a = r[(size_t)k], &b = ILSegNext(r, k);
  float f2 = f * f, f3 = f2 * f;
  float h00 = 2 * f3 - 3 * f2 + 1, h10 = f3 - 2 * f2 + f, h01 = -2 * f3 + 3 * f2, h11 = f3 - f2;
  return {h00 * a.x + h10 * a.tx + h01 * b.x + h11 * b.tx, h00 * a.z + h10 * a.tz + h01 * b.z + h11 * b.tz};
}
// The unit vector of t0 + f (t1 - t0). A zero vector (the tangents cancel)
// falls back to the chord direction, then to (0, 1): the physics task must
// not stop on a line's data.
inline ILVec ILSegTangent(const std::vector<ILSegRecord>& r, int k, float f) {
  const ILSegRecord &a = r[(size_t)k], &b = ILSegNext(r, k);
  ILVec t{a.tx + f * (b.tx - a.tx), a.tz + f * (b.tz - a.tz)};
  float len = std::sqrt(t.x * t.x + t.z * t.z);
  if (!(len > 1e-12f)) {
    t = ILVec{b.x - a.x, b.z - a.z};
    len = std::sqrt(t.x * t.x + t.z * t.z);
    if (!(len > 1e-12f)) return {0, 1};
  }
  return {t.x / len, t.z / len};
}

// ---------------------------------------------------------------- the line

class ILine {
 public:
  ILine() = default;
  virtual ~ILine() = default;
  ILine(const ILine&) = delete;
  ILine& operator=(const ILine&) = delete;

  // Loads the named 'ILIN' resource, reversed when asked. False (the line
  // keeps what it had) when missing or refused.
  virtual bool Load(const char* name, bool reverse) = 0;

  // Follows the car: the first call and the first after a reset search the
  // whole ring, later ones advance from the current segment.
  void Track(const Point3D& position, const Point3D& velocity);
  // Nothing in the game calls this; kept with the rest of the interface.
  void ResetBead();
  // The first segment, or null without a ring.
  const ILSegRecord* GetSeg0() const { return segs_.empty() ? nullptr : &segs_[0]; }
  ILPos GetPosition() const { return {bead_.s, bead_.f}; }
  int32_t GetPackedPosition() const;
  // Distance along the line of a packed position (0 for a segment not in
  // the ring).
  float DistanceAtPacked(int32_t packed) const;
  ILPos PositionAtDistance(float d) const;
  // Writes the single-resource file (type 'ILIN' version 3); logs and
  // returns false without segments or when the file cannot be written.
  bool Save(const char* path) const;

  bool OnLine() const { return bead_.on_line; }
  bool HasSegment() const { return bead_.s >= 0; }
  int Count() const { return (int)segs_.size(); }
  const std::vector<ILSegRecord>& Segments() const { return segs_; }
  const ILSegRecord& Seg(int k) const { return segs_[(size_t)k]; }
  int Next(int k) const { return k + 1 < (int)segs_.size() ? k + 1 : 0; }
  // The look-ahead point of the last PointAhead, for the debug view.
  bool LookAheadValid() const { return bead_.ahead_valid; }
  ILVec LookAhead() const { return bead_.ahead; }

 private:
  friend struct ILineAccess;
  struct Bead {
    int s = -1;
    float f = 0;
    Point3D pos{};
    Point3D vel{};
    bool research = true;
    bool on_line = false;
    ILVec ahead;
    bool ahead_valid = false;
  };
  struct Kept {
    int s = -1;
    uint32_t f_bits = 0;
    ILVec p{}, t{};
  };

  // The next Track searches the whole ring (a car put back elsewhere).
  void Reproject() { bead_.research = true; }
  // True until the next Track (the first, or the first after a reset).
  bool Searching() const { return bead_.research; }
  float GetDistance() const;
  int GetSector() const;
  // The point `distance` ahead of the tracker, the target velocity there
  // (unit tangent x interpolated target speed) and its place.
  ILVec PointAhead(float distance, ILVec* direction = nullptr, ILPos* pos = nullptr);
  // The segment whose start point is nearest (-1 without a ring).
  int FindNearestStart(float x, float z) const;
  // Takes a ring that passed the reader (linked again here).
  void Assign(ILineFile line);
  void Project(float qx, float qz);
  void Advance(float qx, float qz);
  // The curve's point and unit tangent at (s, f): the last ones worked out
  // when they are at the same place (a tracked car's walk starts where the
  // last one ended), else worked out and kept.
  void PointAndTangent(int s, float f, ILVec* p, ILVec* t);
  // Forgets the kept point: the segments changed.
  void ForgetPoint() { kept_.s = -1; }

  std::vector<ILSegRecord> segs_;
  Bead bead_;
  Kept kept_;
};

// A line held in its own copy of a loaded resource.
class ResIdealLine : public ILine {
 public:
  bool Load(const char* name, bool reverse) override;
};

// The referee's line for one car: progress, sector, lateral offset and the
// time stamps that give the gaps between cars.
class TimingLine : public ResIdealLine {
 public:
  // Loads "track.ild", else "dlatlong.ili", reversed when asked; without
  // either the line is empty and every query answers 0 or false.
  explicit TimingLine(bool reversed);
  // A given ring (tests, tools).
  TimingLine(const ILineFile& line, bool reversed);

  // Full search at the last car position, stamps cleared to now + 1000 s.
  void ResetTimes();
  // Follows the car; true when its sector changed.
  bool Update(const Point3D& position, int car);
  // Seconds by which this car trails the other.
  float TimeGap(const TimingLine& other) const;
  float LateralOffset() const { return OnLine() ? lateral_ : 0.0f; }
  float TotalLength() const { return total_length_; }
  // The sector of the last update that found the car (0 without one).
  int Sector() const { return sector_; }
  ILVec LineTangent() const { return tangent_; }
  float Stamp(int k) const { return times_[(size_t)k]; }

 private:
  friend struct ILineAccess;
  friend int TimingLineCarNumber(const TimingLine& t);
  void Setup();
  void RecomputeOffset();
  ILVec LineNormal() const { return {tangent_.z, -tangent_.x}; }

  std::vector<float> times_;
  float total_length_ = 0;
  ILVec point_, tangent_{0, 1};
  float lateral_ = 0, lateral_change_ = 0;
  int car_ = -1;
  bool first_pass_ = false;
  int last_stamped_ = 0;
  int sector_ = 0;
};
