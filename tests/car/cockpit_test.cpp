// The driver's eye point from the car set's cockpit table.
#include <cstring>

#include "car_world.h"
#include "physics/car_local.h"
#include "useful/strtab.h"

using namespace cartest;
using namespace pv;

namespace {

// A car set "<car>.car" holding only a cockpit table of the given rows (the
// car's other files fall back to the shared ones of common.res).
void PutCockpitSet(CarWorld& w, const char* car, const std::vector<std::vector<std::string>>& rows, int columns,
                   int version = STRING_TABLE_VERSION) {
  std::vector<uint8_t> tab;
  std::string err;
  ASSERT_TRUE(StringTableBuild(rows, columns, &tab, &err)) << err;
  ResourceSetWriter sw;
  ASSERT_TRUE(sw.Add("cockpit.tab", STRING_TABLE_TYPE, (uint32_t)version, tab.data(), tab.size(), false, &err)) << err;
  std::vector<uint8_t> img = sw.Build();
  std::string set = std::string(car) + ".car";
  ztest::WriteFile(w.k_.file(set), std::string(img.begin(), img.end()));
  ResourceSetLoad(set.c_str());
}

// The zorvo car's record under another name, so that it reads that name's set.
std::vector<unsigned char> RecordNamed(const char* name) {
  auto rec = PlayerRecord("zorvo", P(0, 0.6f, 0));
  memset(&rec[408], 0, 32);
  memcpy(&rec[408], name, strlen(name));
  return rec;
}

// Copies what the log writes to stderr, where a death test reads it.
int EchoToStderr(const char* text) {
  fprintf(stderr, "%s\n", text);
  return 0;
}

void WithCommon(CarWorld& w) {
  ztest::WriteFile(w.k_.file("common.res"), ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/common.res"));
  ResourceSetLoad("common.res");
}

}  // namespace

TEST(CarCockpit, EyePointFromTheTableOrTheDefault) {
  struct Case {
    const char* car;
    std::vector<std::vector<std::string>> rows;  // empty: no set of its own
    Point3D eye;
  };
  const Case cases[] = {
      {"zorvo", {}, P(-0.35f, 0.45f, -0.3f)},  // the generated set, from data/cars/zorvo.txt
      {"kestrel", {}, P(-0.38f, 0.5f, -0.2f)},
      {"cab", {{"eye", " 0.25", "1e-1 ", "-2"}, {"other", "9", "9", "9"}}, P(0.25f, 0.1f, -2.0f)},
      {"nocab", {}, P(-0.3f, 0.8f, 0.0f)},  // no table at all
  };
  for (const Case& k : cases) {
    CarWorld w;
    WithCommon(w);
    if (!k.rows.empty()) PutCockpitSet(w, k.car, k.rows, 4);
    w.Begin({RecordNamed(k.car)});
    Car* c = w.GetCar();
    ASSERT_TRUE(c) << k.car;
    EXPECT_FLOAT_EQ(CarPartsOf(*c).eye_point.x, k.eye.x) << k.car;
    EXPECT_FLOAT_EQ(CarPartsOf(*c).eye_point.y, k.eye.y) << k.car;
    EXPECT_FLOAT_EQ(CarPartsOf(*c).eye_point.z, k.eye.z) << k.car;
  }
}

TEST(CarCockpit, ATableThatCannotBeReadStopsTheProgram) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> rows;
    int columns;
    int version;
    const char* why;  // the reason the log gives before the assertion
  };
  const char* kNotANumber = "a cell of the eye point is not a number";
  const char* kNoEye = "no eye point in row 0, columns 1-3";
  const std::string kOtherVersion = "string table version " + std::to_string(STRING_TABLE_VERSION + 1);
  const Case cases[] = {
      {"not a number", {{"eye", "0.1", "high", "0"}}, 4, STRING_TABLE_VERSION, kNotANumber},
      {"a decimal comma", {{"eye", "0,1", "0.5", "0"}}, 4, STRING_TABLE_VERSION, kNotANumber},
      {"an empty cell", {{"eye", "0.1", "", "0"}}, 4, STRING_TABLE_VERSION, kNotANumber},
      {"too few columns", {{"eye", "0.1", "0.5"}}, 3, STRING_TABLE_VERSION, kNoEye},
      {"no rows", {}, 4, STRING_TABLE_VERSION, kNoEye},
      {"another version", {{"eye", "0.1", "0.5", "0"}}, 4, STRING_TABLE_VERSION + 1, kOtherVersion.c_str()},
      {"not finite", {{"eye", "inf", "0.5", "0"}}, 4, STRING_TABLE_VERSION, kNotANumber},
  };
  for (const Case& k : cases) {
    CarWorld w;
    WithCommon(w);
    PutCockpitSet(w, "cab", k.rows, k.columns, k.version);
    auto rec = RecordNamed("cab");
    // The child dies on the car unit's "table" assertion, after the line
    // that says why.
    std::string want =
        std::string("cab\\.car/cockpit\\.tab: ") + k.why + ".*ASSERTION FAILURE: \\([0-9]+/car\\)\n\t\"table\"";
    EXPECT_DEATH(
        {
          LogInstallHook(EchoToStderr);
          w.Begin({rec});
        },
        want)
        << k.what;
  }
}
