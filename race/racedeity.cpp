// The circuit race's referee.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "physics/physics_api.h"
#include "race/deity.h"
#include "race/deity_local.h"
#include "race/ghost_local.h"
#include "race/records.h"
#include "race/records_local.h"
#include "race/referee.h"
#include "race/referee_local.h"
#include "useful/imports.h"
#include "useful/log.h"
#include "useful/random.h"

namespace {

struct RefereeState {
  RefereeHooks hooks{};
  bool installed = false;
  std::atomic<RaceDeity*> current{nullptr};
};

// A function-local static is built on first use, so the state is ready even for callers that run
// during static initialization.
RefereeState& R() {
  static RefereeState s;
  return s;
}

const RefereeHooks& Hooks() {
  if (!R().installed) LogPanic("Referee used without its hooks (RefereeSetHooks)");
  return R().hooks;
}

constexpr float kNoTime = 100000.0f;
constexpr float kWrongWayMetres = 30.0f;

void Put32(unsigned char* p, const void* v) { memcpy(p, v, 4); }

// Insertion sort of the first n car numbers: stable, and safe with an order
// that is not strict.
template <typename Ahead>
void SortStandings(int* standings, int n, const Ahead& ahead) {
  for (int i = 1; i < n; i++) {
    int v = standings[i], j = i - 1;
    // Testing j >= 0 first bounds the scan whatever ahead answers. Equal cars are not moved past
    // each other, so ties keep their earlier order.
    while (j >= 0 && ahead(v, standings[j])) {
      standings[j + 1] = standings[j];
      j--;
    }
    standings[j + 1] = v;
  }
}

}  // namespace

// ---------------------------------------------------------------- shared

void RefereeSetHooks(const RefereeHooks& hooks) {
  ImportCheck("RefereeHooks", {IMPORT_ENTRY(hooks, PlaySound), IMPORT_ENTRY(hooks, SendMessage),
                               IMPORT_ENTRY(hooks, GhostLap), IMPORT_ENTRY(hooks, IsPaused)});
  R().hooks = hooks;
  R().installed = true;
}

void RefereePlay(const char* name) { Hooks().PlaySound(name); }

// Writes 12 bytes in the machine's own byte order: time at 0, speed at 4, then car, lap and split.
// The last byte is written as 0 whatever m.reserved holds.
void RefereeMessageToBytes(const RefereeMessage& m, uint8_t* out) {
  memcpy(out, &m.time, 4);
  memcpy(out + 4, &m.speed, 4);
  out[8] = m.car;
  out[9] = m.lap;
  out[10] = m.split;
  out[11] = 0;
}

// The reverse of RefereeMessageToBytes. It has no length to check, so the caller must supply 12
// readable bytes.
void RefereeMessageFromBytes(const uint8_t* in, RefereeMessage* m) {
  memcpy(&m->time, in, 4);
  memcpy(&m->speed, in + 4, 4);
  m->car = in[8];
  m->lap = in[9];
  m->split = in[10];
  m->reserved = in[11];
}

// Accepts a message only for a car whose bit is set in remote_cars, on a lap from 1 to laps, with
// a split from 1 to 4 or the lap mark. Speed need only be finite, since split messages carry -1.
bool RefereeMessageCheck(const RefereeMessage& m, int car_count, uint32_t remote_cars, int laps) {
  bool lap_msg = m.split == REFEREE_LAP_SPLIT;
  // The bounds come first because the car number is then used as a shift count.
  if (m.car >= car_count || m.car >= MAX_CARS || !(remote_cars >> m.car & 1u)) return false;
  if (m.lap < 1 || m.lap > laps) return false;
  if (!lap_msg && (m.split < 1 || m.split > 4)) return false;
  return std::isfinite(m.time) && m.time > 0 && std::isfinite(m.speed);
}

Point3D RefereeTimingPoint(Car* car) {
  Point3D out{};
  car->PointToWorld(&out, &car->timing_point);
  return out;
}

// ---------------------------------------------------------------- life

RaceDeity::RaceDeity(const GameOptions& o) : Deity(o) {
  laps_ = o.laps;
  for (int i = 0; i < MAX_CARS; i++) standings_[i] = i;
  // The newest referee becomes the current one.
  R().current.store(this);
}

