// Ideal and timing lines: reversal, packing, tracking a car round a ring,
// time stamps and gaps, lines without segments, and the editor's writer.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstring>

#include "../resources/res_fixture.h"
#include "ai/iline.h"
#include "ai/iline_local.h"
#include "ai/ilinefile_local.h"
#include "circle_line.h"
#include "physics/physics.h"
#include "physics/physics_local.h"

namespace {

constexpr float kPi = 3.14159265f;

// A circle of radius r, n segments, counter-clockwise seen from above
// (start at (0, r)), sectors from a pattern or thirds.
ILineFile Circle(int n, float r, std::vector<uint8_t> sectors = {}) {
  ILineFile l = CircleLine(n, r, 12, 30);
  for (int k = 0; k < n; k++) {
    ILSegRecord& s = l.segs[(size_t)k];
    s.speed = 30 + (float)k;
    if (!sectors.empty()) s.sector = sectors[(size_t)k];
    s.side = k % 2;
  }
  ILineFileLink(&l);
  return l;
}

Point3D OnCircle(float r, float a) { return Point3D{-r * std::sin(a), 0, r * std::cos(a)}; }

class LineTime : public ::testing::Test {
 protected:
  void SetUp() override { PhysicsSetTickCount(0); }
  void TearDown() override { PhysicsSetTickCount(0); }
};

TEST(ILineReverse, SameFirstSegmentOppositeOrderMovedLengthsNegatedTangents) {
  // Uneven lengths so that the move by one place shows.
  ILineFile f = Circle(6, 100);
  f.segs[2].x += 10;
  for (int k = 0; k < 6; k++) f.segs[(size_t)k].length = ILSegArcLength(f.segs, k);
  ILineFile r = f;
  ILineReverse(&r);
  ASSERT_EQ(r.segs.size(), 6u);
  const int order[6] = {0, 5, 4, 3, 2, 1};
  float d = 0;
  for (int k = 0; k < 6; k++) {
    const ILSegRecord &a = r.segs[(size_t)k], &o = f.segs[(size_t)order[k]];
    EXPECT_EQ(a.x, o.x);
    EXPECT_EQ(a.tx, -o.tx);
    EXPECT_EQ(a.tz, -o.tz);
    EXPECT_EQ(a.speed, o.speed);
    // segment k runs back over the forward segment before its start point
    EXPECT_EQ(a.length, f.segs[(size_t)(order[k] + 5) % 6].length) << k;
    EXPECT_FLOAT_EQ(a.distance, d);
    d += a.length;
  }
  // The moved lengths are the arc lengths of the reversed curves.
  for (int k = 0; k < 6; k++) EXPECT_NEAR(r.segs[(size_t)k].length, ILSegArcLength(r.segs, k), 1e-3f);
}

TEST(ILineReverse, SectorsRenumberedFromOneWithoutAFifth) {
  struct Case {
    std::vector<uint8_t> forward, reversed;
  } cases[] = {
      {{1, 1, 2, 2, 3, 3}, {1, 1, 2, 2, 3, 3}},
      {{1, 1, 2, 2, 3, 3, 4, 4}, {1, 1, 2, 2, 3, 3, 4, 4}},
      {{1, 2, 2, 2, 3, 3}, {1, 1, 2, 2, 2, 3}},
      {{1, 1, 1, 2, 3, 3}, {1, 1, 2, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    ILineFile f = Circle((int)c.forward.size(), 100, c.forward);
    ILineReverse(&f);
    std::vector<uint8_t> got;
    for (const ILSegRecord& s : f.segs) got.push_back(s.sector);
    EXPECT_EQ(got, c.reversed);
  }
  // A line without sectors keeps 0.
  ILineFile z = Circle(6, 100, {0, 0, 0, 0, 0, 0});
  ILineReverse(&z);
  for (const ILSegRecord& s : z.segs) EXPECT_EQ(s.sector, 0);
}

TEST(ILinePack, FractionEnds) {
  EXPECT_EQ(ILinePack(3, 1.0f), (3 << 16) | 65535);
  EXPECT_EQ(ILinePack(3, 0.0f), 3 << 16);
  EXPECT_EQ(ILineUnpack((5 << 16) | 65535).f, 1.0f);
  EXPECT_EQ(ILineUnpack((5 << 16) | 65535).seg, 5);
  EXPECT_EQ(ILinePack(1, 1.0f + FLT_EPSILON) & 0xFFFF, 65535);
}

TEST_F(LineTime, TrackingRoundTheRingCountsSectorsAndDistance) {
  TimingLine t(Circle(36, 100), false);
  ASSERT_NEAR(t.TotalLength(), 2 * kPi * 100, 1.0f);
  int changes = 0;
  float last_d = -1;
  std::vector<int> sectors;
  // Two laps at 1 degree a step, starting just after the line.
  for (int i = 1; i <= 725; i++) {
    Point3D p = OnCircle(100, (float)i * kPi / 180);
    if (t.Update(p, 3)) {
      changes++;
      sectors.push_back(t.Sector());
    }
    ASSERT_TRUE(t.OnLine()) << i;
    float d = ILineAccess::GetDistance(&t);
    if (last_d - d < 600) {
      EXPECT_GT(d, last_d) << i;
    }
    last_d = d;
    EXPECT_NEAR(t.LateralOffset(), 0.0f, 0.05f);
  }
  EXPECT_EQ(TimingLineCarNumber(t), 3);
  // 0 -> 1 on the first find, then 2, 3, 1, 2, 3, 1
  EXPECT_EQ(sectors, (std::vector<int>{1, 2, 3, 1, 2, 3, 1}));
  EXPECT_EQ(changes, 7);
  // A car outside the circle (right of the way round) has a positive offset
  // along the normal (tz, -tx); far away it is off the line and reads 0.
  t.Update(OnCircle(104, 10 * kPi / 180), 3);
  EXPECT_NEAR(t.LateralOffset(), 4.0f, 0.1f);
  t.Update(OnCircle(300, 11 * kPi / 180), 3);
  EXPECT_FALSE(t.OnLine());
  EXPECT_EQ(t.LateralOffset(), 0.0f);
}

TEST_F(LineTime, StampsStartAtTheFirstSegmentAndGapsFollowThem) {
  ILineFile ring = Circle(36, 100);
  PhysicsSetTickCount(100);
  float later = PhysicsGetTime() + 1000;
  TimingLine a(ring, false), b(ring, false);
  // Behind the line: nothing is stamped before the first segment.
  for (int i = -20; i < 0; i++) {
    PhysicsAddTick();
    a.Update(OnCircle(100, (float)i * kPi / 180), 0);
  }
  for (int k = 0; k < 36; k++) EXPECT_EQ(a.Stamp(k), later);
  // Car a crosses segment starts every 10 degrees, each stamped once at the
  // tick it left the segment.
  std::vector<float> left(36, -1);
  for (int i = 0; i <= 100; i++) {
    PhysicsAddTick();
    a.Update(OnCircle(100, ((float)i + 0.5f) * kPi / 180), 0);
    if (i > 0 && i % 10 == 0) left[(size_t)(i / 10 - 1)] = PhysicsGetTime();
  }
  for (int k = 0; k < 10; k++) EXPECT_FLOAT_EQ(a.Stamp(k), left[(size_t)k]) << k;
  EXPECT_EQ(a.Stamp(10), later);
  // Car b follows 2 degrees later (2 ticks) on the same segments.
  PhysicsSetTickCount(100);
  for (int i = -2; i <= 97; i++) {
    if (i > -2) PhysicsAddTick();
    b.Update(OnCircle(100, ((float)i + 0.5f) * kPi / 180), 1);
  }
  PhysicsSetTickCount(300);
  a.Update(OnCircle(100, 101.5f * kPi / 180), 0);
  b.Update(OnCircle(100, 100.5f * kPi / 180), 1);
  // Both on segment 10: b trails a by b's stamp minus a's at segment 9.
  EXPECT_FLOAT_EQ(b.TimeGap(a), b.Stamp(9) - a.Stamp(9));
  EXPECT_GT(b.TimeGap(a), 0.0f);
}

TEST_F(LineTime, EmptyAndLostLinesAnswerZero) {
  TimingLine empty(ILineFile{}, false);
  EXPECT_EQ(empty.TotalLength(), 0.0f);
  EXPECT_FALSE(empty.Update(Point3D{1, 0, 2}, 0));
  EXPECT_EQ(ILineAccess::GetSector(&empty), 0);
  EXPECT_EQ(empty.GetPackedPosition(), 0);
  EXPECT_EQ(empty.TimeGap(empty), 0.0f);
  EXPECT_EQ(empty.PositionAtDistance(5).seg, -1);
  ILVec dir;
  ILVec p = ILineAccess::PointAhead(&empty, 10, &dir);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(dir.z, 1.0f);
  // A ring whose tangents all point ahead (+z): a car behind all of it lies
  // in no segment's slab. No segment, no sector change, and a later update
  // finds the car.
  ILineFile odd;
  const float pts[3][2] = {{0, 0}, {0, 10}, {5, 20}};
  for (auto& q : pts) {
    ILSegRecord s{};
    s.x = q[0], s.z = q[1], s.tz = 10, s.length = 10, s.width = 10, s.sector = 1;
    odd.segs.push_back(s);
  }
  TimingLine t(odd, false);
  EXPECT_FALSE(t.Update(Point3D{0, 0, -100}, 0));
  EXPECT_FALSE(t.HasSegment());
  EXPECT_EQ(t.LateralOffset(), 0.0f);
  EXPECT_TRUE(t.Update(Point3D{0, 0, 5}, 0));
  EXPECT_TRUE(t.HasSegment());
  EXPECT_EQ(t.Sector(), 1);
}

TEST(ILine, QueriesAlongTheLine) {
  TimingLine t(Circle(36, 100), false);
  t.Update(OnCircle(100, 45 * kPi / 180 + 0.001f), 0);
  ILPos at = t.PositionAtDistance(ILineAccess::GetDistance(&t));
  EXPECT_EQ(at.seg, t.GetPosition().seg);
  EXPECT_NEAR(at.f, t.GetPosition().f, 1e-3f);
  EXPECT_NEAR(t.DistanceAtPacked(t.GetPackedPosition()), ILineAccess::GetDistance(&t), 0.01f);
  EXPECT_EQ(t.DistanceAtPacked(999 << 16), 0.0f);
  // Half a segment ahead; a huge distance stops after one turn of the ring.
  ILVec dir;
  ILPos pos;
  ILineAccess::PointAhead(&t, t.Seg(4).length * 0.25f, &dir, &pos);
  EXPECT_EQ(pos.seg, 4);
  float v = std::sqrt(dir.x * dir.x + dir.z * dir.z);
  EXPECT_NEAR(v, (1 - pos.f) * t.Seg(4).speed + pos.f * t.Seg(5).speed, 1e-3f);
  ILineAccess::PointAhead(&t, 1e9f, &dir, &pos);
  EXPECT_GE(pos.seg, 0);
  EXPECT_EQ(
      ILineAccess::FindNearestStart(&t, OnCircle(100, 0.9f * 10 * kPi / 180).x, OnCircle(100, 0.9f * 10 * kPi / 180).z),
      1);
  // Counter-clockwise: every segment turns left.
  EXPECT_TRUE(ILSegTurnDirection(t.Segments(), 7));
  EXPECT_NEAR(ILSegCurvature(t.Segments(), 7), 0.01f, 0.0005f);
}

class IdealLineFile : public rtest::ResFixture {};

TEST_F(IdealLineFile, EditedLineSavesAndLoadsBack) {
  IdealLine e;
  EXPECT_EQ(e.GetSpeed(0, 0), -1.0f);
  EXPECT_FALSE(e.Save(kernel_->file("none.ili").c_str()));
  EXPECT_NE(Log().find("Can't save ILine: no data"), std::string::npos);
  for (int k = 0; k < 16; k++) {
    ASSERT_TRUE(e.Append(100.0f * std::cos(k * kPi / 8), 100.0f * std::sin(k * kPi / 8), 12, 1 + k / 6));
    EXPECT_EQ(e.IsClosed(), k >= 15) << k;
  }
  e.InsertAfterNearest(90, 40, 14);
  ASSERT_EQ(e.Count(), 17);
  EXPECT_EQ(e.Seg(2).width, 14.0f);
  e.SetSpeed(90, 40, 33);
  e.AddWidth(90, 40, 1);
  EXPECT_EQ(e.GetSpeed(90, 40), 33.0f);
  EXPECT_EQ(e.GetWidth(90, 40), 15.0f);
  e.ScaleSpeeds(2);
  EXPECT_EQ(e.GetSpeed(90, 40), 66.0f);
  for (int k = 0; k + 1 < e.Count(); k++) EXPECT_FLOAT_EQ(e.Seg(k + 1).distance, e.Seg(k).distance + e.Seg(k).length);
  ASSERT_TRUE(e.Save(kernel_->file("edit.ili").c_str()));
  ResIdealLine back;
  ASSERT_TRUE(back.Load("edit.ili", false)) << Log();
  ASSERT_EQ(back.Count(), 17);
  EXPECT_EQ(back.Seg(2).speed, 66.0f);
  EXPECT_EQ(back.Seg(16).index, 16);
  // A missing line falls back to nothing: the timing line is empty.
  TimingLine none(false);
  EXPECT_EQ(none.Count(), 0);
}

}  // namespace

// ---------------------------------------------------------------- built tracks

namespace {

const char* const kCircuits[] = {"dundas", "kenyon", "uptown", "nfield", "hastings", "heaven", "limbo", "bemidji"};

class BuiltLines : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_ = std::make_unique<ztest::KernelScope>(ztest::KernelOptions{false, false, true});
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(ZORVO_DATA_DIR), 0);
    ASSERT_TRUE(ResourceBegin(".", kernel_->root().c_str()));
  }
  void TearDown() override {
    ResourceFreeAll();
    ResourceEnd();
    if (chdir(old_cwd_) != 0) ADD_FAILURE() << "chdir back";
    kernel_.reset();
  }
  std::unique_ptr<ztest::KernelScope> kernel_;
  char old_cwd_[4096] = {};
};

