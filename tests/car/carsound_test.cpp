// The car's sounds: what a car makes and frees, the horn, starter, road
// noise, scrape, gear shift and tyre squeals it asks for, the horn ball, a
// car without sound, a drive, a 16-car start and a pile-up rendered through
// the software mixer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "physics/ball.h"
#include "physics/camera.h"
#include "physics/car_local.h"
#include "physics/collide.h"
#include "physics/collide_local.h"
#include "physics/input_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics_local.h"
#include "sound/engine.h"
#include "sound/softmxr.h"
#include "sound/sound_local.h"
#include "sound/tire.h"
#include "sound/tire_local.h"
#include "sound/wavfile.h"
#include "sound_world.h"

using namespace cartest;
using namespace pv;

namespace {

GameSound* Named(const std::vector<GameSound*>& v, const char* name) {
  for (GameSound* s : v)
    if (s && strcmp(s->name, name) == 0) return s;
  return nullptr;
}

std::string SquealLayout(Car* c) {
  std::string s;
  for (Wheel& w : CarPartsOf(*c).wheels)
    s += dynamic_cast<RealTireSound*>(w.tire_sound) ? 'R' : (w.tire_sound ? '-' : '0');
  return s;
}

}  // namespace

TEST(CarSounds, MadeWithTheCarAndFreedWithIt) {
  SoundWorld w;
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  ASSERT_TRUE(CarPartsOf(*c).engine_sound);
  EXPECT_GT(CarPartsOf(*c).engine_sound->count, 0);
  std::vector<GameSound*> made = {CarPartsOf(*c).road_sound, CarPartsOf(*c).scrape_sound, CarPartsOf(*c).horn_sound,
                                  CarPartsOf(*c).start_sound, CarPartsOf(*c).shift_sound};
  struct {
    const char* name;
    int cls;
  } want[] = {{"road1.sfx", SNDCLASS_WIND},
              {"scrape.sfx", SNDCLASS_CRASH},
              {"horn.sfx", SNDCLASS_ENGINE_START},  // the car set has no "zorvoh.sfx"
              {"start.sfx", SNDCLASS_ENGINE_START},
              {"shift1.sfx", SNDCLASS_GEARCHANGE}};
  for (auto& k : want) {
    GameSound* s = Named(made, k.name);
    ASSERT_TRUE(s) << k.name;
    EXPECT_EQ(GameSoundAccess::Class(s), k.cls) << k.name;
    EXPECT_TRUE(bool(s->stop)) << k.name << " plays before it is asked to";
  }
  // The 3D sounds follow the car.
  for (GameSound3D* s : {CarPartsOf(*c).road_sound, CarPartsOf(*c).scrape_sound, CarPartsOf(*c).horn_sound,
                         CarPartsOf(*c).start_sound}) {
    EXPECT_EQ(s->position, &c->place.origin) << s->name;
    EXPECT_EQ(s->velocity, &c->velocity) << s->name;
  }
  // The shift sound is the car's own, panned and at its volume.
  EXPECT_EQ(int(CarPartsOf(*c).shift_sound->owner_car), 0);
  EXPECT_FLOAT_EQ(float(GameSoundAccess::Pan(CarPartsOf(*c).shift_sound)), 0.2f);
  EXPECT_FLOAT_EQ(float(CarPartsOf(*c).shift_sound->volume), 0.6f);
  // Quality 2, not the player's car: a squeal for each axle.
  EXPECT_EQ(SquealLayout(c), "-R-R");
  EXPECT_GT(SoundManager::Global()->Count(), 0);
  w.End();
  EXPECT_EQ(SoundManager::Global()->Count(), 0) << "a car's sound outlived it";
}

TEST(CarSounds, ACarsOwnHornWhenItHasOne) {
  SoundWorld w;
  // A set with horns for two car names: "zorvoh.sfx", and one whose name is
  // longer than a game sound's name can hold.
  int version = 0, size = 0;
  const void* horn = ResourceGet("horn.sfx", RES_TAG("SFX0"), &version, &size, nullptr, nullptr);
  ASSERT_TRUE(horn);
  ResourceSetWriter set;
  std::string err;
  for (const char* n : {"zorvoh.sfx", "zorvolongh.sfx"})
    ASSERT_TRUE(set.Add(n, RES_TAG("SFX0"), uint32_t(version), horn, size_t(size), false, &err)) << err;
  std::vector<uint8_t> image = set.Build();
  ResourceForget(horn);
  ztest::WriteFile(w.k_.file("horns.res"), std::string(image.begin(), image.end()));
  ResourceSetLoad("horns.res");
  std::vector<unsigned char> own = PlayerRecord("zorvo", P(0, 0.6f, 0), 0);
  std::vector<unsigned char> longer = PlayerRecord("zorvo", P(10, 0.6f, 0), 1);
  memset(longer.data() + 408, 0, 32);
  memcpy(longer.data() + 408, "zorvolong", 9);
  w.Begin({own, longer});
  ASSERT_TRUE(w.GetCar(0) && w.GetCar(1));
  ASSERT_TRUE(CarPartsOf(*w.GetCar(0)).horn_sound && CarPartsOf(*w.GetCar(1)).horn_sound);
  EXPECT_STREQ(CarPartsOf(*w.GetCar(0)).horn_sound->name, "zorvoh.sfx");
  // "zorvolongh.sfx" cut to a game sound's 12 characters would name another
  // sample: the common horn instead.
  EXPECT_STREQ(w.GetCar(1)->car_name, "zorvolong");
  EXPECT_STREQ(CarPartsOf(*w.GetCar(1)).horn_sound->name, "horn.sfx");
}

