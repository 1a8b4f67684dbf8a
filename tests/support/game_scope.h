// The whole game begun for a test as the shell begins it: the installation's
// data folder as the current folder, the user files in the test's own
// folder, the input devices, resources and GameBegin; ended in reverse.
#pragma once

#include <memory>

#include "kernel_fixture.h"

namespace ztest {

class GameScope {
 public:
  // From a fixture's SetUp: a step that cannot begin fails the test.
  void Begin();
  void End();
  KernelScope& kernel() { return *kernel_; }

 private:
  std::unique_ptr<KernelScope> kernel_;
  char cwd_[4096] = {};
  bool begun_ = false;
};

}  // namespace ztest
