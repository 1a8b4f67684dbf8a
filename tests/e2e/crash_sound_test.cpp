// Crashes as the player hears them, in the real game's mix (SDL's disk
// driver): a start on the test track, and each Restart, is quiet for every
// event.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hud.h"
#include "mix.h"
#include "screens.h"
#include "testutil.h"

namespace {

using e2e::Frame;
using e2e::UiDump;

// A crash sample played at a third of full loudness over the start's mix
// correlates above 0.55 with it; the start's mix alone (engine, road, cones
// set down) stays below 0.3.
constexpr double kNotHeard = 0.35;

size_t MixBytes(const e2e::Game& game) {
  std::error_code ec;
  auto n = std::filesystem::file_size(game.root() + "/sound.raw", ec);
  return ec ? 0 : size_t(n);
}

// Waits until the mix holds `seconds` more of sound than at byte `from`.
bool WaitMix(const e2e::Game& game, size_t from, double seconds) {
  size_t want = from + size_t(seconds * e2e::kMixRate) * e2e::kMixFrameBytes;
  return ztest::WaitFor([&] { return MixBytes(game) >= want; }, e2e::kWaitS);
}

// The crash sample that shows best in the mix from byte `from` to `to`: at
// the places where the mix's energy rises, or (`anywhere`) at every place,
// within the pitch a listener moving at up to 50 km/h hears.
e2e::SampleMatch CrashIn(const e2e::Game& game, size_t from, size_t to, std::string* which, bool anywhere = false) {
  std::vector<float> mix = e2e::MixMono(game.root() + "/sound.raw", from);
  mix.resize(std::min(mix.size(), (to - from) / e2e::kMixFrameBytes));
  e2e::SampleMatch best;
  for (const char* name : {"crash1.sfx", "crash2.sfx", "crash3.sfx"}) {
    std::vector<float> s = e2e::SampleOf(std::string(ZORVO_DATA_DIR) + "/common.res", name);
    EXPECT_FALSE(s.empty()) << name << " not read from common.res";
    e2e::SampleMatch m = anywhere ? e2e::FindSampleAnywhere(mix, s, 0.05) : e2e::FindSample(mix, s);
    if (m.score > best.score) {
      best = m;
      *which = name;
    }
  }
  return best;
}

std::string Describe(const e2e::SampleMatch& m, const std::string& which) {
  return which + " at " + std::to_string(m.at_s) + " s, correlation " + std::to_string(m.score) + ", pitch " +
         std::to_string(m.pitch);
}

// The mix is kept with the frames the tests looked at, from byte `mark` on
// (<name>-sound.raw and the mark's offset in <name>-sound.txt).
void KeepMix(const e2e::Game& game, size_t mark) {
  std::error_code ec;
  std::filesystem::copy_file(game.root() + "/sound.raw", e2e::FramesDir() + "/" + game.name() + "-sound.raw",
                             std::filesystem::copy_options::overwrite_existing, ec);
  std::ofstream(e2e::FramesDir() + "/" + game.name() + "-sound.txt") << mark << "\n";
}

// A game on the test track with event `event`, its mix written to a file,
// up to the race running; the mix's size when it began to run.
void StartOnTheTestTrack(e2e::Game& game, int event, const std::string& dump, size_t* running_at) {
  e2e::GameOptions o;
  o.sound_to_file = true;
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  std::filesystem::create_directories(game.root() + "/Config");
  std::ofstream(game.root() + "/Config/options.cfg")
      << "version 1\n[GLOBAL]\ntrack_no 8\n[GAME]\nevent_type " << event << "\n";
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  Frame f;
  ASSERT_TRUE(game.Click(e2e::SINGLE_RACE_X, e2e::SINGLE_RACE_Y));
  UiDump d;
  ASSERT_TRUE(ztest::WaitFor([&] { return e2e::ReadUiDump(dump, &d) && d.window == "single_race"; }, 60))
      << "waited for the single race screen\n"
      << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(ztest::WaitFor([&] { return e2e::ReadUiDump(dump, &d) && d.window == "prerace"; }, 60))
      << "waited for the pre-race screen\n"
      << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitLog("Race started on hell with 1 cars")) << game.LogTail();
  ASSERT_TRUE(game.WaitLog("Race running")) << game.LogTail();
  *running_at = MixBytes(game);
}

class QuietStart : public e2e::Screen, public ::testing::WithParamInterface<int> {};

