// Fuzzes the replay file checks: the race record in front (every field, a
// known track and cars) and the physics recording after it (header, frame
// index, frame offsets inside the data read and inside the ring with a
// frame's room). Any bytes are either refused with a reason or safe to
// play: every frame playback reads lies inside the data, and its events
// inside the ring.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "physics/carfile.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "race/deity.h"
#include "race/deity_local.h"
#include "race/racelists.h"
#include "race/replay.h"
#include "race/replay_local.h"
#include "race/worlddata.h"
#include "race/worlddata_local.h"
#include "useful/strcase.h"

// The lists the checks consult, as the sample data has them.
static const char* kTracks[] = {"dundas", "kenyon", "uptown",  "nfield", "hastings",
                                "heaven", "limbo",  "bemidji", "hell"};
int FindTrackNumber(const char* name) {
  for (int i = 0; i < 9; i++)
    if (StrNCaseCmp(name, kTracks[i], strlen(kTracks[i])) == 0) return i;
  return INVALID_TRACK_NUMBER;
}
const char* GetTrackName(int n) { return n >= 0 && n < 9 ? kTracks[n] : ""; }
int FindCarIndex(const char* name) {
  if (StrCaseCmp(name, "zorvo") == 0) return 0;
  if (StrCaseCmp(name, "kestrel") == 0) return 1;
  return -1;
}

namespace {

// The race the recording must fit: two cars of 60-byte records and the
// frame header; the slot count follows as the recorder computes it.
constexpr int kFrameSize = REPLAY_HEADER_BYTES + 2 * 60;
constexpr int kSlots =
    REPLAY_RING_BYTES / kFrameSize < REPLAY_MAX_SLOTS ? REPLAY_RING_BYTES / kFrameSize : REPLAY_MAX_SLOTS;
constexpr int kFrames = 40;

std::string g_why;  // the last reason a file was refused

void Check(bool ok) {
  if (!ok) abort();
}

Deity* NoReferee(const GameOptions&) { return nullptr; }

void Put32(std::vector<uint8_t>& v, int32_t x) {
  uint8_t b[4];
  memcpy(b, &x, 4);
  v.insert(v.end(), b, b + 4);
}

// A valid file: a race of two cars on a known track, then a recording of
// kFrames frames from tick 60 with one event ending each frame.
std::vector<uint8_t> Base() {
  WorldData wd;
  snprintf(wd.trackname, sizeof wd.trackname, "dundas");
  wd.game_opts.laps = 3;
  wd.game_opts.event_type = EV_RACE;
  wd.carlist.num_cars = 2;
  CarEntrySetNames(&wd.car(0), "Ann", "zorvo");
  wd.car(0).type = PLAYER_CAR;
  CarEntrySetNames(&wd.car(1), "Bob", "kestrel");
  wd.car(1).type = AI_CAR;
  CarSetup setup;
  CarFileGenericSetup(&setup);
  for (int i = 0; i < 2; i++) memcpy(wd.car(i).setup, &setup, CARENTRY_SETUP_SIZE);
  std::vector<uint8_t> file(WORLDDATA_SIZE);
  memcpy(file.data(), &wd, WORLDDATA_SIZE);
  const int start = 60, first = start / REPLAY_TICKS_PER_FRAME;
  const int frame_bytes = kFrameSize + 1;  // records, then the end of events
  for (int32_t h : {(int32_t)REPLAY_COOKIE, REPLAY_VERSION, start, kFrames, kFrameSize, kSlots, kFrames * frame_bytes})
    Put32(file, h);
  for (int s = 0; s < kSlots; s++) {
    int k = s - first;
    Put32(file, k >= 0 && k < kFrames ? k * frame_bytes : -1);
  }
  for (int k = 0; k < kFrames; k++) {
    std::vector<uint8_t> f((size_t)frame_bytes, 0);
    f[0] = (uint8_t)k;
    float p[3] = {k * 1.5f, 0.5f, -k * 2.0f};
    memcpy(&f[REPLAY_HEADER_BYTES + 6], p, 12);
    memcpy(&f[REPLAY_HEADER_BYTES + 60 + 6], p, 12);
    file.insert(file.end(), f.begin(), f.end());
  }
  return file;
}

}  // namespace

