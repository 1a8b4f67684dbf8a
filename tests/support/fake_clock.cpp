/*
 * Keeps one stepped time in shared atomics and hands it to the timer module as its time source, so
 * that a wait moves the time forward instead of blocking.
 */
#include "fake_clock.h"

#include <sched.h>

#include <stdexcept>

#include "useful/timer.h"

namespace ztest {

std::atomic<int64_t> FakeClock::now_{0};
std::atomic<int> FakeClock::sleeps_{0};
std::atomic<int64_t> FakeClock::slept_{0};

namespace {
std::atomic<bool> installed{false};
}

FakeClock::FakeClock() {
  if (installed.exchange(true)) throw std::logic_error("one fake clock at a time");
  now_ = PlatNowNs();
  sleeps_ = 0;
  slept_ = 0;
  static const TimeSource source = {Now, WaitUntil};
  TimerSetSource(&source);
}

FakeClock::~FakeClock() {
  TimerSetSource(nullptr);
  installed = false;
}

int64_t FakeClock::Now() { return now_.load(); }

void FakeClock::Advance(int64_t ns) { now_.fetch_add(ns); }

void FakeClock::WaitUntil(PlatCond*, PlatMutex* m, int64_t when) {
  int64_t cur = now_.load();
  // A failed exchange reloads cur, so a wait cannot move the time backwards: from 100, a wait
  // until 250 adds 150 to slept_, while one that finds 300 adds nothing.
  while (cur < when && !now_.compare_exchange_weak(cur, when)) {
  }
  if (cur < when) slept_.fetch_add(when - cur);
  sleeps_.fetch_add(1);
  // The sleeper still lets others run, as a real sleep would.
  m->Unlock();
  sched_yield();
  m->Lock();
}

}  // namespace ztest
