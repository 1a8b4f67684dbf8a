/*
 * Checks how int variables are bound to metrics by name, and where the tables behind them are
 * full. A binding made before its metric exists waits for the registration, and a value given to
 * TelemetrySet reaches the bound ints only when TelemetryUpdate runs for their set. The fixture
 * nests TelemetryBegin and TelemetryEnd inside the set-up and tear-down of the services.
 */
#include <string>

#include "svc_fixture.h"
#include "useful/telemetry.h"

namespace {

class TelemetryTest : public svc::Services {
 protected:
  void SetUp() override {
    Services::SetUp();
    TelemetryBegin();
  }
  void TearDown() override {
    TelemetryEnd();
    Services::TearDown();
  }
};

TEST_F(TelemetryTest, MetersFollowTheirMetricOnceRegistered) {
  int early = -1, twice_a = -1, twice_b = -1, other_set = -1;
  EXPECT_TRUE(TelemetryBind(0, "elapsed_time", &early));
  int id = TelemetryRegister("Elapsed_Time");
  TelemetrySet(id, 5);
  TelemetryUpdate(1);
  EXPECT_EQ(early, -1);  // another set
  TelemetryUpdate(0);
  EXPECT_EQ(early, 5);
  // Names match whatever their case, and one set may hold several meters of the same metric.
  EXPECT_TRUE(TelemetryBind(0, "ELAPSED_TIME", &twice_a));
  EXPECT_TRUE(TelemetryBind(0, "elapsed_time", &twice_b));
  EXPECT_TRUE(TelemetryBind(2, "elapsed_time", &other_set));
  TelemetrySet(id, 9);
  TelemetryUpdate(0);
  EXPECT_EQ(early, 9);
  EXPECT_EQ(twice_a, 9);
  EXPECT_EQ(twice_b, 9);
  EXPECT_EQ(other_set, -1);
  TelemetryUpdate(3);  // no meters: nothing happens

  int best = -1;
  int id2 = TelemetryRegister("best_lap_time");
  EXPECT_EQ(id2, id + 1);
  EXPECT_TRUE(TelemetryBind(0, "best_lap_time", &best));
  TelemetryUpdate(0);
  EXPECT_EQ(best, 0);  // a new metric starts at 0
}

TEST_F(TelemetryTest, LimitsOfTheTables) {
  static int sink[MAX_UNBOUND_METERS + 1];
  for (int i = 0; i < MAX_UNBOUND_METERS; i++) ASSERT_TRUE(TelemetryBind(1, "later", &sink[i]));
  EXPECT_FALSE(TelemetryBind(1, "never", &sink[MAX_UNBOUND_METERS]));
  // All 512 waiting meters land in one set: exactly full, not over.
  int id = TelemetryRegister("later");
  TelemetrySet(id, 3);
  TelemetryUpdate(1);
  EXPECT_EQ(sink[0], 3);
  EXPECT_EQ(sink[MAX_UNBOUND_METERS - 1], 3);
  // The metric exists now, so this bind goes straight to the full set 1 and is fatal; the full
  // waiting table only returned false.
  EXPECT_FATAL(TelemetryBind(1, "later", &sink[MAX_UNBOUND_METERS]), "num_meters < MAX_METERS");
  std::string longname(MAX_METRIC_NAME, 'n');
  EXPECT_FATAL(TelemetryRegister(longname.c_str()), "strlen(name) < MAX_METRIC_NAME");
  EXPECT_FATAL(TelemetryBind(0, longname.c_str(), &sink[0]), "strlen(name) < MAX_METRIC_NAME");
  EXPECT_FATAL(TelemetrySet(99, 1), "id >= 0");
  EXPECT_FATAL(TelemetryUpdate(TELEMETRY_MAX), "set >= 0 && set < TELEMETRY_MAX");
}

}  // namespace
