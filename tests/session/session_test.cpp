// Whole races in this process: the game begun as the shell begins it, a race
// session on the installation's tracks with a referee that ends the race
// after a few ticks, frames looked at through the dashboard's overlay step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell.h"
#include "game_scope.h"
#include "graphics/gx.h"
#include "kernel_fixture.h"
#include "physics/physics.h"
#include "race/deity.h"
#include "race/deity_local.h"
#include "race/devvars.h"
#include "race/objlist.h"
#include "race/objlist_local.h"
#include "race/overlays_local.h"
#include "race/racelists.h"
#include "race/raceres.h"
#include "race/session.h"
#include "race/session_local.h"
#include "race/shellstate.h"
#include "race/shellstate_local.h"
#include "race/world.h"
#include "race/world_local.h"
#include "test_services.h"
#include "useful/joy.h"
#include "useful/key.h"
#include "useful/mouse.h"
#include "useful/node.h"
#include "useful/options.h"
#include "useful/random.h"
#include "useful/resource.h"
#include "useful/scan.h"
#include "useful/win.h"

namespace {

// ---------------------------------------------------------------- referee

// Ends the race once it has run `g_ticks_to_end` ticks and the frame loop
// has drawn 20 frames (so that a loaded machine sees the same frames); a
// negative count ends it before the first tick.
int g_ticks_to_end = 30;
std::atomic<int> g_referee_ticks{0};
std::atomic<int> g_passes{0};

struct EndingDeity : ztest::TestDeity {
  explicit EndingDeity(const GameOptions& o) : TestDeity(o) {}
  void Restart() override {
    ticks = 0;
    SetRaceState(g_ticks_to_end < 0 ? RACE_OVER : RACE_WAITING);
  }
  void Tick() override {
    if (g_ticks_to_end < 0) return;
    g_referee_ticks = ++ticks;
    if (ticks == 2) SetRaceState(RACE_RUNNING);
    if (ticks >= g_ticks_to_end && g_passes.load() >= 20) SetRaceState(RACE_OVER);
  }
  int ticks = 0;
};

Deity* MakeEnding(const GameOptions& o) { return new EndingDeity(o); }

// ---------------------------------------------------------------- frames

// What the overlay step saw of the page in the last pass it looked at.
struct PageLook {
  int passes = 0;
  int sky_blue = 0;  // pixels of the row under the dashboard band that are blue-ish
  int road = 0;      // grey pixels of the lower half
  int lower = 0;
};
PageLook g_look;

void Rgb(const Canvas* p, int x, int y, int* r, int* g, int* b) {
  uint16_t v;
  memcpy(&v, gx_pixel_address(p, x, y), 2);
  *r = (v >> 11) << 3;
  *g = ((v >> 5) & 63) << 2;
  *b = (v & 31) << 3;
}

void LookAtPage(Canvas* page) {
  g_look.passes++;
  g_passes.store(g_look.passes);
  if (g_look.passes != 15) return;
  int r, g, b;
  g_look.sky_blue = g_look.road = g_look.lower = 0;
  for (int x = 0; x < page->wid; x++) {
    Rgb(page, x, WORLD_DASH_HEIGHT + 6, &r, &g, &b);
    if (b > r + 20) g_look.sky_blue++;
  }
  for (int y = page->hit / 2; y < page->hit; y += 4)
    for (int x = 0; x < page->wid; x += 4) {
      Rgb(page, x, y, &r, &g, &b);
      g_look.lower++;
      if (std::abs(r - g) < 28 && std::abs(g - b) < 28 && r > 40 && r < 200) g_look.road++;
    }
}

// ---------------------------------------------------------------- hooks

std::vector<std::string> g_calls;
bool g_menu_open = false;
bool g_paused_at_end = false;
void Called(const char* what) { g_calls.push_back(what); }

RaceHooks TestHooks(const RaceHooks& wired) {
  RaceHooks h = wired;
  h.DashOverlay = LookAtPage;
  h.EscapeMenuIsOpen = [] { return g_menu_open; };
  h.EscapeMenuOpen = [](int kind) {
    Called(kind == ESCAPE_SINGLE ? "menu single" : "menu other");
    EscapeMenuOnChoice(1);
  };
  h.EscapeMenuKey = [](int) { Called("menu key"); };
  h.PostRaceScreen = [](WorldData*) {
    Called("post race");
    g_paused_at_end = PhysicsIsPaused();
  };
  return h;
}

// ---------------------------------------------------------------- fixture

// The game begun from the installation's data folder, with its user files
// in the test's own folder.
class Game : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AppInstallServices();
    wired_ = RaceGetHooks();
  }
  void SetUp() override {
    game_.Begin();
    if (HasFatalFailure()) return;
    RaceSetHooks(TestHooks(wired_));
    DeityRegister(EV_RACE, MakeEnding);
    g_ticks_to_end = 30;
    g_referee_ticks = 0;
    g_passes = 0;
    g_look = PageLook{};
    g_calls.clear();
    g_menu_open = false;
  }
  void TearDown() override {
    RaceSetHooks(wired_);
    game_.End();
  }
  static WorldData Race(const char* track, const char* car = "zorvo") {
    WorldData wd;
    snprintf(wd.trackname, sizeof wd.trackname, "%s", track);
    wd.carlist.num_cars = 1;
    CarEntrySetNames(&wd.car(0), "Tester", car);
    wd.car(0).type = PLAYER_CAR;
    wd.game_opts.time_of_day = GT_NOON;
    wd.game_opts.race_type = RT_ENDURO;
    wd.game_opts.laps = 3;
    wd.game_opts.event_type = EV_RACE;
    return wd;
  }
  // One race session of a loaded record.
  static RaceResults Run(WorldData* wd) {
    for (int i = 0; i < wd->num_cars(); i++) RaceDefaultSetup(&wd->car(i));
    std::string why;
    EXPECT_TRUE(WorldDataValidate(*wd, &why)) << why;
    RaceResults r;
    memset(&r, 0x5A, sizeof r);
    RaceSession(wd, &r, nullptr);
    return r;
  }

  ztest::GameScope game_;
  static RaceHooks wired_;
};

