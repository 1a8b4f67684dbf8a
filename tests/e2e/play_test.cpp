// The game played through its window under a virtual X display, with real
// mouse clicks and key presses (tests/e2e/play.sh holds the steps).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testutil.h"

namespace {

bool Have(const char* program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The program's path as the shell finds it.
std::string PathOf(const char* program) {
  std::string cmd = std::string("command -v ") + program;
  FILE* f = popen(cmd.c_str(), "r");
  char buf[512] = {};
  if (f) {
    if (!fgets(buf, sizeof buf, f)) buf[0] = 0;
    pclose(f);
  }
  std::string s = buf;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

TEST(Play, RaceFromTheMenuThenBeginEndAndFlyThrough) {
  for (const char* p : {"xvfb-run", "Xvfb", "xdotool", "convert"})
    if (!Have(p)) GTEST_SKIP() << p << " is not installed (scripts/setup.sh installs it)";
  ztest::TempDir work;
  std::string script = std::string(ZORVO_SOURCE_DIR) + "/tests/e2e/play.sh";
  auto r = ztest::Run({PathOf("xvfb-run"), "-a", "-s", "-screen 0 1024x768x24", "bash", script, ZORVO_DATA_DIR, work.path()},
                      work.path(), 170);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("PLAY OK"), std::string::npos) << r.output;
}
