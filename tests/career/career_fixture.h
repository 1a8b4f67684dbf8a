// The UI fixture with what the career needs besides: the career car's set,
// the track table, the driver roster, a user folder, and doubles of the
// pre-race screen and the race session that play a scripted event.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "career/career.h"
#include "career/careerrun.h"
#include "race/worlddata.h"
#include "ui_fixture.h"

namespace careertest {

class CareerTest : public uitest::UiTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // A fresh record in the loaded career, season of its level loaded.
  static void StartCareer(const char* name = "Tester", int level = 0);
  static std::string SaveBytes(int slot);
  static void AdvanceMs(uint32_t ms);
  static void WriteBytes(int slot, const std::string& bytes);

  // ---- The scripted event.
  static std::vector<int> prerace;        // answers of the pre-race screen, in order (then 0)
  static std::vector<int> finish;         // finishing position per race slot (0 DNF)
  static float player_lap;                // the qualifying run's best lap (-1 none)
  static uint32_t race_ms;                // a race lasts this long on the fake clock
  static std::vector<std::string> calls;  // what the doubles saw
  static std::vector<WorldData> races;    // every record handed to the race
  static std::vector<int> results_shown;  // CareerResults places
};

}  // namespace careertest
