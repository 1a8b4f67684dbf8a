// Keyboard driving: a player who may only press and release the bound keys
// (a press held at least 0.1 s, as the shortest tap of a finger, a release
// at least 0.05 s, so no key changes more than 20 times a second) and who
// acts on what was seen 64 ms before, laps every circuit both ways round
// without leaving the track or spinning round, at no less than 90% of the
// pace of the weakest computer driver, in either sample car, at the realism
// a new game starts at. The control defaults of the sample data make this
// possible: the keys' steering speed and the low stability control keep a tap
// at speed to a fraction of the tyres' grip.
// The careful player winds on no more lock than the front tyres can use at
// the speed. A new player instead holds the steering key into each corner
// with the throttle held: at Arcade neither car spins or rolls for it (it may
// run wide). The keys' steering speed, the default setup's wheel lock and
// tyres that grip more at the rear than at the front make this so.
// ZORVO_KEYS_TRACE=1 traces the player every half second.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "ai/iline_local.h"
#include "physics/car_local.h"
#include "physics/input.h"
#include "physics/input_local.h"
#include "race_fixture.h"
#include "useful/key.h"
#include "useful/scan.h"
#include "useful/win.h"

namespace {

using aitest::RaceTest;
using namespace pv;

using aitest::Circuit;
using aitest::kCircuits;

constexpr float kTick = 0.016f;
constexpr float kKeyPeriod = 0.05f;   // the shortest gap between two presses of a finger
constexpr float kShortestTap = 0.1f;  // the shortest press
constexpr int kReactionTicks = 4;     // what the player acts on is this old
// The front tyres' slip angle that still turns the car (rad): lock beyond
// the turn the grip allows at the speed plus this only scrubs the front.
constexpr float kUsefulSlip = 0.12f;

// One bound key under a finger: held at least the shortest tap, released
// at least the key period.
class Finger {
 public:
  explicit Finger(int binding) : scan_(DriverGetBinding(binding)->code & 0xFF) {}
  void Set(bool down, float now) {
    float hold = down_ ? kShortestTap : kKeyPeriod;
    if (down == down_ || now - changed_ < hold - 1e-4f) return;
    ScanKeyEvent((uint8_t)scan_, down, false);
    down_ = down;
    min_gap_ = std::min(min_gap_, now - changed_);
    changed_ = now;
    changes_++;
  }
  bool Down() const { return down_; }
  float MinGap() const { return min_gap_; }
  int Changes() const { return changes_; }

 private:
  int scan_;
  bool down_ = false;
  float changed_ = -1.0f, min_gap_ = 1e9f;
  int changes_ = 0;
};

// The steering the digital filter gives after `t` seconds with these keys
// held, from `s` (the player's feel for how the wheel moves).
float SteerAfter(float s, bool left, bool right, float t) {
  const float k = DriverGetSettings()->steer_speed, r = 2.5f * k, m = 5.0f * k;
  for (float done = 0; done < t - 1e-4f; done += kTick) {
    if (s > 0)
      s = std::max(s - kTick * r, 0.0f);
    else if (s < 0)
      s = std::min(s + kTick * r, 0.0f);
    if (left) s -= kTick * m;
    if (right) s += kTick * m;
    s = std::clamp(s, -1.0f, 1.0f);
  }
  return s;
}

// A player who knows the circuit: looks ahead along the racing line for
// where to steer, brakes for what is coming at a speed a little under the
// line's, and works the keys towards that.
// With `holds` the player is the new one: into each corner taken at 40-100
// km/h one press of the steering key held for the next of the press times,
// then only short taps, the throttle held through the corner; the careful
// player's driving between corners.
class KeyboardPlayer {
 public:
  explicit KeyboardPlayer(bool reversed, bool holds = false)
      : left_(DRIVER_STEER_LEFT),
        right_(DRIVER_STEER_RIGHT),
        up_(DRIVER_THROTTLE),
        down_(DRIVER_BRAKING),
        airlift_(DRIVER_AIRLIFT),
        holds_(holds) {
    // The circuit's own line for the way round, as the computer cars have it.
    ok_ = (reversed && line_.Load("rdefault.ili", false)) || line_.Load("default.ili", reversed);
  }
  bool Ok() const { return ok_; }

