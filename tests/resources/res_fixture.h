// Shared set-up of the resource tests: the kernel with the heap, the
// current folder in the test's root, and the resource module begun there.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "testutil.h"
#include "useful/resource.h"

namespace rtest {

inline std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class ResFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_ = std::make_unique<ztest::KernelScope>(ztest::KernelOptions{false, false, true});
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(kernel_->root().c_str()), 0);
    ASSERT_TRUE(ResourceBegin(".", "."));
  }
  void TearDown() override {
    ResourceFreeAll();
    ResourceEnd();
    if (chdir(old_cwd_) != 0) ADD_FAILURE() << "chdir back";
    kernel_.reset();
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ztest::WriteFile(kernel_->file(name), Bytes(bytes));
  }
  void Put(const std::string& name, const std::string& bytes) { ztest::WriteFile(kernel_->file(name), bytes); }
  std::string Log() const { return kernel_->LogText(); }
  std::unique_ptr<ztest::KernelScope> kernel_;
  char old_cwd_[4096] = {};
};

}  // namespace rtest

#include <sys/stat.h>

#include <cstdlib>

namespace rtest {

// Compiles a locale (for example "en_US.UTF-8") once into the build folder
// and returns the folder to put in LOCPATH, or "" when this machine has no
// locale sources.
inline std::string TestLocale(const std::string& name) {
  std::string dir = std::string(ZORVO_BUILD_DIR) + "/test-locales";
  std::string out = dir + "/" + name;
  struct stat st;
  if (stat(out.c_str(), &st) == 0) return dir;
  if (stat("/usr/share/i18n/locales/en_US", &st) != 0) return "";
  mkdir(dir.c_str(), 0755);
  std::string input = name.substr(0, name.find('.'));
  std::string tmp = dir + "/tmp-" + std::to_string(getpid());
  mkdir(tmp.c_str(), 0755);
  std::string cmd = "localedef -i " + input + " -f UTF-8 " + tmp + "/" + name + " >/dev/null 2>&1";
  int rc = system(cmd.c_str());
  if (rc == 0 || stat((tmp + "/" + name).c_str(), &st) == 0) rename((tmp + "/" + name).c_str(), out.c_str());
  system(("rm -rf " + tmp).c_str());
  return stat(out.c_str(), &st) == 0 ? dir : "";
}

}  // namespace rtest
