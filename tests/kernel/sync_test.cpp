/*
 * Covers the registration of modules, who may enter them, and the locks and events beneath them. A
 * begin call returns a cookie holding the module's kind and slot, and the enter, leave and end
 * calls check that cookie. Misuse is fatal, so it is tried in a forked child and the parent's
 * tables stay as they were. Task functions take no arguments and can't capture, so what they share
 * with a test is static or global and is set anew before the tasks start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "death.h"
#include "platform/thread.h"
#include "useful/log.h"
#include "useful/sync.h"
#include "useful/task.h"

namespace {

SyncCookie shared_cookie;
void CallOwnedModule() {
  UNSAFE_ENTER(shared_cookie);
  UNSAFE_LEAVE(shared_cookie);
}

}  // namespace

TEST(Sync, SecondBeginOfANameFailsWithoutRegardToCase) {
  ztest::KernelScope k;
  SyncCookie a = SyncSafeBegin("Alpha");
  EXPECT_FATAL_LOGGED(k, SyncSafeBegin("alpha"), "Panic : Safe module \"alpha\" attempted to begin twice.");
  SyncCookie u = SyncUnsafeBegin("Beta");
  EXPECT_FATAL_LOGGED(k, SyncUnsafeBegin("BETA"), "Panic : Unsafe module \"BETA\" attempted to begin twice.");
  // The two kinds have separate tables.
  SyncCookie a2 = SyncUnsafeBegin("Alpha");
  SyncCookie u2 = SyncSafeBegin("Beta");
  // Two bits of the cookie give the kind, 0x20000 for safe and 0x10000 for unsafe, so one kind
  // can't pass for the other.
  EXPECT_EQ(a & 0x30000, 0x20000);
  EXPECT_EQ(a2 & 0x30000, 0x10000);
  SyncSafeEnd(a, __FILE__, __LINE__);
  SyncSafeEnd(u2, __FILE__, __LINE__);
  SyncUnsafeEnd(u, __FILE__, __LINE__);
  SyncUnsafeEnd(a2, __FILE__, __LINE__);
}

TEST(Sync, UnsafeSlotsFillAndAreReused) {
  ztest::KernelScope k;
  static const char* names[17] = {"m0", "m1",  "m2",  "m3",  "m4",  "m5",  "m6",  "m7", "m8",
                                  "m9", "m10", "m11", "m12", "m13", "m14", "m15", "m16"};
  std::vector<SyncCookie> c;
  for (int i = 0; i < 16; i++) c.push_back(SyncUnsafeBegin(names[i]));
  EXPECT_FATAL_LOGGED(k, SyncUnsafeBegin(names[16]), "Panic : Not enough UNSAFE slots!");
  SyncUnsafeEnd(c[5], __FILE__, __LINE__);
  SyncCookie again = SyncUnsafeBegin(names[16]);
  // The freed slot gives the same cookie again, so an old copy of c[5] now refers to the new
  // module.
  EXPECT_EQ(again, c[5]);
  c[5] = again;
  for (auto x : c) SyncUnsafeEnd(x, __FILE__, __LINE__);
}

TEST(Sync, CookieChecks) {
  ztest::KernelScope k;
  SyncCookie safe = SyncSafeBegin("S");
  EXPECT_FATAL_LOGGED(k, SyncUnsafeEnter(safe, "/x/y/caller.cpp", 77),
                      "ASSERTION FAILURE: Invalid Sync Cookie (caller:77)");
  // The kind bits are right, but the slot is the first one past the end of the table.
  EXPECT_FATAL_LOGGED(k, SyncSafeEnter(0x20000 + SYNC_SLOTS, "f.cpp", 1),
                      "ASSERTION FAILURE: Sync Cookie out of range");
  SyncSafeEnd(safe, __FILE__, __LINE__);
  // An ended safe module keeps its name, which lets these reports say which one was called.
  EXPECT_FATAL_LOGGED(k, SyncSafeEnter(safe, __FILE__, __LINE__),
                      "Panic : Task \"<main>\" called module \"S\" after module ended.");
  EXPECT_FATAL_LOGGED(k, SyncSafeLeave(safe, __FILE__, __LINE__),
                      "Panic : Task \"<main>\" called module \"S\" after module end.");
  EXPECT_FATAL_LOGGED(k, SyncSafeEnd(safe, __FILE__, __LINE__),
                      "Panic : Task \"<main>\" stopped module \"S\", which had already stopped.");
  SyncCookie u = SyncUnsafeBegin("gone");
  SyncUnsafeEnd(u, __FILE__, __LINE__);
  // An ended unsafe module fails in another way: the check stops at its owner's task id.
  EXPECT_FATAL_LOGGED(k, UNSAFE_ENTER(u), "ASSERTION FAILURE: Invalid task_id");
}

TEST(Sync, UnsafeModuleBelongsToItsTask) {
  ztest::KernelScope k;
  shared_cookie = SyncUnsafeBegin("gx");
  CallOwnedModule();  // the owner may
  // The intruder is created inside the child because threads don't survive a fork. The child's
  // loop keeps it alive until the intruder's panic ends it.
  EXPECT_FATAL_LOGGED(
      k,
      {
        task_id t = TaskCreate("intruder", CallOwnedModule);
        while (true) TaskSleep(10);
        (void)t;
      },
      "Panic : \"intruder\" called module gx owned by \"<main>\"");
  SyncUnsafeEnd(shared_cookie, __FILE__, __LINE__);
}

TEST(Sync, CriticalSectionPool) {
  ztest::KernelScope k;
  // The global lock, "task", "File", "Log" and "Mono" hold five entries.
  std::vector<SyncCS*> got;
  // Takes every entry that is left. The 5 has to follow if the fixture's modules come to use more
  // or fewer.
  for (int i = 0; i < MAX_CS - 5; i++) {
    SyncCS* m = SyncCSAlloc();
    ASSERT_NE(m, nullptr);
    got.push_back(m);
  }
  EXPECT_FATAL_LOGGED(k, SyncCSAlloc(), "Panic : Out of Pre-allocated CS's, increase sync:MAX_CS");
  SyncCS* freed = got[3];
  // Takes the pointer's address so that it can clear the caller's copy.
  SyncCSFree(&got[3]);
  EXPECT_EQ(got[3], nullptr);
  got[3] = SyncCSAlloc();
  // The pool was full, so the entry just freed is the one it can give.
  EXPECT_EQ(got[3], freed);
  // Recursive for the holder.
  SyncCSEnter(got[0]);
  SyncCSEnter(got[0]);
  // Counts entries, not distinct locks: one lock entered twice is 2.
  EXPECT_EQ(SyncLocksHeld(), 2);
  SyncCSLeave(got[0]);
  SyncCSLeave(got[0]);
  EXPECT_EQ(SyncLocksHeld(), 0);
  EXPECT_FATAL_LOGGED(k, SyncCSEnter(nullptr), "\"m\"");
  for (auto& m : got) SyncCSFree(&m);
}

TEST(Sync, SafeModuleLockExcludesOtherTasks) {
  ztest::KernelScope k;
  static SyncCookie c;
  static int counter;
  static std::atomic<int> done;
  c = SyncSafeBegin("counter");
  counter = 0;
  done = 0;
  auto work = [] {
    for (int i = 0; i < 20000; i++) {
      SAFE_SCOPE(c);
      // Reading and writing in separate steps leaves a gap in which another task's update would be
      // lost without the lock. With it, 2 tasks of 20000 rounds give exactly 40000.
      int v = counter;
      counter = v + 1;
    }
    done++;
  };
  task_id a = TaskCreate("a", work), b = TaskCreate("b", work);
  while (done.load() < 2) TaskSleep(1);
  TaskDestroy(a);
  TaskDestroy(b);
  // Read after both tasks are destroyed, so no lock is needed.
  EXPECT_EQ(counter, 40000);
  SyncSafeEnd(c, __FILE__, __LINE__);
}

TEST(Sync, SpinLockExcludes) {
  ztest::KernelScope k;
  static SpinLock lock;
  static int counter;
  static std::atomic<int> done;
  // Puts the lock in its open state before the tasks first use it.
  SyncSpinUnlock(&lock);
  counter = 0;
  done = 0;
  auto work = [] {
    for (int i = 0; i < 2000; i++) {
      SyncSpinLock(&lock);
      counter = counter + 1;
      SyncSpinUnlock(&lock);
    }
    done++;
  };
  task_id a = TaskCreate("a", work), b = TaskCreate("b", work);
  while (done.load() < 2) TaskSleep(1);
  TaskDestroy(a);
  TaskDestroy(b);
  EXPECT_EQ(counter, 4000);
}

// A pulse wakes whoever waits at that moment; with nobody waiting it is lost.
TEST(Sync, EventPulseWakesOnlyCurrentWaiters) {
  PlatEvent ev;
  ev.Pulse();
  EXPECT_FALSE(ev.Wait(30)) << "an earlier pulse must not be kept";
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; i++)
    waiters.emplace_back([&] {
      // The long time-out just keeps a lost pulse from hanging the test; a wait that times out
      // doesn't count as woken.
      if (ev.Wait(120000)) woke++;
    });
  // One pulse, once both really wait.
  ASSERT_TRUE(ztest::WaitFor([&] { return ev.Waiters() == 2; }));
  ev.Pulse();
  for (auto& t : waiters) t.join();
  // One pulse releases both waiters, not just the first.
  EXPECT_EQ(woke.load(), 2);
}

TEST(Sync, EventHandles) {
  ztest::KernelScope k;
  SyncEvent e = SyncEventCreate();
  ASSERT_NE(e, nullptr);
  static SyncEvent shared;
  // The waiter can't capture e, so it gets the handle through this static copy.
  shared = e;
  static std::atomic<bool> woke;
  woke = false;
  task_id t = TaskCreate("waiter", [] {
    SyncEventWait(shared);
    woke = true;
  });
  // A pulse before the waiter waits is lost: pulse until it woke.
  EXPECT_TRUE(ztest::WaitFor([e] {
    SyncEventPulse(e);
    return woke.load();
  }));
  // The waiter is gone before the event is closed, so nobody can be waiting on a closed handle.
  TaskDestroy(t);
  SyncEventClose(&e);
  // Closing clears the pointer passed in; the copy in shared keeps its old value and must not be
  // used again.
  EXPECT_EQ(e, nullptr);
}
