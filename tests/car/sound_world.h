// Cars on flat ground with the sound system running on a mixer of the
// test's own, stepped on this thread through the physics task's passes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "car_world.h"
#include "physics/bind.h"
#include "physics/bind_local.h"
#include "physics/bpp_local.h"
#include "physics/input_local.h"
#include "physics/phystask_local.h"
#include "sound/mixer.h"
#include "sound/mixer_local.h"
#include "sound/sound.h"
#include "sound/soundmgr.h"
#include "useful/bg.h"

namespace cartest {

class RecSound;

// Samples a mixer made and not yet destroyed by the manager.
struct RecLive {
  std::mutex lock;
  std::vector<RecSound*> sounds;
  void Forget(RecSound* s) {
    std::lock_guard<std::mutex> g(lock);
    sounds.erase(std::remove(sounds.begin(), sounds.end(), s), sounds.end());
  }
};

// A sample that records what the manager did to it. One-shots end at the
// mixer's next update, so that every play request is one Play call.
class RecSound : public Sound {
 public:
  explicit RecSound(RecLive* owner = nullptr) : owner_(owner) {}
  ~RecSound() override {
    if (owner_) owner_->Forget(this);
  }
  bool Ok() override { return true; }
  void Play() override {
    playing = true;
    looped = false;
    plays++;
  }
  void PlayLooping() override {
    playing = true;
    looped = true;
    plays++;
  }
  void Stop() override { playing = false; }
  int GetStatus() override { return !playing ? SS_STOPPED : muted ? SS_MUTED : SS_PLAYING; }
  void Mute() override { muted = true; }
  void UnMute() override { muted = false; }
  void SetFrequency(float r) override { frequency = r; }
  void SetVolume(float v) override { volume = v; }
  bool Is3D() override { return false; }
  void SetPanning(float p) override { pan = p; }
  void Set3D(const Point3D*, const Point3D*) override {}
  std::atomic<bool> playing{false}, looped{false}, muted{false};
  std::atomic<int> plays{0};
  std::atomic<float> volume{-1}, frequency{-1}, pan{-9};

