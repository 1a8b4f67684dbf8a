/*
 * Sets up and takes down the surroundings of the sound tests, and plays sounds by counting ticks
 * instead of making noise. A test puts mixers in g_next_mixers, and the factory hands them over
 * when the mixer list is built. Stack must exist first, since its constructor resets the factory
 * and the car numbers.
 */
#include "sound_stack.h"

#include <algorithm>
#include <climits>

#include "sound/mixer_local.h"
#include "testutil.h"
#include "useful/options.h"
#include "useful/resource.h"

namespace snd {

int g_focus_car = -1;
int g_player_car = -1;
std::vector<Mixer*> g_next_mixers;

// A destroyed sound leaves its mixer's list, which the mixer walks each tick.
FakeSound::~FakeSound() {
  if (owner_) std::erase(*owner_, this);
}

Sound* FakeMixer::CreateSound(const char* fname, int) {
  made.push_back(fname);
  std::string n = fname;
  // The name was already recorded in made, so failed requests can be checked too.
  if (n.rfind("missing", 0) == 0) return nullptr;
  int ticks = n.rfind("short", 0) == 0 ? 2 : 1000000;
  FakeSound* s = new FakeSound(ticks, &sounds);
  sounds.push_back(s);
  return s;
}

void FakeMixer::Update(const MixerListener&) {
  // Loops never count down, but muted one-shots do; a "short" sound stops on its second update.
  for (FakeSound* s : sounds)
    if (s->playing && !s->looped && --s->left <= 0) s->playing = s->muted = false;
}

int NextMixersFactory(Mixer** out, int max) {
  int n = 0;
  for (Mixer* m : g_next_mixers)
    if (n < max) out[n++] = m;
  g_next_mixers.clear();
  return n;
}

Stack::Stack(const std::string& sound_options, bool with_common) : common_(with_common) {
  ztest::KernelOptions o;
  o.bg = true;
  o.mem = true;
  k_ = std::make_unique<ztest::KernelScope>(o);
  char cwd[PATH_MAX];
  old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : ".";
  // The "." paths below depend on this folder, and options.def must be written before OptBegin.
  EXPECT_EQ(chdir(k_->root().c_str()), 0);
  if (common_) {
    EXPECT_EQ(symlink(ZORVO_DATA_DIR "/common.res", (k_->root() + "/common.res").c_str()), 0);
  }
  ztest::WriteFile(k_->root() + "/options.def", "version 1\r\n[SOUND]\r\n" + sound_options);
  ResourceBegin(".", ".");
  if (common_) ResourceSetLoad("common.res");
  OptBegin();
  MixerSetFactory(nullptr);
  g_focus_car = g_player_car = -1;
}

Stack::~Stack() {
  MixerSetFactory(nullptr);
  OptEnd();
  if (common_) ResourceSetUnload("common.res");
  ResourceEnd();
  EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
  k_.reset();
}

void Stack::WaitTicks(int n) {
  SoundManager* m = SoundManager::Global();
  ASSERT_NE(m, nullptr);
  int target = m->TickCount() + n;
  ztest::WaitFor([&] { return m->TickCount() >= target; });
  // WaitFor may give up, so the count is checked again.
  ASSERT_GE(m->TickCount(), target) << "the manager stopped ticking";
}

}  // namespace snd