RaceDeity::~RaceDeity() {
  RaceDeity* self = this;
  // Clears the pointer only if it still names this object, so destroying an older referee after a
  // newer one was made leaves the newer one current.
  R().current.compare_exchange_strong(self, nullptr);
}

RaceDeity* RaceDeity::Current() { return R().current.load(); }

bool RaceDeity::Network() const { return PhysServicesInstalled() && PhysGetServices().MultiEnabled(); }

void RaceDeity::AddLocalCar(int n, PhobRoot* obj) { AddCar(n, obj, false); }
void RaceDeity::AddNetCar(int n, PhobRoot* obj) { AddCar(n, obj, true); }

// Registers a car under its number. car_count_ is the highest number plus one, not a tally: adding
// only car 3 gives 4, which is why loops over the cars also test present.
void RaceDeity::AddCar(int n, PhobRoot* obj, bool remote) {
  if (n < 0 || n >= MAX_CARS) LogPanic("RaceDeity: carno >= 0 && carno < MAX_CARS (%d)", n);
  if (car_count_ < n + 1) car_count_ = n + 1;
  CarRecord& r = cars_[n];
  // Stays null when the object is not a Car; obj is kept beside it, and UpdateCar can then follow
  // the object's origin instead of a timing point.
  r.car = dynamic_cast<Car*>(obj);
  r.obj = obj;
  r.present = true;
  r.line = std::make_unique<TimingLine>(options.is_reversed != 0);
  // The sector count is the highest sector number found on this car's line. CompleteLap and
  // UpdateCar both rely on it.
  sectors_ = 0;
  for (const ILSegRecord& s : r.line->Segments()) sectors_ = std::max(sectors_, (int)s.sector);
  if (r.car) r.car->race_state = CAR_RACE_GRID;
  ResetRecord(n);
  r.remote = remote;
  r.ghost = !remote && obj && obj->type == PHOB_GCAR;
  // With the ghost at the highest number, this leaves it out of the loops that stop at car_count_,
  // while its record stays present.
  if (r.ghost && PhysServicesInstalled() && PhysGetServices().GhostExcludedFromRace()) car_count_--;
}

// Clears what belongs to one run but keeps the car, its line and the remote and ghost flags, so
// Restart can use it without adding the cars again. A zero best lap means no lap yet.
void RaceDeity::ResetRecord(int n) {
  CarRecord& r = cars_[n];
  bool remote = r.remote, ghost = r.ghost;
  r.prev = r.cur = Point3D{};
  r.last_crossing = r.lap_start = r.lap_top_speed = r.last_lap_time = r.split_start = 0;
  r.packed = 0;
  r.finished = r.must_finish = false;
  r.visited = 0;
  r.back_distance = 0;
  memset(&r.status, 0, sizeof r.status);
  r.status.last_lap = -0.1f;
  r.status.spare[1] = 1.0f;
  r.remote = remote;
  r.ghost = ghost;
  if (r.line) r.line->ResetTimes();
}

bool RaceDeity::Begin() {
  GridOrder();
  return true;
}

// Until the start the cars stand in the order of the grid.
void RaceDeity::GridOrder() {
  for (int i = 0; i < MAX_CARS; i++) {
    standings_[i] = i;
    // Positions count from 1, while indices into standings_ count from 0.
    cars_[i].status.position = i + 1;
  }
}

// time_left_ is set at once so that Countdown is right before the next Tick, and so that Tick has
// an earlier value to compare with.
void RaceDeity::SetStartTime(float t) {
  start_time_ = t;
  start_pending_ = true;
  time_left_ = t - PhysicsGetTime();
}

void RaceDeity::Restart() {
  start_pending_ = false;
  player_finished_ = false;
  SetRaceState(RACE_WAITING);
  // In a network game no start is set here, so Countdown answers -1 until SetStartTime is called.
  if (!Network()) SetStartTime(PhysicsGetTime() + RACE_START_DELAY);
  for (int i = 0; i < MAX_CARS; i++) {
    if (!cars_[i].present) continue;
    ResetRecord(i);
    if (cars_[i].car) cars_[i].car->race_state = CAR_RACE_GRID;
  }
  GridOrder();
  reset_next_ = 0;
  // Distances along the line are not negative, so -1000 marks an unused slot that blocks no place
  // as long as RESET_SPACING stays below 1000.
  for (float& d : reset_ring_) d = -1000.0f;
}

