// Fuzzes the race setup record's validator: a record from outside bytes is
// either refused with a reason or safe to use: its counts in range, every
// name in use terminated, its options in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "race/deity.h"
#include "race/deity_local.h"
#include "race/worlddata.h"
#include "race/worlddata_local.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

Deity* NoReferee(const GameOptions&) { return nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    for (int t : {EV_RACE, EV_ZEROTO60, EV_QUARTERMILE, EV_TOZERO}) DeityRegister(t, NoReferee);
    return true;
  }();
  (void)once;
  // Short inputs fill the head of a valid record, so the fuzzer reaches the
  // fields past the version and size.
  WorldData wd;
  unsigned char bytes[WORLDDATA_SIZE];
  memcpy(bytes, &wd, sizeof bytes);
  if (size >= WORLDDATA_SIZE)
    memcpy(bytes, data, WORLDDATA_SIZE);
  else if (size > 8)
    memcpy(bytes + 8, data, size < WORLDDATA_SIZE - 8 ? size : WORLDDATA_SIZE - 8);
  WorldData out;
  std::string why;
  bool ok = WorldDataFromBytes(bytes, sizeof bytes, &out, &why);
  if (!ok) {
    Check(!why.empty());
    return 0;
  }
  Check(out.is_valid_version());
  Check(out.num_cars() >= 0 && out.num_cars() <= MAX_CAR_ENTRY);
  Check(memchr(out.trackname, 0, sizeof out.trackname) != nullptr);
  for (int i = 0; i < out.num_cars(); i++) {
    const CarEntry& e = out.car(i);
    Check(e.type >= PLAYER_CAR && e.type <= GHOST_CAR);
    Check(memchr(e.driver_name, 0, sizeof e.driver_name) != nullptr);
    Check(memchr(e.car_name, 0, sizeof e.car_name) != nullptr && e.car_name[0]);
  }
  const GameOptions& o = out.game_opts;
  Check(o.event_type >= 0 && o.event_type < EV_COUNT && o.laps >= 1 && o.laps <= MAX_RACE_LAPS);
  Check(o.time_of_day >= 0 && o.time_of_day < GT_COUNT && o.realism >= 0 && o.realism < RE_COUNT);
  return 0;
}
