/*
 * Runs the game's sounds from a hook on the background task, where bg_step selects begin, tick,
 * destroy-only or end. Sounds sit in one table grouped by class. A tick updates each sound, sorts
 * the 3D groups, shares out voices as mute flags, applies the requests, deletes stopped one-shots
 * and runs the mixer. Creation from other threads goes through the create record and destruction
 * through the one-slot mailbox, while the caller sleeps until the background answers. Apart from
 * the one-shots, sounds must be gone before the manager is destroyed.
 */
#include "sound/soundmgr.h"

#include <cstring>

#include "platform/thread.h"
#include "sound/mixer_local.h"
#include "sound/sound_local.h"
#include "useful/bg.h"
#include "useful/log.h"

// One row per mixer quality: the total number of voices, then a quota per class. A quota bounds
// what a class takes in one pass, so a class can end above it when voices are left over. The
// constructor tests the last value to catch a row that no longer fits SNDCLASS_COUNT.
Entitlement entitle[MQ_MAX + 1] = {
    {6, {256, 256, 3, 2, 2, 1, 1, 1, ENTITLEMENT_COOKIE}},
    {16, {256, 256, 6, 6, 3, 3, 1, 1, ENTITLEMENT_COOKIE}},
    {32, {256, 256, 10, 6, 6, 6, 1, 1, ENTITLEMENT_COOKIE}},
};

// Classes marked 1 lose their voices while the manager is paused; class 0 plays on.
const int class_is_car[SNDCLASS_COUNT] = {0, 1, 1, 1, 1, 1, 1, 1};

bool soundclass_is_3d(int c) {
  return c == SNDCLASS_ENGINE || c == SNDCLASS_TIRESQUEAL || c == SNDCLASS_CRASH || c == SNDCLASS_ENGINE_START ||
         c == SNDCLASS_WIND;
}

namespace {

enum Step { STEP_NONE, STEP_BEGIN, STEP_TICK, STEP_END, STEP_DESTROY_ONLY };

// Set before the hook is installed, since ManagerHook asserts on it.
SoundManager* global = nullptr;
std::atomic<int> bg_step{STEP_NONE};

void ManagerHook() {
  ASSERT(global);
  switch (bg_step.load(std::memory_order_acquire)) {
    case STEP_BEGIN:
      global->BeginStep();
      break;
    case STEP_TICK:
      global->Tick();
      break;
    case STEP_END:
      global->EndStep();
      break;
    case STEP_DESTROY_ONLY:
      global->DestroyOnlyStep();
      break;
    default:
      break;
  }
}

#define CHECK(e) ((e) ? (void)0 : LogAssert(__LINE__, __FILE__, #e))

// Hand-overs between a caller and the background task (begin, end, create,
// destroy): the background side changes its value, then wakes the waiters,
// which test their condition under the same lock (so no wake is missed).
PlatMutex handover_lock;
PlatCond handover_cond;

void HandoverNotify() {
  handover_lock.Lock();
  handover_cond.Broadcast();
  handover_lock.Unlock();
}

// All hand-overs share one condition, so a wake may be meant for another waiter and done is tested
// again each time. Don't wait here while holding the manager's lock: Tick and DestroyOnlyStep need
// it before they can answer.
template <class Done>
void HandoverWait(Done done) {
  handover_lock.Lock();
  while (!done()) handover_cond.Wait(handover_lock);
  handover_lock.Unlock();
}

}  // namespace

SoundManager* SoundManager::Global() { return global; }

// Shares the budget in passes, lowest class first, each class taking at most its quota per pass.
// With the first row (6 voices, quotas 3 and 2 for classes 2 and 3) and 5 and 4 sounds wanted
// there, the first pass grants 3 and 2 and the second gives the last voice to class 2, so the
// result is 4 and 2.
void SoundAllocateVoices(const Entitlement& row, const int wanted_in[SNDCLASS_COUNT], int granted[SNDCLASS_COUNT]) {
  int wanted[SNDCLASS_COUNT];
  memcpy(wanted, wanted_in, sizeof wanted);
  int budget = row.max_sounds;
  for (int c = 0; c < SNDCLASS_COUNT; c++) granted[c] = 0;
  bool partial = true;
  while (partial && budget > 0) {
    partial = false;
    for (int c = 0; c < SNDCLASS_COUNT && budget > 0; c++) {
      if (wanted[c] <= 0) continue;
      int q = row.cnt[c] < budget ? row.cnt[c] : budget;
      // A class left wanting asks for another pass. With quotas above zero q is positive here, so
      // the budget shrinks and the loop ends.
      if (q < wanted[c]) {
        granted[c] += q;
        wanted[c] -= q;
        budget -= q;
        partial = true;
      } else {
        granted[c] += wanted[c];
        budget -= wanted[c];
        wanted[c] = 0;
      }
    }
  }
}

