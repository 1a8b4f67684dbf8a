// A headless race of AI cars (and at most one player car) on a built track
// set: the physics task's passes stepped on the caller's thread, a small
// lap-counting referee, and per-car figures (laps, best lap, longest stop,
// longest time off the ground and off the track, resets and contacts). Used
// by the AI tests and the race benchmark; it needs only the game's
// libraries, in a folder that holds the track and car sets and
// "options.def" (the caller's current folder).
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_api.h"
#include "ai/ai_local.h"
#include "ai/aicar_local.h"
#include "ai/drivers.h"
#include "ai/iline.h"
#include "ai/iline_local.h"
#include "physics/bpp.h"
#include "physics/car.h"
#include "physics/car_local.h"
#include "physics/carfile.h"
#include "physics/physics.h"
#include "physics/physics_api.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "physics/surface.h"
#include "physics/terrain.h"
#include "race/referee.h"
#include "race/referee_local.h"
#include "useful/resource.h"
#include "useful/stream.h"

namespace airace {

struct CarFigures {
  int laps = 0;  // completed
  float lap_start = 0;
  float best_lap = 0;   // 0: none
  float total_lap = 0;  // sum of completed laps
  float finish_time = -1;
  float stopped = 0, max_stopped = 0;    // s below 1 m/s while racing
  float airborne = 0, max_airborne = 0;  // s with no wheel on the ground
  int resets = 0;
  int contacts = 0;                                             // with other cars
  int wall_hits = 0;                                            // with walls and objects
  float off_track = 0, max_off_track = 0, total_off_track = 0;  // s with every wheel on loose ground
};

// Loose ground beside the track: gravel, grass, sand, water and dirt.
inline bool OffTrackSurface(int id) { return SurfaceIsLoose(id); }
// Off the track: no wheel on the road, its verge or a kerb.
inline bool OffTrack(const Car& c) {
  for (const Wheel& w : CarPartsOf(c).wheels)
    if (!OffTrackSurface(w.surface)) return false;
  return true;
}

struct Config {
  const char* track = "uptown";
  int track_number = 2;
  bool reversed = false;
  int strength = 0;
  int cars = 16;
  int laps = 3;
  float start_delay = 1.0f;        // s on the grid
  int player = -1;                 // the car driven through the player input (a player car); -1: none
  const int* strengths = nullptr;  // each car's strength level; null: `strength` for all
  const int* grid = nullptr;       // each car's grid place; null: its number
  const char* car = nullptr;       // every car's make; null: a kestrel in every third place, else zorvo
  int StrengthOf(int car) const { return strengths ? strengths[car] : strength; }
  int first_driver = 0;   // car i is driven by driver first_driver + i
  int ghost_follow = -1;  // the car a ghost car (number `cars`) follows; -1: none
};

// The referee of a headless race: laps from a timing line per car.
class Referee : public Deity {
 public:
  Referee(const GameOptions& o, int laps) : Deity(o), laps_(laps) {}
  void AddLocalCar(int car, PhobRoot*) override { Slot(car); }
  void AddNetCar(int car, PhobRoot*) override { Slot(car); }
  void AddCheckpoint(CheckPoint*) override {}
  void UpdateCar(int car, PhobRoot* obj) override {
    Car* c = obj ? obj->AsCar() : nullptr;
    if (!c || car < 0 || car >= MAX_CARS) return;
    Track& t = Slot(car);
    float now = PhysicsGetTime();
    if (now < start_delay) {
      c->race_state = CAR_RACE_GRID;
      return;
    }
    if (c->race_state == CAR_RACE_GRID) c->race_state = CAR_RACE_RACING;
    t.line->Update(c->place.origin, car);
    float total = t.line->TotalLength();
    float d = ILineAccess::GetDistance(t.line.get());
    if (total > 0 && t.last_d > 0.75f * total && d < 0.25f * total) {
      CarFigures& f = figures[car];
      if (t.lap >= 1) {
        float lap = now - f.lap_start;
        f.laps++;
        f.total_lap += lap;
        if (f.best_lap <= 0 || lap < f.best_lap) f.best_lap = lap;
      }
      t.lap++;
      f.lap_start = now;
      if (t.lap > laps_ && f.finish_time < 0) {
        f.finish_time = now;
        c->race_state = CAR_RACE_FINISHED;
      }
    }
    t.last_d = d;
  }
  // A restart, as the game's referee does it: every car back on the grid
  // until the start, its timing line searching again and its figures
  // begun anew.
  void Restart() override {
    start_delay = PhysicsGetTime() + restart_delay;
    for (int i = 0; i < MAX_CARS; i++) {
      Track& t = tracks_[i];
      if (!t.line) continue;
      t.line->ResetTimes();
      t.lap = 0;
      t.last_d = t.line->TotalLength();
      figures[i] = CarFigures();
      if (PhobRoot* o = FindCar(i))
        if (Car* c = o->AsCar()) c->race_state = CAR_RACE_GRID;
    }
  }
  bool ResetCar(int car, PhobRoot* obj) override {
    Car* c = dynamic_cast<Car*>(obj);
    Track& t = Slot(car);
    ILPos p = t.line->GetPosition();
    if (!c || p.seg < 0) return false;
    // Beside the timing line at the car's place, on the segment's side, as
    // the game's referee puts it: behind the places of the last resets (a
    // car put back again and again walks back from a bad place), and behind
    // any car already there.
    float total = t.line->TotalLength();
    float d = RefereeResetDistance(ILineAccess::GetDistance(t.line.get()), total, reset_ring_);
    reset_ring_[reset_next_] = d;
    reset_next_ = (reset_next_ + 1) % 4;
    ILVec pt, tn;
    for (int tries = 0; tries < 20; tries++) {
      ILPos q = t.line->PositionAtDistance(d);
      pt = ILSegHermite(t.line->Segments(), q.seg, q.f);
      tn = ILSegTangent(t.line->Segments(), q.seg, q.f);
      const ILSegRecord& sg = t.line->Seg(q.seg);
      float off = (sg.width * 0.5f - 2.5f) * (sg.side ? 1.0f : -1.0f);
      pt = ILVec{pt.x + off * tn.z, pt.z - off * tn.x};
      bool clear = true;
      for (int i = 0; i < MAX_CARS; i++) {
        PhobRoot* o = FindCar(i);
        if (!o || o == obj) continue;
        float dx = o->place.origin.x - pt.x, dz = o->place.origin.z - pt.z;
        if (dx * dx + dz * dz < 36.0f) clear = false;
      }
      if (clear) break;
      d -= 8.0f;
      if (d < 0) d += total;
    }
    Point3D at{pt.x, TerrainGetHeight(pt.x, pt.z) + 0.6f, pt.z};
    c->PlaceCar(at, Point3D{tn.x, 0, tn.z});
    figures[car].resets++;
    return true;
  }
  // Laps begun plus the share of the current one: the order of the race.
  float Progress(int car) const {
    if (car < 0 || car >= MAX_CARS || !tracks_[car].line) return 0;
    const Track& t = tracks_[car];
    float total = t.line->TotalLength();
    float d = ILineAccess::GetDistance(t.line.get());
    // Before the first crossing the grid lies behind the line.
    if (t.lap == 0) return total > 0 ? d / total - 1.0f : 0;
    return (float)(t.lap - 1) + (total > 0 ? d / total : 0);
  }
  int GetLap(int car) override { return car >= 0 && car < MAX_CARS && tracks_[car].line ? tracks_[car].lap : 0; }
  TimingLine* CenterLine(int car) override { return car >= 0 && car < MAX_CARS ? tracks_[car].line.get() : nullptr; }
  float GetLapStartTime(int car) override { return car >= 0 && car < MAX_CARS ? figures[car].lap_start : 0; }
  bool IsCarFinished(int car) override { return car >= 0 && car < MAX_CARS && figures[car].finish_time >= 0; }

