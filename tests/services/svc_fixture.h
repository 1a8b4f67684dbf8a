// The kernel brought up for the service tests, with "c:\" in a fresh
// temporary folder and the counted heap running.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel_fixture.h"
#include "testutil.h"
#include "useful/file.h"
#include "useful/log.h"
#include "useful/mem.h"

namespace svc {

// Lines the log hands to hooks while a LogCapture lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string Text() const;
  int Count(const std::string& needle) const;
};

class Services : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Host path of a file below the temporary installation folder.
  std::string Host(const std::string& rel) const { return k_->root() + "/" + rel; }
  const std::string& Root() const { return k_->root(); }
  std::string LogText() const { return k_->LogText(); }
  std::unique_ptr<ztest::KernelScope> k_;
  std::string cwd_;
};

}  // namespace svc

// The statement stops the program (in a child process) and the log then
// holds `text`.
#define EXPECT_FATAL(stmt, text)                                                        \
  do {                                                                                  \
    size_t before_ = LogText().size();                                                  \
    EXPECT_DEATH(stmt, "");                                                             \
    std::string log_ = LogText();                                                       \
    EXPECT_NE(log_.find(text, before_ <= log_.size() ? before_ : 0), std::string::npos) \
        << "expected \"" << (text) << "\" in the log:\n"                                \
        << log_.substr(before_ <= log_.size() ? before_ : 0);                           \
  } while (0)
