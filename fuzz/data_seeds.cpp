// data_seeds <data folder> <seed folder>: seeds for the fuzzers whose input
// is a file the data builders make: each is a resource of the generated
// sample data taken out of its set (behind the byte that picks the reader
// where the fuzzer has one), and a whole score file with entries in it.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/seed_files.h"
#include "race/records.h"

namespace {

// A score file as the game writes it, with a race table, a best lap and a
// top speed in the first blocks.
std::vector<uint8_t> ScoreFile() {
  std::vector<uint8_t> img(SCO_SIZE, 0);
  ResPut32(&img[0], SCO_SIZE);
  ResPut32(&img[4], SCO_VERSION);
  auto put = [&](size_t at, float time, const char* driver) {
    RaceRecord r{};
    r.year = 2026, r.month = 12, r.day = 16;
    r.time = time;
    r.speed = 61.5f;
    r.race_time = time * 3.0f;
    snprintf(r.driver_name, sizeof r.driver_name, "%s", driver);
    snprintf(r.car_name, sizeof r.car_name, "zorvo");
    r.source = -1;
    r.flags = REC_VALID | REC_PLAYER;
    r.split = REC_NO_SPLIT;
    r.lap = REC_NO_SPLIT;
    r.race_type = 1;
    memcpy(&img[at], &r, sizeof r);
  };
  for (int block = 0; block < 2; block++) {
    size_t b = 8 + (size_t)block * SCO_BLOCK_SIZE;
    put(b, 70.25f, "Best");        // top speed
    put(b + 72, 69.5f, "Lapper");  // best lap
    for (int slot = 9; slot >= 6; slot--) put(b + 144 + 720 + (size_t)slot * 72, 80.0f - slot, "Racer");
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: data_seeds <data folder> <seed folder>\n");
    return 2;
  }
  std::string data = argv[1], out = argv[2];
  struct Seed {
    const char* target;
    int pick;  // the byte in front, or -1
    const char* set;
    const char* entry;
  } seeds[] = {
      {"ilin", -1, "dundas.trk", "track.ild"},     {"ilin", -1, "dundas.trk", "rdefault.ili"},
      {"trackstab", -1, "common.res", "tracks.tab"}, {"aidr", 2, "drivers.res", "aidriver.adr"},
      {"car", 0, "zorvo.car", "zorvo.cf"},          {"car", 1, "zorvo.car", "zorvo.ugs"},
      {"car", 2, "zorvo.car", "zorvo.ccs"},         {"car", 3, "zorvo.car", "zorvof.tir"},
      {"car", 2, "common.res", "default.ccs"},     {"car", 3, "common.res", "def_tire.tir"},
  };
  int n = 0;
  for (const Seed& s : seeds) {
    std::vector<uint8_t> payload = SeedSetEntry(SeedReadAll(data + "/" + s.set), s.entry);
    if (payload.empty()) {
      fprintf(stderr, "data_seeds: no %s in %s/%s\n", s.entry, data.c_str(), s.set);
      return 1;
    }
    if (s.pick >= 0) payload.insert(payload.begin(), (uint8_t)s.pick);
    std::string dir = out + "/" + s.target;
    mkdir(dir.c_str(), 0755);
    if (!SeedSave(dir + "/" + s.set + "-" + s.entry, payload)) return 1;
    n++;
  }
  std::string sco = out + "/sco";
  mkdir(sco.c_str(), 0755);
  if (!SeedSave(sco + "/board", ScoreFile())) return 1;
  printf("data_seeds: %d seeds\n", n + 1);
  return 0;
}
