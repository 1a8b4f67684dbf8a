// A race set up with computer cars on a track that has no racing line (the
// test strip) is refused while it is set up, with the reason in the log and
// nothing left loaded, so that the menus take the player back; the player
// alone may still drive there, and a circuit takes its computer cars.
#include <cstring>

#include "ai/ai_local.h"
#include "race/racesetup.h"
#include "race/racesetup_local.h"
#include "race/worlddata.h"
#include "race_fixture.h"

namespace {

using aitest::RaceTest;

void Nothing() {}
void NoSetup(unsigned char* setup, const char*, int, const WorldData*) { memset(setup, 0, CARENTRY_SETUP_SIZE); }
const char* Name(int) { return "Driver"; }
int PlayerLast(int ai_cars) { return ai_cars; }
int Same(int slot) { return slot; }
// As the game asks the AI: the record's cars, track and direction.
bool CanRace(const WorldData* w) {
  AIRaceSetup s;
  s.car_count = w->num_cars();
  for (int i = 0; i < w->num_cars(); i++) {
    s.ai_car[i] = w->car(i).type == AI_CAR;
    s.car_names[i] = w->car(i).car_name;
  }
  s.track_number = strcmp(w->trackname, "hell") == 0 ? 8 : 2;
  s.reversed = w->game_opts.is_reversed != 0;
  AISetStrength(w->game_opts.ai_strength);
  return AICheckRace(s);
}

class RaceSetUp : public RaceTest {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    for (const char* f : {"race.res", "easy.res"}) Copy(f);
    RaceSetupSetServices(RaceSetupServices{.SplashLoading = Nothing,
                                           .AISetStrength = AISetStrength,
                                           .AILoadCarSetup = NoSetup,
                                           .AIGetDriverName = Name,
                                           .AIGetCarForDriver = PlayerLast,
                                           .AIGetDriverForCar = Same,
                                           .AICanRace = CanRace});
  }
  WorldData Record(const char* track, int ai_cars, bool reversed) {
    WorldData w;
    memset(w.trackname, 0, sizeof w.trackname);
    strncpy(w.trackname, track, sizeof w.trackname - 1);
    w.game_opts.is_reversed = reversed ? 1 : 0;
    SetupSingleRaceCars(&w, "zorvo", ai_cars);
    return w;
  }
};

TEST_F(RaceSetUp, ComputerCarsOnATrackWithoutARacingLineAreRefused) {
  for (bool reversed : {false, true}) {
    WorldData w = Record("hell", 3, reversed);
    EXPECT_FALSE(RaceSetupBegin(&w)) << (reversed ? "reversed" : "forward");
    EXPECT_FALSE(ResourceExists("track.grf")) << "the track set is still loaded";
  }
  EXPECT_NE(Log().find("Race refused: no computer cars can race on \"hell\""), std::string::npos) << Log();
  EXPECT_NE(Log().find("no racing line for computer car"), std::string::npos) << Log();
  EXPECT_FALSE(AIBegun());

  // The player alone drives there; a circuit takes the computer cars.
  WorldData alone = Record("hell", 0, false);
  ASSERT_TRUE(RaceSetupBegin(&alone)) << Log();
  RaceSetupEnd(&alone);
  for (bool reversed : {false, true}) {
    WorldData circuit = Record("uptown", 3, reversed);
    ASSERT_TRUE(RaceSetupBegin(&circuit)) << Log();
    RaceSetupEnd(&circuit);
  }
}

}  // namespace