bool SoundRanksBefore(const GameSound3D* a, const GameSound3D* b, int focus) {
  if (GameSoundAccess::Class(a) == SNDCLASS_TIRESQUEAL && GameSoundAccess::Class(b) == SNDCLASS_TIRESQUEAL) {
    // A strict order: the focus car's squeals first, then by loudness.
    bool af = int(a->owner_car) == focus, bf = int(b->owner_car) == focus;
    if (af != bf) return af;
  }
  // Equal loudness gives false both ways, so SortSlice leaves such sounds in their order.
  return a->loudness > b->loudness;
}

// Starts the mixer on the background task and waits for the outcome. If the table can't be
// allocated or the mixer fails to begin, ok stays false, so test Ok() before use.
SoundManager::SoundManager(Mixer* m) {
  ok = false;
  snd.tab = static_cast<GameSound**>(MemAlloc(sizeof(GameSound*) * MAX_SOUNDS));
  for (int i = 0; i <= MQ_MAX; i++)
    if (entitle[i].cnt[SNDCLASS_COUNT] != ENTITLEMENT_COOKIE)
      LogAssert(__LINE__, __FILE__, "entitle[i].cnt[SNDCLASS_COUNT] == ENTITLEMENT_COOKIE");
  if (!snd.tab) return;
  mixer = m;
  global = this;
  snd.cnt = 0;
  paused = false;
  flushing = false;
  listener = MixerListener{};
  listener_state = 0;
  oneshot_cnt = 0;
  mailbox = nullptr;
  mailbox_cnt = 0;
  create.fname = nullptr;
  create.ret = nullptr;
  create.done = false;
  for (auto& c : sndclass) {
    c.tab = snd.tab;
    c.cnt = 0;
  }
  bg_task = TASKID_INVALID;
  lock = SyncSafeBegin("SoundManager");
  BGHook(ManagerHook, 1);
  // Stored once the fields are ready, because from here on the background task may run BeginStep.
  bg_step.store(STEP_BEGIN, std::memory_order_release);
  HandoverWait([] { return bg_step.load(std::memory_order_acquire) != STEP_BEGIN; });
  if (!ok) {
    BGUnHook(ManagerHook);
    SyncSafeEnd(lock, __FILE__, __LINE__);
    MemFree(snd.tab);
    snd.tab = nullptr;
    global = nullptr;
  }
}

void SoundManager::BeginStep() {
  // Known from here on, so that a create on the background task before the
  // first tick goes the direct way instead of waiting on itself.
  bg_task = TaskGetID();
  if (mixer->Begin()) {
    ok = true;
    bg_step.store(STEP_TICK, std::memory_order_release);
  } else {
    bg_step.store(STEP_NONE, std::memory_order_release);
  }
  HandoverNotify();
}

void SoundManager::EndStep() {
  mixer->End();
  bg_step.store(STEP_NONE, std::memory_order_release);
  HandoverNotify();
}

void SoundManager::DestroyOnlyStep() {
  SAFE_ENTER(lock);
  if (mailbox_cnt.load(std::memory_order_acquire)) {
    delete mailbox;
    mailbox = nullptr;
    mailbox_cnt.store(0, std::memory_order_release);
    HandoverNotify();
  }
  SAFE_LEAVE(lock);
}