// ---------------------------------------------------------------- tick

void RaceDeity::Tick() {
  if (PhysReplayPlayMode()) return;
  // The state is read once. On the tick that starts the race it still says waiting, so Rank first
  // runs on the next tick.
  int state = GetRaceState();
  float now = PhysicsGetTime();
  bool paused = Hooks().IsPaused();
  int player = -1;
  for (int i = 0; i < car_count_; i++)
    if (cars_[i].present && cars_[i].obj && cars_[i].obj->type == PHOB_PCAR) {
      player = i;
      break;
    }
  if (state == RACE_RUNNING && !Network() && player >= 0) {
    if (!player_finished_) {
      if (IsCarFinished(player)) {
        player_finished_ = true;
        next_check_ = now + kNoTime;
        int lap = cars_[player].status.lap;
        for (int i = 0; i < car_count_; i++) cars_[i].must_finish = cars_[i].present && cars_[i].status.lap >= lap - 1;
      }
    } else if (now >= next_check_) {
      bool all = true;
      for (int i = 0; i < car_count_; i++)
        if (cars_[i].must_finish && !cars_[i].ghost && !cars_[i].finished) all = false;
      if (all)
        SetRaceState(RACE_OVER);
      else
        next_check_ = now + kNoTime;
    }
  }
  if (start_pending_ && now >= start_time_ && state == RACE_WAITING) {
    // The signal fires once: the start is no longer pending.
    start_pending_ = false;
    RefereePlay("go.sfx");
    SetRaceState(RACE_RUNNING);
    for (int i = 0; i < MAX_CARS; i++) {
      if (!cars_[i].present) continue;
      // Timing begins at the planned start, not at now, so a tick that comes slightly late does
      // not shorten the first lap.
      cars_[i].lap_start = cars_[i].split_start = start_time_;
      if (cars_[i].car) cars_[i].car->race_state = CAR_RACE_RACING;
    }
  } else if (state != RACE_OVER && start_pending_ && !paused) {
    // The fraction of the time left falls until a whole second is passed, then jumps up. Going
    // from 2.02 to 1.98 seconds, it rises from 0.02 to 0.98, and the sound plays once for that
    // second.
    float left = start_time_ - now;
    float frac_now = left - std::floor(left), frac_before = time_left_ - std::floor(time_left_);
    if (frac_now > frac_before) RefereePlay("ready.sfx");
    SetRaceState(RACE_WAITING);
  }
  if (!paused && state != RACE_WAITING) Rank();
  // Must come after the countdown test, which needs the value from the previous tick.
  time_left_ = start_time_ - now;
}

// Returns 0 when the race is not waiting, -1 when it waits without a start time, and otherwise the
// seconds left counted upwards: 2.4 seconds shows as 3.
int RaceDeity::Countdown() const {
  if (GetRaceState() != RACE_WAITING) return 0;
  if (!start_pending_) return -1;
  return (int)time_left_ + 1;
}

void RaceDeity::FillHud(unsigned char* packet) {
  // Each car has a 56-byte place in the packet, so a CarStatus larger than that would run into the
  // next car's.
  for (int i = 0; i < car_count_ && i < MAX_CARS; i++)
    memcpy(packet + PACKET_STATUS_OFFSET + 56 * i, &cars_[i].status, sizeof(CarStatus));
  int32_t c = Countdown();
  Put32(packet + PACKET_COUNTDOWN_OFFSET, &c);
}

// ---------------------------------------------------------------- ranking

