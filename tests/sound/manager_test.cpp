// The sound manager: voice budgets, ranking, muting as the listener changes,
// pause, one-shot reaping and the failures it stops on.
#include <gtest/gtest.h>

#include "kernel_fixture.h"
#include "sound/mixer_local.h"
#include "sound/sound.h"
#include "sound/sound_local.h"
#include "sound/soundmgr.h"
#include "sound_stack.h"
#include "useful/bg.h"

using snd::FakeMixer;
using snd::FakeSound;
using snd::Stack;

// Voice budgets and ranking are tested by calling their functions directly; the other tests run
// the real manager over a FakeMixer. There a FakeSoundRun starts sound, the test creates sounds
// and makes requests, and WaitTicks gives the manager time to carry them out before the result is
// read from the FakeSound behind each GameSound. GameSoundAccess opens the private fields this
// needs. Tests delete the sounds they create before the run goes out of scope and ends sound;
// one-shots are left to the manager.
TEST(Voices, BudgetPassesPerQuality) {
  struct Case {
    int quality;
    std::vector<int> wanted;  // by class, UI first
    std::vector<int> granted;
  } cases[] = {
      // Four engines at quality 0: the quota of 3, then a second pass from
      // the rest of the budget gives the fourth.
      {0, {0, 0, 4, 0, 0, 0, 0, 0}, {0, 0, 4, 0, 0, 0, 0, 0}},
      {0, {0, 0, 7, 0, 0, 0, 0, 0}, {0, 0, 6, 0, 0, 0, 0, 0}},
      {2, {0, 0, 20, 0, 0, 0, 0, 0}, {0, 0, 20, 0, 0, 0, 0, 0}},
      {2, {0, 0, 40, 0, 0, 0, 0, 0}, {0, 0, 32, 0, 0, 0, 0, 0}},
      // Earlier classes take the budget first.
      {0, {2, 1, 5, 3, 0, 0, 0, 0}, {2, 1, 3, 0, 0, 0, 0, 0}},
      {1, {0, 0, 8, 8, 2, 0, 0, 0}, {0, 0, 8, 6, 2, 0, 0, 0}},
      {1, {1, 0, 3, 2, 1, 1, 1, 1}, {1, 0, 3, 2, 1, 1, 1, 1}},
      {2, {0, 0, 0, 0, 0, 0, 3, 3}, {0, 0, 0, 0, 0, 0, 3, 3}},
      {2, {300, 0, 0, 0, 0, 0, 0, 0}, {32, 0, 0, 0, 0, 0, 0, 0}},
      {0, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    int granted[SNDCLASS_COUNT];
    // At quality 1 the budget is 16, and wants of 8, 8 and 2 are granted as 8, 6 and 2: the fourth
    // class is held back in the first pass, or it would use up the budget before the fifth had its
    // turn. wanted must have SNDCLASS_COUNT entries, as only a bare pointer is passed.
    SoundAllocateVoices(entitle[c.quality], c.wanted.data(), granted);
    EXPECT_EQ(std::vector<int>(granted, granted + SNDCLASS_COUNT), c.granted) << "quality " << c.quality;
  }
}

TEST(Voices, SquealRankingIsAStrictOrder) {
  ztest::KernelOptions o;
  o.mem = true;
  ztest::KernelScope k(o);
  Point3D p{0, 0, 0}, v{0, 0, 0};
  // Builds the sound directly instead of through SoundCreate3D, so it is in no manager table, and
  // sets by hand the owner and loudness that the ranking compares.
  auto Squeal = [&](int car, float loud) {
    auto* s = new GameSound3D("squeal.sfx", SNDCLASS_TIRESQUEAL, &v, &p);
    s->owner_car = car;
    s->loudness = loud;
    return std::unique_ptr<GameSound3D>(s);
  };
  const int focus = 2;
  auto mine = Squeal(2, 0.3f), mine_too = Squeal(2, 0.3f), other = Squeal(5, 0.3f), loud_other = Squeal(5, 0.9f),
       quiet_other = Squeal(6, 0.1f);
  // Alike and equally loud: neither first, so a stable sort keeps them.
  EXPECT_FALSE(SoundRanksBefore(mine.get(), mine_too.get(), focus));
  EXPECT_FALSE(SoundRanksBefore(mine_too.get(), mine.get(), focus));
  EXPECT_TRUE(SoundRanksBefore(mine.get(), other.get(), focus));
  EXPECT_FALSE(SoundRanksBefore(other.get(), mine.get(), focus));
  // The focus car's squeal wins at 0.3 against 0.9: for this class ownership is compared before
  // loudness.
  EXPECT_TRUE(SoundRanksBefore(mine.get(), loud_other.get(), focus));
  EXPECT_FALSE(SoundRanksBefore(loud_other.get(), mine.get(), focus));
  // Neither belongs to car 2, so loudness decides, 0.9 before 0.1.
  EXPECT_TRUE(SoundRanksBefore(loud_other.get(), quiet_other.get(), focus));
  EXPECT_FALSE(SoundRanksBefore(quiet_other.get(), loud_other.get(), focus));
  // Other classes go by loudness alone.
  auto e1 = Squeal(2, 0.2f), e2 = Squeal(5, 0.4f);
  // Class returns a reference, so both squeals are turned into engines in place. e1 belongs to the
  // focus car, yet e2 must now win with 0.4 against 0.2.
  GameSoundAccess::Class(e1.get()) = GameSoundAccess::Class(e2.get()) = SNDCLASS_ENGINE;
  EXPECT_TRUE(SoundRanksBefore(e2.get(), e1.get(), focus));
  EXPECT_FALSE(SoundRanksBefore(e1.get(), e2.get(), focus));
  // This has to happen before the unique_ptrs destroy the sounds at the end of the test, so any
  // sound added above must join this list.
  for (auto* s : {mine.get(), mine_too.get(), other.get(), loud_other.get(), quiet_other.get(), e1.get(), e2.get()})
    GameSoundAccess::Voice(s) = nullptr;  // never added: nothing to remove
}

namespace {

// Sound begun on a FakeMixer at a quality.
struct FakeSoundRun {
  // Declared first, so the options are in place before SoundBegin runs in the constructor body,
  // and the stack is still there when the destructor calls SoundEnd.
  Stack stack;
  FakeMixer* mixer;
  // Option "mixer 1" picks the fake device, as index 0 is the silent one. The mixer has to be in
  // g_next_mixers and the factory set before SoundBegin, which builds the device list.
  explicit FakeSoundRun(int quality)
      : stack("mixer 1\r\nquality " + std::to_string(quality) + "\r\n"), mixer(new FakeMixer("Test mixer")) {
    snd::g_next_mixers = {mixer};
    MixerSetFactory(snd::NextMixersFactory);
    EXPECT_TRUE(SoundBegin());
    // Had the selection fallen back to 0, sounds could not be created and the tests would fail in
    // less obvious places.
    EXPECT_EQ(MixerSelected(), 1);
  }
  // The check allows for a test that has already ended sound itself.
  ~FakeSoundRun() {
    if (sound_has_begun()) SoundEnd();
  }
  // The cast is unchecked: it holds only for sounds created while this run's FakeMixer is the
  // selected device.
  static FakeSound* Of(GameSound* g) { return static_cast<FakeSound*>(GameSoundAccess::Voice(g)); }
};

// place and vel are static because their addresses go into the SoundListener and have to stay
// valid after this function returns. Each call rewrites the same two objects.
void SetListenerAt(int car, Point3D pos, bool upside_down = false) {
  static Place place;
  static Point3D vel;
  MatrixIdentity(&place);
  if (upside_down) place.m[4] = -1.0f;
  place.origin = pos;
  vel = {0, 0, 0};
  SoundListener li{car, &place, &vel};
  SoundSetListener(&li);
}

}  // namespace

TEST(Manager, CarSoundIsHeardOnlyFromItsCar) {
  FakeSoundRun run(2);
  SetListenerAt(2, {0, 0, 0});
  GameSoundCar* shift = SoundCreateCar("shift1.sfx", SNDCLASS_GEARCHANGE, 3);
  ASSERT_NE(shift, nullptr);
  shift->RequestPlay(true);
  Stack::WaitTicks(2);
  // Muted, not stopped: the sound keeps running, so the switch to car 3 below makes it audible
  // without another RequestPlay.
  EXPECT_EQ(FakeSoundRun::Of(shift)->GetStatus(), SS_MUTED);  // playing, not heard from car 2
  SetListenerAt(3, {0, 0, 0});
  Stack::WaitTicks(2);
  EXPECT_EQ(FakeSoundRun::Of(shift)->GetStatus(), SS_PLAYING);
  // -100 stands for no car, so a listener outside the cars does not hear it either.
  SetListenerAt(-100, {0, 0, 0});
  Stack::WaitTicks(2);
  EXPECT_EQ(FakeSoundRun::Of(shift)->GetStatus(), SS_MUTED);
  delete shift;
}

TEST(Manager, QuietestEnginesLoseTheirVoices) {
  FakeSoundRun run(0);
  SetListenerAt(0, {0, 0, 0});
  // Seven engines at 10, 20 .. 70 units: the budget of 6 leaves the farthest out.
  std::vector<Point3D> pos(7), vel(7, Point3D{0, 0, 0});
  std::vector<GameSound3D*> e;
  for (int i = 0; i < 7; i++) {
    // Runs from 70 units for the first engine down to 10 for the last, so index 0 is the one to
    // lose its voice.
    pos[size_t(i)] = {10.0f * float(7 - i), 0, 0};  // made farthest first
    // The sound is given the addresses of its position and velocity. Both vectors got their full
    // size up front; growing them in this loop could move the elements and leave earlier sounds
    // with dangling pointers.
    e.push_back(SoundCreate3D("engine0.sfx", SNDCLASS_ENGINE, &vel[size_t(i)], &pos[size_t(i)]));
    ASSERT_NE(e.back(), nullptr);
    e.back()->RequestPlay(true);
  }
  Stack::WaitTicks(3);
  for (int i = 0; i < 7; i++)
    EXPECT_EQ(FakeSoundRun::Of(e[size_t(i)])->GetStatus(), i == 0 ? SS_MUTED : SS_PLAYING)
        << "engine at " << pos[size_t(i)].x;
  // The slice is kept in loudness order.
  SoundManager* m = SoundManager::Global();
  // Only lets the first sound pass; after that each loudness may equal the one before but not
  // exceed it.
  float last = 2.0f;
  for (int i = 0; i < m->Count(); i++) {
    auto* s = static_cast<GameSound3D*>(m->At(i));
    EXPECT_LE(s->loudness, last);
    last = s->loudness;
  }
  for (GameSound3D* s : e) delete s;
}

TEST(Manager, PositionalSoundFollowsTheListener) {
  FakeSoundRun run(2);
  Point3D pos{5, 0, 0}, vel{0, 0, 0};
  SetListenerAt(0, {0, 0, 0});
  GameSound3D* s = SoundCreate3D("crash1.sfx", SNDCLASS_CRASH, &vel, &pos);
  ASSERT_NE(s, nullptr);
  s->volume = 0.5f;
  s->RequestPlay(true);
  Stack::WaitTicks(2);
  // Fetched once and used to the end: the sound keeps the same voice while it is muted and heard
  // again.
  FakeSound* f = FakeSoundRun::Of(s);
  EXPECT_EQ(f->GetStatus(), SS_PLAYING);
  EXPECT_FLOAT_EQ(f->pan, 0.5f);
  // Loudness falls with the square of the distance left to 200 units: at 5 units, (195 / 200)
  // squared is about 0.951, and the sound's own volume of 0.5 halves it to about 0.475.
  EXPECT_FLOAT_EQ(f->volume, (195.0f / 200.0f) * (195.0f / 200.0f) * 0.5f);
  EXPECT_FLOAT_EQ(f->frequency, 1.0f);
  // Writing to pos is enough to move the sound, as the manager reads the position through the
  // pointer given at creation.
  pos = {0, 0, 200};  // at the silent distance: out of range, muted
  Stack::WaitTicks(2);
  EXPECT_EQ(f->GetStatus(), SS_MUTED);
  EXPECT_FALSE(GameSoundAccess::InRange(s));
  pos = {0, 0, 199};
  Stack::WaitTicks(2);
  EXPECT_EQ(f->GetStatus(), SS_PLAYING);
  EXPECT_FLOAT_EQ(f->volume, (1.0f / 200.0f) * (1.0f / 200.0f) * 0.5f);
  delete s;
}

TEST(Manager, PauseKeepsOnlyInterfaceSounds) {
  FakeSoundRun run(2);
  GameSound2D* ui = SoundCreate2D("click.sfx", SNDCLASS_UI);
  GameSound2D* count = SoundCreate2D("ready.sfx", SNDCLASS_COUNTDOWN);
  ASSERT_TRUE(ui && count);
  ui->RequestPlay(true);
  count->RequestPlay(true);
  // No tick is awaited after the requests, so they may still be pending when the pause begins. The
  // countdown must then end up muted rather than lost, since after SoundResume it has to play
  // without a new request.
  SoundPause();
  Stack::WaitTicks(2);
  EXPECT_EQ(FakeSoundRun::Of(ui)->GetStatus(), SS_PLAYING);
  EXPECT_EQ(FakeSoundRun::Of(count)->GetStatus(), SS_MUTED);
  SoundResume();
  Stack::WaitTicks(2);
  EXPECT_EQ(FakeSoundRun::Of(count)->GetStatus(), SS_PLAYING);
  delete ui;
  delete count;
}

TEST(Manager, RequestsReachTheSound) {
  FakeSoundRun run(2);
  GameSound2D* s = SoundCreate2D("horn.sfx", SNDCLASS_UI);
  ASSERT_NE(s, nullptr);
  FakeSound* f = FakeSoundRun::Of(s);
  s->SetVolume(0.7f);
  s->SetFrequency(1.5f);
  s->SetPan(-0.25f);
  // The argument asks for looping; false gives a single pass, as the looped check below confirms.
  // The settings made before it reach the voice only when the manager next runs, hence the wait.
  s->RequestPlay(false);
  Stack::WaitTicks(2);
  EXPECT_EQ(f->GetStatus(), SS_PLAYING);
  EXPECT_FALSE(f->looped);
  // If the request stayed set, the manager would start the sound anew on later ticks.
  EXPECT_FALSE(bool(GameSoundAccess::Play(s)));  // carried out
  EXPECT_FLOAT_EQ(f->volume, 0.7f);
  EXPECT_FLOAT_EQ(f->frequency, 1.5f);
  EXPECT_FLOAT_EQ(f->pan, -0.25f);
  SoundStopCar(-100);  // the owner of a plain sound is "no car"
  Stack::WaitTicks(2);
  EXPECT_EQ(f->GetStatus(), SS_STOPPED);
  // Stop stays in force until cleared: the sound does not come back.
  Stack::WaitTicks(2);
  EXPECT_EQ(f->GetStatus(), SS_STOPPED);
  delete s;
}

TEST(Manager, FinishedOneShotsAreReaped) {
  FakeSoundRun run(2);
  SoundPlayOnce("short.sfx", SNDCLASS_UI);    // plays two ticks
  SoundPlayOnce("missing.sfx", SNDCLASS_UI);  // no sound: nothing queued
  SoundManager* m = SoundManager::Global();
  EXPECT_EQ(m->OneShotCount(), 1);
  EXPECT_EQ(m->Count(), 1);
  // Five ticks leave a margin over the two that the sound plays.
  Stack::WaitTicks(5);
  EXPECT_EQ(m->OneShotCount(), 0);
  EXPECT_EQ(m->Count(), 0);
  // Still playing at the flush: destroyed at once.
  SoundPlayOnce("long.sfx", SNDCLASS_UI);
  EXPECT_EQ(m->OneShotCount(), 1);
  SoundFlushOneShots();
  EXPECT_EQ(m->OneShotCount(), 0);
  EXPECT_EQ(m->Count(), 0);
}

TEST(Manager, TableStaysSortedByClass) {
  FakeSoundRun run(2);
  Point3D p{0, 0, 0}, v{0, 0, 0};
  std::vector<GameSound*> made;
  const int classes[] = {SNDCLASS_WIND, SNDCLASS_UI,    SNDCLASS_ENGINE,    SNDCLASS_GEARCHANGE,
                         SNDCLASS_UI,   SNDCLASS_CRASH, SNDCLASS_COUNTDOWN, SNDCLASS_ENGINE};
  // The class decides the creating function: positional classes need the position and velocity
  // pointers, the others take none.
  for (int c : classes)
    made.push_back(soundclass_is_3d(c) ? static_cast<GameSound*>(SoundCreate3D("a.sfx", c, &v, &p))
                                       : static_cast<GameSound*>(SoundCreate2D("a.sfx", c)));
  SoundManager* m = SoundManager::Global();
  ASSERT_EQ(m->Count(), 8);
  for (int i = 1; i < m->Count(); i++)
    EXPECT_LE(GameSoundAccess::Class(m->At(i - 1)), GameSoundAccess::Class(m->At(i)));
  // The interface sounds were made at indexes 1 and 4, and their class sorts first, so the later
  // one heads the table.
  EXPECT_EQ(m->At(0), made[4]);  // newest first within a class
  EXPECT_EQ(m->ClassCount(SNDCLASS_ENGINE), 2);
  // Names each of the eight once, in an order unlike that of creation, so removal is tried at
  // different places in the table and not just at one end.
  for (size_t i : {3u, 0u, 4u, 6u, 1u, 7u, 2u, 5u}) delete made[i];
  EXPECT_EQ(m->Count(), 0);
}

TEST(Manager, RemovingASoundTwiceIsFatal) {
  FakeSoundRun run(2);
  GameSound2D* s = SoundCreate2D("twice.sfx", SNDCLASS_UI);
  ASSERT_NE(s, nullptr);
  // Takes the sound out of the table but leaves the object alive, so the next call has a valid
  // sound that cannot be found.
  SoundManager::Global()->Remove(s);
  EXPECT_FATAL(run.stack, SoundManager::Global()->Remove(s), "SoundManager::Remove(): Can't find sound (twice.sfx).");
  // Put back because deleting the sound removes it from the manager, which would be fatal again if
  // it were absent.
  SoundManager::Global()->Add2D(s);
  delete s;
}

TEST(Manager, CreatesFromTheBackgroundTaskGoDirect) {
  FakeSoundRun run(2);
  // A create made on the background task (as the car code does from the
  // physics hook) must not wait for a tick of its own.
  static GameSound3D* made = nullptr;
  static Point3D p{0, 0, 0}, v{0, 0, 0};
  // Atomic because the background task writes it and the test reads it. It is set after made, so
  // once the test sees true, the pointer is there to read.
  static std::atomic<bool> done{false};
  // The lambda captures nothing, as a plain hook function must, and so reaches its data through
  // statics. The hook can run on many ticks; done makes it create only one sound.
  BGHookFn hook = [] {
    if (!done.load()) {
      made = SoundCreate3D("engine1.sfx", SNDCLASS_ENGINE, &v, &p);
      done = true;
    }
  };
  BGHook(hook, 0);
  // If the create waited for a tick, it would block the very task that delivers ticks, and done
  // would never be set.
  ztest::WaitFor([] { return done.load(); });
  BGUnHook(hook);
  ASSERT_TRUE(done);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(run.mixer->made.back(), "engine1.sfx");
  delete made;
}
