// Fatal reports in a forked child: the child dies, the parent reads what it
// logged.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernel_fixture.h"

// Runs stmt in a child that must not survive it, then expects the text in
// the log the child wrote.
#define EXPECT_FATAL_LOGGED(scope, stmt, text)                                     \
  do {                                                                             \
    EXPECT_DEATH(stmt, "");                                                        \
    std::string fatal_log_ = (scope).LogText();                                    \
    EXPECT_NE(fatal_log_.find(text), std::string::npos) << "log:\n" << fatal_log_; \
  } while (0)

inline std::string Bar(char c, int n) { return std::string(n, c); }
