// Replays of whole races: a 3-car race run by the race session, its replay
// saved from the post-race step, loaded back into a world of its own and
// played: every car where it was. Damaged files are refused with reasons
// and leave nothing loaded; the player's flags go with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/shell.h"
#include "game_scope.h"
#include "kernel_fixture.h"
#include "physics/carmgr.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "platform/fs.h"
#include "race/deity.h"
#include "race/deity_local.h"
#include "race/raceres.h"
#include "race/replay_local.h"
#include "race/session.h"
#include "race/session_local.h"
#include "race/shellstate.h"
#include "race/shellstate_local.h"
#include "race/world.h"
#include "race/world_local.h"
#include "test_services.h"
#include "useful/file.h"
#include "useful/joy.h"
#include "useful/key.h"
#include "useful/lang.h"
#include "useful/mouse.h"
#include "useful/node.h"
#include "useful/options.h"
#include "useful/random.h"
#include "useful/resource.h"
#include "useful/scan.h"
#include "useful/task.h"
#include "useful/win.h"

namespace {

constexpr int kRaceTicks = 480;

// Set while a test waits for its restart: the race does not end before it,
// however long the frame that asks for it is held up.
std::atomic<bool> g_end_after_restart_only{false};
std::atomic<int> g_restarts{0};  // the race's start is its first

struct EndingDeity : ztest::TestDeity {
  explicit EndingDeity(const GameOptions& o) : TestDeity(o) {}
  void Restart() override {
    ticks = 0;
    SetRaceState(RACE_WAITING);
    ++g_restarts;
  }
  void Tick() override {
    ++ticks;
    if (ticks == 2) SetRaceState(RACE_RUNNING);
    if (ticks >= kRaceTicks && (!g_end_after_restart_only || g_restarts >= 2)) SetRaceState(RACE_OVER);
  }
  int ticks = 0;
};
Deity* MakeEnding(const GameOptions& o) { return new EndingDeity(o); }

struct Sample {
  int tick;
  float pos[3][3];
};

// Every car's position after the physics played `tick`: read once two
// packets in a row agree, well after the tick was set.
Sample SampleAt(int tick, int cars) {
  PhysReplayPause();
  PhysicsSetTickCount(tick);
  Sample s{tick, {}};
  float last[3][3];
  int same = 0;
  for (int tries = 0; tries < 200 && same < 3; tries++) {
    TaskSleep(20);
    WorldUpdate();
    for (int c = 0; c < cars; c++) {
      const CarMgrInfo* info = CarMgrGetInfo(c);
      if (info && info->car_msg) memcpy(s.pos[c], info->car_msg + 40, 12);
    }
    same = tries > 4 && memcmp(last, s.pos, sizeof last) == 0 ? same + 1 : 0;
    memcpy(last, s.pos, sizeof last);
  }
  return s;
}

std::vector<Sample> g_race_samples;
ReplayInfo g_race_info;  // the recording as the post-race step found it
std::string g_saved_path;
bool g_saved = false;
std::string g_save_why;
bool g_in_game_seen = false;
int g_replay_camera = -1;

std::vector<int> SampleTicks() {
  ReplayInfo info = PhysReplayGetInfo();
  int last = info.start_tick + (info.frame_count - 1) * REPLAY_TICKS_PER_FRAME;
  return {info.start_tick, info.start_tick + 60, (info.start_tick + last) / 2 / 6 * 6, last - 6};
}

// The race time the replay's clock shows at its first frame.
float g_start_race_time = -1;

// The post-race step: the replay of the race just run, sampled and saved.
void PostRace(WorldData* w) {
  ReplayPlayerBegin(w, false);
  g_in_game_seen = ReplayIsInGame() && ReplayIsLoaded();
  g_race_info = PhysReplayGetInfo();
  g_start_race_time = PhysReplayRaceTime(g_race_info.start_tick);
  g_replay_camera = RS().camera;
  for (int t : SampleTicks()) g_race_samples.push_back(SampleAt(t, w->num_cars()));
  g_saved = ReplaySaveFile(g_saved_path.c_str(), &g_save_why);
  ReplayPlayerEnd(false);
}

// The race's restart, asked for once (as the escape menu's Restart does) a
// while into the race; the hook runs once a frame. The cars' places at the
// first frame are the grid.
int g_restart_tick = -1;
float g_grid[3][3];
bool g_grid_seen = false;
void (*g_wired_check)() = nullptr;
void RestartOnce() {
  if (!g_grid_seen) {
    for (int c = 0; c < 3; c++)
      if (const CarMgrInfo* info = CarMgrGetInfo(c); info && info->car_msg) memcpy(g_grid[c], info->car_msg + 40, 12);
    g_grid_seen = true;
  }
  if (g_restart_tick < 0 && GetRaceState() == RACE_RUNNING && PhysicsGetTickCount() > 120) {
    g_restart_tick = PhysicsGetTickCount();
    EscapeMenuOnChoice(0);
  }
  g_wired_check();
}

std::vector<char> ReadAll(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& host, const std::vector<char>& b) {
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(b.data(), (std::streamsize)b.size());
}

constexpr size_t kRec = WORLDDATA_SIZE;
constexpr size_t kOpts = offsetof(WorldData, game_opts), kCar0 = offsetof(WorldData, carlist);
void Put32(std::vector<char>& b, size_t at, int32_t v) { memcpy(b.data() + at, &v, 4); }
void Text(std::vector<char>& b, size_t at, const char* t, size_t n) {
  memset(b.data() + at, 0, n);
  memcpy(b.data() + at, t, strlen(t));
}

class Replays : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AppInstallServices();
    wired_ = RaceGetHooks();
  }
  void SetUp() override {
    game_.Begin();
    if (HasFatalFailure()) return;
    RaceHooks h = wired_;
    h.PostRaceScreen = PostRace;
    RaceSetHooks(h);
    DeityRegister(EV_RACE, MakeEnding);
  }
  void TearDown() override {
    RaceSetHooks(wired_);
    game_.End();
  }
  // A player's car and two AI cars on dundas, run to its end by the race
  // session with the post-race step wired.
  void RunRaceOnly() {
    FileMakeDir(ResourceUserFolder());
    WorldData wd;
    snprintf(wd.trackname, sizeof wd.trackname, "dundas");
    wd.carlist.num_cars = 3;
    const char* cars[] = {"zorvo", "zorvo", "kestrel"};
    for (int i = 0; i < 3; i++) {
      CarEntrySetNames(&wd.car(i), i == 0 ? "Tester" : "Robot", cars[i]);
      wd.car(i).type = i == 0 ? PLAYER_CAR : AI_CAR;
      wd.car(i).paint = i;
    }
    wd.game_opts.time_of_day = GT_NOON;
    wd.game_opts.race_type = RT_ENDURO;
    wd.game_opts.laps = 3;
    wd.game_opts.event_type = EV_RACE;
    ASSERT_TRUE(RaceLoadResources(&wd));
    for (int i = 0; i < 3; i++) RaceDefaultSetup(&wd.car(i));
    std::string why;
    ASSERT_TRUE(WorldDataValidate(wd, &why)) << why;
    race_ = wd;
    RaceSession(&wd, nullptr, nullptr);
    RaceUnloadResources(&wd);
  }
  // The same race; its replay saved at `path` (a game path) by the post-race
  // step.
  void RunRace(const std::string& path) {
    g_race_samples.clear();
    g_saved = false;
    g_saved_path = path;
    RunRaceOnly();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(g_in_game_seen);
    ASSERT_TRUE(g_saved) << g_save_why;
  }
  std::string Host(const std::string& game_path) {
    char host[4096];
    EXPECT_TRUE(FileHostPath(game_path.c_str(), host, sizeof host));
    return host;
  }

  ztest::GameScope game_;
  WorldData race_;
  static RaceHooks wired_;
};