TEST(CarSounds, CarsWithoutSoundStillDrive) {
  for (SoundMode mode : {SoundMode::kNone, SoundMode::kNull}) {
    SoundWorld w(mode);
    w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
    Car* c = w.GetCar();
    ASSERT_TRUE(c);
    EXPECT_FALSE(CarPartsOf(*c).engine_sound || CarPartsOf(*c).road_sound || CarPartsOf(*c).scrape_sound ||
                 CarPartsOf(*c).horn_sound || CarPartsOf(*c).start_sound || CarPartsOf(*c).shift_sound);
    EXPECT_EQ(SquealLayout(c), mode == SoundMode::kNone ? "0000" : "-R-R");
    PressHorn(true, 1.0f);
    w.Tick(150);
    c->ApplyForce(P(3000, 0, 0), c->place.origin, 0);
    PressHorn(false, 1.0f);
    w.Tick(150);
    EXPECT_GT(c->Speed(), 5.0f) << int(mode);
    EXPECT_GT(CarPartsOf(*c).gear_engaged, 0) << int(mode);
    EXPECT_FLOAT_EQ(CarPartsOf(*c).horn_volume, 0.0f);
    EXPECT_FLOAT_EQ(CarPartsOf(*c).scrape_energy, 0.0f);
  }
}

TEST(CarSounds, MissingSamplesLeaveThoseSoundsAbsent) {
  SoundWorld w(SoundMode::kOwn, [] {
    RecMixer* m = new RecMixer();
    m->refused = {"scrape.sfx", "start.sfx", "squeal.sfx", "engine0.sfx"};
    return m;
  });
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  EXPECT_FALSE(CarPartsOf(*c).scrape_sound);
  EXPECT_FALSE(CarPartsOf(*c).start_sound);
  EXPECT_FALSE(CarPartsOf(*c).engine_sound) << "no first layer: the engine has no layers";
  EXPECT_EQ(SquealLayout(c), "-R-R");
  for (int i : {1, 3}) EXPECT_FALSE(dynamic_cast<RealTireSound*>(CarPartsOf(*c).wheels[i].tire_sound)->squeal) << i;
  EXPECT_TRUE(CarPartsOf(*c).road_sound && CarPartsOf(*c).horn_sound && CarPartsOf(*c).shift_sound);
  PressHorn(true, 1.0f);
  w.Tick(100);
  c->ApplyForce(P(3000, 0, 0), c->place.origin, 0);
  w.Tick(100);
  EXPECT_GT(c->Speed(), 3.0f);
  EXPECT_TRUE(Wanted(CarPartsOf(*c).horn_sound));
  EXPECT_TRUE(Wanted(CarPartsOf(*c).road_sound));
}

TEST(CarSounds, HornRampsUpAndDies) {
  SoundWorld w;
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c && CarPartsOf(*c).horn_sound);
  GameSound3D* h = CarPartsOf(*c).horn_sound;
  // Up by 0.512 a tick to 1, down by 0.128 to 0; silent at or below 0.05.
  struct {
    bool pressed;
    float volume;
    bool plays;
  } ticks[] = {
      {true, 0.512f, true},  {true, 1.0f, true},    {true, 1.0f, true},   {false, 0.872f, true}, {false, 0.744f, true},
      {false, 0.616f, true}, {false, 0.488f, true}, {false, 0.36f, true}, {false, 0.232f, true}, {false, 0.104f, true},
      {false, 0.0f, false},  {false, 0.0f, false},  {true, 0.512f, true}, {false, 0.384f, true}, {false, 0.256f, true},
      {false, 0.128f, true}, {false, 0.0f, false},
  };
  int i = 0;
  for (auto& t : ticks) {
    PressHorn(t.pressed);
    w.Tick();
    EXPECT_NEAR(CarPartsOf(*c).horn_volume, t.volume, 1e-5f) << "tick " << i;
    EXPECT_EQ(Wanted(h), t.plays) << "tick " << i;
    if (t.plays) {
      EXPECT_TRUE(bool(GameSoundAccess::Looped(h))) << "tick " << i;
      EXPECT_NEAR(float(h->volume), t.volume, 1e-5f) << "tick " << i;
    }
    i++;
  }
}

