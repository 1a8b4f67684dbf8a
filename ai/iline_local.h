// The rest of the segment maths of ideal lines, the line's reversal and
// filled values, packed positions, and the editable line.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ai/iline.h"

// ---------------------------------------------------------------- segment maths
// Each takes a ring and a segment index; the segment runs to the start of the
// following one (the last to the first).

// The chord point p0 + f (p1 - p0).
ILVec ILSegPosition(const std::vector<ILSegRecord>& ring, int k, float f);
// Turn of the unit tangents over the arc length (1000 chords).
float ILSegCurvature(const std::vector<ILSegRecord>& ring, int k);
// True for a left-hand turn seen from above (+x right, +z ahead).
bool ILSegTurnDirection(const std::vector<ILSegRecord>& ring, int k);
// Arc length of the curve summed as 64 chords.
float ILSegArcLength(const std::vector<ILSegRecord>& ring, int k);

// Turns a line to run the other way round from the same first segment:
// order reversed and rotated by one, the segments' own values (length and
// sector) moved one place so that each still describes the stretch it
// covers, distances summed again, tangents negated, sectors renumbered from 1.
// The values a line's direction decides are then filled again (below).
void ILineReverse(ILineFile* line);

// Fills the values that follow from the lengths, target speeds and bends in
// the line's direction: each segment's time from the first at the target
// speeds; the lift distance, to the next apex (a bend that is a local most
// and tighter than 150 m); and the brake distance, to where the target
// speed next stops rising (0 where it falls or holds, short of the line's
// top speed). Both distances stop at ILSEG_FAR.
void ILineFillTimesAndMarks(ILineFile* line);
constexpr float ILSEG_FAR = 1000.0f;

// Packed line position: segment << 16 | fraction x 65535 (truncated).
int32_t ILinePack(int seg, float f);
ILPos ILineUnpack(int32_t packed);

// What the AI's own code (and the lines derived from ILine) reaches of a
// line beyond what other folders see: its segments and tracker, the
// look-ahead and nearest-start queries, and the timing line's lateral change.
struct ILineAccess {
  static std::vector<ILSegRecord>& Segs(ILine* l) { return l->segs_; }
  static auto& BeadOf(ILine* l) { return l->bead_; }
  static const auto& BeadOf(const ILine* l) { return l->bead_; }
  static void Assign(ILine* l, ILineFile line) { l->Assign(std::move(line)); }
  static void Project(ILine* l, float qx, float qz) { l->Project(qx, qz); }
  static void PointAndTangent(ILine* l, int s, float f, ILVec* p, ILVec* t) { l->PointAndTangent(s, f, p, t); }
  static void ForgetPoint(ILine* l) { l->ForgetPoint(); }

  static void Reproject(ILine* l) { l->Reproject(); }
  static bool Searching(const ILine* l) { return l->Searching(); }
  static float GetDistance(const ILine* l) { return l->GetDistance(); }
  static int GetSector(const ILine* l) { return l->GetSector(); }
  static ILVec PointAhead(ILine* l, float distance, ILVec* direction = nullptr, ILPos* pos = nullptr) {
    return l->PointAhead(distance, direction, pos);
  }
  static int FindNearestStart(const ILine* l, float x, float z) { return l->FindNearestStart(x, z); }
  static float LateralChange(const TimingLine* t) { return t->lateral_change_; }
};

// test seam: the car number the last update gave the timing line.
inline int TimingLineCarNumber(const TimingLine& t) { return t.car_; }

// An editable line of at most 512 segments (the line editor).
class IdealLine : public ILine {
 public:
  static constexpr int kMaxNodes = 512;
  // Copies a loaded resource; more than kMaxNodes segments is the panic
  // "Out of memory!".
  bool Load(const char* name, bool reverse) override;

  void Remove(float x, float z);
  void SetSpeed(float x, float z, float speed);
  void AddWidth(float x, float z, float delta);
  float GetSpeed(float x, float z) const;  // -1 when empty
  float GetWidth(float x, float z) const;  // -1 when empty
  void ScaleSpeeds(float factor);
  // Appends at the end of the ring (tangent (10, 0), target speed 0).
  bool Append(float x, float z, float width, int sector);
  // Inserts after the segment nearest to the point (tangent (10, 0)).
  bool InsertAfterNearest(float x, float z, float width);
  // More than five segments and the last start less than 50 m from the first.
  bool IsClosed() const;

 private:
  // Lengths, distances and links after a change of the geometry.
  void Refresh();
};