RaceHooks Replays::wired_{};

TEST_F(Replays, SavedRaceLoadsAndPlaysBackTheSamePositions) {
  std::string path = std::string(ResourceUserFolder()) + "race.rpl";
  RunRace(path);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(ReplayIsInGame()) << "the in-game flag outlived the player";
  ASSERT_FALSE(ReplayIsLoaded());
  std::vector<char> bytes = ReadAll(Host(path));
  ASSERT_GT(bytes.size(), (size_t)WORLDDATA_SIZE + REPLAY_FILE_HEADER_BYTES);
  // The file begins with the race's record, version 3, then the recording.
  EXPECT_EQ(memcmp(bytes.data(), &race_, 8), 0);
  uint32_t cookie;
  memcpy(&cookie, bytes.data() + WORLDDATA_SIZE, 4);
  EXPECT_EQ(cookie, REPLAY_COOKIE);

  // A moving car: the samples differ along the race.
  ASSERT_EQ(g_race_samples.size(), 4u);
  float moved = 0;
  for (int c = 0; c < 3; c++)
    moved = std::fmax(moved, std::fabs(g_race_samples[3].pos[c][0] - g_race_samples[0].pos[c][0]) +
                                 std::fabs(g_race_samples[3].pos[c][2] - g_race_samples[0].pos[c][2]));
  EXPECT_GT(moved, 5.0f) << "no car moved in the race";

  std::string why;
  ASSERT_EQ(ReplayOpenFile(path.c_str(), &why), REPLAY_OK) << why;
  EXPECT_TRUE(ReplayIsLoaded());
  EXPECT_TRUE(WorldIsBegun());
  EXPECT_EQ(ReplayRecord().num_cars(), 3);
  // Backwards and forwards through the samples.
  for (int k : {3, 0, 2, 1}) {
    const Sample& want = g_race_samples[(size_t)k];
    SCOPED_TRACE(want.tick);
    Sample got = SampleAt(want.tick, 3);
    for (int c = 0; c < 3; c++)
      for (int a = 0; a < 3; a++) EXPECT_NEAR(got.pos[c][a], want.pos[c][a], 0.01f) << "car " << c;
  }

  // The focus car's speed label follows the units setting, as the
  // dashboard's does: km/h for metric units, MPH otherwise. The focus is
  // on a computer car half way through the race.
  {
    WorldSetFocusCar(1);
    SampleAt(g_race_samples[2].tick, 3);
    ASSERT_EQ(WorldGetFocusCar(), 1);
    const CarMgrInfo* info = CarMgrGetInfo(WorldGetFocusCar());
    ASSERT_TRUE(info && info->car_msg);
    float v[3];
    memcpy(v, info->car_msg + 108, sizeof v);
    float mps = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    EXPECT_GT(mps, 5.0f) << "the focus car stands still";
    const bool metric = units_info->metric;
    const struct {
      bool metric;
      float factor;
      const char* name;
    } units[] = {{true, 3.6f, "Units:KilometersPerHourAbbreviation"}, {false, 2.25f, "Units:MilesPerHourAbbreviation"}};
    for (const auto& u : units) {
      units_info->metric = u.metric;
      LangRefreshUnits();
      ReplayRefreshLabels();
      char want[16];
      snprintf(want, sizeof want, "%1.0f %s", (double)(mps * u.factor), Xlat(u.name));
      EXPECT_STREQ(RS().speed_text, want) << (u.metric ? "metric" : "US");
    }
    units_info->metric = metric;
    LangRefreshUnits();
  }

  // The jog: held in one direction it speeds up to 10x in 2.25 s; the other
  // way starts again at 1x; every jog leaves playback paused.
  PhysReplayRewind();
  ReplayState& s = RS();
  for (int i = 0; i < 46; i++) {
    s.jog = 1;
    ReplayJogStep(0.05f);
  }
  EXPECT_NEAR(s.jog_factor, 10.0f, 1e-3f);
  s.jog = 1;
  ReplayJogStep(0.05f);
  EXPECT_FLOAT_EQ(s.jog_factor, 10.0f) << "held longer it stays at 10x";
  s.jog = -1;
  ReplayJogStep(0.05f);
  EXPECT_FLOAT_EQ(s.jog_factor, 1.0f);
  EXPECT_TRUE(PhysReplayIsPaused());
  ReplayGoToEnd();
  EXPECT_TRUE(PhysReplayIsPaused());
  ReplayCloseFile();
  EXPECT_FALSE(ReplayIsLoaded());
  EXPECT_FALSE(WorldIsBegun());
}