TEST(CarSounds, GearChangesPlayTheShiftSound) {
  SoundWorld w;
  OptSetBool("CONTROL", "auto_shifting", false);
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c && CarPartsOf(*c).shift_sound);
  GameSoundCar* s = CarPartsOf(*c).shift_sound;
  SoundListener li = {0, &c->place, &c->velocity};  // heard from the car's seat
  SoundSetListener(&li);
  DriverSetInputs(0, 0, 1, 0, 0);
  w.Tick(20);
  EXPECT_TRUE(bool(s->stop)) << "no gear change yet";
  struct {
    int gear;
    float volume;
  } shifts[] = {{1, 0.9f}, {0, 0.3f}, {-1, 0.9f}, {0, 0.3f}, {2, 0.9f}};
  for (auto& g : shifts) {
    DriverSetGear(g.gear);
    int n = 0;
    while (CarPartsOf(*c).gear_engaged != g.gear && n++ < 200) w.Tick();
    ASSERT_EQ(CarPartsOf(*c).gear_engaged, g.gear);
    EXPECT_EQ(CarPartsOf(*c).last_gear_sound, g.gear);
    EXPECT_TRUE(Wanted(s)) << "gear " << g.gear;
    EXPECT_FALSE(bool(GameSoundAccess::Looped(s))) << "gear " << g.gear;
    EXPECT_FLOAT_EQ(float(s->volume), g.volume) << "gear " << g.gear;
    // Played once: the manager starts it and the one-shot ends.
    SoundWorld::WaitSoundTicks(3);
    EXPECT_FALSE(bool(GameSoundAccess::Play(s))) << "gear " << g.gear;
  }
  auto* snd = static_cast<RecSound*>(GameSoundAccess::Voice(CarPartsOf(*c).shift_sound));
  EXPECT_EQ(int(snd->plays), 5);
  EXPECT_FLOAT_EQ(float(snd->pan), 0.2f);
}

TEST(CarSounds, ScrapeVolumeFromScrapeEnergy) {
  SoundWorld w;
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c && CarPartsOf(*c).scrape_sound);
  GameSound3D* s = CarPartsOf(*c).scrape_sound;
  // Energy |F|^2 x r, r = 1 above speed^2 10, (speed^2 - 4) / 6 from 4 to 10;
  // volume min(1, sqrt(energy) x 0.0002247191) x 0.7.
  struct {
    float speed2, force;
    bool plays;
    float volume;
  } cases[] = {
      {16.0f, 1000.0f, true, 0.15730337f},
      {16.0f, 4450.0f, true, 0.7f},
      {100.0f, 20000.0f, true, 0.7f},      // held at full volume
      {7.0f, 2000.0f, true, 0.22246056f},  // r = 0.5
      {3.9f, 20000.0f, false, 0},          // too slow to scrape
      {16.0f, 0.05f, false, 0},            // energy 0.0025: below 0.01
      {16.0f, 0.0f, false, 0},
  };
  for (auto& k : cases) {
    c->velocity = P(0, 0, sqrtf(k.speed2));
    c->ApplyForce(P(k.force, 0, 0), c->place.origin, 100);
    c->Common();
    EXPECT_FLOAT_EQ(CarPartsOf(*c).scrape_energy, 0.0f);
    EXPECT_EQ(Wanted(s), k.plays) << k.speed2 << " " << k.force;
    if (k.plays) {
      EXPECT_FALSE(bool(GameSoundAccess::Looped(s)));
      EXPECT_NEAR(float(s->volume), k.volume, 1e-5f) << k.speed2 << " " << k.force;
    }
  }
}

