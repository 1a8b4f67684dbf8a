// Frame pacing in the real game: the main menu left alone sits still
// instead of drawing as fast as it can, and answers the mouse at once when
// it is used again; the race keeps drawing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "screens.h"

namespace {

using e2e::Frame;
using Pacing = e2e::Screen;

// User and system time of a process so far, in seconds (-1 when unknown).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; i++) {
    if (i == 14) utime = atoll(field.c_str());
    if (i == 15) stime = atoll(field.c_str());
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Share of one core the process used over `seconds` of wall-clock time.
double CoreShare(pid_t pid, double seconds) {
  auto t0 = std::chrono::steady_clock::now();
  double c0 = CpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double c1 = CpuSeconds(pid);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return c0 < 0 || c1 < 0 ? -1 : (c1 - c0) / wall;
}

TEST_F(Pacing, IdleMainMenuSitsStillAndWakesOnInput) {
  e2e::Game game(x_, "pacing");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  // A still menu takes next to nothing. The bound is loose: processor time,
  // not wall-clock time, and one-sided.
  double share = CoreShare(game.pid(), 4.0);
  ASSERT_GE(share, 0.0);
  EXPECT_LT(share, 0.35) << "the idle main menu used " << share * 100 << "% of a core";
  // The still menu answers at once and keeps showing what it should.
  Frame f;
  ASSERT_TRUE(game.Click(e2e::OPTIONS_X, e2e::OPTIONS_Y));
  ASSERT_TRUE(game.WaitFrame(
      "options", [](const Frame& d) { return !e2e::MainMenuShown(d); }, &f))
      << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  for (int i = 0; i < 3; i++)
    ASSERT_TRUE(game.WaitFrame("menu-again-" + std::to_string(i), e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

}  // namespace