// The replay player opens on the TV camera of its own: the race's camera,
// stored after the post-race screens, is the one the race was driven with.
TEST_F(Replays, WatchingTheReplayKeepsTheRaceCamera) {
  OptSetInt("CONTROL", "race_camera", 5);
  g_replay_camera = -1;
  RunRace(std::string(ResourceUserFolder()) + "camera.rpl");
  if (HasFatalFailure()) return;
  EXPECT_EQ(g_replay_camera, 10);
  int stored = -1;
  OptGetInt("CONTROL", "race_camera", &stored);
  EXPECT_EQ(stored, 5);
  EXPECT_EQ(GetSavedCamera(), 5);
}

// A race restarted part way: its replay begins again with it, on the grid,
// and holds no more than the race run after the restart; so does its file.
TEST_F(Replays, AReplayAfterARestartHoldsTheRaceRunAgain) {
  RaceHooks h = RaceGetHooks();
  g_wired_check = h.MultiCheckConnection;
  h.MultiCheckConnection = RestartOnce;
  RaceSetHooks(h);
  g_restart_tick = -1;
  g_grid_seen = false;
  g_restarts = 0;
  g_end_after_restart_only = true;
  std::string path = std::string(ResourceUserFolder()) + "restarted.rpl";
  RunRace(path);
  g_end_after_restart_only = false;
  if (HasFatalFailure()) return;
  ASSERT_GT(g_restart_tick, 0) << "no restart";
  const ReplayInfo info = g_race_info;
  EXPECT_GE(info.start_tick, g_restart_tick / REPLAY_TICKS_PER_FRAME * REPLAY_TICKS_PER_FRAME);
  EXPECT_LE(info.frame_count * REPLAY_TICKS_PER_FRAME, kRaceTicks + 120) << "the abandoned run is in the replay";
  // Its clock reads from the restart, in the race and from its file.
  EXPECT_NEAR(g_start_race_time, 0.0f, 0.001f) << "the replay's clock counts the abandoned run";
  ASSERT_FALSE(g_race_samples.empty());
  for (int c = 0; c < 3; c++)
    for (int a = 0; a < 3; a++) EXPECT_NEAR(g_race_samples[0].pos[c][a], g_grid[c][a], 0.5f) << "car " << c;
  std::string why;
  ASSERT_EQ(ReplayOpenFile(path.c_str(), &why), REPLAY_OK) << why;
  EXPECT_EQ(PhysReplayGetInfo().start_tick, info.start_tick);
  EXPECT_EQ(PhysReplayGetInfo().frame_count, info.frame_count);
  EXPECT_NEAR(PhysReplayRaceTime(info.start_tick), 0.0f, 0.001f)
      << "the loaded replay's clock counts the abandoned run";
  EXPECT_NEAR(PhysReplayRaceTime(info.start_tick + 625), 10.0f, 0.001f);
  Sample start = SampleAt(info.start_tick, 3);
  for (int c = 0; c < 3; c++)
    for (int a = 0; a < 3; a++) EXPECT_NEAR(start.pos[c][a], g_race_samples[0].pos[c][a], 0.01f) << "car " << c;
  ReplayCloseFile();
}