TEST(CarSounds, RoadNoiseForTheViewedCarAndStarterWhileStarting) {
  SoundWorld w;
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0), 0), PlayerRecord("kestrel", P(10, 0.6f, 0), 1)});
  Car* a = w.GetCar(0);
  Car* b = w.GetCar(1);
  ASSERT_TRUE(a && b && CarPartsOf(*a).road_sound && CarPartsOf(*b).road_sound && CarPartsOf(*a).start_sound);
  ASSERT_EQ(PhysicsGetFocusCar(), 0);
  // Pitch max(0.9, |air| x 0.025), volume min(1, |air|^2 x 0.0005625).
  struct {
    Point3D air;
    float pitch, volume;
  } cases[] = {
      {P(0, 0, 10), 0.9f, 0.05625f},
      {P(0, 0, 40), 1.0f, 0.9f},
      {P(30, 0, -40), 1.25f, 1.0f},
      {P(0, 0, 0), 0.9f, 0.0f},
  };
  for (auto& k : cases) {
    CarPartsOf(*a).air_velocity = CarPartsOf(*b).air_velocity = k.air;
    a->Common();
    b->Common();
    EXPECT_FALSE(Wanted(CarPartsOf(*b).road_sound)) << "only the viewed car has road noise";
    ASSERT_TRUE(Wanted(CarPartsOf(*a).road_sound));
    EXPECT_TRUE(bool(GameSoundAccess::Looped(CarPartsOf(*a).road_sound)));
    EXPECT_FLOAT_EQ(float(GameSoundAccess::Frequency(CarPartsOf(*a).road_sound)), k.pitch) << k.air.z;
    EXPECT_FLOAT_EQ(float(CarPartsOf(*a).road_sound->volume), k.volume) << k.air.z;
  }
  // The starter plays looped at 0.7 while the engine is being started.
  CarPartsOf(*a).engine_starting = 1;
  a->Common();
  EXPECT_TRUE(Wanted(CarPartsOf(*a).start_sound));
  EXPECT_TRUE(bool(GameSoundAccess::Looped(CarPartsOf(*a).start_sound)));
  EXPECT_FLOAT_EQ(float(CarPartsOf(*a).start_sound->volume), 0.7f);
  CarPartsOf(*a).engine_starting = 0;
  a->Common();
  EXPECT_FALSE(Wanted(CarPartsOf(*a).start_sound));
}

TEST(CarSounds, EngineAndSquealsFollowTheCar) {
  SoundWorld w;
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c && CarPartsOf(*c).engine_sound);
  DriverSetInputs(0, 1, 0, 0, 0);
  w.Tick(120);
  ASSERT_GT(c->rpm, 1000.0f);
  // The viewed car: layer 0 stops, a layer covering the engine speed plays at
  // a pitch of rpm over its base speed.
  EngineSound* e = CarPartsOf(*c).engine_sound;
  EXPECT_FALSE(Wanted(e->sound[0]));
  int playing = 0;
  for (int i = 1; i < e->count; i++) {
    if (!Wanted(e->sound[i])) continue;
    playing++;
    EXPECT_FLOAT_EQ(float(GameSoundAccess::Frequency(e->sound[i])), c->rpm / e->layer[i].base_rpm) << i;
  }
  EXPECT_GT(playing, 0);
  // A rear wheel sliding on the road: the rear squeal plays at its pitch.
  RealTireSound* rear = dynamic_cast<RealTireSound*>(CarPartsOf(*c).wheels[3].tire_sound);
  ASSERT_TRUE(rear && rear->squeal);
  CarPartsOf(*c).wheels[2].slide = 0;
  CarPartsOf(*c).wheels[3].slide = 1.0f;
  CarPartsOf(*c).wheels[3].surface_effect = 0;
  c->Common();
  EXPECT_TRUE(Wanted(rear->squeal));
  EXPECT_FLOAT_EQ(float(GameSoundAccess::Frequency(rear->squeal)), 1.0f);
  EXPECT_FLOAT_EQ(float(rear->squeal->volume), 0.4f);
  EXPECT_FLOAT_EQ(rear->position.x, CarPartsOf(*c).wheels[3].mount_world.x);
  EXPECT_EQ(int(rear->squeal->owner_car), 0);
}

