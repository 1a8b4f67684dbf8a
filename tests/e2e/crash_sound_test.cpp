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

// The crash sample that shows best in the mix from byte `from` to `to`.
e2e::SampleMatch CrashIn(const e2e::Game& game, size_t from, size_t to, std::string* which) {
  std::vector<float> mix = e2e::MixMono(game.root() + "/sound.raw", from);
  mix.resize(std::min(mix.size(), (to - from) / e2e::kMixFrameBytes));
  e2e::SampleMatch best;
  for (const char* name : {"crash1.sfx", "crash2.sfx", "crash3.sfx"}) {
    std::vector<float> s = e2e::SampleOf(std::string(ZORVO_DATA_DIR) + "/common.res", name);
    EXPECT_FALSE(s.empty()) << name << " not read from common.res";
    e2e::SampleMatch m = e2e::FindSample(mix, s);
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

}  // namespace