RaceHooks Game::wired_{};

// Every track of the table builds its world, races and draws: sky above the
// horizon, road under the car.
TEST_F(Game, EveryTrackRacesAndDraws) {
  const char* tracks[] = {"dundas", "kenyon", "uptown", "nfield", "hastings", "heaven", "limbo", "bemidji", "hell"};
  for (const char* t : tracks) {
    SCOPED_TRACE(t);
    WorldData wd = Race(t);
    ASSERT_TRUE(RaceLoadResources(&wd));
    g_look = PageLook{};
    g_passes = 0;
    g_calls.clear();
    RaceResults r = Run(&wd);
    RaceUnloadResources(&wd);
    EXPECT_FALSE(WorldIsBegun());
    EXPECT_EQ(r.num_cars, 1);
    // No record module reports a time: not finished, no position.
    EXPECT_EQ(r.car[0].race_time, -1.0f);
    EXPECT_EQ(r.car[0].position, 0);
    EXPECT_GE(g_referee_ticks, g_ticks_to_end);
    EXPECT_GE(g_look.passes, 15);
    EXPECT_GT(g_look.sky_blue, 200) << "row under the dashboard is not sky";
    EXPECT_GT(g_look.road * 10, g_look.lower) << "lower half shows little road";
    EXPECT_EQ(g_calls, std::vector<std::string>{"post race"});
  }
}

