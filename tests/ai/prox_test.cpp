// Proximity table: pair layout, distance and approach orders, relative
// values seen from either car, and the one-car table.
#include "ai/prox.h"

#include <cmath>

#include "ai_fixture.h"

namespace {

using aitest::AIFixture;
using ProxTest = AIFixture;

TEST_F(ProxTest, OneCarHasNoPartnersAndEveryPairIsBuiltOnce) {
  Proxer one(1);
  EXPECT_EQ(one.Edges(), 0);
  one.Set(0, 1, 2, 3, 4);
  one.Update();
  EXPECT_EQ(one.Partner(0, 0), nullptr);
  EXPECT_EQ(one.Nearest(0, 0), nullptr);

  Proxer p(16);
  EXPECT_EQ(p.Edges(), 120);
  for (int i = 0; i < 16; i++) p.Set(i, (float)i * 10, 0, 0, 1);
  p.Update();
  for (int i = 0; i < 16; i++) {
    std::vector<int> seen(16, 0);
    for (int k = 0; k < 15; k++) {
      const ProxPair* q = p.Nearest(i, k);
      ASSERT_NE(q, nullptr);
      EXPECT_LT(q->a, q->b);
      seen[Proxer::Other(q, i)]++;
    }
    EXPECT_EQ(p.Nearest(i, 15), nullptr) << "the empty entry sorts last";
    for (int j = 0; j < 16; j++) EXPECT_EQ(seen[j], j == i ? 0 : 1);
  }
  // Nearest first, whichever side.
  EXPECT_EQ(Proxer::Other(p.Nearest(5, 0), 5) % 2, 0);  // 4 or 6
  EXPECT_EQ(std::abs(Proxer::Other(p.Nearest(5, 2), 5) - 5), 2);
}

TEST_F(ProxTest, ApproachOrderPutsCloseCarsFirstThenCarsAheadThenNearer) {
  Proxer p(4);
  p.Set(0, 0, 0, 0, 30);      // me, driving +z
  p.Set(1, 0, -3.9f, 0, 30);  // 3.9 m behind: closer than 4 m
  p.Set(2, 0, 20, 0, 30);     // 20 m ahead
  p.Set(3, 0, -10, 0, 30);    // 10 m behind
  p.Update();
  EXPECT_EQ(Proxer::Other(p.Partner(0, 0), 0), 1);
  EXPECT_EQ(Proxer::Other(p.Partner(0, 1), 0), 2) << "ahead before behind, though farther";
  EXPECT_EQ(Proxer::Other(p.Partner(0, 2), 0), 3);
  EXPECT_EQ(p.Partner(0, 3), nullptr);
  // Distance order ignores the direction.
  EXPECT_EQ(Proxer::Other(p.Nearest(0, 1), 0), 3);
}

TEST_F(ProxTest, RelativeValuesAreSeenFromEitherCar) {
  Proxer p(2);
  p.Set(0, 1, 2, 10, 0);
  p.Set(1, 4, 6, 7, 1);
  p.Update();
  const ProxPair* q = p.Partner(0, 0);
  ASSERT_NE(q, nullptr);
  float dx, dz, dvx, dvz;
  p.Relative(q, 0, &dx, &dz, &dvx, &dvz);
  EXPECT_FLOAT_EQ(dx, 3);
  EXPECT_FLOAT_EQ(dz, 4);
  EXPECT_FLOAT_EQ(dvx, -3);
  EXPECT_FLOAT_EQ(dvz, 1);
  p.Relative(q, 1, &dx, &dz, &dvx, &dvz);
  EXPECT_FLOAT_EQ(dx, -3);
  EXPECT_FLOAT_EQ(dz, -4);
  EXPECT_FLOAT_EQ(dvx, 3);
}

TEST_F(ProxTest, NearlyEqualDistancesSortWithoutHarm) {
  // Many partners within 0.1 of each other in squared distance: the
  // comparison is not an order, and the sort must still keep every entry.
  Proxer p(16);
  for (int i = 0; i < 16; i++) {
    float a = (float)i * 0.39f;
    p.Set(i, 5.0f * std::cos(a) + (float)(i % 3) * 0.001f, 5.0f * std::sin(a), 0, 0);
  }
  p.Update();
  for (int i = 0; i < 16; i++) {
    std::vector<int> seen(16, 0);
    for (int k = 0; k < 15; k++) seen[Proxer::Other(p.Nearest(i, k), i)]++;
    for (int j = 0; j < 16; j++) EXPECT_EQ(seen[j], j == i ? 0 : 1);
  }
}

TEST_F(ProxTest, BadObjectsStopTheProgram) {
  EXPECT_DEATH(Proxer(0), "");
  Proxer p(2);
  EXPECT_DEATH(p.Set(2, 0, 0, 0, 0), "");
  EXPECT_DEATH(p.Partner(0, 2), "");
}

}  // namespace