TEST(CarSounds, HornFiresTheHornBall) {
  struct {
    bool enabled;
    int camera;
    bool fired;
  } cases[] = {{false, CAMERA_CHASE, false}, {true, CAMERA_CHASE, true}, {true, CAMERA_BLIMP, true}};
  for (auto& k : cases) {
    SoundWorld w(SoundMode::kNone);
    ztest::SetTestHornBall(k.enabled);
    std::vector<unsigned char> ball(BALL_DATA_SIZE);
    PhobMakeBallData(ball.data(), 5000, 20000, P(0, 5000, 0), 20, 5000, 0.6f, 10, 0);
    w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0)), ball});
    Car* c = w.GetCar();
    Ball* b = BallGet(0);
    ASSERT_TRUE(c && b);
    DriverSetInputs(0, 0, 1, 0, 0);
    PhysicsSetTickCount(200);  // a ball is not fired in the first two seconds
    PhysicsSetCamera(k.camera);
    Place blimp_place;
    identity(blimp_place);
    MatrixRotateY(&mat(blimp_place), 1.5707964f);
    blimp_place.origin = P(100, 50, -30);
    CameraSetBlimp(blimp_place);
    const Place* blimp = &blimp_place;
    PressHorn(false);
    w.Tick();
    PressHorn(true);
    w.Tick();
    const Place& from = k.camera == CAMERA_BLIMP ? *blimp : c->place;
    Point3D fwd = row(from, 2);
    if (!k.fired) {
      EXPECT_GT(b->place.origin.y, 4000.0f);
      continue;
    }
    // 3.5 m ahead of the place it was fired from, 0.5 m up, at 31.1 m/s forward.
    Point3D want = add(from.origin, scale(fwd, 3.5f));
    want.y += 0.5f;
    EXPECT_LT(len(sub(b->place.origin, want)), 0.8f) << k.camera;
    EXPECT_NEAR(dot(b->velocity, fwd), 31.1111f, 0.5f) << k.camera;
    // Held: no second shot; released and pressed again within 2 s: none
    // either, so the ball flies on (about 0.5 m a tick).
    w.Tick(5);
    PressHorn(false);
    w.Tick();
    PressHorn(true);
    w.Tick();
    EXPECT_GT(dot(sub(b->place.origin, want), fwd), 2.5f) << "fired again";
  }
  ztest::SetTestHornBall(false);
}

// ---- A drive through the software mixer -----------------------------------

namespace {

// The software mixer with its output going into memory: each manager tick
// mixes one physics tick's frames when the test has stepped the physics, so
// that the sound keeps time with the drive whatever the wall clock does. It
// notes which samples sound (playing, not muted) in each mixed tick. Samples
// the sets lack are left absent instead of stopping the program, so that the
// drive shows which ones the car set lacks.
class CaptureMixer : public SoftwareMixer {
 public:
  bool Begin() override {
    MakeBag();
    output_8bit = false;
    return true;
  }
  void End() override { FreeBag(); }
  Sound* CreateSound(const char* name, int loc) override {
    if (!ResourceExists(name)) {
      missing.push_back(name);
      return nullptr;
    }
    Sound* s = SoftwareMixer::CreateSound(name, loc);
    if (!s) return s;
    // A new sound may take the place of one destroyed before.
    names.erase(std::remove_if(names.begin(), names.end(), [s](const auto& n) { return n.first == s; }), names.end());
    names.push_back({s, name});
    return s;
  }
  void Update(const MixerListener&) override {
    if (mixed.load() >= wanted.load()) return;
    due += 22050.0 / 62.5;
    int frames = int(due);
    due -= frames;
    size_t at = pcm.size();
    pcm.resize(at + size_t(frames) * 2);
    MixRegion(pcm.data() + at, uint32_t(frames * 4));
    std::vector<std::pair<std::string, float>> now;
    for (int i = 0; i < Count(); i++) {
      SoftSound* s = At(i);
      if (!s->playing || s->muted) continue;
      for (auto& n : names)
        if (n.first == s) now.push_back({n.second, s->volume});
    }
    heard.push_back(now);
    mixed.fetch_add(1);
  }
  // Volume of the named sample in mixed tick t, 0 when silent.
  float Heard(int t, const char* name) const {
    if (t < 0 || t >= (int)heard.size()) return 0;
    float v = 0;
    for (auto& h : heard[t])
      if (h.first == name) v = std::max(v, h.second);
    return v;
  }
  std::vector<int16_t> pcm;
  std::vector<std::string> missing;
  std::vector<std::pair<Sound*, std::string>> names;
  std::vector<std::vector<std::pair<std::string, float>>> heard;
  std::atomic<int> wanted{0}, mixed{0};
  double due = 0;
};

double Rms(const std::vector<int16_t>& lr, double a, double b) {
  size_t i0 = size_t(a * 22050) * 2, i1 = std::min(lr.size(), size_t(b * 22050) * 2);
  double sum = 0;
  for (size_t i = i0; i < i1; i++) sum += double(lr[i]) * lr[i];
  return i1 > i0 ? std::sqrt(sum / double(i1 - i0)) / 32768.0 : 0.0;
}

}  // namespace

