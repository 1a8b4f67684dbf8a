// The network race flow: connection screen, lobby, the wait for the start,
// the race and its results, and back to the lobby on the same connection
// until the player leaves or the connection is lost.
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/ai_api.h"
#include "multi/glue_local.h"
#include "multi/line.h"
#include "multi/lobby.h"
#include "multi/raceclient.h"
#include "race/race_api.h"
#include "useful/log.h"
#include "useful/options.h"

namespace {

// The connection kept between races; null while none is open.
LiveMultiInfo* g_mi = nullptr;

// Takes the record back on "<main>" (uninstalling it when a race left it
// installed) and closes the connection.
void DestroySession() {
  if (!g_mi) return;
  if (MultiInstalled() == g_mi) {
    MultiGrab();
    MultiUninstall();
  }
  if (!g_mi->AmOwner()) g_mi->Grab();
  delete g_mi;
  g_mi = nullptr;
}

// The race record from the race client: its settings, the hack car with the
// developer switch, and the computer drivers' names.
bool FillRecord(WorldData* w) {
  const RaceSettings* s = g_mi->pgc->GetRaceSettings();
  if (!s) return false;
  w->game_opts = s->opts;
  int gc = 0;
  OptGetInt("MULTI", "gc_type", &gc);
  w->game_opts.gc_type = gc < 0 || gc > 2 ? 0 : gc;
  if (HacksEnabled()) {
    const char* hack = GetCarName(HackCarIndex());
    for (int i = 0; i < w->num_cars(); i++) {
      char driver[CARENTRY_DRIVER_SIZE];
      snprintf(driver, sizeof driver, "%s", w->car(i).driver_name);
      CarEntrySetNames(&w->car(i), driver, hack);
    }
  }
  AISetStrength(w->game_opts.ai_strength);
  for (int i = 0; i < w->num_cars(); i++) {
    if (g_mi->pgc->IsHumanCar(i)) continue;
    char name[CARENTRY_DRIVER_SIZE], car[CARENTRY_CAR_SIZE];
    AIGetDriverName(name, sizeof name, i);
    snprintf(car, sizeof car, "%s", w->car(i).car_name);
    CarEntrySetNames(&w->car(i), name, car);
  }
  std::string why;
  if (!WorldDataValidate(*w, &why)) {
    LogReport("Multi: the race record is refused: %s", why.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool MultiplayerRaceSetup(WorldData* w) {
  bool tell_lost = false;
  for (;;) {
    bool race = false;
    bool again = false;  // back to the connection screen when there is no race
    if (g_mi) {
      ASSERT(g_mi->pgc);
      if (g_mi->pgc->state < PGS_SEARCHING) {
        // A player who left the game on purpose is told nothing.
        tell_lost = !MultiSelfDisconnected();
        LogReport(tell_lost ? "Multi: the connection was lost in the race" : "Multi: the player left the game");
        again = true;
      } else {
        race = MultiLobbyMenu(g_mi, nullptr);
      }
    } else {
      if (!SerialBegin()) return false;
      // Told again over the connection screen the player lands on.
      if (tell_lost) MultiShowLost();
      tell_lost = false;
      ConnectionInfo info;
      if (MultiConnectMenu(info)) {
        g_mi = MultiCreateLiveInfo();
        if (g_mi) {
          race = MultiLobbyMenu(g_mi, &info);
          again = !race;
        }
      }
      delete info.sock;
    }
    if (race) {
      memset(w->trackname, 0, sizeof w->trackname);
      race = MultiWaitForStart(g_mi, &w->carlist, w->trackname);
      if (!race) again = true;
    }
    if (race && !FillRecord(w)) {
      race = false;
      again = true;
    }
    if (race) {
      LogReport("Multi: the race starts on %s with %d cars", w->trackname, w->num_cars());
      MultiInstall(g_mi);
      if (RaceSetupBegin(w)) return true;
      LogReport("Multi: the race's resources cannot be loaded");
      again = true;
    }
    DestroySession();
    SerialEnd();
    if (!again) return false;
  }
}

void MultiplayerRaceEnd(WorldData* w) { RaceSetupEnd(w); }

bool MultiplayerRace() {
  static WorldData w;
  while (MultiplayerRaceSetup(&w)) {
    RaceSession(&w, nullptr, nullptr);
    MultiplayerRaceEnd(&w);
  }
  return false;
}