  CarFigures figures[MAX_CARS];
  float start_delay = 1.0f;
  float restart_delay = 1.0f;  // s on the grid after a restart

 private:
  struct Track {
    std::unique_ptr<TimingLine> line;
    int lap = 0;
    float last_d = 0;
  };
  Track& Slot(int car) {
    Track& t = tracks_[car];
    if (!t.line) {
      t.line = std::make_unique<TimingLine>(options.is_reversed != 0);
      t.last_d = t.line->TotalLength();
    }
    return t;
  }
  int laps_;
  Track tracks_[MAX_CARS];
  float reset_ring_[4] = {-1000, -1000, -1000, -1000};
  int reset_next_ = 0;
};

inline Referee*& CurrentReferee() {
  static Referee* r = nullptr;
  return r;
}
inline int& RefereeLaps() {
  static int laps = 3;
  return laps;
}
// The direction of the race being begun: the referee's options say it, as
// the game's referee has it from the race's options.
inline bool& RefereeReversed() {
  static bool reversed = false;
  return reversed;
}
inline void RefereeFactory(const GameOptions* o) {
  GameOptions opts = o ? *o : GameOptions();
  opts.is_reversed = RefereeReversed() ? 1 : 0;
  Referee* r = new Referee(opts, RefereeLaps());
  CurrentReferee() = r;
  g_deity.store(r);
}
inline void RefereeDestroy() {
  delete g_deity.exchange(nullptr);
  CurrentReferee() = nullptr;
}

// A car's creation record of the size the car makers ask for.
inline std::vector<unsigned char> CarRecordBytes(const CarData& cd) {
  std::vector<unsigned char> r(PLAYCAR_DATA_SIZE, 0);
  CarDataToBytes(cd, r.data());
  uint32_t size = PLAYCAR_DATA_SIZE;
  memcpy(r.data() + 4, &size, 4);
  return r;
}

// The creation record of an AI car at a place.
inline std::vector<unsigned char> AIRecord(const char* car, int number, const Place& place, const Config& cfg) {
  CarSetup s;
  CarFileGenericSetup(&s);
  AILoadCarSetup(&s, car, number, cfg.track_number, cfg.reversed);
  CarData cd{};
  char cf[32];
  snprintf(cf, sizeof cf, "%s.cf", car);
  if (!CarFileParse(&cd, &s, cf, nullptr, 0)) return {};
  cd.type = PHOB_ACAR;
  cd.car_number = number;
  cd.place = place;
  AIAdjustCarData(&cd);
  return CarRecordBytes(cd);
}

// The creation record of the player's car at a place, with its own set's
// setup.
inline std::vector<unsigned char> PlayerRecord(const char* car, int number, const Place& place) {
  CarSetup s;
  CarFileGenericSetup(&s);
  char ccs[32];
  snprintf(ccs, sizeof ccs, "%s.ccs", car);
  CarFileLoadSetupResource(&s, ccs);
  CarData cd{};
  char cf[32];
  snprintf(cf, sizeof cf, "%s.cf", car);
  if (!CarFileParse(&cd, &s, cf, nullptr, 0)) return {};
  cd.type = PHOB_PCAR;
  cd.car_number = number;
  cd.place = place;
  return CarRecordBytes(cd);
}

// The creation record of a ghost car following a car.
inline std::vector<unsigned char> GhostRecord(const char* car, int number, int follow, const Place& place) {
  std::vector<unsigned char> r = PlayerRecord(car, number, place);
  if (r.empty()) return r;
  uint32_t tag = PHOB_GCAR;
  int32_t f = follow;
  memcpy(r.data(), &tag, 4);
  memcpy(r.data() + 480, &f, 4);
  return r;
}

// The AI car maker with each car's own strength level: the driver record is
// read as the car is built.
inline const Config*& BuildingConfig() {
  static const Config* c = nullptr;
  return c;
}
inline PhobRoot* AICarAtStrength(const PhobData* d, int off) {
  const Config* c = BuildingConfig();
  int keep = AIGetStrength();
  if (c && c->strengths) AISetStrength(c->StrengthOf(off / CAR_MESSAGE_SIZE));  // the harness's offsets
  PhobRoot* r = AICarMake(d, off);
  AISetStrength(keep);
  return r;
}

// Grid places two abreast behind the start of the timing line.
inline Place GridPlace(const TimingLine& line, int i) {
  float total = line.TotalLength();
  ILPos p = line.PositionAtDistance(total - 10.0f - 8.0f * (float)(i / 2));
  ILVec pt = ILSegHermite(line.Segments(), p.seg, p.f);
  ILVec t = ILSegTangent(line.Segments(), p.seg, p.f);
  float side = (i % 2) ? 2.5f : -2.5f;
  Place pl;
  float x = pt.x + t.z * side, z = pt.z - t.x * side;
  pl.m[0] = t.z, pl.m[1] = 0, pl.m[2] = -t.x;
  pl.m[3] = 0, pl.m[4] = 1, pl.m[5] = 0;
  pl.m[6] = t.x, pl.m[7] = 0, pl.m[8] = t.z;
  pl.origin = Point3D{x, TerrainGetHeight(x, z) + 0.5f, z};
  return pl;
}

class Race {
 public:
  // Loads "<track>.trk" (the caller loaded the car sets and began the
  // roster), begins the AI and the physics task with cfg.cars AI cars.
  bool Begin(const Config& cfg, std::string* err) {
    cfg_ = cfg;
    char set[48];
    snprintf(set, sizeof set, "%s.trk", cfg.track);
    if (!ResourceSetTryLoad(set)) return Fail(err, std::string("can't load ") + set);
    track_set_ = set;
    if (!BppLoad("track.bpp")) return Fail(err, "no ground");
    PhysTaskSetStaticListName("track.sol");
    AISetStrength(cfg.strength);
    AIResetDriverMap();
    if (cfg.first_driver > 0) {
      int map[MAX_CARS];
      for (int i = 0; i < MAX_CARS; i++) map[i] = cfg.first_driver + i;
      AISetDriverMap(map, cfg.cars < MAX_CARS ? cfg.cars : MAX_CARS);
    }
    AIRaceSetup rs;
    rs.car_count = cfg.cars;
    rs.track_number = cfg.track_number;
    rs.reversed = cfg.reversed;
    for (int i = 0; i < cfg.cars && i < MAX_CARS; i++) rs.ai_car[i] = i != cfg.player;
    if (!AIBegin(rs)) return Fail(err, "AIBegin refused the race");
    ai_begun_ = true;
    TimingLine grid(cfg.reversed);
    if (grid.TotalLength() <= 0) return Fail(err, "no timing line");
    stream_ = MemStreamCreate(PHYSICS_STREAM_SIZE);
    MemStreamPtr* p = MemStreamOpen(stream_);
    for (int i = 0; i < cfg.cars; i++) {
      const char* car = cfg.car ? cfg.car : i % 3 == 2 ? "kestrel" : "zorvo";
      AISetStrength(cfg.StrengthOf(i));
      int slot = cfg.grid ? cfg.grid[i] : i;
      std::vector<unsigned char> r =
          i == cfg.player ? PlayerRecord(car, i, GridPlace(grid, slot)) : AIRecord(car, i, GridPlace(grid, slot), cfg);
      if (r.empty()) return Fail(err, "car record");
      MemStreamPutInt(p, i * CAR_MESSAGE_SIZE);
      MemStreamPutBytes(p, r.data(), (int)r.size());
    }
    if (cfg.ghost_follow >= 0) {
      const int f = cfg.ghost_follow;
      const char* car = cfg.car ? cfg.car : f % 3 == 2 ? "kestrel" : "zorvo";
      std::vector<unsigned char> r = GhostRecord(car, cfg.cars, f, GridPlace(grid, cfg.grid ? cfg.grid[f] : f));
      if (r.empty()) return Fail(err, "ghost car record");
      MemStreamPutInt(p, cfg.cars * CAR_MESSAGE_SIZE);
      MemStreamPutBytes(p, r.data(), (int)r.size());
    }
    MemStreamPutInt(p, -1);
    MemStreamClose(p);
    AISetStrength(cfg.strength);
    RefereeLaps() = cfg.laps;
    RefereeReversed() = cfg.reversed;
    PhysicsSetTickCount(0);
    BuildingConfig() = &cfg_;
    // A maker may only replace none: the fixture's is taken out for the begin.
    if (cfg.strengths) {
      PhysRegisterPhobMaker(PHOB_ACAR, nullptr);
      PhysRegisterPhobMaker(PHOB_ACAR, AICarAtStrength);
    }
    PhysTaskBegin(stream_);
    if (cfg.strengths) {
      PhysRegisterPhobMaker(PHOB_ACAR, nullptr);
      PhysRegisterPhobMaker(PHOB_ACAR, AICarMake);
    }
    BuildingConfig() = nullptr;
    begun_ = true;
    if (CurrentReferee()) CurrentReferee()->start_delay = cfg.start_delay;
    return true;
  }
  ~Race() { End(); }
  void End() {
    if (begun_) PhysTaskEnd();
    begun_ = false;
    if (stream_) MemStreamFree(stream_);
    stream_ = nullptr;
    if (ai_begun_) AIEnd();
    ai_begun_ = false;
    if (!track_set_.empty()) {
      BppFree();
      ResourceSetUnload(track_set_.c_str());
    }
    track_set_.clear();
  }
  // One physics tick for every car, with the figures kept.
  void Tick() {
    AIBGUpdate();
    PhysTaskCollide();
    PhysTaskStepObjects();
    PhysicsAddTick();
    Referee* r = CurrentReferee();
    if (!r) return;
    for (int i = 0; i < cfg_.cars; i++) {
      PhobRoot* o = FindCar(i);
      Car* c = o ? o->AsCar() : nullptr;
      if (!c) continue;
      CarFigures& f = r->figures[i];
      bool racing = c->race_state == CAR_RACE_RACING;
      f.stopped = racing && c->Speed() < 1.0f ? f.stopped + 0.016f : 0.0f;
      f.max_stopped = std::max(f.max_stopped, f.stopped);
      bool air = true;
      for (const Wheel& w : CarPartsOf(*c).wheels) air = air && !w.contact;
      f.airborne = racing && air ? f.airborne + 0.016f : 0.0f;
      f.max_airborne = std::max(f.max_airborne, f.airborne);
      bool off = racing && OffTrack(*c);
      f.off_track = off ? f.off_track + 0.016f : 0.0f;
      f.max_off_track = std::max(f.max_off_track, f.off_track);
      if (off) f.total_off_track += 0.016f;
      if (const AICar* ai = dynamic_cast<const AICar*>(c)) {
        f.contacts = AICarAccess::CarContacts(*ai);
        f.wall_hits = AICarAccess::WallContacts(*ai);
      }
    }
  }
  // Runs until every car finished or the time limit (s of race time).
  bool RunToFinish(float limit) {
    while (PhysicsGetTime() < limit) {
      Tick();
      if (AllFinished()) return true;
    }
    return false;
  }
  bool AllFinished() const {
    Referee* r = CurrentReferee();
    if (!r) return false;
    for (int i = 0; i < cfg_.cars; i++)
      if (r->figures[i].finish_time < 0) return false;
    return true;
  }
  const CarFigures& Figures(int car) const { return CurrentReferee()->figures[car]; }
  AICar* Get(int car) const { return dynamic_cast<AICar*>(FindCar(car)); }

 private:
  bool Fail(std::string* err, const std::string& why) {
    if (err) *err = why;
    return false;
  }
  Config cfg_;
  MemStream* stream_ = nullptr;
  bool begun_ = false, ai_begun_ = false;
  std::string track_set_;
};

}  // namespace airace
