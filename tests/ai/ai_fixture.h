// Shared set-up of the AI tests: the kernel with the heap, the current folder
// in the test's root and the resource module begun there.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "testutil.h"
#include "useful/random.h"
#include "useful/resource.h"

namespace aitest {

class AIFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_ = std::make_unique<ztest::KernelScope>(ztest::KernelOptions{false, false, true});
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(kernel_->root().c_str()), 0);
    ASSERT_TRUE(ResourceBegin(".", "."));
    RandomBegin();
    RandomSeed(1802, 9373);  // the same draws every run
  }
  void TearDown() override {
    RandomEnd();
    ResourceFreeAll();
    ResourceEnd();
    if (chdir(old_cwd_) != 0) ADD_FAILURE() << "chdir back";
    kernel_.reset();
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ztest::WriteFile(kernel_->file(name), std::string(bytes.begin(), bytes.end()));
  }
  std::string Log() const { return kernel_->LogText(); }
  std::unique_ptr<ztest::KernelScope> kernel_;
  char old_cwd_[4096] = {};
};

}  // namespace aitest