void RaceDeity::Rank() {
  auto ahead = [&](int a, int b) {
    const CarRecord &A = cars_[a], &B = cars_[b];
    // A ghost's lap number is copied from car 0 and says nothing about its own progress, so only
    // the place on the line is compared. On a tie the real car goes first.
    if (A.ghost || B.ghost) {
      if (A.packed != B.packed) return A.packed > B.packed;
      return !A.ghost && B.ghost;
    }
    // Finished cars keep the order they already had. One that has finished also has a higher lap
    // number than any car still racing, so it stays in front of them.
    if (A.finished && B.finished) return A.status.position < B.status.position;
    if (A.status.lap != B.status.lap) return A.status.lap > B.status.lap;
    return A.packed > B.packed;
  };
  int n = std::min(car_count_, MAX_CARS);
  SortStandings(standings_, n, ahead);
  for (int i = 0; i + 1 < n; i++) {
    int a = standings_[i], b = standings_[i + 1];
    CarRecord &A = cars_[a], &B = cars_[b];
    if (!A.line || !B.line) continue;
    float gap = B.line->TimeGap(*A.line);
    // Counts whole laps only. If A is on lap 3 just past the line and B on lap 2 near its end, the
    // lap numbers differ by 1 but A.packed is smaller, so the result is 0.
    int laps_between = A.status.lap - B.status.lap - (A.packed < B.packed ? 1 : 0);
    // Each whole lap is valued at the leading car's best lap, which adds nothing while that is
    // still zero.
    gap += A.status.best_lap * (float)laps_between;
    B.status.gap_ahead = gap;
    B.status.car_ahead = a;
    A.status.gap_behind = gap;
    A.status.car_behind = b;
  }
  // Written after sorting because the comparison for finished cars reads the old positions.
  for (int i = 0; i < n; i++) cars_[standings_[i]].status.position = i + 1;
}

// ---------------------------------------------------------------- cars

void RaceDeity::RecordSplit(int n, int lap, int split, float t) {
  if (cars_[n].remote)
    RecordAddStageUnofficial(n, lap, split, t);
  else
    RecordAddStage(n, lap, split, t);
  if (Network() && !cars_[n].remote)
    Hooks().SendMessage(RefereeMessage{t, -1.0f, (uint8_t)n, (uint8_t)lap, (uint8_t)split, 0});
}

void RaceDeity::RecordLap(int n, int lap, float t, float speed) {
  if (cars_[n].remote)
    RecordAddLapUnofficial(n, lap, t, speed);
  else
    RecordAddLap(n, lap, t, speed);
  if (Network() && !cars_[n].remote)
    Hooks().SendMessage(RefereeMessage{t, speed, (uint8_t)n, (uint8_t)lap, REFEREE_LAP_SPLIT, 0});
}

void RaceDeity::WatchDirection(int n) {
  // The car's move against the line's direction where it is; driving on
  // the right way clears it four times as fast.
  CarRecord& r = cars_[n];
  ILVec t = r.line->LineTangent();
  // The move projected on the line's direction, ignoring height. After 30 metres backwards, 2
  // metres forwards leave 22 on the count.
  float d = (r.cur.x - r.prev.x) * t.x + (r.cur.z - r.prev.z) * t.z;
  if (std::fabs(d) > 50.0f) return;  // a jump (put back, teleported), not driving
  if (d < 0)
    r.back_distance -= d;
  else
    r.back_distance = std::max(0.0f, r.back_distance - 4 * d);
  r.status.wrong_way_mark = r.back_distance > kWrongWayMetres ? -1 : 0;
}

