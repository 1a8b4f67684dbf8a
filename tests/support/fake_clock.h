// A time source the tests step: while installed, the time base and every
// timer task run on it. A sleep ends at once and moves the time to its end;
// Advance moves it from anywhere (a timer function that "takes" 2 ms).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/thread.h"

namespace ztest {

class FakeClock {
 public:
  FakeClock();   // starts at the monotonic clock's time, and installs itself
  ~FakeClock();  // gives the time base back to the monotonic clock
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  static int64_t Now();
  static void Advance(int64_t ns);
  static void AdvanceMs(int ms) { Advance((int64_t)ms * 1000000); }
  // How many sleeps ended on this clock, and the time they covered.
  static int Sleeps() { return sleeps_.load(); }
  static int64_t SleptNs() { return slept_.load(); }

 private:
  static void WaitUntil(PlatCond* cond, PlatMutex* m, int64_t when);
  static std::atomic<int64_t> now_;
  static std::atomic<int> sleeps_;
  static std::atomic<int64_t> slept_;
};

}  // namespace ztest