// Full throttle from standstill through the gears, the horn at 1.0-1.6 s and
// a scrape at 3.0-3.5 s, heard from the driver's seat; the mix goes to
// carsound_drive.wav in the build folder for listening.
TEST(CarSounds, DriveThroughTheSoftwareMixer) {
  CaptureMixer* m = nullptr;
  SoundWorld w(SoundMode::kOwn, [&m] { return m = new CaptureMixer(); });
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c && m);
  const int kTicks = 5 * 625 / 10;  // 5 s
  std::vector<int> gear(kTicks);
  for (int t = 0; t < kTicks; t++) {
    float s = t * PHYS_TICK_S;
    PressHorn(s >= 1.0f && s < 1.6f, 1.0f);
    if (s >= 3.0f && s < 3.5f) c->ApplyForce(scale(row(c->place, 0), 2500.0f), c->place.origin, 100);
    w.Tick();
    gear[t] = CarPartsOf(*c).gear_engaged;
    Place ear = c->place;
    ear.origin = add(c->place.origin, to_world(CarPartsOf(*c).eye_point, mat(c->place)));
    SoundListener li = {0, &ear, &c->velocity};
    SoundSetListener(&li);
    m->wanted.fetch_add(1);
    ztest::WaitFor([&] { return m->mixed.load() >= t + 1; });
    ASSERT_EQ(m->mixed.load(), t + 1) << "the sound manager stopped mixing";
  }
  float speed = c->Speed();
  w.End();
  SoundWorld::WaitSoundTicks(2);
  // The mixer goes with the sound system.
  std::vector<int16_t> pcm = m->pcm;
  std::vector<std::string> missing = m->missing;
  auto heard = [m](int t, const char* n) { return m->Heard(t, n); };
  int shifts = 0, shift_heard = 0;
  for (int t = 1; t < kTicks; t++)
    if (gear[t] != gear[t - 1]) {
      shifts++;
      // The shift plays from the manager tick after the change.
      if (heard(t + 1, "shift1.sfx") > 0.0f || heard(t + 2, "shift1.sfx") > 0.0f) shift_heard++;
    }
  int horn_ticks = 0, scrape_ticks = 0, horn_after = 0, scrape_outside = 0;
  for (int t = 0; t < kTicks; t++) {
    float s = t * PHYS_TICK_S;
    bool h = heard(t, "horn.sfx") > 0.05f, sc = heard(t, "scrape.sfx") > 0.0f;
    if (s >= 1.1f && s < 1.6f) horn_ticks += h;
    if (s >= 1.8f) horn_after += h;
    if (s >= 3.05f && s < 3.5f) scrape_ticks += sc;
    if (s < 2.9f || s > 3.7f) scrape_outside += sc;
  }
  float horn_peak = 0;
  for (int t = 0; t < kTicks; t++) horn_peak = std::max(horn_peak, heard(t, "horn.sfx"));
  SoundEnd();
  std::string path = std::string(ZORVO_BUILD_DIR) + "/carsound_drive.wav";
  std::vector<uint8_t> wav = WavImage(pcm, 2, 22050);
  ztest::WriteFile(path, std::string(wav.begin(), wav.end()));
  double secs = double(pcm.size()) / 2 / 22050;
  // Samples at full scale, apart from and with the horn (the loudest sample
  // on top of the engine).
  int peak = 0;
  size_t clipped = 0, clipped_horn = 0, horn_n = 0;
  for (size_t i = 0; i < pcm.size(); i++) {
    int v = pcm[i];
    double s = double(i / 2) / 22050;
    bool full = v >= 32767 || v <= -32767;
    peak = std::max(peak, std::abs(v));
    if (s >= 1.0 && s < 1.75) {
      clipped_horn += full;
      horn_n++;
    } else {
      clipped += full;
    }
  }
  double clip_share = pcm.size() > horn_n ? double(clipped) / double(pcm.size() - horn_n) : 0;
  double clip_horn = horn_n ? double(clipped_horn) / double(horn_n) : 0;
  printf(
      "drive: %.2f s, %.1f m/s at the end, %d gear changes (%d heard), horn heard %d ticks (peak volume %.2f), "
      "scrape %d ticks; peak %d, %.2f%% of samples at full scale (%.2f%% with the horn); RMS %.3f idle-to-first, %.3f "
      "horn, %.3f "
      "scrape, %.3f whole; missing samples:",
      secs, speed, shifts, shift_heard, horn_ticks, horn_peak, scrape_ticks, peak, clip_share * 100, clip_horn * 100,
      Rms(pcm, 0.2, 0.9), Rms(pcm, 1.1, 1.5), Rms(pcm, 3.05, 3.45), Rms(pcm, 0, 5));
  for (auto& n : missing) printf(" %s", n.c_str());
  printf("\n%s\n", path.c_str());
  EXPECT_NEAR(secs, 5.0, 0.02);
  EXPECT_GE(shifts, 2);
  EXPECT_EQ(shift_heard, shifts);
  EXPECT_GE(horn_ticks, 30) << "the horn is not heard while pressed";
  EXPECT_NEAR(horn_peak, 1.0f, 0.02f);  // full volume, less the metre from the ear
  EXPECT_EQ(horn_after, 0) << "the horn goes on after its release";
  EXPECT_GE(scrape_ticks, 20) << "the scrape is not heard";
  EXPECT_EQ(scrape_outside, 0);
  EXPECT_GT(Rms(pcm, 0.2, 0.9), 0.02) << "the engine is not heard";
  EXPECT_EQ(clipped + clipped_horn, 0u) << "the mix reached full scale";
  EXPECT_TRUE(missing.empty()) << "the car's set and common.res hold every sample a car asks for";
}