void RaceDeity::CompleteLap(int n, float now) {
  CarRecord& r = cars_[n];
  CarStatus& s = r.status;
  // A lap counts only when the car came round through every sector; a cut
  // back over the line shows the cheater banner instead.
  uint8_t all = (uint8_t)((1u << (sectors_ + 1)) - 2u);
  // The first crossing, at lap 0, is exempt. A refused lap leaves lap_start alone, so its clock
  // runs on, and visited restarts with just the bit of sector 1, where the car now is.
  if (s.lap >= 1 && sectors_ > 1 && (r.visited & all) != all) {
    s.cheat_mark = -1;
    r.visited = 2;
    r.last_crossing = now;
    return;
  }
  s.cheat_mark = 0;
  r.visited = 2;
  // Crossing from the grid only raises the lap from 0 to 1. lap_start is not moved then, so the
  // first lap includes the run up to the line.
  s.lap += 1;
  if (s.lap > 1) {
    float t = now - r.lap_start;
    s.last_lap = t;
    r.last_lap_time = t;
    if (r.car) r.lap_top_speed = r.car->top_speed;
    // Must run before last_crossing is renewed below. The 0.5 rounds to the nearest whole number:
    // 80 seconds gives 5000.
    Hooks().GhostLap(n, (int)((now - r.last_crossing) * 62.5f + 0.5f));
    // The best values of a remote car come from its messages instead.
    if (!r.remote) {
      s.best_lap = s.best_lap <= 0.1f ? t : std::min(s.best_lap, t);
      s.top_speed = s.top_speed <= 0.1f ? r.lap_top_speed : std::max(s.top_speed, r.lap_top_speed);
    }
    // Cleared after it was read, so that the next lap gets its own top speed.
    if (r.car) r.car->top_speed = 0;
    r.lap_start = now;
    RecordLap(n, s.lap - 1, t, r.lap_top_speed);
    // The lap number has already moved on: in a 3-lap race, completing the third lap makes it 4,
    // and that ends the race for this car.
    if (s.lap > laps_) {
      if (r.remote)
        RecordAddRaceUnofficial(n);
      else
        RecordAddRace(n);
      if (r.car) r.car->race_state = CAR_RACE_FINISHED;
      r.finished = true;
    }
  }
  r.last_crossing = now;
}

// Moves one car along its timing line and turns sector changes into splits and laps. A finished
// car still has its place updated but no longer earns times.
void RaceDeity::UpdateCar(int n, PhobRoot* obj) {
  if (n < 0 || n >= MAX_CARS || !cars_[n].present || !cars_[n].line) return;
  CarRecord& r = cars_[n];
  Car* car = r.car ? r.car : dynamic_cast<Car*>(obj);
  float now = PhysicsGetTime();
  bool racing = GetRaceState() == RACE_RUNNING;
  r.cur = car ? RefereeTimingPoint(car) : (obj ? obj->place.origin : Point3D{});
  if (car) r.lap_top_speed = car->top_speed;
  // Both values must be taken before Update moves the line's position, as the change of sector is
  // judged against them.
  int before = r.line->Sector();
  bool found_before = r.line->HasSegment();
  bool changed = r.line->Update(r.cur, n);
  int sector = r.line->Sector();
  r.status.sector = sector;
  r.packed = r.line->GetPackedPosition();
  if (r.finished) {
    r.prev = r.cur;
    return;
  }
  r.status.spare[0] = 0.0f;
  r.status.spare[1] = 1.0f;
  if (r.ghost) {
    r.status.lap_time = racing ? now - r.last_crossing : 0.0f;
    r.status.lap = cars_[0].status.lap;
  } else {
    r.status.lap_time = racing ? now - r.lap_start : 0.0f;
  }
  if (!r.ghost && racing && found_before && r.line->HasSegment()) WatchDirection(n);
  if (!r.ghost && changed && sector > 0) {
    // With 4 sectors, going from 2 to 3 or from 4 to 1 is forward; from 3 back to 2 is not.
    bool forward = sector == before + 1 || (sector == 1 && before == sectors_);
    if (r.status.lap != 0 && before > 0 && forward) {
      // The split belongs to the sector just left, and must be recorded before CompleteLap raises
      // the lap number.
      RecordSplit(n, r.status.lap, before, now - r.split_start);
      r.split_start = now;
    }
    r.visited |= (uint8_t)(1u << sector);
    if (sector == 1 && (before == 0 || forward)) CompleteLap(n, now);
  }
  r.prev = r.cur;
}

// A car that has lost the line counts as off it, while a line with no segments never does. On a
// segment 12 metres wide, more than 6 metres from the middle is off.
bool RaceDeity::OffLine(int n) {
  if (n < 0 || n >= MAX_CARS || !cars_[n].line) return false;
  TimingLine& l = *cars_[n].line;
  if (l.Count() == 0) return false;
  if (!l.OnLine() || !l.HasSegment()) return true;
  float half = l.Seg(l.GetPosition().seg).width * 0.5f;
  return std::fabs(l.LateralOffset()) > half;
}

