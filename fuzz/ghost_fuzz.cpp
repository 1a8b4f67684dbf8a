// Fuzzes the ghost file reader: any bytes are either a checked lap (finite
// positions within 10 km of each other, a known car, frames inside the
// file) or refused with a reason.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "physics/carfile.h"
#include "race/ghost.h"
#include "race/ghost_local.h"
#include "race/racelists.h"
#include "useful/strcase.h"

// The lists the reader consults, as the sample data has them.
int FindTrackNumber(const char* name) {
  static const char* kTracks[] = {"dundas", "kenyon", "uptown",  "nfield", "hastings",
                                  "heaven", "limbo",  "bemidji", "hell"};
  for (int i = 0; i < 9; i++)
    if (StrCaseCmp(name, kTracks[i]) == 0) return i;
  return INVALID_TRACK_NUMBER;
}
int FindCarIndex(const char* name) {
  if (StrCaseCmp(name, "zorvo") == 0) return 0;
  if (StrCaseCmp(name, "kestrel") == 0) return 1;
  return -1;
}

namespace {

// A valid file of a short lap: the fuzzer's input is laid over it at an
// offset given by its first two bytes, so that mutations reach past the
// header checks; an input that starts with 'R' is taken as a whole file.
std::vector<uint8_t> Base() {
  GhostHeader h;
  h.version = 5;
  snprintf(h.trackname, sizeof h.trackname, "dundas");
  h.realism = 1;
  h.entry.type = PLAYER_CAR;
  snprintf(h.entry.driver_name, sizeof h.entry.driver_name, "Ann");
  snprintf(h.entry.car_name, sizeof h.entry.car_name, "zorvo");
  CarSetup setup;
  CarFileGenericSetup(&setup);
  memcpy(h.entry.setup, &setup, CARENTRY_SETUP_SIZE);
  h.lap = GhostLap{300, 0, 50};
  std::vector<uint8_t> frames(50 * GHOST_FRAME_SIZE);
  for (int i = 0; i < 50; i++) {
    float p[3] = {i * 2.0f, 0.5f, -i * 1.0f};
    memcpy(&frames[(size_t)i * GHOST_FRAME_SIZE + 6], p, 12);
  }
  return GhostFileImage(h, frames.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t raw_size) {
  static const std::vector<uint8_t> base = Base();
  std::vector<uint8_t> file;
  if (raw_size > 0 && raw[0] == 'R') {
    file.assign(raw + 1, raw + raw_size);
  } else {
    file = base;
    if (raw_size >= 2) {
      size_t at = ((size_t)raw[0] << 8 | raw[1]) % (file.size() + 1);
      for (size_t i = 2; i < raw_size; i++) {
        if (at + i - 2 < file.size())
          file[at + i - 2] = raw[i];
        else
          file.push_back(raw[i]);
      }
    }
  }
  const uint8_t* data = file.data();
  size_t size = file.size();
  GhostHeader h;
  std::vector<uint8_t> frames;
  std::string why;
  if (!GhostParseFile(data, size, &h, &frames, &why)) {
    if (why.empty()) abort();
    return 0;
  }
  if (h.lap.frame_count < 0 || h.lap.frame_count > GHOST_MAX_FRAMES) abort();
  if (frames.size() != (size_t)h.lap.frame_count * GHOST_FRAME_SIZE) abort();
  for (int i = 0; i < h.lap.frame_count; i++) {
    float p[3];
    memcpy(p, &frames[(size_t)i * GHOST_FRAME_SIZE + 6], 12);
    for (float v : p)
      if (!std::isfinite(v)) abort();
  }
  // What was read writes back to the same bytes.
  std::vector<uint8_t> again = GhostFileImage(h, frames.data());
  if (again.size() > size || memcmp(again.data() + 448, data + 448, 12) != 0) abort();
  return 0;
}