SoundManager::~SoundManager() {
  if (!ok) return;
  SAFE_ENTER(lock);
  // Ticks end here but the mailbox is still served, so a DestroySound called from this thread
  // during the flush gets its answer.
  bg_step.store(STEP_DESTROY_ONLY, std::memory_order_release);
  SAFE_LEAVE(lock);
  FlushOneShots();
  if (snd.cnt != 0) LogPanic("Undestroyed sounds in ~SoundManager");
  MemFree(snd.tab);
  snd.tab = nullptr;
  // Cleared only after FlushOneShots, which checks Ok().
  ok = false;
  bg_step.store(STEP_END, std::memory_order_release);
  HandoverWait([] { return bg_step.load(std::memory_order_acquire) != STEP_END; });
  BGUnHook(ManagerHook);
  SyncSafeEnd(lock, __FILE__, __LINE__);
  if (global == this) global = nullptr;
}

bool SoundManager::OnBackground() const {
  task_id bg = bg_task.load(std::memory_order_relaxed);
  return bg != TASKID_INVALID && TaskGetID() == bg;
}

// Insertion sort in place, cheap when the order has changed little since the last tick. The casts
// make it valid for 3D classes only.
void SoundManager::SortSlice(int c) {
  GameSound** t = sndclass[c].tab;
  int n = sndclass[c].cnt;
  // Asked even when the slice is empty, so SoundSetWorld must have run before the first full tick.
  int focus = c == SNDCLASS_TIRESQUEAL ? SoundWorldFocusCar() : -1;
  for (int i = 1; i < n; i++) {
    GameSound* x = t[i];
    int j = i;
    while (j > 0 && SoundRanksBefore(static_cast<GameSound3D*>(x), static_cast<GameSound3D*>(t[j - 1]), focus)) {
      t[j] = t[j - 1];
      j--;
    }
    t[j] = x;
  }
}

// Counts the audible sounds per class, then gives the granted voices to the first audible ones in
// each slice and mutes the rest. The 3D slices must be sorted by then, or quiet sounds could take
// voices from loud ones.
void SoundManager::AllocateVoices() {
  const Entitlement& row = entitle[MixerGetQuality()];
  int wanted[SNDCLASS_COUNT], granted[SNDCLASS_COUNT];
  bool p = paused.load(std::memory_order_relaxed);
  for (int c = 0; c < SNDCLASS_COUNT; c++) {
    wanted[c] = 0;
    if (p && class_is_car[c]) continue;
    for (int j = 0; j < sndclass[c].cnt; j++)
      if (sndclass[c].tab[j]->IsAudible()) wanted[c]++;
  }
  SoundAllocateVoices(row, wanted, granted);
  for (int c = 0; c < SNDCLASS_COUNT; c++) {
    for (int j = 0; j < sndclass[c].cnt; j++) {
      GameSound* s = sndclass[c].tab[j];
      if (granted[c] > 0 && !(p && class_is_car[c]) && s->IsAudible()) {
        granted[c]--;
        s->mute = false;
      } else {
        s->mute = true;
      }
    }
  }
}

void SoundManager::Tick() {
  SAFE_ENTER(lock);
  // The step may have changed between the hook's read and this lock, for example when the
  // destructor switches to destroy-only.
  if (bg_step.load(std::memory_order_acquire) != STEP_TICK) {
    SAFE_LEAVE(lock);
    return;
  }
  CHECK(Ok());
  if (bg_task.load(std::memory_order_relaxed) == TASKID_INVALID) bg_task = TaskGetID();
  if (listener_state.load(std::memory_order_acquire) == -1) {
    SAFE_LEAVE(lock);
    return;
  }
  for (int i = 0; i < snd.cnt; i++) {
    CHECK(snd.tab[i]);
    snd.tab[i]->PreUpdate(listener);
  }
  for (int c = 0; c < SNDCLASS_COUNT; c++)
    if (soundclass_is_3d(c)) SortSlice(c);
  AllocateVoices();
  for (int i = 0; i < snd.cnt; i++) {
    CHECK(snd.tab[i]);
    snd.tab[i]->ApplyRequests(listener);
  }
  int playing = 0;
  for (int i = 0; i < snd.cnt; i++)
    if (snd.tab[i]->snd->GetStatus() == SS_PLAYING) playing++;
  int max_sounds = entitle[MixerGetQuality()].max_sounds;
  if (playing > max_sounds) LogPanic("Hey I suck!  playing > max_sounds (%d > %d)", playing, max_sounds);
  // Compacts the list in place: k never passes i, so no entry is overwritten before it is read.
  // During FlushOneShots the deletions belong to that call.
  if (!flushing.load(std::memory_order_acquire)) {
    int k = 0;
    for (int i = 0; i < oneshot_cnt; i++) {
      GameSound* s = oneshot[i];
      if (s->snd->GetStatus() == SS_STOPPED)
        delete s;
      else
        oneshot[k++] = s;
    }
    oneshot_cnt = k;
  }
  if (mailbox_cnt.load(std::memory_order_acquire)) {
    delete mailbox;
    mailbox = nullptr;
    mailbox_cnt.store(0, std::memory_order_release);
    HandoverNotify();
  }
  mixer->Update(listener);
  // done stays true until the caller has collected the result, which keeps a later tick from
  // creating the same sound twice.
  if (create.fname.load(std::memory_order_acquire) && !create.done.load(std::memory_order_relaxed)) {
    create.ret = CreateOnMixer(create.fname.load(std::memory_order_relaxed), create.cls);
    create.done.store(true, std::memory_order_release);
    HandoverNotify();
  }
  ticks.fetch_add(1, std::memory_order_relaxed);
  SAFE_LEAVE(lock);
}