  // One tick of the player, before the physics tick: the keys decided at
  // each key period, the input filtered as the frame step does.
  void Tick(Car* c) {
    float now = PhysicsGetTime();
    seen_[next_ % kLag] = Seen{c->place, c->velocity, DriverGetSteer(0), CarWheelsOnGround(*c) == 0};
    next_++;
    const Seen& s = seen_[next_ < kLag ? 0 : next_ % kLag];  // kLag - 1 ticks ago
    line_.Track(s.place.origin, s.velocity);
    if (now - decided_ >= kKeyPeriod - 1e-4f) {
      decided_ = now;
      if (holds_)
        Hold(s, c, now);
      else
        Decide(s, c, now);
    }
    ScanPoll();
    DriverFilter(kTick);
  }
  const Finger& Key(int i) const { return i == 0 ? left_ : i == 1 ? right_ : i == 2 ? up_ : down_; }
  float WantedSpeed() const { return want_speed_; }
  float WantedSteer() const { return want_steer_; }
  int Holds() const { return holds_made_; }

 private:
  // The player acts on what was seen a reaction time ago.
  struct Seen {
    Place place;
    Point3D velocity;
    float steer;
    bool airborne;
  };
  void Decide(const Seen& seen, const Car* c, float now) {
    Point3D fwd = row(seen.place, 2), right = row(seen.place, 0);
    float v = std::sqrt(seen.velocity.x * seen.velocity.x + seen.velocity.z * seen.velocity.z);
    // Steering: towards a point on the line ahead.
    float look = std::max(20.0f, 0.5f * v);
    ILVec p = ILineAccess::PointAhead(&line_, look);
    Point3D d = mk(p.x - seen.place.origin.x, 0.0f, p.z - seen.place.origin.z);
    float x = dot(d, right), z = dot(d, fwd);
    float angle = std::atan2(x, z);
    float speed_factor = v > 15.555555f ? 1.2692307f - 0.017307693f * std::min(v, 44.444443f) : 1.0f;
    // The lock of a 1 g turn at this speed, and the slip the tyres use;
    // in the air the wheel is held straight for the landing.
    float wheelbase = c->front_axle_z - c->rear_axle_z;
    float lock = wheelbase * 9.81f / std::max(v * v, 1.0f) + kUsefulSlip;
    float most = seen.airborne ? 0.0f : std::min(1.0f, lock / (c->max_steer * speed_factor));
    want_steer_ = std::clamp(angle / (c->max_steer * speed_factor), -most, most);
    float s = seen.steer;
    struct Choice {
      bool l, r;
    } choices[3] = {{true, false}, {false, false}, {false, true}};
    float best = 1e9f;
    Choice pick{false, false};
    for (const Choice& ch : choices) {
      // Judged half way through and at the end of the press.
      float e = std::fabs(SteerAfter(s, ch.l, ch.r, 0.5f * kKeyPeriod) - want_steer_) +
                std::fabs(SteerAfter(s, ch.l, ch.r, kKeyPeriod) - want_steer_);
      if (e < best - 1e-5f) {
        best = e;
        pick = ch;
      }
    }
    left_.Set(pick.l, now);
    right_.Set(pick.r, now);
    // Speed: the line's speed ahead, less what braking at 6.5 m/s^2 gains.
    float want = 1e9f;
    for (float a = 0; a <= 250.0f; a += 5.0f) {
      ILVec dir;
      ILineAccess::PointAhead(&line_, a, &dir);
      float vl = kSpeedShare * std::sqrt(dir.x * dir.x + dir.z * dir.z);
      want = std::min(want, std::sqrt(vl * vl + 2.0f * 6.5f * a));
    }
    if (holds_) want = std::min(want, kHoldFastest);
    want_speed_ = want;
    up_.Set(v < want - 0.5f, now);
    down_.Set(v > want + 1.5f, now);
  }