// A race quit at once after its restart, before a frame of the new run was
// recorded: the player opens on nothing, its transport does nothing and the
// save says why; the game goes on.
struct EmptyPlayer {
  bool in_game = false, loaded = true, saved = true;
  std::string why;
};
EmptyPlayer g_empty;
void PostRaceRestartedUnrecorded(WorldData* w) {
  PhysReplayRestart();
  ReplayPlayerBegin(w, false);
  g_empty.in_game = ReplayIsInGame();
  g_empty.loaded = ReplayIsLoaded();
  RS().jog = 1;
  ReplayJogStep(0.1f);
  ReplayRewindToStart();
  ReplayGoToEnd();
  ReplayPlay();
  ReplayIdle();
  g_empty.saved = ReplaySaveFile((std::string(ResourceUserFolder()) + "empty.rpl").c_str(), &g_empty.why);
  ReplayPlayerEnd(false);
}

TEST_F(Replays, ARaceQuitBeforeItsRestartRecordedAFrameHasNothingToPlay) {
  RaceHooks h = RaceGetHooks();
  h.PostRaceScreen = PostRaceRestartedUnrecorded;
  RaceSetHooks(h);
  g_empty = {};
  g_saved = true;
  g_in_game_seen = true;
  RunRaceOnly();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(g_empty.in_game);
  EXPECT_FALSE(g_empty.loaded);
  EXPECT_FALSE(g_empty.saved);
  EXPECT_NE(g_empty.why.find("no replay"), std::string::npos) << g_empty.why;
}