void SoundManager::CheckInvariants() {
  // clang-format off
  for (int i = 1; i < snd.cnt; i++) CHECK(snd.tab[i-1]->GetClass() <= snd.tab[i]->GetClass());
  // clang-format on
  for (int i = 0; i < SNDCLASS_COUNT; i++) {
    // clang-format off
    CHECK(sndclass[i].tab <= snd.tab+snd.cnt);
    // clang-format on
    CHECK(sndclass[i].tab >= snd.tab);
    for (int j = 0; j < sndclass[i].cnt; j++) CHECK(sndclass[i].tab[j]->GetClass() == i);
    // clang-format off
    if (i > 0) CHECK(sndclass[i-1].tab+sndclass[i-1].cnt == sndclass[i].tab);
    // clang-format on
  }
}

// Inserts at the front of the class's slice and shifts everything behind it by one. With two
// sounds in class 0 and one in class 1, a new class 0 sound lands at index 0 and class 1 then
// starts at index 3 instead of 2.
void SoundManager::Add(GameSound* s) {
  ASSERT(s);
  CHECK(Ok());
  CHECK(snd.cnt < MAX_SOUNDS);
  int c = s->GetClass();
  ASSERT(c >= 0 && c < SNDCLASS_COUNT);
  SAFE_ENTER(lock);
  GameSound** at = sndclass[c].tab;
  memmove(at + 1, at, sizeof(GameSound*) * size_t(snd.tab + snd.cnt - at));
  *at = s;
  for (int k = c + 1; k < SNDCLASS_COUNT; k++) sndclass[k].tab++;
  sndclass[c].cnt++;
  snd.cnt++;
  CheckInvariants();
  SAFE_LEAVE(lock);
}

void SoundManager::Add2D(GameSound* s) {
  ASSERT(s);
  CHECK(!soundclass_is_3d(s->GetClass()));
  Add(s);
}

void SoundManager::Add3D(GameSound* s) {
  ASSERT(s);
  CHECK(soundclass_is_3d(s->GetClass()));
  Add(s);
}

// Searches only the slice of the sound's present class, so the class must not change between Add
// and Remove.
void SoundManager::Remove(GameSound* s) {
  CHECK(Ok());
  SAFE_ENTER(lock);
  int c = s->GetClass();
  GameSound** t = sndclass[c].tab;
  int j = 0;
  while (j < sndclass[c].cnt && t[j] != s) j++;
  if (j == sndclass[c].cnt) {
    SAFE_LEAVE(lock);
    LogPanic("SoundManager::Remove(): Can't find sound (%s).", s->name);
  }
  memmove(t + j, t + j + 1, sizeof(GameSound*) * size_t(snd.tab + snd.cnt - (t + j + 1)));
  for (int k = c + 1; k < SNDCLASS_COUNT; k++) sndclass[k].tab--;
  sndclass[c].cnt--;
  snd.cnt--;
  SAFE_LEAVE(lock);
}

// Passes ownership to the manager, which deletes the sound once its voice reports stopped; the
// caller must not delete it too.
void SoundManager::DestroyWhenStopped(GameSound* s) {
  CHECK(Ok());
  SAFE_ENTER(lock);
  ASSERT(s);
  if (oneshot_cnt >= MAX_ONESHOTS) LogPanic("SoundManager::DestroyWhenStopped: increase N");
  oneshot[oneshot_cnt++] = s;
  SAFE_LEAVE(lock);
}