namespace {

// True when the whole file passes; aborts when a passed file breaks a promise.
bool Accepts(const std::vector<uint8_t>& file) {
  // The race record, as the loader reads it.
  if (file.size() < (size_t)WORLDDATA_SIZE) return false;
  WorldData wd;
  std::string why;
  if (!WorldDataFromBytes(file.data(), WORLDDATA_SIZE, &wd, &why) || !ReplayCheckRecord(wd, &why)) {
    Check(!why.empty());
    g_why = why;
    return false;
  }
  Check(wd.num_cars() >= 1 && wd.num_cars() <= MAX_CAR_ENTRY);
  Check(memchr(wd.trackname, 0, sizeof wd.trackname) != nullptr);
  for (int i = 0; i < wd.num_cars(); i++) Check(FindCarIndex(wd.car(i).car_name) >= 0);

  // The recording: header, index, then the data (short data is a read error).
  const uint8_t* p = file.data() + WORLDDATA_SIZE;
  size_t left = file.size() - WORLDDATA_SIZE;
  int32_t head[7];
  if (left < sizeof head) return false;
  memcpy(head, p, sizeof head);
  why.clear();
  if (!PhysReplayCheckFile(head, nullptr, kSlots, kFrameSize, &why)) {
    Check(!why.empty());
    g_why = why;
    return false;
  }
  p += sizeof head;
  left -= sizeof head;
  if (left < 4u * kSlots) return false;
  std::vector<int32_t> idx(kSlots);
  memcpy(idx.data(), p, 4u * kSlots);
  left -= 4u * kSlots;
  if (left < (size_t)head[6]) return false;
  if (!PhysReplayCheckFile(head, idx.data(), kSlots, kFrameSize, &why)) {
    Check(!why.empty());
    g_why = why;
    return false;
  }
  // Accepted: what playback reads is inside the data and the ring.
  const int start = head[2], frames = head[3], data = head[6];
  Check(start >= 0 && frames >= 1 && frames <= kSlots && data >= 0 && data <= REPLAY_RING_BYTES);
  int first = (start / REPLAY_TICKS_PER_FRAME) % kSlots;
  for (int k = 0; k < frames; k++) {
    int32_t off = idx[(size_t)((first + k) % kSlots)];
    Check(off >= 0 && (int64_t)off + kFrameSize < data);
    Check((int64_t)off + MAX_REPLAY_PACKET_SIZE <= REPLAY_RING_BYTES);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t raw_size) {
  static bool once = [] {
    for (int t : {EV_RACE, EV_ZEROTO60, EV_QUARTERMILE, EV_TOZERO}) DeityRegister(t, NoReferee);
    return true;
  }();
  (void)once;
  static const std::vector<uint8_t> base = Base();
  static bool base_ok = Accepts(base);
  if (!base_ok) {
    fprintf(stderr, "the valid file is refused: %s\n", g_why.c_str());
    abort();
  }
  // The input is laid over the valid file at an offset given by its first
  // three bytes (so mutations reach the index and the frames); an input
  // that starts with 'R' is taken as a whole file.
  std::vector<uint8_t> file;
  if (raw_size > 0 && raw[0] == 'R') {
    file.assign(raw + 1, raw + raw_size);
  } else {
    file = base;
    if (raw_size >= 3) {
      size_t at = ((size_t)raw[0] << 16 | (size_t)raw[1] << 8 | raw[2]) % (file.size() + 1);
      for (size_t i = 3; i < raw_size; i++) {
        if (at + i - 3 < file.size())
          file[at + i - 3] = raw[i];
        else
          file.push_back(raw[i]);
      }
    }
  }
  Accepts(file);
  return 0;
}
