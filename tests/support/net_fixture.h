// The kernel on a stepped clock with the random module, for network tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "kernel_fixture.h"
#include "useful/random.h"
#include "useful/timer.h"

namespace ztest {

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = new FakeClock;
    KernelOptions o;
    o.mem = true;
    kernel_ = new KernelScope(o);
    RandomBegin();
  }
  void TearDown() override {
    RandomEnd();
    delete kernel_;
    delete clock_;
  }
  // Runs step() every `every` ms for `ms` ms of the stepped clock.
  void Run(int ms, const std::function<void()>& step, int every = 10) {
    for (int t = 0; t < ms; t += every) {
      step();
      FakeClock::AdvanceMs(every);
    }
  }
  std::string Log() const { return kernel_->LogText(); }
  FakeClock* clock_ = nullptr;
  KernelScope* kernel_ = nullptr;
};

}  // namespace ztest