// A full disk: the save says so, the old replay stays whole and no scratch
// file is left; with room again the same replay saves.
TEST_F(Replays, ASaveOnAFullDiskKeepsTheOldFile) {
  std::string path = std::string(ResourceUserFolder()) + "full.rpl";
  RunRace(path);
  if (HasFatalFailure()) return;
  const std::string host = Host(path);
  const std::vector<char> old = ReadAll(host);
  std::string why;
  ASSERT_EQ(ReplayOpenFile(path.c_str(), &why), REPLAY_OK) << why;
  const std::string dir = host.substr(0, host.rfind('/'));
  for (long long room : {0LL, 3284LL, (long long)old.size() - 1}) {
    SCOPED_TRACE(room);
    PlatFsSimulateFullDisk(dir.c_str(), room);
    bool saved = ReplaySaveFile(path.c_str(), &why);
    PlatFsSimulateFullDisk(nullptr, 0);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(ReadAll(host) == old) << "the old replay was changed";
    std::vector<std::string> names;
    ASSERT_TRUE(PlatFsList(dir.c_str(), &names));
    for (const std::string& n : names)
      EXPECT_TRUE(n.rfind(".zsave-", 0) != 0 && n.find(".part") == std::string::npos) << "left behind: " << n;
  }
  EXPECT_TRUE(ReplaySaveFile(path.c_str(), &why)) << why;
  EXPECT_TRUE(ReadAll(host) == old);
  ReplayCloseFile();
}

// Each case damages the saved file one way; every one is refused with its
// reason, leaves no world and no replay, and the intact file loads after.
TEST_F(Replays, DamagedFilesAreRefusedWithReasons) {
  std::string path = std::string(ResourceUserFolder()) + "good.rpl";
  RunRace(path);
  if (HasFatalFailure()) return;
  const std::vector<char> good = ReadAll(Host(path));
  struct Case {
    const char* name;
    void (*damage)(std::vector<char>& b);
    ReplayLoadError want;
    const char* reason;
  };
  const Case cases[] = {
      {"shorter than a record", [](std::vector<char>& b) { b.resize(100); }, REPLAY_BAD_RECORD, "shorter"},
      {"old version", [](std::vector<char>& b) { Put32(b, 0, 2); }, REPLAY_BAD_RECORD, "version"},
      {"17 cars", [](std::vector<char>& b) { Put32(b, kCar0 + 3200, 17); }, REPLAY_BAD_RECORD, "17 cars"},
      {"no cars", [](std::vector<char>& b) { Put32(b, kCar0 + 3200, 0); }, REPLAY_BAD_RECORD, "no cars"},
      {"unterminated track", [](std::vector<char>& b) { memset(b.data() + 8, 'a', 32); }, REPLAY_BAD_RECORD,
       "track name"},
      {"unknown track", [](std::vector<char>& b) { Text(b, 8, "nowhere", 32); }, REPLAY_BAD_RECORD, "unknown track"},
      {"track name with a known start", [](std::vector<char>& b) { Text(b, 8, "dundasx", 32); }, REPLAY_BAD_RECORD,
       "unknown track"},
      {"track path", [](std::vector<char>& b) { Text(b, 8, "../dundas", 32); }, REPLAY_BAD_RECORD, "track name"},
      {"car path", [](std::vector<char>& b) { Text(b, kCar0 + 200 + 17, "../zorvo", 35); }, REPLAY_BAD_RECORD, "car 1"},
      {"unknown car", [](std::vector<char>& b) { Text(b, kCar0 + 17, "ferret", 35); }, REPLAY_BAD_RECORD,
       "unknown car"},
      {"unterminated car", [](std::vector<char>& b) { memset(b.data() + kCar0 + 17, 'z', 35); }, REPLAY_BAD_RECORD,
       "car name"},
      {"car type", [](std::vector<char>& b) { Put32(b, kCar0 + 400, 9); }, REPLAY_BAD_RECORD, "type 9"},
      {"ghost not last", [](std::vector<char>& b) { Put32(b, kCar0, GHOST_CAR); }, REPLAY_BAD_RECORD, "ghost"},
      {"ai strength", [](std::vector<char>& b) { Put32(b, kOpts + offsetof(GameOptions, ai_strength), 9); },
       REPLAY_BAD_RECORD, "ai_strength"},
      {"time of day", [](std::vector<char>& b) { Put32(b, kOpts + offsetof(GameOptions, time_of_day), 3); },
       REPLAY_BAD_RECORD, "time_of_day"},
      {"event without referee", [](std::vector<char>& b) { Put32(b, kOpts + offsetof(GameOptions, event_type), 2); },
       REPLAY_BAD_RECORD, "referee"},
      {"realism", [](std::vector<char>& b) { Put32(b, kOpts + offsetof(GameOptions, realism), 7); }, REPLAY_BAD_RECORD,
       "realism"},
      {"recording cookie", [](std::vector<char>& b) { Put32(b, kRec, 0x12345678); }, REPLAY_BAD_RECORDING, "recording"},
      {"no frames", [](std::vector<char>& b) { Put32(b, kRec + 12, 0); }, REPLAY_BAD_RECORDING, "recording"},
      {"negative start", [](std::vector<char>& b) { Put32(b, kRec + 8, -6); }, REPLAY_BAD_RECORDING, "recording"},
      {"negative data size", [](std::vector<char>& b) { Put32(b, kRec + 24, -5); }, REPLAY_BAD_RECORDING, "recording"},
      {"frame size", [](std::vector<char>& b) { Put32(b, kRec + 16, 7); }, REPLAY_BAD_RECORDING, "recording"},
      {"frame outside the data", [](std::vector<char>& b) { Put32(b, kRec + 28, 0x7FFFFF00); }, REPLAY_BAD_RECORDING,
       "recording"},
      {"cut recording", [](std::vector<char>& b) { b.resize(b.size() - 100); }, REPLAY_BAD_RECORDING, "recording"},
  };
  std::string bad = std::string(ResourceUserFolder()) + "bad.rpl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> b = good;
    c.damage(b);
    WriteAll(Host(bad), b);
    std::string why;
    EXPECT_EQ(ReplayOpenFile(bad.c_str(), &why), c.want) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_FALSE(ReplayIsLoaded());
    EXPECT_FALSE(WorldIsBegun());
  }
  std::string why;
  EXPECT_EQ(ReplayOpenFile((std::string(ResourceUserFolder()) + "missing.rpl").c_str(), &why), REPLAY_CANT_OPEN);
  ASSERT_EQ(ReplayOpenFile(path.c_str(), &why), REPLAY_OK) << why;
  ReplayCloseFile();
}

