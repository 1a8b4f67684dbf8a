// The AI module: race begin with ghosts and unlisted tracks, the per-track
// table, car codes for line and notes names, the replay's AI message, and
// the setup of an AI car from its driver.
#include <cstring>

#include "ai/ai_api.h"
#include "ai/ai_local.h"
#include "ai/aicar.h"
#include "ai/aicar_local.h"
#include "ai/drivers.h"
#include "ai/drivers_local.h"
#include "ai/prox.h"
#include "ai_fixture.h"
#include "physics/carfile.h"

namespace {

using ModuleTest = aitest::AIFixture;

// Checks the AI module from race begin to car setup against fixed figures. The table, car code and
// event tests run without the fixture; the others use it and its root folder for their files. The
// setup tests put the sample car files there first, then begin the drivers, and one of them begins
// the drivers again on a roster it has written itself.
TEST_F(ModuleTest, RaceBeginCountsGhostEntriesAndRefusesAnUnlistedTrack) {
  AIRaceSetup s;
  s.car_count = 8;
  s.ghost_count = 1;
  s.track_number = 3;
  s.reversed = true;
  ASSERT_TRUE(AIBegin(s));
  // Eight cars less one ghost leave seven; the ghost takes no place in the proximity table.
  EXPECT_EQ(AIGetProxCount(), 7);
  ASSERT_NE(AIGetProxer(), nullptr);
  EXPECT_EQ(AIGetProxer()->MaxObjs(), 7);
  // Reversed tracks sit eight further on: 3 + 8 = 11.
  EXPECT_EQ(AICurrentTrackIndex(), 11);
  EXPECT_EQ(AIGetTrackLapTicks(), 10312) << "row 11 is row 3";
  AIEnd();
  EXPECT_EQ(AIGetProxer(), nullptr);

  s.track_number = -1;
  EXPECT_FALSE(AIBegin(s));
  EXPECT_NE(Log().find("not listed in tracks.tab"), std::string::npos);
  s.track_number = 0;
  s.car_count = 1;
  s.ghost_count = 1;
  EXPECT_FALSE(AIBegin(s)) << "a race of only a ghost has no proximity table";
  // After a refused begin AIEnd ends the process, so it may be called only after a begin that
  // succeeded. The death test runs it in a child process, and this one goes on.
  EXPECT_DEATH(AIEnd(), "");
}

TEST(AITable, RowsAndMasking) {
  struct Row {
    int index;
    float a, b;
    int c, ticks;
    float e;
  } rows[] = {{0, 8, 3, 1, 6750, 5.5f},  {5, 5, 2, 0, 5875, 10.5f}, {8, 3, 0.8f, 1, 7500, 5.5f},
              {9, 5, 1, 1, 6562, 6},     {12, 3, 1, 1, 6562, 8},    {15, 5, 1.3f, 1, 2687, 5},
              {16, 8, 3, 1, 6750, 5.5f}, {-1, 5, 1.3f, 1, 2687, 5}};
  // The last two rows show the index wrapping by its low four bits: 16 reads the same values as 0,
  // and -1 the same as 15.
  for (const Row& r : rows) {
    const AITrackParams& p = AIGetTrackParams(r.index);
    EXPECT_FLOAT_EQ(p.grid_hold, r.a) << r.index;
    EXPECT_FLOAT_EQ(p.grid_step, r.b) << r.index;
    EXPECT_EQ(p.traction, r.c) << r.index;
    EXPECT_EQ(p.lap_ticks, r.ticks) << r.index;
    EXPECT_FLOAT_EQ(p.first_lap_add, r.e) << r.index;
  }
}

TEST(AITable, CarCodesAndLabels) {
  char code[8];
  struct {
    const char* name;
    const char* code;
  } cases[] = {{"zorvo", "zorv"}, {"ZorvoGT", "zgt"}, {"kestrel", "kest"}, {"abc", "abc"}};
  // A plain name gives its first four letters, a shorter one stays whole, and ZorvoGT has the code
  // zgt instead of zorv.
  for (const auto& c : cases) {
    AICarCode(c.name, code);
    EXPECT_STREQ(code, c.code) << c.name;
  }
  EXPECT_STREQ(AILabelName(AIL_LAPTIME_SLOWDOWN), "laptime slowdown");
  EXPECT_STREQ(AILabelName(AIL_CONTACT_FLIP), "CONTACT-FLIP");
  EXPECT_STREQ(AILabelName(AIL_MPH), "MPH");
}

TEST(AIEvent, KindsOtherThanZeroOrOneAreRefusedNotFatal) {
  unsigned char ev[AI_EVENT_SIZE];
  memset(ev, 'x', sizeof ev);  // the text without its NUL
  for (int kind : {0, 1, 2, -1}) {
    memcpy(ev, &kind, 4);
    int k, v, car;
    // Room for 32 characters and the NUL the parser must add, as the event's text has none; the
    // length is checked for refused kinds too.
    char text[33];
    EXPECT_EQ(AIEventParse(ev, &k, &v, &car, text), kind == 0 || kind == 1) << kind;
    EXPECT_EQ(strlen(text), 32u);
  }
}

class SetupTest : public aitest::AIFixture {
 protected:
  // The base set-up comes first because it makes the kernel whose root Put writes into. The
  // tear-down runs the other way, ending the drivers while the kernel still exists.
  void SetUp() override {
    AIFixture::SetUp();
    for (const char* f : {"zorvo.car", "kestrel.car"}) {
      std::string s = ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/" + f);
      Put(f, std::vector<uint8_t>(s.begin(), s.end()));
    }
    AIDriversBegin();
  }
  void TearDown() override {
    AIDriversEnd();
    AIFixture::TearDown();
  }
};

TEST_F(SetupTest, GearsFromTheCarFileAndFactorsFromTheDriver) {
  AISetStrength(2);
  CarSetup s;
  AILoadCarSetup(&s, "zorvo", 0, 1, false);
  const AIDriverRecord* r = AIGetDriverRecord(0);
  ASSERT_GT(s.gear_ratio[0], 0.0f);
  // The first ratio is K / 39, the others K / (gear base x table value):
  // with the six-gear table, gear 1 / gear 5 = (144 x 1.0) / 39.
  CarFile cf;
  ResourceSetLoad("zorvo.car");
  ASSERT_TRUE(CarFileLoad(&cf, "zorvo.cf", nullptr, 0));
  ResourceSetUnload("zorvo.car");
  int n = cf.num_gears;
  ASSERT_GE(n, 5);
  EXPECT_NEAR(s.gear_ratio[0] / s.gear_ratio[n - 1], 144.0f / 39.0f, 1e-3f);
  EXPECT_FLOAT_EQ(s.power, r->track[1].first_factor * r->gear_factor);
  // Without a car file the fixed ratios.
  CarSetup f;
  AILoadCarSetup(&f, "nosuchcar", 0, 1, false);
  EXPECT_FLOAT_EQ(f.gear_ratio[0], 2.66f);
  EXPECT_FLOAT_EQ(f.gear_ratio[5], 0.5f);
}

TEST_F(SetupTest, DriverMassAndPowerAdjustTheCar) {
  // A roster whose Easy drivers are 0: mass 100 and power 1.0 (no change),
  // 1: mass 3000 and power 1.2.
  AIDriversEnd();
  AIRoster r;
  for (auto& level : r.level) {
    AIDriverRecord a = AIDriverDefaults(), b = AIDriverDefaults();
    a.mass = 100;
    a.power = 1.0f;
    b.mass = 3000;
    b.power = 1.2f;
    level = {a, b};
  }
  std::vector<uint8_t> p = AIRosterPayload(r);
  Put("aidriver.adr", ResourceSingleImage(AIDR_TYPE, 2, p.data(), p.size()));
  AIDriversBegin();
  ASSERT_TRUE(AIDriversFromFile());
  AISetStrength(0);
  for (int car : {0, 1}) {
    CarData cd{};
    cd.mass = 2800;
    cd.peak_power = 300;
    cd.peak_torque = 280;
    cd.car_number = car;
    AIAdjustCarData(&cd);
    // A driver mass of 3000 replaces the car's 2800 while 100 leaves it as it is; power
    // multiplies, so 300 x 1.2 = 360 and 280 x 1.2 = 336.
    EXPECT_FLOAT_EQ(cd.mass, car ? 3000.0f : 2800.0f);
    EXPECT_FLOAT_EQ(cd.peak_power, car ? 360.0f : 300.0f);
    EXPECT_FLOAT_EQ(cd.peak_torque, car ? 336.0f : 280.0f);
  }
}

}  // namespace