// The car stands at rest on its wheels from the start, and again after a
// Restart: no crash is recorded, none is heard.
TEST_P(QuietStart, NoCrashAtTheStartOrAfterARestart) {
  e2e::Game game(x_, "quiet-" + std::to_string(GetParam()));
  std::string dump = game.root() + "/widgets.txt";
  size_t started = 0;
  ASSERT_NO_FATAL_FAILURE(StartOnTheTestTrack(game, GetParam(), dump, &started));
  ASSERT_TRUE(WaitMix(game, started, 3)) << "waited for 3 s of the race's sound";
  Frame f;
  ASSERT_TRUE(game.Key("Escape"));
  ASSERT_TRUE(game.WaitFrame("escape", e2e::EscapeMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Key("Down"));
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(game.WaitFrame(
      "restarted", [](const Frame& r) { return !e2e::EscapeMenuShown(r); }, &f))
      << "waited for the escape menu to close on Restart\n"
      << game.LogTail();
  size_t restarted = MixBytes(game);
  ASSERT_TRUE(WaitMix(game, restarted, 3)) << "waited for 3 s of the restarted race's sound";
  size_t end = MixBytes(game);
  ASSERT_NO_FATAL_FAILURE(e2e::EndRaceAndExit(game));
  std::string log = game.Log();
  EXPECT_EQ(log.find("Too many events"), std::string::npos) << "events dropped:\n" << game.LogTail();
  std::string which;
  e2e::SampleMatch m = CrashIn(game, started, end, &which);
  EXPECT_LT(m.score, kNotHeard) << "a crash is heard at the start: " << Describe(m, which);
  KeepMix(game, started);
}

INSTANTIATE_TEST_SUITE_P(Events, QuietStart, ::testing::Values(1, 3, 5),
                         [](const ::testing::TestParamInfo<int>& i) { return "Event" + std::to_string(i.param); });

// Searched at every place, a crash at a wall correlates at 0.58 to 0.86
// with its sample (0.42 on a machine so busy the mix drops out now and
// then); the mix there without it at most 0.25.
constexpr double kHeard = kNotHeard;

// The speed the dash shows now (km/h), or -1 while the race's dash is not
// in the dump.
int ShownSpeed(const std::string& dump) {
  UiDump d;
  if (!e2e::ReadUiDump(dump, &d) || d.window != "none") return -1;
  return e2e::HudSpeed(d);
}

// Holds the throttle until the dash shows more than `kmh`.
bool SpeedUpTo(e2e::Game& game, const std::string& dump, int kmh) {
  if (!game.KeyDown("Up")) return false;
  return game.WaitFor("the car above " + std::to_string(kmh) + " km/h", [&] { return ShownSpeed(dump) > kmh; });
}

// Off the throttle and on the brakes until the car stands.
bool BrakeToAStop(e2e::Game& game, const std::string& dump) {
  bool ok = game.KeyUp("Up") && game.KeyDown("Down");
  ok = ok && game.WaitFor("the car at rest", [&] { return ShownSpeed(dump) == 0; });
  return game.KeyUp("Down") && ok;
}

using Crash = e2e::Screen;

// On the test track the player first drives a straight stretch down the
// strip and stops: nothing is touched and no crash is heard. Then, at speed,
// the player holds the steering key over the grass into the armco: the
// speed falls away at the wall, and a crash sample is in the mix there.
TEST_F(Crash, HeardWhereTheCarHitsTheArmcoAndNotOnAStraightRun) {
  e2e::Game game(x_, "armco");
  std::string dump = game.root() + "/widgets.txt";
  size_t started = 0;
  ASSERT_NO_FATAL_FAILURE(StartOnTheTestTrack(game, 5, dump, &started));
  ASSERT_TRUE(game.WaitFor("the dash at 0 km/h", [&] { return ShownSpeed(dump) == 0; })) << game.LogTail();

  // The clean run, from the cones' landing (inaudible) on.
  size_t clean_from = MixBytes(game);
  ASSERT_TRUE(SpeedUpTo(game, dump, 70)) << game.LogTail();
  ASSERT_TRUE(BrakeToAStop(game, dump)) << game.LogTail();
  size_t clean_to = MixBytes(game);

  // Into the armco on the left (the cones stand on the right).
  ASSERT_TRUE(SpeedUpTo(game, dump, 70)) << game.LogTail();
  size_t steered = MixBytes(game);
  ASSERT_TRUE(game.KeyDown("Left"));
  // The wall stops the car from over 30 km/h to a crawl within a frame or
  // two, at whatever rate the dash is read; the impact is where it first
  // shows less than 20 km/h. The speeds shown on the way tell how it came.
  int last = -1;
  std::string speeds;
  size_t impact = 0;
  bool slowed = game.WaitFor("the car stopped at the wall", [&] {
    int v = ShownSpeed(dump);
    if (v < 0) return false;
    if (v != last && speeds.size() < 300) speeds += " " + std::to_string(v);
    last = v;
    if (v >= 20) return false;
    impact = MixBytes(game);
    return true;
  });
  game.KeyUp("Left");
  ASSERT_TRUE(slowed) << "the car never stopped, speeds shown (km/h):" << speeds << "\n" << game.LogTail();
  ASSERT_TRUE(BrakeToAStop(game, dump)) << game.LogTail();
  ASSERT_TRUE(WaitMix(game, impact, 1.5)) << "waited for the sound after the impact";
  size_t end = MixBytes(game);
  ASSERT_NO_FATAL_FAILURE(e2e::EndRaceAndExit(game));
  KeepMix(game, started);

  std::string which;
  e2e::SampleMatch clean = CrashIn(game, clean_from, clean_to, &which, true);
  EXPECT_LT(clean.score, kNotHeard) << "a crash is heard on the straight: " << Describe(clean, which);
  // Near the impact: the dash shows the fall a frame or more after the sound
  // was started (later on a loaded machine), and the driver's buffer may
  // hold the sound back a little.
  size_t back = size_t(1.5 * e2e::kMixRate) * e2e::kMixFrameBytes;
  size_t from = impact > steered + back ? impact - back : steered;
  e2e::SampleMatch crash = CrashIn(game, from, std::min(end, impact + back), &which, true);
  EXPECT_GE(crash.score, kHeard) << "no crash heard at the wall, from 1.5 s before the dash showed the impact to 1.5 s "
                                    "after; best: "
                                 << Describe(crash, which) << "\nspeeds shown (km/h):" << speeds;
}

}  // namespace
