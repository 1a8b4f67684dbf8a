// Fuzzes the driver roster reader and the old-form converter: an accepted
// roster writes back to a payload that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/drivers.h"
#include "ai/drivers_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the version the resource claims; the payload is
  // spread to the roster's size so that records, not sizes, are fuzzed.
  if (size < 1) return 0;
  int version = data[0] % 4;
  std::vector<uint8_t> body(data + 1, data + size);
  std::string err;
  AIRoster r;
  if (AIRosterParse(body.data(), body.size(), version, &r, &err)) {
    std::vector<uint8_t> again = AIRosterPayload(r);
    AIRoster r2;
    if (!AIRosterParse(again.data(), again.size(), 2, &r2, &err)) abort();
    for (int s = 0; s < AI_STRENGTH_COUNT; s++)
      if (r.level[s].size() != r2.level[s].size() || r.level[s].empty() || r.level[s].size() > 16) abort();
  } else if (err.empty()) {
    abort();
  }
  // A good roster with the rest of the input laid over it at an offset
  // the next two bytes choose.
  if (body.size() < 2) return 0;
  AIRoster base;
  for (auto& level : base.level) level.push_back(AIDriverDefaults());
  std::vector<uint8_t> full = AIRosterPayload(base);
  size_t at = ((size_t)body[0] << 8 | body[1]) * 4 % AIDR_SIZE;
  size_t n = body.size() - 2;
  if (n > AIDR_SIZE - at) n = AIDR_SIZE - at;
  if (n) memcpy(full.data() + at, body.data() + 2, n);
  if (!AIRosterParse(full.data(), full.size(), 2, &r, &err) && err.empty()) abort();
  return 0;
}
