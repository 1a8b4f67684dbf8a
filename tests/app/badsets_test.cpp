// A race whose sets are missing or damaged does not start: the real
// executable logs why and exits with its own code, never through the crash
// path. Each case runs in an installation of its own whose Data folder
// links to the generated files, with the one file under test replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

constexpr int EXIT_RACE_NOT_STARTED = 3;

enum class Damage { kMissing, kGarbage, kTruncated };

// <root>/Data with a copy of the executable and links to every other file.
std::string MakeInstall(const std::string& root, const std::string& file, Damage damage) {
  std::string data = root + "/Data";
  fs::create_directories(data);
  for (const auto& e : fs::directory_iterator(ZORVO_DATA_DIR)) {
    std::string name = e.path().filename().string();
    std::string to = data + "/" + name;
    if (name == "zorvo") {
      fs::copy_file(e.path(), to);
    } else if (name != file) {
      fs::create_symlink(e.path(), to);
    }
  }
  if (damage == Damage::kMissing) return data;
  std::string bytes = ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/" + file);
  if (damage == Damage::kTruncated) {
    bytes.resize(bytes.size() / 2);
  } else {
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)((i * 131 + 7) & 0xFF);
  }
  ztest::WriteFile(data + "/" + file, bytes);
  return data;
}

}  // namespace

TEST(BadSets, RaceDoesNotStartAndSaysWhy) {
  struct Case {
    const char* file;
    Damage damage;
    std::vector<std::string> args;
    const char* logged;
  } cases[] = {
      {"race.res", Damage::kMissing, {"-location", "(", "dundas", ")"}, "Can't load race.res"},
      {"race.res", Damage::kGarbage, {"-location", "(", "dundas", ")"}, "Can't load race.res"},
      {"dundas.trk", Damage::kMissing, {"-location", "(", "dundas", ")"}, "Can't load the track set \"dundas.trk\""},
      {"dundas.trk", Damage::kTruncated, {"-location", "(", "dundas", ")"}, "Can't load the track set"},
      {"dundas.trk", Damage::kGarbage, {"-location", "(", "dundas", ")"}, "Can't load the track set"},
      {"", Damage::kMissing, {"-location", "(", "nosuch", ")"}, "Can't load the track set \"nosuch.trk\""},
      {"", Damage::kMissing, {"-location", "(", "../up", ")"}, "Not a track name"},
      {"zorvo.car", Damage::kTruncated, {"-location", "(", "dundas", ")"}, "Can't load the car set \"zorvo.car\""},
      {"kestrel.car", Damage::kMissing, {"-ub"}, "Can't load the car set \"kestrel.car\""},
      {"uptown.trk", Damage::kGarbage, {"-ub"}, "Can't load the track set \"uptown.trk\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.args.back());
    ztest::TempDir root;
    std::string data = MakeInstall(root.path(), c.file, c.damage);
    std::vector<std::string> argv = {data + "/zorvo"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = ztest::Run(argv, data, 120, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    std::string log = ztest::ReadFile(root.path() + "/log.log");
    EXPECT_EQ(r.exit_code, EXIT_RACE_NOT_STARTED) << r.output << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_NE(log.find("can't start"), std::string::npos);
    EXPECT_NE(log.find("Game ended"), std::string::npos);
  }
}

// One byte of the graphics tree changed (a vertex pushed out to -4.7e21)
// refuses the track before the race loads, naming the set, the node, the
// vertex and the field.
TEST(BadSets, OneDamagedByteInATrackModelRefusesTheRace) {
  constexpr size_t kAt = 3230283;
  ztest::TempDir root;
  std::string data = MakeInstall(root.path(), "heaven.trk", Damage::kMissing);
  std::string bytes = ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/heaven.trk");
  ASSERT_GT(bytes.size(), kAt);
  ASSERT_EQ((uint8_t)bytes[kAt], 0xBF) << "the sample track changed: pick another byte of its graphics tree";
  bytes[kAt] = (char)0xE3;
  ztest::WriteFile(data + "/heaven.trk", bytes);
  auto r = ztest::Run({data + "/zorvo", "-location", "(", "heaven", ")"}, data, 120,
                      {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
  std::string log = ztest::ReadFile(root.path() + "/log.log");
  std::string tail = log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  EXPECT_EQ(r.exit_code, EXIT_RACE_NOT_STARTED) << r.output << tail;
  EXPECT_NE(log.find("Can't load the track set \"heaven.trk\": track.grf: model node at"), std::string::npos) << tail;
  EXPECT_NE(log.find("(outside -1e+06 to 1e+06)"), std::string::npos) << tail;
  EXPECT_NE(log.find("can't start"), std::string::npos) << tail;
  EXPECT_EQ(log.find("crash"), std::string::npos) << tail;
}