// Steps back along the track from d until no recent reset place is nearer than RESET_SPACING.
// Stepping past the start wraps to one spacing before the end, so len must be larger than the
// spacing.
float RefereeResetDistance(float d, float len, const float ring[4]) {
  // Each move clears one recent place; a few more than the ring holds end it.
  for (int moves = 0; moves < 16; moves++) {
    bool near = false;
    for (int i = 0; i < 4; i++)
      if (std::fabs(d - ring[i]) < RESET_SPACING) near = true;
    if (!near) break;
    d -= RESET_SPACING;
    if (d < 0) d = len - RESET_SPACING;
  }
  return d;
}

bool RaceDeity::ResetCar(int n, PhobRoot* obj) {
  if (n < 0 || n >= MAX_CARS) LogPanic("RaceDeity::ResetCar: carno >= 0 (%d)", n);
  CarRecord& r = cars_[n];
  Car* car = dynamic_cast<Car*>(obj);
  // Without a line there is nowhere to put the car back.
  if (!car || !r.line || r.line->Count() == 0 || r.line->TotalLength() <= 2 * RESET_SPACING) return false;
  if (!RaceCarNeedsReset(car)) return false;
  float d = RefereeResetDistance(r.line->DistanceAtPacked(r.packed), r.line->TotalLength(), reset_ring_);
  // The four remembered places are shared by all cars, so that one car is not put down where
  // another was just placed.
  reset_ring_[reset_next_] = d;
  reset_next_ = (reset_next_ + 1) % 4;
  ILPos at = r.line->PositionAtDistance(d);
  if (at.seg < 0) return false;
  float f = std::clamp(at.f, 0.0f, 1.0f);
  ILVec p = ILSegHermite(r.line->Segments(), at.seg, f);
  ILVec t = ILSegTangent(r.line->Segments(), at.seg, f);
  const ILSegRecord& seg = r.line->Seg(at.seg);
  // The car is put 2.5 metres inside the edge that the segment's side flag chooses: a width of 10
  // puts it 2.5 metres from the middle. The offset runs at right angles to the track direction.
  float off = seg.width * 0.5f - 2.5f;
  float side = seg.side ? 1.0f : -1.0f;
  float x = p.x + side * off * t.z, z = p.z - side * off * t.x;
  Point3D pos{x, TerrainGetHeight(x, z) + 1.525f, z};
  car->PlaceCar(pos, Point3D{t.x, 0, t.z});
  return true;
}

// ---------------------------------------------------------------- questions

bool RaceDeity::IsCarFinished(int n) { return n >= 0 && n < MAX_CARS && cars_[n].finished; }
// Here i counts from 0, unlike status.position; a number out of range answers 0.
int RaceDeity::GetCarAtPosition(int i) { return i >= 0 && i < MAX_CARS ? standings_[i] : 0; }
int RaceDeity::GetLap(int n) { return n >= 0 && n < MAX_CARS ? cars_[n].status.lap : 0; }
float RaceDeity::GetLapStartTime(int n) { return n >= 0 && n < MAX_CARS ? cars_[n].lap_start : 0.0f; }
int RaceDeity::GetLinePosition(int n) { return n >= 0 && n < MAX_CARS ? cars_[n].packed : 0; }
const CarStatus* RaceDeity::Status(int n) const { return n >= 0 && n < MAX_CARS ? &cars_[n].status : nullptr; }
TimingLine* RaceDeity::Line(int n) { return n >= 0 && n < MAX_CARS ? cars_[n].line.get() : nullptr; }

// The first car that has a line answers for the track; without one the length is 0.
float RaceDeity::GetTrackLength() {
  for (CarRecord& r : cars_)
    if (r.line) return r.line->TotalLength();
  return 0.0f;
}

float RaceDeity::GetDistanceAt(int packed) {
  for (CarRecord& r : cars_)
    if (r.line) return r.line->DistanceAtPacked(packed);
  return 0.0f;
}

// ---------------------------------------------------------------- remote and end