 private:
  RecLive* owner_;
};

// Makes a sample for every name the resource sets hold, except the refused
// ones: a sample it cannot make leaves that sound absent.
class RecMixer : public Mixer {
 public:
  const char* GetName() override { return "Test"; }
  const MixerCaps* GetCaps() override { return &caps; }
  bool Begin() override { return true; }
  Sound* CreateSound(const char* name, int) override {
    made.push_back(name);
    if (refused.count(name) || !ResourceExists(name)) return nullptr;
    RecSound* s = new RecSound(&live);
    std::lock_guard<std::mutex> g(live.lock);
    live.sounds.push_back(s);
    return s;
  }
  void Update(const MixerListener&) override {
    std::lock_guard<std::mutex> g(live.lock);
    for (RecSound* s : live.sounds)
      if (s->playing && !s->looped) s->playing = false;
  }
  void End() override {}
  MixerCaps caps{1, 0, 0};
  std::vector<std::string> made;  // names asked for
  std::set<std::string> refused;
  RecLive live;  // the manager deletes the samples; each forgets itself
};

inline RecMixer* g_rec_mixer = nullptr;
inline Mixer* g_next_mixer = nullptr;
inline int NextMixerFactory(Mixer** out, int max) {
  if (max < 1 || !g_next_mixer) return 0;
  out[0] = g_next_mixer;
  g_next_mixer = nullptr;
  return 1;
}

// How a world's sound is set up.
enum class SoundMode {
  kNone,  // the sound system never begins (headless runs, dedicated server)
  kNull,  // begun on the silent mixer: no sample can be made
  kRec,   // begun on a RecMixer
  kOwn,   // begun on the mixer the world's maker makes (once the heap runs)
};

class SoundWorld {
 public:
  explicit SoundWorld(SoundMode mode = SoundMode::kRec, const std::function<Mixer*()>& make = nullptr,
                      float half = 3000.0f)
      : k_(MemKernel()) {
    EXPECT_TRUE(getcwd(cwd_, sizeof cwd_));
    EXPECT_EQ(chdir(k_.root().c_str()), 0);
    for (const char* set : {"zorvo.car", "kestrel.car", "common.res"})
      ztest::WriteFile(k_.file(set), ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/" + set));
    // The installation's options with the test's mixer chosen.
    ztest::WriteFile(k_.file("options.def"), ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/options.def"));
    BGBegin();
    bg_ = true;
    EXPECT_TRUE(ResourceBegin(".", "."));
    EXPECT_TRUE(OptBegin());
    ResourceSetLoad("zorvo.car");
    ResourceSetLoad("kestrel.car");
    ResourceSetLoad("common.res");
    tree_ = FlatGround(half);
    BppSetCurrent(&tree_);
    PhysTaskSetStaticListName(nullptr);
    DriverReset();
    if (mode == SoundMode::kNone) return;
    Mixer* own = nullptr;
    if (mode == SoundMode::kRec)
      own = g_rec_mixer = new RecMixer();
    else if (mode == SoundMode::kOwn)
      own = make();
    g_next_mixer = mode == SoundMode::kNull ? nullptr : own;
    MixerSetFactory(NextMixerFactory);
    OptSetInt("SOUND", "mixer", mode == SoundMode::kNull ? 0 : 1);
    SoundBegin();
    EXPECT_TRUE(sound_has_begun());
  }
  void Begin(const std::vector<std::vector<unsigned char>>& recs) {
    stream_ = BeginRace(recs);
    begun_ = true;
  }
  // Ends the race: every object and its sounds go.
  void End() {
    if (begun_) PhysTaskEnd();
    begun_ = false;
  }
  ~SoundWorld() {
    End();
    if (sound_has_begun()) SoundEnd();
    MixerSetFactory(nullptr);
    g_rec_mixer = nullptr;
    if (stream_) MemStreamFree(stream_);
    BppSetCurrent(nullptr);
    OptEnd();
    ResourceFreeAll();
    ResourceEnd();
    PhysTaskSetStaticListName("track.sol");
    if (bg_) BGEnd();
    if (chdir(cwd_) != 0) ADD_FAILURE();
  }
  void Tick(int n = 1) { TickRace(n); }
  // Waits (bounded) until the sound manager has ticked n more times.
  static void WaitSoundTicks(int n) {
    SoundManager* m = SoundManager::Global();
    ASSERT_NE(m, nullptr);
    int target = m->TickCount() + n;
    ztest::WaitFor([&] { return m->TickCount() >= target; });
    ASSERT_GE(m->TickCount(), target) << "the sound manager stopped ticking";
  }
  Car* GetCar(int n = 0) { return dynamic_cast<Car*>(FindCar(n)); }
  ztest::KernelScope k_;

 private:
  BppTree tree_;
  char cwd_[4096] = {};
  MemStream* stream_ = nullptr;
  bool begun_ = false, bg_ = false;
};

// The horn control on a joystick button, pressed or released; the scripted
// pedals are set again afterwards.
inline void PressHorn(bool down, float throttle = 0, float brake = 0) {
  const ControlBinding horn{BINDING_JOY_BUTTON, 7};
  for (int i = 0; i < DRIVER_BINDINGS; i++) {
    ControlBinding* b = DriverGetBinding(i);
    if (i == DRIVER_HORN)
      *b = horn;
    else if (b->type == horn.type && b->code == horn.code)
      *b = ControlBinding{BINDING_NONE, 0};
  }
  BindingCurrentDevices()->joy.button[horn.code] = down ? 1 : 0;
  DriverFilter(0.001f);
  DriverSetInputs(0, throttle, brake, 0, 0);
}

// True when the game asks the sound to play (its stop request cleared).
inline bool Wanted(const GameSound* s) { return s && !bool(s->stop); }

}  // namespace cartest