void SoundManager::FlushOneShots() {
  CHECK(Ok());
  flushing.store(true, std::memory_order_release);
  TaskSleep(50);
  GameSound* list[MAX_ONESHOTS];
  SAFE_ENTER(lock);
  int n = oneshot_cnt;
  memcpy(list, oneshot, sizeof(GameSound*) * size_t(n));
  oneshot_cnt = 0;
  SAFE_LEAVE(lock);
  // Deleted from a copy and outside the lock, so that the background task can take the lock and
  // answer any DestroySound made on the way.
  for (int i = 0; i < n; i++) delete list[i];
  flushing.store(false, std::memory_order_release);
}

void SoundManager::StopCar(int car) {
  SAFE_ENTER(lock);
  for (int i = 0; i < snd.cnt; i++)
    if (int(snd.tab[i]->owner_car) == car) snd.tab[i]->stop = true;
  SAFE_LEAVE(lock);
}

void SoundManager::SetListener(const SoundListener* l) {
  ASSERT(l);
  SAFE_ENTER(lock);
  listener_state.store(-1, std::memory_order_release);
  listener = SoundListenerCopy(*l);
  listener_state.store(0, std::memory_order_release);
  SAFE_LEAVE(lock);
}

// Software is chosen at once for 2D classes when the mixer prefers it; otherwise the best kind of
// voice the caps report. Only a failed 3D hardware request is tried again, as plain hardware, so
// the result can still be null.
Sound* SoundManager::CreateOnMixer(const char* fname, int cls) {
  const MixerCaps* caps = mixer->GetCaps();
  if (caps->software_preferred && !soundclass_is_3d(cls)) return mixer->CreateSound(fname, LOC_SOFTWARE);
  int loc = caps->voices_3d ? LOC_HARDWARE3D : caps->voices ? LOC_HARDWARE : LOC_SOFTWARE;
  Sound* s = mixer->CreateSound(fname, loc);
  if (!s && loc == LOC_HARDWARE3D) {
    LogReport("Creating 3d sound failed.  Supposed to be impossible.");
    return mixer->CreateSound(fname, LOC_HARDWARE);
  }
  return s;
}

// On the background task the sound is made directly, since waiting there for the next tick would
// never end. Elsewhere there is room for one request at a time, and the CHECK fires if a second
// caller arrives before the first has collected its result.
Sound* SoundManager::Create(const char* fname, int cls) {
  CHECK(Ok());
  ASSERT(fname);
  if (OnBackground()) return CreateOnMixer(fname, cls);
  SAFE_ENTER(lock);
  CHECK(create.fname == NULL && create.ret == NULL);
  create.cls = cls;
  create.done.store(false, std::memory_order_relaxed);
  // Published last: a non-null fname tells Tick that cls and done are ready.
  create.fname.store(fname, std::memory_order_release);
  SAFE_LEAVE(lock);
  HandoverWait([this] { return create.done.load(std::memory_order_acquire); });
  SAFE_ENTER(lock);
  Sound* r = create.ret;
  create.fname = nullptr;
  create.ret = nullptr;
  SAFE_LEAVE(lock);
  return r;
}

Sound* SoundManager::CreateSound2D(const char* fname, int cls) { return Create(fname, cls); }
Sound* SoundManager::CreateSound3D(const char* fname, int cls) { return Create(fname, cls); }

// Takes ownership of s and returns once it has been deleted. Off the background task it first
// waits for a free mailbox, and tries again because another caller may fill it first.
void SoundManager::DestroySound(Sound* s) {
  if (OnBackground()) {
    delete s;
    return;
  }
  for (;;) {
    SAFE_ENTER(lock);
    if (mailbox_cnt.load(std::memory_order_acquire) == 0) {
      mailbox = s;
      mailbox_cnt.store(1, std::memory_order_release);
      SAFE_LEAVE(lock);
      break;
    }
    SAFE_LEAVE(lock);
    HandoverWait([this] { return mailbox_cnt.load(std::memory_order_acquire) == 0; });
  }
  HandoverWait([this] { return mailbox_cnt.load(std::memory_order_acquire) == 0; });
}