// ---- Sixteen cars through the software mixer -------------------------------

namespace {

// The pedals of car `car` at tick `t`: throttle and brake.
using Pedals = std::function<std::pair<float, float>(int car, int t)>;
Pedals& CurrentPedals() {
  static Pedals p;
  return p;
}

// A player's car that works its own pedals: each one sets the player input
// just before its step reads it (the cars step one after another).
class PedalCar : public PlayCar {
 public:
  using PlayCar::PlayCar;
  void Step() override {
    auto [throttle, brake] = CurrentPedals()(car_number, PhysicsGetTickCount());
    DriverSetInputs(0, throttle, brake, 0, 0);
    PlayCar::Step();
  }
};
PhobRoot* MakePedalCar(const PhobData* d, int off) { return new PedalCar(d, off); }

// A pedal car's record facing +z, or -z when `back`.
std::vector<unsigned char> GridRecord(int number, const Point3D& at, bool back) {
  std::vector<unsigned char> r = PlayerRecord(number % 3 == 2 ? "kestrel" : "zorvo", at, number);
  CarData cd{};
  CarDataFromBytes(&cd, r.data());
  cd.type = PHOB_ACAR;  // made by MakePedalCar
  if (back) {
    cd.place.m[0] = -1.0f;  // right along -x, forward along -z
    cd.place.m[8] = -1.0f;
  }
  CarDataToBytes(cd, r.data());
  put_u32(r.data() + 4, PLAYCAR_DATA_SIZE);
  return r;
}

struct Mix {
  std::vector<int16_t> pcm;
  int full = 0;  // values at full scale
  int peak = 0;
  int32_t least_gain = MIX_GAIN_UNITY;  // the limiter's lowest
  int crash_ticks = 0, squeal_ticks = 0, engine_voices = 0;
};

using Records = std::vector<std::vector<unsigned char>>;

// The pedal cars `make` gives (once the car sets are loaded), on `pedals`,
// stepped `ticks` times with `each` before every tick, heard from car 0's
// seat through the software mixer.
Mix MixCars(const std::function<Records()>& make, const Pedals& pedals, int ticks,
            const std::function<void(int)>& each) {
  CaptureMixer* m = nullptr;
  Mix out;
  CurrentPedals() = pedals;
  {
    SoundWorld w(SoundMode::kOwn, [&m] { return m = new CaptureMixer(); });
    PhysRegisterPhobMaker(PHOB_ACAR, MakePedalCar);
    w.Begin(make());
    Car* c = w.GetCar(0);
    EXPECT_TRUE(c && m);
    if (!c || !m) return out;
    for (int t = 0; t < ticks; t++) {
      each(t);
      w.Tick();
      Place ear = c->place;
      ear.origin = add(c->place.origin, to_world(CarPartsOf(*c).eye_point, mat(c->place)));
      SoundListener li = {0, &ear, &c->velocity};
      SoundSetListener(&li);
      m->wanted.fetch_add(1);
      ztest::WaitFor([&] { return m->mixed.load() >= t + 1; });
      EXPECT_EQ(m->mixed.load(), t + 1) << "the sound manager stopped mixing";
      if (m->mixed.load() != t + 1) break;
      out.least_gain = std::min(out.least_gain, m->limiter.gain);
    }
    w.End();
    PhysRegisterPhobMaker(PHOB_ACAR, nullptr);
    SoundWorld::WaitSoundTicks(2);
    out.pcm = m->pcm;
    for (int t = 0; t < (int)m->heard.size(); t++) {
      bool crash = false, squeal = false;
      int engines = 0;
      for (auto& h : m->heard[size_t(t)]) {
        crash |= h.first.rfind("crash", 0) == 0;
        squeal |= h.first == "squeal.sfx";
        engines +=
            h.first.rfind("engine", 0) == 0 || h.first.rfind("zorvo", 0) == 0 || h.first.rfind("kestrel", 0) == 0;
      }
      out.crash_ticks += crash;
      out.squeal_ticks += squeal;
      out.engine_voices = std::max(out.engine_voices, engines);
    }
  }
  for (int16_t v : out.pcm) {
    out.full += v >= 32767 || v <= -32767;
    out.peak = std::max(out.peak, std::abs(int(v)));
  }
  return out;
}

void Report(const char* what, const Mix& x, const char* wav) {
  std::string path = std::string(ZORVO_BUILD_DIR) + "/" + wav;
  std::vector<uint8_t> img = WavImage(x.pcm, 2, 22050);
  ztest::WriteFile(path, std::string(img.begin(), img.end()));
  printf(
      "%s: %.2f s, peak %d, %d values at full scale, least limiter gain %.3f, RMS %.3f, up to %d engine voices, "
      "squeals in %d ticks, crashes in %d ticks\n%s\n",
      what, double(x.pcm.size()) / 2 / 22050, x.peak, x.full, double(x.least_gain) / MIX_GAIN_UNITY,
      Rms(x.pcm, 0, double(x.pcm.size()) / 2 / 22050), x.engine_voices, x.squeal_ticks, x.crash_ticks, path.c_str());
}

}  // namespace

