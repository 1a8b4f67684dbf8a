// Fuzzes the score-file check and reader: a board it takes reads back
// through every getter and writes an image the check takes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "race/records.h"
#include "race/records_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  bool ok = RecordFileCheck(data, size, &why);
  if (!ok && why.empty()) abort();  // every refusal says why
  RecordFile f(data, size, &why);
  for (int realism = -1; realism <= 3; realism++)
    for (int type = -1; type <= 8; type++) {
      if (!f.Select(realism, type, (realism & 1) != 0)) continue;
      for (int n = -1; n <= 10; n++)
        if (const RaceRecord* r = f.GetRaceRecord(n))
          if (r->driver_name[12] != 0 || r->car_name[32] != 0) abort();
      f.GetBestLap(0);
      f.GetMaxSpeed(0);
    }
  std::vector<uint8_t> image(SCO_SIZE);
  f.Image(image.data());
  if (!RecordFileCheck(image.data(), image.size(), &why)) abort();
  return 0;
}
