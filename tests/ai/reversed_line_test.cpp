// Racing lines driven the other way round: the line the reader turns round
// and the reversed line the builder writes both carry times and lift and
// brake distances for their own direction, so that each braking point lies
// before its corner as the car meets it.
#include <cmath>
#include <string>

#include "ai/iline.h"
#include "ai/iline_local.h"
#include "race_fixture.h"

namespace {

using aitest::RaceTest;

const char* const kCircuits[] = {"dundas", "kenyon", "uptown", "nfield", "hastings", "heaven", "limbo", "bemidji"};

// Distance from each segment's start to the next corner ahead: a slow
// point of the line (its target speed a local least, well under its top).
std::vector<float> CornerAhead(const ResIdealLine& l) {
  int n = l.Count();
  float top = 0;
  for (int k = 0; k < n; k++) top = std::max(top, l.Seg(k).speed);
  std::vector<bool> corner((size_t)n);
  for (int k = 0; k < n; k++) {
    float v = l.Seg(k).speed;
    corner[(size_t)k] = v < 0.8f * top && v <= l.Seg((k + n - 1) % n).speed && v <= l.Seg((k + 1) % n).speed;
  }
  std::vector<float> out((size_t)n, ILSEG_FAR);
  for (int k = 0; k < n; k++) {
    float d = 0;
    for (int m = 0; m < n && d < ILSEG_FAR; m++) {
      int j = (k + m) % n;
      if (corner[(size_t)j]) {
        out[(size_t)k] = d;
        break;
      }
      d += l.Seg(j).length;
    }
  }
  return out;
}

// Checks a line's times and braking points; the number of corners.
int ExpectOwnDirection(const ResIdealLine& l, const std::string& what) {
  int n = l.Count();
  EXPECT_GT(n, 16) << what;
  std::vector<float> corner = CornerAhead(l);
  int corners = 0, late = 0;
  for (int k = 0; k < n; k++) {
    const ILSegRecord& s = l.Seg(k);
    const ILSegRecord& next = l.Seg((k + 1) % n);
    // Times run with the segments at the mean of their end speeds.
    if (k + 1 < n) {
      EXPECT_NEAR(next.time - s.time, s.length / std::max(1.0f, 0.5f * (s.speed + next.speed)), 1e-3f)
          << what << " segment " << k;
    }
    if (corner[(size_t)k] == 0) corners++;
    // The braking point comes before the corner (at the slow point itself
    // the car is past it).
    if (corner[(size_t)k] > 0 && corner[(size_t)k] < ILSEG_FAR && s.brake_distance >= corner[(size_t)k]) late++;
  }
  EXPECT_EQ(late, 0) << what << ": segments whose braking point lies beyond the corner ahead";
  return corners;
}

TEST_F(RaceTest, ReversedLinesBrakeBeforeTheirCorners) {
  int corners = 0;
  for (const char* track : kCircuits) {
    ASSERT_TRUE(ResourceSetTryLoad((std::string(track) + ".trk").c_str()));
    ResIdealLine forward, turned, built;
    ASSERT_TRUE(forward.Load("default.ili", false)) << track;
    ASSERT_TRUE(turned.Load("default.ili", true)) << track;
    ASSERT_TRUE(built.Load("rdefault.ili", false)) << track;
    corners += ExpectOwnDirection(forward, std::string(track) + " forward");
    corners += ExpectOwnDirection(turned, std::string(track) + " default.ili turned round");
    corners += ExpectOwnDirection(built, std::string(track) + " rdefault.ili");
    // The turned line's lap is the same distance at the same speeds.
    int n = forward.Count();
    float lap_f = forward.Seg(n - 1).time, lap_t = turned.Seg(n - 1).time;
    EXPECT_NEAR(lap_t, lap_f, 0.05f * lap_f) << track;
    ResourceSetUnload((std::string(track) + ".trk").c_str());
  }
  EXPECT_GT(corners, 3 * 8) << "the circuits have hardly a corner between them";
}

// A hand-made ring turned round: the braking zone before the slow point
// moves to the other side of it.
TEST(ILineFillTimesAndMarks, TurnedRoundBrakesOnTheOtherSide) {
  // 12 segments of 10 m along a straight ring; the speed falls from 40 to
  // 20 over segments 3..6 and rises again over 6..9.
  ILineFile f;
  const float v[12] = {40, 40, 40, 35, 30, 25, 20, 24, 28, 32, 36, 40};
  for (int k = 0; k < 12; k++) {
    ILSegRecord s{};
    s.x = 10.0f * (float)k;
    s.tx = 10;
    s.width = 12;
    s.speed = v[k];
    s.length = 10;
    s.distance = 10.0f * (float)k;
    f.segs.push_back(s);
  }
  ILineFillTimesAndMarks(&f);
  // Forward: braking from segment 2's end; 20 m ahead of segment 1.
  EXPECT_FLOAT_EQ(f.segs[1].brake_distance, 10.0f);
  EXPECT_FLOAT_EQ(f.segs[3].brake_distance, 0.0f);
  EXPECT_FLOAT_EQ(f.segs[2].brake_distance, 0.0f);   // from the top speed down
  EXPECT_FLOAT_EQ(f.segs[7].brake_distance, 70.0f);  // the rise is not braking
  ILineReverse(&f);
  // Turned: old segment 10 is new 2; the speeds fall from new 1 (40) to the
  // slow point at new 6 (old 6), and the old braking zone is now a rise.
  EXPECT_FLOAT_EQ(f.segs[2].speed, 36.0f);
  EXPECT_FLOAT_EQ(f.segs[0].brake_distance, 10.0f);
  EXPECT_FLOAT_EQ(f.segs[1].brake_distance, 0.0f);
  EXPECT_FLOAT_EQ(f.segs[7].brake_distance, 60.0f);
  EXPECT_GT(f.segs[11].time, f.segs[1].time);
}

}  // namespace