// A 16-car grid heard from the fifth row: the countdown's beeps over the
// engines revved on the brakes, then every car away at full throttle. The sum passes full
// scale (the limiter has to give up more than a quarter of its gain), yet no
// value of the mix reaches it; carsound_start.wav in the build folder.
TEST(CarSounds, SixteenCarStartStaysBelowFullScale) {
  auto grid = [] {
    Records cars;
    for (int n = 0; n < 16; n++) {
      int slot = (n + 8) % 16;  // car 0, the listener's, in the middle of the grid
      cars.push_back(GridRecord(n, P(slot % 2 ? 2.5f : -2.5f, 0.6f, -8.0f * float(slot / 2)), false));
    }
    return cars;
  };
  const int kGo = 219;  // 3.5 s
  // On the grid each driver blips the throttle on the brake as the computer
  // drivers do (full throttle or none each tick, held half the time, taken a
  // third of the time), from a sequence of its own; at the go, full throttle.
  float held[16] = {};
  uint32_t seed[16];
  for (int n = 0; n < 16; n++) seed[n] = 2654435761u * uint32_t(n + 1);
  Pedals pedals = [&](int car, int t) -> std::pair<float, float> {
    if (t >= kGo) return {1.0f, 0.0f};
    seed[car] = seed[car] * 1664525u + 1013904223u;
    float u = float(seed[car] >> 8) / float(1 << 24);
    held[car] = u < (held[car] >= 1.0f ? 0.5f : 0.3f) ? 1.0f : 0.0f;
    return {held[car], 1.0f};
  };
  Mix x = MixCars(grid, pedals, 7 * 625 / 10, [&](int t) {
    if (t == 31 || t == 94 || t == 156) SoundPlayOnce("ready.sfx", SNDCLASS_COUNTDOWN);
    if (t == kGo) SoundPlayOnce("go.sfx", SNDCLASS_COUNTDOWN);
  });
  Report("16-car start", x, "carsound_start.wav");
  EXPECT_NEAR(double(x.pcm.size()) / 2 / 22050, 7.0, 0.02);
  EXPECT_GE(x.engine_voices, 8) << "the field's engines are not heard";
  EXPECT_GT(Rms(x.pcm, 4.0, 6.0), 0.1) << "the start is not loud";
  EXPECT_LT(x.least_gain, MIX_GAIN_UNITY * 3 / 4) << "the sum never passed full scale: no test of the limit";
  EXPECT_EQ(x.full, 0) << "the mix reached full scale (peak " << x.peak << ")";
}

// Two groups of eight cars drive at each other from 80 m apart and meet head
// on: crashes, scrapes and squeals over sixteen engines, heard from a front
// car; carsound_pileup.wav in the build folder.
TEST(CarSounds, PileUpStaysBelowFullScale) {
  auto groups = [] {
    Records cars;
    for (int n = 0; n < 16; n++) {
      bool back = n >= 8;
      float z = 40.0f + 8.0f * float((n % 8) / 2);
      cars.push_back(GridRecord(n, P(n % 2 ? 2.5f : -2.5f, 0.6f, back ? z : -z), back));
    }
    return cars;
  };
  Mix x = MixCars(
      groups, [](int, int) { return std::pair<float, float>(1.0f, 0.0f); }, 7 * 625 / 10, [](int) {});
  Report("pile-up", x, "carsound_pileup.wav");
  EXPECT_GT(x.crash_ticks, 10) << "no crash is heard";
  EXPECT_LT(x.least_gain, MIX_GAIN_UNITY * 3 / 4) << "the sum never passed full scale: no test of the limit";
  EXPECT_EQ(x.full, 0) << "the mix reached full scale (peak " << x.peak << ")";
}
