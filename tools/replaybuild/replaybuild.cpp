// Records the benchmark replay: the game begun from the built data folder,
// a race of 16 AI cars on uptown run by the race session for a fixed number
// of ticks, and its replay written by the post-race step.
//
//   replaybuild <data folder> <out.rpl>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell.h"
#include "race/deity.h"
#include "race/deity_local.h"
#include "race/raceres.h"
#include "race/replay_local.h"
#include "race/session.h"
#include "race/session_local.h"
#include "race/shellstate.h"
#include "race/shellstate_local.h"
#include "race/world.h"
#include "useful/file.h"
#include "useful/kernel.h"
#include "useful/log.h"
#include "useful/node.h"
#include "useful/options.h"
#include "useful/random.h"
#include "useful/resource.h"

namespace {

constexpr int kCars = 16;
constexpr int kTicks = 60 * 25;  // 25 s of racing

std::string g_out, g_root;
bool g_saved = false;

// Starts the race at once and ends it after kTicks.
class BenchReferee : public Deity {
 public:
  explicit BenchReferee(const GameOptions& o) : Deity(o) {}
  void Restart() override {
    ticks_ = 0;
    SetRaceState(RACE_WAITING);
  }
  void Tick() override {
    if (++ticks_ == 2) SetRaceState(RACE_RUNNING);
    if (ticks_ >= kTicks) SetRaceState(RACE_OVER);
  }
  void AddLocalCar(int, PhobRoot*) override {}
  void AddNetCar(int, PhobRoot*) override {}
  void AddCheckpoint(CheckPoint*) override {}
  void UpdateCar(int, PhobRoot*) override {}
  bool ResetCar(int, PhobRoot*) override { return false; }
  int GetLap(int) override { return 1; }
  float GetLapStartTime(int) override { return 0.0f; }
  bool IsCarFinished(int) override { return false; }

 private:
  int ticks_ = 0;
};
Deity* MakeReferee(const GameOptions& o) { return new BenchReferee(o); }

void SaveReplay(WorldData* w) {
  ReplayPlayerBegin(w, true);
  std::string why;
  char game_path[4096];
  snprintf(game_path, sizeof game_path, "%s", g_out.c_str());
  g_saved = ReplaySaveFile(game_path, &why);
  if (!g_saved) fprintf(stderr, "replaybuild: %s\n", why.c_str());
  ReplayPlayerEnd(true);
  // The file is all this tool makes: it leaves without ending the race's
  // world (its teardown is not what is being built here).
  if (g_saved) {
    printf("replaybuild: %s\n", g_out.c_str());
    fflush(stdout);
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    _exit(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: replaybuild <data folder> <out.rpl>\n");
    return 2;
  }
  std::string data = std::filesystem::absolute(argv[1]).string();
  g_out = std::filesystem::absolute(argv[2]).string();
  char tmpl[] = "/tmp/zorvo-replaybuild-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string root = tmpl;
  g_root = root;
  std::filesystem::create_directories(root + "/Config");
  FileSetRoot(root.c_str());
  KernelOptions k;
  k.heap_bytes = 64u << 20;
  KernelBegin(k);
  if (chdir(data.c_str()) != 0) return 1;
  RandomBegin();
  NodeBegin(4096);
  if (!ResourceBegin(".", root.c_str())) return 1;
  AppInstallServices();
  ShellStateReset();
  GameBegin();
  RaceHooks h = RaceGetHooks();
  h.PostRaceScreen = SaveReplay;
  RaceSetHooks(h);
  DeityRegister(EV_RACE, MakeReferee);

  WorldData wd;
  snprintf(wd.trackname, sizeof wd.trackname, "uptown");
  wd.carlist.num_cars = kCars;
  for (int i = 0; i < kCars; i++) {
    char driver[16];
    snprintf(driver, sizeof driver, "Driver %d", i + 1);
    CarEntrySetNames(&wd.car(i), driver, i % 3 == 2 ? "kestrel" : "zorvo");
    wd.car(i).type = AI_CAR;
    wd.car(i).paint = i % 8;
  }
  wd.game_opts.time_of_day = GT_NOON;
  wd.game_opts.race_type = RT_ENDURO;
  wd.game_opts.laps = 3;
  wd.game_opts.event_type = EV_RACE;
  if (!RaceLoadResources(&wd)) {
    fprintf(stderr, "replaybuild: the race's sets are missing\n");
    return 1;
  }
  for (int i = 0; i < kCars; i++) RaceDefaultSetup(&wd.car(i));
  std::string why;
  if (!WorldDataValidate(wd, &why)) {
    fprintf(stderr, "replaybuild: %s\n", why.c_str());
    return 1;
  }
  RaceSession(&wd, nullptr, nullptr);
  RaceUnloadResources(&wd);
  GameEnd();
  std::error_code ec;
  if (!g_saved) {
    // The log says why; it goes with the temporary folder.
    std::string cmd = "tail -n 30 " + root + "/log.log >&2";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "replaybuild: no log\n");
    std::filesystem::remove_all(root, ec);
    return 1;
  }
  std::filesystem::remove_all(root, ec);
  printf("replaybuild: %s\n", g_out.c_str());
  return 0;
}
