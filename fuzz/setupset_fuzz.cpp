// Fuzzes the setup-set reader: any image it takes must be a set whose slot
// is inside the set and whose every setup is in the garage's ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frontend/garage.h"
#include "useful/log.h"

// The reader reports what it refuses; the reports go nowhere here.
void LogReport(const char*, ...) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CarSetup fallback;
  CarFileGenericSetup(&fallback);
  // Short inputs are grown to a whole set over a good one, so that the
  // checks past the size are reached.
  SetupSet base;
  base.version = SETUP_SET_VERSION;
  base.size = SETUP_SET_SIZE;
  base.current = 0;
  for (CarSetup& s : base.slot) s = fallback;
  unsigned char image[SETUP_SET_SIZE];
  memcpy(image, &base, sizeof image);
  size_t n = size;
  if (size > 0 && data[0] == 0xFF) {
    n = size - 1;  // taken as it is
    if (n <= sizeof image) memcpy(image, data + 1, n);
  } else {
    memcpy(image, data, size < sizeof image ? size : sizeof image);
    n = sizeof image;
  }
  if (n > sizeof image) n = sizeof image + 1;
  SetupSet out;
  if (!SetupSetParse(image, n, "fuzz.set", fallback, &out)) return 0;
  if (out.current < 0 || out.current >= SETUP_SET_SLOTS) abort();
  for (const CarSetup& s : out.slot) {
    if (s.version != 1 || s.size != CARSETUP_SIZE) abort();
    if (!(s.wheel_lock >= 0.2f && s.wheel_lock <= 1.0f)) abort();
    for (int g = 0; g < 6; g++)
      if (!(s.gear_ratio[g] >= 0.1f && s.gear_ratio[g] <= 4.0f)) abort();
    if (memchr(s.name, 0, sizeof s.name) == nullptr) abort();
    const float* v = (const float*)&s;
    for (int i = 0; i < 35; i++)
      if (i != 28 && !std::isfinite(v[i])) abort();
  }
  return 0;
}