// Drives the timing line of a circuit along its racing line (a point every
// metre or so) and returns the sectors entered, in order.
std::vector<int> DriveLap(TimingLine* t, const ResIdealLine& racing, float laps) {
  std::vector<int> entered;
  int n = racing.Count();
  for (int pass = 0; pass < (int)std::ceil(laps); pass++) {
    for (int k = 0; k < n; k++) {
      if (pass + (float)k / (float)n > laps) return entered;
      int steps = std::max(2, (int)racing.Seg(k).length);
      for (int i = 0; i < steps; i++) {
        ILVec p = ILSegHermite(racing.Segments(), k, (float)i / (float)steps);
        if (t->Update(Point3D{p.x, 0, p.z}, 0)) entered.push_back(t->Sector());
        if (!t->OnLine()) {
          ADD_FAILURE() << "lost at segment " << k << " step " << i << ", tracker on " << t->GetPosition().seg;
          return entered;
        }
        EXPECT_LT(std::fabs(t->LateralOffset()), 10.0f);
      }
    }
  }
  return entered;
}

TEST_F(BuiltLines, EveryCircuitTimesSectorsBothWaysRound) {
  for (const char* track : kCircuits) {
    SCOPED_TRACE(track);
    ASSERT_TRUE(ResourceSetTryLoad((std::string(track) + ".trk").c_str()));
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(reversed ? "reversed" : "forward");
      TimingLine t(reversed);
      ASSERT_GT(t.Count(), 16);
      ResIdealLine racing;
      ASSERT_TRUE(racing.Load(reversed ? "rdefault.ili" : "default.ili", false));
      // The reversed racing line on file is the forward one turned round.
      if (reversed) {
        ResIdealLine turned;
        ASSERT_TRUE(turned.Load("default.ili", true));
        ASSERT_EQ(turned.Count(), racing.Count());
        for (int k = 0; k < racing.Count(); k++) {
          EXPECT_EQ(turned.Seg(k).x, racing.Seg(k).x);
          EXPECT_EQ(turned.Seg(k).length, racing.Seg(k).length);
          EXPECT_EQ(turned.Seg(k).sector, racing.Seg(k).sector);
        }
      }
      // Starting on the line: 1, then 2, 3 and 1 again at the line.
      std::vector<int> got = DriveLap(&t, racing, 1.02f);
      EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 1}));
      EXPECT_NEAR(ILineAccess::GetDistance(&t), 0.02f * t.TotalLength(), 0.01f * t.TotalLength());
    }
    ResourceSetUnload((std::string(track) + ".trk").c_str());
  }
}

}  // namespace
