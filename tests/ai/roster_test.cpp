// Driver roster: the record layout, the checked reader with bad input, old
// forms converted and saved, the built-in drivers, the driver map, and the
// generated roster of the sample data.
#include <cmath>
#include <cstring>
#include <limits>

#include "ai/ai_api.h"
#include "ai/drivers.h"
#include "ai/drivers_local.h"
#include "ai/rostertext.h"
#include "ai_fixture.h"
#include "physics/phys_vec_local.h"

namespace {

using aitest::AIFixture;

// Builds a roster with the same number of drivers at each level and a patience that tells where a
// record came from: level times 100 plus index, so level 7's fifth driver has 704. A wrong stride
// or a mixed-up level in the callers then shows up as a wrong number.
AIRoster SmallRoster(int per_level) {
  AIRoster r;
  for (int s = 0; s < AI_STRENGTH_COUNT; s++)
    for (int i = 0; i < per_level; i++) {
      AIDriverRecord d = AIDriverDefaults();
      d.patience = (float)(s * 100 + i);
      r.level[s].push_back(d);
    }
  return r;
}

// Pins the byte layout as well as the defaults, since the offsets written out here and in the
// tests below depend on it. A level is 16 slots of 544 bytes plus a 4-byte count, 8708 in all, and
// eight levels make 69664.
TEST(RosterRecord, DefaultsAndLayout) {
  AIDriverRecord d = AIDriverDefaults();
  EXPECT_EQ(d.period, 1);
  EXPECT_FLOAT_EQ(d.brake_hold, 0.6f);
  EXPECT_FLOAT_EQ(d.throttle_scale, 2.4f);
  EXPECT_FLOAT_EQ(d.prox_decay, 0.999f);
  EXPECT_EQ(d.relaxed_weight, 255);
  EXPECT_STREQ(d.car_name, "zorvo");
  EXPECT_FLOAT_EQ(d.track[15].gear_base, 144.0f);
  EXPECT_FLOAT_EQ(d.track[3].lap_time, -1.0f);
  std::vector<uint8_t> img = AIRosterPayload(SmallRoster(3));
  ASSERT_EQ(img.size(), 69664u);
  // Level 1, driver 2's patience, and level 1's count.
  float f;
  // Patience is the first field of a record, so this offset skips level 0 and two records of level
  // 1. The slots are always 16 per level even when only three are filled, which puts the count at
  // 16 * 544.
  memcpy(&f, img.data() + 8708 + 2 * 544, 4);
  EXPECT_FLOAT_EQ(f, 102.0f);
  EXPECT_EQ(ResReadInt(img.data() + 8708 + 16 * 544), 3);
}

// Damages one field at a time in a payload that is known to parse, so that a refusal can only come
// from that field.
TEST(RosterParse, RoundTripAndBadInputIsRefused) {
  std::vector<uint8_t> good = AIRosterPayload(SmallRoster(5));
  AIRoster back;
  std::string err;
  ASSERT_TRUE(AIRosterParse(good.data(), good.size(), 2, &back, &err)) << err;
  EXPECT_EQ(back.level[7].size(), 5u);
  EXPECT_FLOAT_EQ(back.level[7][4].patience, 704.0f);

  // A plain range test written as "less than the minimum or more than the maximum" lets NaN
  // through, because both comparisons are false for it. That is why NaN and infinity have cases of
  // their own.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Offsets are sums of whole levels, whole records and a field's place in its record. The NaN
  // track entry, for example, is at 144 + 5 * 24 + 8: the entries start at byte 144, each takes 24
  // bytes, and the field lies 8 bytes into entry 5.
  struct Case {
    const char* what;
    size_t offset;  // into the payload
    int kind;       // 0 int32, 1 float, 2 byte
    double value;
  } cases[] = {
      {"a level with no drivers", 16 * 544, 0, 0},
      {"a level of 17 drivers", 3 * 8708 + 16 * 544, 0, 17},
      {"a negative count", 16 * 544, 0, -1},
      {"a NaN patience", 0, 1, nan},
      {"an infinite speed factor", 8708 + 36, 1, inf},
      {"a NaN in a track entry", 144 + 5 * 24 + 8, 1, nan},
      {"a negative period", 4, 0, -2},
      {"a steering time of 0", 40, 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    // The value travels as a double, which holds each int32 exactly. Going through int32_t first
    // keeps -1 as the bit pattern 0xFFFFFFFF, whereas converting a negative double straight to
    // unsigned is undefined.
    if (c.kind == 0) ResPut32(bad.data() + c.offset, (uint32_t)(int32_t)c.value);
    if (c.kind == 1) {
      float v = (float)c.value;
      memcpy(bad.data() + c.offset, &v, 4);
    }
    // The output pointer is null here: these calls want only the verdict and the message.
    EXPECT_FALSE(AIRosterParse(bad.data(), bad.size(), 2, nullptr, &err)) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
  }
  std::vector<uint8_t> noname = good;
  // The name field takes bytes 112 to 143, right up to the track entries. Filling all 32 leaves no
  // terminator inside it, so a string read would run on into the next field.
  memset(noname.data() + 112, 'x', 32);
  EXPECT_FALSE(AIRosterParse(noname.data(), noname.size(), 2, nullptr, &err)) << "car name without NUL";
  // One byte short is refused, and so is the full payload when it is announced as version 1: size
  // and version must agree.
  EXPECT_FALSE(AIRosterParse(good.data(), good.size() - 1, 2, nullptr, &err));
  EXPECT_FALSE(AIRosterParse(good.data(), good.size(), 1, nullptr, &err));
}

class RosterTest : public AIFixture {
 protected:
  // The drivers and the strength are global state. A failed ASSERT leaves a test before its own
  // AIDriversEnd, and the driver map test never calls it, so both are put back here before the
  // base fixture goes.
  void TearDown() override {
    if (AIDriversBegun()) AIDriversEnd();
    AISetStrength(0);
    AIFixture::TearDown();
  }
  // Wraps the payload as a single resource under the name the driver code looks up. It must be
  // called before AIDriversBegin, which is where the file is read.
  void PutRoster(int version, const std::vector<uint8_t>& payload) {
    Put("aidriver.adr", ResourceSingleImage(AIDR_TYPE, (uint32_t)version, payload.data(), payload.size()));
  }
};

// No roster is put in place first, so AIDriversBegin has to make its own: twelve drivers at each
// of the first three levels and a single one at each of the other five.
TEST_F(RosterTest, WithoutAFileTheBuiltInDriversRace) {
  AIDriversBegin();
  EXPECT_FALSE(AIDriversFromFile());
  EXPECT_EQ(AIDriverCount(0), 12);
  EXPECT_EQ(AIDriverCount(1), 12);
  EXPECT_EQ(AIDriverCount(2), 12);
  for (int s = 3; s < 8; s++) EXPECT_EQ(AIDriverCount(s), 1);
  // Each randomiser keeps to its ranges.
  for (int i = 0; i < 12; i++) {
    const AIDriverRecord* e = AIDriverGet(0, i);
    EXPECT_GE(e->steer_time, 1.4f);
    EXPECT_LE(e->steer_time, 2.2f);
    EXPECT_GE(e->period, 2);
    EXPECT_LE(e->period, 3);
    EXPECT_GE(e->relaxed_weight, 150);
    EXPECT_LE(e->relaxed_weight, 199);
    const AIDriverRecord* h = AIDriverGet(2, i);
    EXPECT_EQ(h->period, 1);
    EXPECT_GE(h->speed_factor, 1.02f);
    EXPECT_LE(h->speed_factor, 1.1f);
    EXPECT_LE(strlen(AIDriverDisplayName(1, i)), 12u);
  }
  EXPECT_FLOAT_EQ(AIDriverGet(5, 0)->speed_factor, 1.0f) << "career drivers keep the defaults";
}

TEST_F(RosterTest, DriversRepeatByTheLevelCountAndAnyIndexIsSafe) {
  PutRoster(2, AIRosterPayload(SmallRoster(3)));
  AIDriversBegin();
  ASSERT_TRUE(AIDriversFromFile());
  // With three records, driver 3 gets record 0 again and driver 15 does too, so a full grid can be
  // served from a short level.
  for (int d = 0; d < 16; d++) EXPECT_FLOAT_EQ(AIDriverGet(4, d)->patience, 400.0f + (float)(d % 3)) << d;
  // Negative and huge indices still name a record of the level.
  EXPECT_FLOAT_EQ(AIDriverGet(4, -1)->patience, 402.0f);
  EXPECT_FLOAT_EQ(AIDriverGet(4, 1000001)->patience, 400.0f + (float)(1000001 % 3));
}

// Each old form moves on by one step only: version 0 is saved as 1, version 1 as 2, and the short
// version 2 as the full one. The converted file is written to Config but not used in the same run,
// hence AIDriversFromFile stays false.
TEST_F(RosterTest, OldFormsAreConvertedAndSavedAndTheBuiltInsRace) {
  struct Case {
    int version;
    size_t size;
    const char* saved;
    int saved_version;
    size_t saved_size;
  } cases[] = {
      {0, AIDR_V0_SIZE, "conv01.adr", 1, AIDR_V1_SIZE},
      {1, AIDR_V1_SIZE, "conv12.adr", 2, AIDR_SIZE},
      {2, AIDR_V2_SHORT_SIZE, "conv2old.adr", 2, AIDR_SIZE},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> payload(c.size, 0);
    // Every level count 1; the first record's patience 7.
    size_t rec = c.version == 0 ? 124 : c.version == 1 ? 448 : 544;
    // Old levels have the same shape as new ones, 16 slots and a count, and differ in the record
    // size: 124 * 16 + 4 = 1988 bytes for version 0.
    size_t level = 16 * rec + 4;
    AIDriverRecord def = AIDriverDefaults();
    // How many leading bytes of today's default record are copied into the old one. The rest of an
    // older record stays zero.
    size_t carried = c.version == 0 ? 108 : c.version == 1 ? 112 : 544;
    // The number of levels follows from the payload size, so a form with fewer levels gets fewer
    // counts and nothing is written past its end.
    for (size_t s = 0; s * level < c.size; s++) {
      memcpy(payload.data() + s * level, &def, carried);
      ResPut32(payload.data() + s * level + 16 * rec, 1);
    }
    float seven = 7;
    // This has to come after the loop, which would otherwise overwrite the 7 with the default
    // patience.
    memcpy(payload.data(), &seven, 4);
    PutRoster(c.version, payload);
    AIDriversBegin();
    EXPECT_FALSE(AIDriversFromFile()) << c.saved;
    AIDriversEnd();
    std::string out = ztest::ReadFile(kernel_->file(std::string("Config/") + c.saved));
    // The saved file is a 20-byte header followed by the payload, so the first record's patience
    // is read at byte 20 below.
    ASSERT_EQ(out.size(), 20 + c.saved_size) << c.saved;
    uint32_t type, version, size;
    std::string err;
    ASSERT_TRUE(ResSingleParse(reinterpret_cast<const uint8_t*>(out.data()), out.size(), &type, &version, &size, &err));
    EXPECT_EQ(type, AIDR_TYPE);
    EXPECT_EQ((int)version, c.saved_version);
    float p;
    memcpy(&p, out.data() + 20, 4);
    EXPECT_FLOAT_EQ(p, 7.0f) << c.saved;
    // AIRosterParse is tried on version 2 results only; the version 1 file is a halfway form that
    // needs another conversion.
    if (c.saved_version == 2) {
      AIRoster r;
      EXPECT_TRUE(AIRosterParse(out.data() + 20, size, 2, &r, &err)) << c.saved << ": " << err;
    }
  }
  EXPECT_NE(Log().find("converted 2old to 2"), std::string::npos);
}

// The first payload has the right version and a wrong size, the second the right size and an
// unknown version, so each message has one cause.
TEST_F(RosterTest, AnotherSizeOrVersionFallsBackWithItsMessage) {
  PutRoster(2, std::vector<uint8_t>(1000, 0));
  AIDriversBegin();
  EXPECT_FALSE(AIDriversFromFile());
  AIDriversEnd();
  PutRoster(5, std::vector<uint8_t>(AIDR_SIZE, 0));
  AIDriversBegin();
  EXPECT_FALSE(AIDriversFromFile());
  EXPECT_NE(Log().find("AIDriverResource size mismatch: 1000 != 69664"), std::string::npos);
  EXPECT_NE(Log().find("Can't convert AIDriverResource version 5"), std::string::npos);
}

TEST_F(RosterTest, DriverMap) {
  AIDriversBegin();
  EXPECT_EQ(AIGetDriverMapCount(), 16);
  EXPECT_EQ(AIGetDriverForCar(9), 9);
  // The position is the car and the value is the driver: car 2 has driver 7, and driver 0 sits in
  // car 1.
  int map[] = {4, 0, 7};
  EXPECT_TRUE(AISetDriverMap(map, 3));
  EXPECT_EQ(AIGetDriverForCar(2), 7);
  EXPECT_EQ(AIGetCarForDriver(0), 1);
  // Maps from outside: indices and counts out of range are refused and the
  // old map stays.
  int neg[] = {1, -1};
  int big[] = {16};
  EXPECT_FALSE(AISetDriverMap(neg, 2));
  EXPECT_FALSE(AISetDriverMap(big, 1));
  // The array holds just three ints, so this call relies on the count being checked before the
  // elements are read.
  EXPECT_FALSE(AISetDriverMap(map, 17));
  EXPECT_EQ(AIGetDriverMapCount(), 3);
  std::string err;
  EXPECT_FALSE(AIDriverMapValid(neg, 2, &err));
  EXPECT_NE(err.find("-1"), std::string::npos);
  int dup[] = {3, 5, 3};
  // A driver given twice ends the program instead of returning false. The death runs in a child
  // process, so the map of this process is still {4, 0, 7} for the lookups that follow.
  EXPECT_DEATH(AISetDriverMap(dup, 3), "");
  EXPECT_NE(Log().find("verify_driver_map: Driver 3 is driving more than one car."), std::string::npos);
  // Driver 12 is in no car, and car 3 is one past a map of three; both lookups end the program
  // too.
  EXPECT_DEATH(AIGetCarForDriver(12), "");
  EXPECT_DEATH(AIGetDriverForCar(3), "");
  // After the reset car 5 has driver 5 again, which the name comparison needs. The buffer holds
  // the longest name, 12 characters, and its NUL.
  AIResetDriverMap();
  char name[13];
  AISetStrength(2);
  AIGetDriverName(name, sizeof name, 5);
  EXPECT_STREQ(name, AIDriverDisplayName(2, 5));
}

TEST(RosterText, SampleRosterBuildsSixteenDriversAtEveryLevel) {
  std::string text = ztest::ReadFile(std::string(ZORVO_SOURCE_DIR) + "/data/ai/roster.txt");
  AIRosterText r;
  std::string err;
  ASSERT_TRUE(AIRosterFromText(text, &r, &err)) << err;
  for (int s = 0; s < AI_STRENGTH_COUNT; s++) {
    EXPECT_EQ(r.roster.level[s].size(), 16u) << s;
    for (const std::string& n : r.names[s]) EXPECT_LE(n.size(), 12u) << n;
  }
  // Stronger levels drive faster on average.
  auto mean_speed = [&](int s) {
    float t = 0;
    for (const auto& d : r.roster.level[s]) t += d.speed_factor;
    return t / 16;
  };
  EXPECT_LT(mean_speed(0), mean_speed(1));
  EXPECT_LT(mean_speed(1), mean_speed(2));
  // The first three levels and the five career levels are separate ladders, so level 2 is not
  // compared with level 3.
  for (int s = 3; s < 7; s++) EXPECT_LT(mean_speed(s), mean_speed(s + 1));
}

TEST(RosterText, BadSourcesNameTheLine) {
  const char* all_levels =
      "level Intermediate\ndriver B\nlevel Hard\ndriver C\nlevel Career1\ndriver D\nlevel Career2\ndriver E\n"
      "level Career3\ndriver F\nlevel Career4\ndriver G\nlevel Career5\ndriver H\n";
  std::string ok = std::string("level Easy\ndriver A period 2\n") + all_levels;
  AIRosterText r;
  std::string err;
  ASSERT_TRUE(AIRosterFromText(ok, &r, &err)) << err;
  EXPECT_EQ(r.roster.level[0][0].period, 2);
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {std::string("level Easy\ndriver Thirteenchars\n") + all_levels, "line 2"},
      {std::string("level Easy\ndriver A steer_time 0\n") + all_levels, "steer_time"},
      {std::string("level Easy\ndriver A period x\n") + all_levels, "period"},
      {std::string("level Easy\ndriver A colour red\n") + all_levels, "unknown field"},
      {std::string("level Hard\ndriver A\n") + all_levels, "out of order"},
      {"level Easy\ndriver A\n", "eight levels"},
      {std::string("level Easy\n") + all_levels, "no drivers"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(AIRosterFromText(c.text, &r, &err)) << c.want;
    EXPECT_NE(err.find(c.want), std::string::npos) << err;
  }
}

// The lap-time lines go into the per-track entries of their level's drivers;
// a bad line is refused with its number and leaves the roster as it was.
TEST(RosterText, LapTimesFillThePerTrackEntries) {
  std::string levels;
  for (int s = 0; s < AI_STRENGTH_COUNT; s++)
    levels += std::string("level ") + AIStrengthName(s) + "\ndriver A\ndriver B\n";
  AIRosterText r;
  std::string err;
  ASSERT_TRUE(AIRosterFromText(levels, &r, &err)) << err;
  // Stands in for the track lookup: a number for a known name, -1 for an unknown one.
  auto number = [](const std::string& n) { return n == "oval" ? 2 : n == "ring" ? 7 : -1; };
  ASSERT_TRUE(AIRosterLapTimes("# a comment\nlaps Career2 oval forward 61.5 60.25\nlaps career2 ring reversed 90 95\n",
                               number, &r, &err))
      << err;
  // Times are given in driver order, and the level name matches whatever its case. Forward laps go
  // to the track's number and reversed ones to that number plus 8, so oval reversed would be entry
  // 10, which no line fills.
  EXPECT_FLOAT_EQ(r.roster.level[4][0].track[2].lap_time, 61.5f);
  EXPECT_FLOAT_EQ(r.roster.level[4][1].track[2].lap_time, 60.25f);
  EXPECT_FLOAT_EQ(r.roster.level[4][1].track[15].lap_time, 95.0f);  // 7 + 8 reversed
  EXPECT_FLOAT_EQ(r.roster.level[4][0].track[10].lap_time, -1.0f) << "a track without a line keeps the line's own";
  EXPECT_FLOAT_EQ(r.roster.level[3][0].track[2].lap_time, -1.0f);
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"laps Career9 oval forward 1 2\n", "unknown level"},
      {"laps Easy moon forward 61 62\n", "unknown track moon"},
      {"laps Easy oval sideways 61 62\n", "forward or reversed"},
      {"laps Easy oval forward 61\n", "1 times for 2 drivers"},
      {"laps Easy oval forward 61 fast\n", "not a number"},
      {"laps Easy oval forward 61 0\n", "outside 10 to 1000"},
      {"laps Easy oval forward 61 nan\n", "line 1"},
      {"laps Easy oval forward 61 62\nlaps Easy oval forward 61 62\n", "line 2: oval forward given twice"},
      {"times Easy oval forward 61 62\n", "unknown line"},
  };
  for (const Case& c : cases) {
    // Each case works on a fresh copy. In the duplicate case the first line is good, yet its 61
    // must not be left behind, so lines take effect together or not at all.
    AIRosterText copy = r;
    EXPECT_FALSE(AIRosterLapTimes(c.text, number, &copy, &err)) << c.want;
    EXPECT_NE(err.find(c.want), std::string::npos) << err;
    EXPECT_FLOAT_EQ(copy.roster.level[0][0].track[2].lap_time, -1.0f) << c.text;
  }
}