void RaceDeity::ApplyRemoteTime(const void* message) {
  if (!message) return;
  RefereeMessage m;
  RefereeMessageFromBytes(static_cast<const uint8_t*>(message), &m);
  // Everything a peer sends is checked before it indexes anything.
  uint32_t remote = 0;
  for (int i = 0; i < MAX_CARS; i++)
    if (cars_[i].present && cars_[i].remote) remote |= 1u << i;
  if (!RefereeMessageCheck(m, car_count_, remote, laps_)) {
    LogReport("Referee message dropped: car %d, lap %d, split %d", m.car, m.lap, m.split);
    return;
  }
  bool lap_msg = m.split == REFEREE_LAP_SPLIT;
  CarRecord& r = cars_[m.car];
  if (!lap_msg) {
    RecordAddStage(m.car, m.lap, m.split, m.time);
    return;
  }
  RecordAddLap(m.car, m.lap, m.time, m.speed);
  r.status.last_lap = m.time;
  r.status.lap_time = m.time;
  r.lap_top_speed = m.speed;
  r.status.best_lap = r.status.best_lap <= 0.1f ? m.time : std::min(r.status.best_lap, m.time);
  r.status.top_speed = r.status.top_speed <= 0.1f ? m.speed : std::max(r.status.top_speed, m.speed);
  if (m.lap == laps_) RecordAddRace(m.car);
}

void RaceDeity::Finish() {
  int player = -1;
  for (int i = 0; i < car_count_; i++)
    if (cars_[i].present && cars_[i].obj && cars_[i].obj->type == PHOB_PCAR) player = i;
  // When the player has finished offline, the computer cars still driving get made-up times for
  // their remaining laps, so that they have a race time too.
  if (player >= 0 && cars_[player].finished && !Network()) {
    for (int i = 0; i < car_count_; i++) {
      CarRecord& r = cars_[i];
      if (!r.present || r.finished || r.ghost || !r.obj || r.obj->type != PHOB_ACAR) continue;
      // The made-up laps are built on the last measured one, so a car without such a lap is left
      // as it is.
      if (!(r.status.lap > 1 || laps_ == 1) || !(r.last_lap_time > 0)) continue;
      for (int lap = std::max(1, r.status.lap); lap <= laps_; lap++) {
        // A draw of 5000 gives 0.05: a 90-second lap becomes 94.5 seconds, and the top speed falls
        // by 5 per cent.
        float u = (float)RandomInt(10000) / 100000.0f, v = (float)RandomInt(10000) / 100000.0f;
        RecordAddLap(i, lap, r.last_lap_time * (1 + u), r.lap_top_speed * (1 - v));
      }
      RecordAddRace(i);
    }
  }
  // Final order: ghosts last; race times ascending; then best laps, a car
  // without a lap after every car with one.
  auto key_best = [&](int c) { return cars_[c].status.best_lap <= 0.1f ? 1e30f : cars_[c].status.best_lap; };
  auto ahead = [&](int a, int b) {
    if (cars_[a].ghost != cars_[b].ghost) return !cars_[a].ghost;
    float ta = RecordGetRaceTime(a), tb = RecordGetRaceTime(b);
    bool ha = ta > 0, hb = tb > 0;
    if (ha != hb) return ha;
    if (ha) return ta < tb;
    return key_best(a) < key_best(b);
  };
  // Only standings_ is put in final order; the positions in the status records keep the values
  // last written by Rank.
  SortStandings(standings_, std::min(car_count_, MAX_CARS), ahead);
}

// ---------------------------------------------------------------- makers

namespace {

Deity* MakeRace(const GameOptions& o) { return new RaceDeity(o); }

bool OffLineTest(PhobRoot* obj) {
  Car* car = dynamic_cast<Car*>(obj);
  RaceDeity* d = RaceDeity::Current();
  // A race referee may exist without being the one in charge, so it answers only when it is also
  // the current deity.
  return car && d && d == DeityCurrent() && d->OffLine(car->car_number);
}

}  // namespace

void RefereeRegisterAll() {
  DeityRegister(EV_RACE, MakeRace);
  DeityRegister(EV_ZEROTO60, RefereeMakeDrag);
  DeityRegister(EV_QUARTERMILE, RefereeMakeDrag);
  DeityRegister(EV_TOZERO, RefereeMakeBrake);
  RaceSetOffLineTest(OffLineTest);
}