// The track set stays loaded between the races of one set-up: every race
// makes its track models afresh (second, third, tenth race).
TEST_F(Game, TenRacesOnOneLoadedTrackSet) {
  WorldData wd = Race("dundas");
  ASSERT_TRUE(RaceLoadResources(&wd));
  int objects = -1;
  for (int i = 0; i < 10; i++) {
    SCOPED_TRACE(i + 1);
    g_look = PageLook{};
    g_passes = 0;
    WorldData race = wd;
    Run(&race);
    EXPECT_GT(g_look.sky_blue, 200);
    EXPECT_GT(g_look.road * 10, g_look.lower);
    std::string log = game_.kernel().LogText();
    size_t at = log.rfind("number of objects was ");
    ASSERT_NE(at, std::string::npos);
    int n = atoi(log.c_str() + at + 22);
    if (objects < 0) objects = n;
    EXPECT_EQ(n, objects);
  }
  RaceUnloadResources(&wd);
}

// A referee that reports the end before the first pass: ten passes, and the
// physics was never resumed (the eleventh pass is not reached).
TEST_F(Game, RaceOverAtOnceNeverResumesThePhysics) {
  g_ticks_to_end = -1;
  WorldData wd = Race("hell");
  ASSERT_TRUE(RaceLoadResources(&wd));
  Run(&wd);
  RaceUnloadResources(&wd);
  EXPECT_EQ(g_look.passes, 10);
  EXPECT_TRUE(g_paused_at_end);
}

// The stored race camera comes back clamped; the camera the end forces (12)
// is never saved.
TEST_F(Game, RaceCameraOptionRoundTrip) {
  struct {
    int stored, used;
  } cases[] = {{0, 0}, {5, 5}, {11, 11}, {12, 4}, {13, 4}, {-1, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(RaceCameraFromOption(c.stored), c.used) << c.stored;
  }
  OptSetInt("CONTROL", "race_camera", 12);
  WorldData wd = Race("hell");
  ASSERT_TRUE(RaceLoadResources(&wd));
  Run(&wd);
  RaceUnloadResources(&wd);
  int cam = -5;
  OptGetInt("CONTROL", "race_camera", &cam);
  EXPECT_EQ(cam, 4);
  EXPECT_EQ(GetCurrentCamera(), 12);
}

// Keys of the race: Escape with the player's car still racing opens the
// single-player menu (which here ends the race); F-keys pick cameras.
TEST_F(Game, EscapeOpensTheMenuAndFKeysPickCameras) {
  g_ticks_to_end = 1 << 30;
  WorldData wd = Race("hell");
  ASSERT_TRUE(RaceLoadResources(&wd));
  for (int i = 0; i < wd.num_cars(); i++) RaceDefaultSetup(&wd.car(i));
  // The keys wait in the queue; the race takes one per pass from the twelfth.
  RaceHooks h = TestHooks(wired_);
  h.SplashWait = [] {
    KeyPostDown(0x72, 0x3D);  // F3
    KeyPostChar(27, 0x01);
  };
  RaceSetHooks(h);
  RaceSession(&wd, nullptr, nullptr);
  RaceUnloadResources(&wd);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"menu single", "post race"}));
  EXPECT_EQ(GetSavedCamera(), 2);
}

}  // namespace

// The developer page's "No Walls" and "Pave the World" reach the track's
// object reader (statics left out) only while developer switches are on.
TEST_F(Game, NoWallsAndPaveTheWorldLeaveOutTheStatics) {
  struct Case {
    bool enabled, no_walls, pave, skip;
  };
  const Case cases[] = {
      {false, true, true, false}, {true, false, false, false}, {true, true, false, true}, {true, false, true, true}};
  for (const Case& k : cases) {
    OptSetBool("GAME", "no_walls", k.no_walls);
    OptSetBool("GAME", "pave_the_world", k.pave);
    HackBegin(k.enabled);
    EXPECT_EQ(WorldObjectOptions().skip_statics, k.skip) << k.enabled << k.no_walls << k.pave;
    EXPECT_EQ(HackPaveTheWorld(), k.enabled && k.pave);
  }
  OptSetBool("GAME", "no_walls", false);
  OptSetBool("GAME", "pave_the_world", false);
  HackBegin(false);
}