  // How far the line turns (rad) over the next `ahead` m.
  float LineTurn(float ahead) {
    ILVec a, b;
    ILineAccess::PointAhead(&line_, 2.0f, &a);
    ILineAccess::PointAhead(&line_, ahead, &b);
    return std::atan2(a.x * b.z - a.z * b.x, a.x * b.x + a.z * b.z);
  }

  // The new player: a corner begins where the line turns by more than
  // kCornerTurn over the next kCornerLength m and ends where it turns by
  // less than half that.
  void Hold(const Seen& seen, const Car* c, float now) {
    float v = std::sqrt(seen.velocity.x * seen.velocity.x + seen.velocity.z * seen.velocity.z);
    float turn = std::fabs(LineTurn(kCornerLength));
    if (pressed_ != 0 && now - press_start_ >= press_time_ - 1e-4f) pressed_ = 0;
    if (turn < 0.5f * kCornerTurn) in_corner_ = false;
    if (pressed_ == 0 && !in_corner_ && turn > kCornerTurn && v > kHoldSlowest && v < kHoldFastest && !seen.airborne) {
      // Towards the corner: where the line is a little further on.
      ILVec p = ILineAccess::PointAhead(&line_, 1.5f * std::max(20.0f, 0.5f * v));
      Point3D d = mk(p.x - seen.place.origin.x, 0.0f, p.z - seen.place.origin.z);
      pressed_ = dot(d, row(seen.place, 0)) < 0 ? -1 : 1;
      in_corner_ = true;
      press_start_ = now;
      press_time_ = kPressTimes[holds_made_ % kPressCount];
      holds_made_++;
    }
    // Stuck against something for 3 s: the airlift key puts the car back.
    stuck_ = v < 1.0f && now > 3.0f ? stuck_ + kKeyPeriod : 0.0f;
    airlift_.Set(stuck_ > 3.0f, now);
    if (pressed_ == 0) {
      Decide(seen, c, now);
      if (!in_corner_) return;
    }
    // In the corner: the key held, then only the careful player's taps,
    // each let go as soon as it may be; the throttle held throughout.
    left_.Set(pressed_ < 0, now);
    right_.Set(pressed_ > 0, now);
    if (pressed_ != 0) want_steer_ = (float)pressed_;
    up_.Set(true, now);
    down_.Set(false, now);
  }

