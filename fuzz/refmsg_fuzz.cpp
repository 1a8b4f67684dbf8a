// Fuzzes the check of referee messages from other machines: whatever the
// bytes, a message it lets through names a remote car of the race, a lap of
// the race and a known split, with usable numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "race/referee.h"
#include "race/referee_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < REFEREE_MESSAGE_SIZE + 6) return 0;
  RefereeMessage m;
  RefereeMessageFromBytes(data, &m);
  uint8_t back[REFEREE_MESSAGE_SIZE];
  RefereeMessageToBytes(m, back);
  for (int i = 0; i < 11; i++)
    if (back[i] != data[i]) abort();
  int cars = data[12] % 20, laps = data[13];
  uint32_t remote = (uint32_t)data[14] | (uint32_t)data[15] << 8 | (uint32_t)data[16] << 16 | (uint32_t)data[17] << 24;
  if (!RefereeMessageCheck(m, cars, remote, laps)) return 0;
  if (m.car >= cars || m.car >= MAX_CARS || !(remote >> m.car & 1u)) abort();
  if (m.lap < 1 || m.lap > laps) abort();
  if (m.split != REFEREE_LAP_SPLIT && (m.split < 1 || m.split > 4)) abort();
  if (!std::isfinite(m.time) || !(m.time > 0) || !std::isfinite(m.speed)) abort();
  return 0;
}
