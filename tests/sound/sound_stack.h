// The kernel with the background task and heap, the generated common.res,
// an options table and, for manager tests, a mixer of our own whose sounds
// record what the manager did to them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "sound/mixer.h"
#include "sound/mixer_local.h"
#include "sound/sound.h"
#include "sound/soundmgr.h"

namespace snd {

// A sound that plays for a number of ticks (one-shots) or for ever (loops).
class FakeSound : public Sound {
 public:
  FakeSound(int ticks, std::vector<FakeSound*>* owner) : length(ticks), owner_(owner) {}
  ~FakeSound() override;
  bool Ok() override { return true; }
  void Play() override { Start(false); }
  void PlayLooping() override { Start(true); }
  void Stop() override { playing = muted = false; }
  int GetStatus() override { return !playing ? SS_STOPPED : muted ? SS_MUTED : SS_PLAYING; }
  void Mute() override { muted = true; }
  void UnMute() override { muted = false; }
  void SetFrequency(float r) override { frequency = r; }
  void SetVolume(float v) override { volume = v; }
  bool Is3D() override { return false; }
  void SetPanning(float p) override { pan = p; }
  void Set3D(const Point3D*, const Point3D*) override {}
  void Start(bool loop) {
    playing = true;
    muted = false;
    looped = loop;
    left = length;
  }
  int length;
  int left = 0;
  bool playing = false, muted = false, looped = false;
  float volume = -1, frequency = -1, pan = -9;
  std::vector<FakeSound*>* owner_;  // the mixer's list of live sounds
};

class FakeMixer : public Mixer {
 public:
  explicit FakeMixer(const char* n, bool begins = true) : name(n), begins_(begins) {}
  const char* GetName() override { return name.c_str(); }
  const MixerCaps* GetCaps() override { return &caps; }
  bool Begin() override {
    begun++;
    return begins_ && !(fail_after_probe && begun > 1);
  }
  Sound* CreateSound(const char* fname, int) override;
  void Update(const MixerListener&) override;
  void End() override { ended++; }
  std::string name;
  MixerCaps caps{1, 0, 0};
  bool fail_after_probe = false;
  int begun = 0, ended = 0;
  std::vector<FakeSound*> sounds;
  std::vector<std::string> made;  // names asked for
 private:
  bool begins_;
};

// Mixers the list build adds, in order (owned by the list once added).
extern std::vector<Mixer*> g_next_mixers;
int NextMixersFactory(Mixer** out, int max);

// World queries the sound code asks (this program's own definitions).
extern int g_focus_car;
extern int g_player_car;

class Stack {
 public:
  // options: lines of the [SOUND] section of options.def.
  explicit Stack(const std::string& sound_options = "mixer 1\r\nquality 2\r\n", bool with_common = true);
  ~Stack();
  std::string LogText() const { return k_->LogText(); }
  const std::string& Root() const { return k_->root(); }
  // Waits (bounded) until the manager has ticked n more times.
  static void WaitTicks(int n);

 private:
  std::unique_ptr<ztest::KernelScope> k_;
  std::string old_cwd_;
  bool common_;
};

}  // namespace snd

// The statement stops the program (in a child process) and the log then
// holds `text`.
#define EXPECT_FATAL(stack, stmt, text)                                                 \
  do {                                                                                  \
    size_t before_ = (stack).LogText().size();                                          \
    EXPECT_DEATH(stmt, "");                                                             \
    std::string log_ = (stack).LogText();                                               \
    EXPECT_NE(log_.find(text, before_ <= log_.size() ? before_ : 0), std::string::npos) \
        << "expected \"" << (text) << "\" in the log:\n"                                \
        << log_.substr(before_ <= log_.size() ? before_ : 0);                           \
  } while (0)