// The analysis graph's keys and bars, and the jog wheel's angle.
TEST(ReplayAnalysis, SpanKeysBarTypesAndWheelAngles) {
  AnalysisReset();
  EXPECT_EQ(AnalysisType(), 2);
  const float spans[] = {2.5f, 1.25f, 0.625f, 4.0f, 2.0f};
  for (float want : spans) {
    EXPECT_TRUE(AnalysisKey(' '));
    EXPECT_FLOAT_EQ(AnalysisSpan(), want);
  }
  EXPECT_TRUE(AnalysisKey('4'));
  EXPECT_EQ(AnalysisType(), 4);
  EXPECT_FALSE(AnalysisKey('x'));
  // Without a replay: forces sit on the middle line, other types at 0.
  EXPECT_FLOAT_EQ(AnalysisBarValue(1.0f), 0.0f);
  AnalysisType() = 1;
  EXPECT_FLOAT_EQ(AnalysisBarValue(1.0f), 0.5f);
  const float pi = 3.14159265f;
  struct {
    float mouse, detent, want;
  } wheel[] = {{pi / 2, 0, pi / 2}, {0.1f, 2 * pi - 0.1f, 0.2f}, {2 * pi - 0.1f, 0.1f, -0.2f}, {pi, 0, pi}};
  for (const auto& w : wheel) EXPECT_NEAR(JogWheelDelta(w.mouse, w.detent), w.want, 1e-4f);
  // A quarter turn seeks 1.25 s.
  EXPECT_NEAR(JogWheelDelta(pi / 2, 0) * 5.0f / (2 * pi), 1.25f, 1e-5f);
  AnalysisReset();
}

}  // namespace