  static constexpr float kSpeedShare = 0.9f;
  static constexpr int kLag = kReactionTicks + 1;
  static constexpr float kCornerLength = 50.0f, kCornerTurn = 0.2f;
  static constexpr float kHoldSlowest = 11.1f, kHoldFastest = 27.7f;  // 40 and 100 km/h
  static constexpr int kPressCount = 6;
  static constexpr float kPressTimes[kPressCount] = {0.3f, 0.5f, 0.8f, 0.4f, 0.7f, 0.6f};
  Seen seen_[kLag] = {};
  int next_ = 0;
  ResIdealLine line_;
  bool ok_ = false;
  Finger left_, right_, up_, down_, airlift_;
  bool holds_ = false, in_corner_ = false;
  int pressed_ = 0, holds_made_ = 0;  // pressed_: -1 left, 1 right
  float decided_ = -1.0f, want_speed_ = 0, want_steer_ = 0;
  float press_start_ = 0, press_time_ = 0, stuck_ = 0;
};

// The sample cars.
constexpr const char* kCars[] = {"zorvo", "kestrel"};

class KeyboardLaps : public RaceTest, public ::testing::WithParamInterface<std::tuple<const char*, Circuit, bool>> {
 protected:
  void SetUp() override {
    RaceTest::SetUp();
    WinBegin();
    KeyBegin();
    ScanBegin();
    DriverBegin();  // the control options and bindings of the sample data
  }
  void TearDown() override {
    DriverEnd();
    ScanEnd();
    KeyEnd();
    WinEnd();
    RaceTest::TearDown();
  }
};

TEST_P(KeyboardLaps, KeysAloneHoldTheLineAtTheWeakestComputerPace) {
  const char* make = std::get<0>(GetParam());
  const Circuit& c = std::get<1>(GetParam());
  const bool reversed = std::get<2>(GetParam());
  ASSERT_TRUE(DriverSteerIsDigital() && DriverThrottleIsDigital() && DriverBrakeIsDigital());
  airace::Config cfg = aitest::ConfigFor(c, reversed, 1, 2);
  cfg.car = make;
  cfg.strength = 0;
  // The weakest computer driver alone in the same car: its best of two laps.
  float computer = 0, computer_off = 0;
  {
    airace::Race race;
    std::string err;
    ASSERT_TRUE(race.Begin(cfg, &err)) << err;
    race.RunToFinish(400.0f * (float)cfg.laps);
    computer = race.Figures(0).best_lap;
    computer_off = race.Figures(0).total_off_track;
    ASSERT_GT(computer, 0.0f) << "the computer car did not lap";
  }
  // The player on the keys, the same two laps.
  cfg.player = 0;
  airace::Race race;
  std::string err;
  ASSERT_TRUE(race.Begin(cfg, &err)) << err;
  KeyboardPlayer player(reversed);
  ASSERT_TRUE(player.Ok());
  // At the realism a new game starts at, as the sample options set it.
  int realism = -1;
  OptGetInt("GAME", "realism", &realism);
  ASSERT_TRUE(realism >= 0 && realism <= 2) << realism;
  if (PhobRoot* o = FindCar(0)) o->AsCar()->realism = realism;
  const bool trace = getenv("ZORVO_KEYS_TRACE") != nullptr;
  // The most angle between heading and path (rad) above 8 m/s, away from
  // landings: a car thrown by a drop is not the keys' doing.
  float most_slip = 0, since_air = 0;
  while (PhysicsGetTime() < 400.0f * (float)cfg.laps && !race.AllFinished()) {
    PhobRoot* o = FindCar(0);
    Car* car = o ? o->AsCar() : nullptr;
    ASSERT_NE(car, nullptr);
    player.Tick(car);
    race.Tick();
    since_air = CarWheelsOnGround(*car) == 0 ? 0.0f : since_air + kTick;
    if (car->Speed() > 8.0f && since_air > 3.0f) {
      float slip = std::atan2(dot(car->velocity, row(car->place, 0)), dot(car->velocity, row(car->place, 2)));
      most_slip = std::max(most_slip, std::fabs(slip));
    }
    if (trace && PhysicsGetTickCount() % 31 == 0)
      printf("t %6.1f sp %5.1f want %5.1f steer %5.2f want %5.2f keys %d%d%d%d surf %d%d%d%d\n", PhysicsGetTime(),
             car->Speed(), player.WantedSpeed(), DriverGetSteer(0), player.WantedSteer(), player.Key(0).Down(),
             player.Key(1).Down(), player.Key(2).Down(), player.Key(3).Down(), car->GetWheel(0).surface,
             car->GetWheel(1).surface, car->GetWheel(2).surface, car->GetWheel(3).surface);
  }
  const airace::CarFigures& f = race.Figures(0);
  const char* way = reversed ? " reversed" : " forward";
  printf(
      "%-7s %-9s %-8s realism %d keyboard best %.1f computer best %.1f (%.0f%% of its pace) off track %.1f s (computer "
      "%.1f s) slip %.0f deg\n",
      make, c.name, way + 1, realism, f.best_lap, computer, f.best_lap > 0 ? 100.0f * computer / f.best_lap : 0.0f,
      f.total_off_track, computer_off, most_slip * 57.29578f);
  EXPECT_EQ(f.laps, cfg.laps) << c.name << way;
  // Four wheels on the grass for a moment (less than the weakest computer
  // driver's own excursions) is a slip; more is leaving the track.
  EXPECT_LT(f.total_off_track, 1.0f) << c.name << way << ": off the track";
  EXPECT_EQ(f.resets, 0) << c.name << way;
  EXPECT_LT(most_slip * 57.29578f, 90.0f) << c.name << way << ": spun round";
  EXPECT_GT(f.best_lap, 0.0f) << c.name << way;
  EXPECT_LE(0.9f * f.best_lap, computer) << c.name << way << ": slower than 90% of the computer's pace";
  // The fingers kept to their rate, and the steering keys were worked.
  for (int k = 0; k < 4; k++) EXPECT_GE(player.Key(k).MinGap(), kKeyPeriod - 1e-3f) << k;
  EXPECT_GT(player.Key(0).Changes() + player.Key(1).Changes(), 20);
}

// The new player at Arcade, one lap: round it without a spin (the heading
// more than 90 degrees off the path) or a roll (more than 30 degrees), away
// from landings and knocks against walls; running wide is allowed.
TEST_P(KeyboardLaps, KeysHeldIntoTheCornersNeitherSpinNorRollAtArcade) {
  const char* make = std::get<0>(GetParam());
  const Circuit& c = std::get<1>(GetParam());
  const bool reversed = std::get<2>(GetParam());
  airace::Config cfg = aitest::ConfigFor(c, reversed, 1, 1);
  cfg.car = make;
  cfg.player = 0;
  airace::Race race;
  std::string err;
  ASSERT_TRUE(race.Begin(cfg, &err)) << err;
  KeyboardPlayer player(reversed, true);
  ASSERT_TRUE(player.Ok());
  if (PhobRoot* o = FindCar(0)) o->AsCar()->realism = RE_ARCADE;
  const bool trace = getenv("ZORVO_KEYS_TRACE") != nullptr;
  float most_slip = 0, most_roll = 0, settled = 0;
  Point3D last_v = zero();
  while (PhysicsGetTime() < 400.0f && !race.AllFinished()) {
    PhobRoot* o = FindCar(0);
    Car* car = o ? o->AsCar() : nullptr;
    ASSERT_NE(car, nullptr);
    player.Tick(car);
    race.Tick();
    // A knock: more horizontal change of speed in a tick than 2 g.
    Point3D dv = sub(car->velocity, last_v);
    last_v = car->velocity;
    bool knock = dv.x * dv.x + dv.z * dv.z > 0.31f * 0.31f;
    settled = CarWheelsOnGround(*car) == 0 || knock ? 0.0f : settled + kTick;
    if (settled > 3.0f) {
      Point3D right = row(car->place, 0);
      float roll = std::asin(std::min(1.0f, std::fabs(right.y)));
      if (row(car->place, 1).y < 0) roll = 3.1415927f - roll;
      most_roll = std::max(most_roll, roll);
      if (car->Speed() > 5.0f) {
        float slip = std::atan2(dot(car->velocity, right), dot(car->velocity, row(car->place, 2)));
        most_slip = std::max(most_slip, std::fabs(slip));
      }
    }
    if (trace && PhysicsGetTickCount() % 31 == 0)
      printf("t %6.1f sp %5.1f want %5.1f steer %5.2f keys %d%d%d%d\n", PhysicsGetTime(), car->Speed(),
             player.WantedSpeed(), DriverGetSteer(0), player.Key(0).Down(), player.Key(1).Down(), player.Key(2).Down(),
             player.Key(3).Down());
  }
  const airace::CarFigures& f = race.Figures(0);
  const char* way = reversed ? " reversed" : " forward";
  printf("%-7s %-9s %-8s held keys: lap %.1f, %d presses, off track %.1f s, %d resets, slip %.0f deg, roll %.0f deg\n",
         make, c.name, way + 1, f.best_lap, player.Holds(), f.total_off_track, f.resets, most_slip * 57.29578f,
         most_roll * 57.29578f);
  EXPECT_EQ(f.laps, cfg.laps) << c.name << way;
  EXPECT_LT(most_slip * 57.29578f, 90.0f) << c.name << way << ": spun round";
  EXPECT_LT(most_roll * 57.29578f, 30.0f) << c.name << way << ": rolled";
  EXPECT_GE(player.Holds(), 2) << c.name << way << ": no corner taken with the key held";
}

INSTANTIATE_TEST_SUITE_P(Circuits, KeyboardLaps,
                         ::testing::Combine(::testing::ValuesIn(kCars), ::testing::ValuesIn(kCircuits),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, Circuit, bool>>& i) {
                           return std::string(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name +
                                  (std::get<2>(i.param) ? "_reversed" : "");
                         });

}  // namespace
