// The scheduler between the game sound objects and the selected mixer: once
// per background tick it ranks the audible sounds, hands out the voices the
// quality allows, carries out the requests and lets the mixer mix.
#pragma once

#include <atomic>

#include "sound/mixer_local.h"
#include "sound/sound.h"
#include "useful/sync.h"
#include "useful/task.h"

constexpr int MAX_SOUNDS = 384;
constexpr int MAX_ONESHOTS = 32;
constexpr int ENTITLEMENT_COOKIE = 555;

struct Entitlement {
  int max_sounds;
  int cnt[SNDCLASS_COUNT + 1];  // class quotas, then the check value
};
extern Entitlement entitle[MQ_MAX + 1];
extern const int class_is_car[SNDCLASS_COUNT];
bool soundclass_is_3d(int cls);

// Voice allocation: wanted sounds per class in, voices per class out.
void SoundAllocateVoices(const Entitlement& row, const int wanted[SNDCLASS_COUNT], int granted[SNDCLASS_COUNT]);

// Ranking inside a 3D class slice: true when a ranks before b.
bool SoundRanksBefore(const GameSound3D* a, const GameSound3D* b, int focus_car);

class SoundManager : public MemObject {
 public:
  explicit SoundManager(Mixer* mixer);
  ~SoundManager();
  bool Ok() const { return ok; }
  static SoundManager* Global();

  void Add2D(GameSound* s);
  void Add3D(GameSound* s);
  void Remove(GameSound* s);
  void DestroyWhenStopped(GameSound* s);
  void FlushOneShots();
  void StopCar(int car);
  void SetListener(const SoundListener* l);
  Sound* CreateSound2D(const char* fname, int cls);
  Sound* CreateSound3D(const char* fname, int cls);
  void DestroySound(Sound* s);
  void SetPaused(bool p) { paused.store(p, std::memory_order_relaxed); }

  // Background steps.
  void BeginStep();
  void Tick();
  void EndStep();
  void DestroyOnlyStep();

  // Inspection for tests and debug pages.
  int Count() const { return snd.cnt; }
  GameSound* At(int i) const { return snd.tab[i]; }
  int ClassCount(int c) const { return sndclass[c].cnt; }
  int OneShotCount() const { return oneshot_cnt; }
  int TickCount() const { return ticks.load(std::memory_order_relaxed); }

 private:
  void Add(GameSound* s);
  void CheckInvariants();
  void SortSlice(int c);
  void AllocateVoices();
  Sound* CreateOnMixer(const char* fname, int cls);
  Sound* Create(const char* fname, int cls);
  bool OnBackground() const;

  bool ok = false;
  std::atomic<bool> paused{false};
  struct {
    GameSound** tab;
    int cnt;
  } snd{};
  struct {
    GameSound** tab;
    int cnt;
  } sndclass[SNDCLASS_COUNT]{};
  std::atomic<int> listener_state{0};
  MixerListener listener;
  Mixer* mixer = nullptr;
  GameSound* oneshot[MAX_ONESHOTS]{};
  int oneshot_cnt = 0;
  Sound* mailbox = nullptr;
  std::atomic<int> mailbox_cnt{0};
  struct {
    std::atomic<const char*> fname{nullptr};
    int cls = 0;
    Sound* ret = nullptr;
    std::atomic<bool> done{false};
  } create;
  std::atomic<bool> flushing{false};
  SyncCookie lock = 0;
  std::atomic<task_id> bg_task{TASKID_INVALID};
  std::atomic<int> ticks{0};
};