TEST_F(RosterTest, GeneratedRosterLoadsFromTheDriversSet) {
  Put("drivers.res", [] {
    std::string s = ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/drivers.res");
    return std::vector<uint8_t>(s.begin(), s.end());
  }());
  // The set must be loaded before AIDriversBegin looks for the roster in it, and it is unloaded
  // only after AIDriversEnd.
  ResourceSetLoad("drivers.res");
  AIDriversBegin();
  EXPECT_TRUE(AIDriversFromFile());
  for (int s = 0; s < AI_STRENGTH_COUNT; s++) EXPECT_EQ(AIDriverCount(s), 16);
  // Every driver of the levels that race has its own lap time on every
  // circuit, both ways round; Career5 (no class races there) keeps the line's.
  for (int s = 0; s < AI_STRENGTH_COUNT; s++)
    for (int d = 0; d < 16; d++)
      for (int t = 0; t < AI_TRACK_ENTRIES; t++) {
        float lap = AIDriverGet(s, d)->track[t].lap_time;
        if (s == AI_STRENGTH_COUNT - 1)
          EXPECT_LT(lap, 0.0f) << "driver " << d << " track " << t;
        else
          EXPECT_TRUE(lap > 30.0f && lap < 300.0f)
              << AIStrengthName(s) << " driver " << d << " track " << t << ": " << lap;
      }
  AIDriversEnd();
  ResourceSetUnload("drivers.res");
}

}  // namespace
