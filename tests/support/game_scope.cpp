/*
 * Brings the game's modules up for a test on top of a kernel with all its options on, and takes
 * them down in reverse, the kernel last.
 */
#include "game_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/shell.h"
#include "race/shellstate.h"
#include "race/shellstate_local.h"
#include "useful/joy.h"
#include "useful/key.h"
#include "useful/mouse.h"
#include "useful/node.h"
#include "useful/random.h"
#include "useful/resource.h"
#include "useful/scan.h"
#include "useful/win.h"

namespace ztest {

void GameScope::Begin() {
  KernelOptions o;
  o.bg = true;
  o.mem = true;
  o.except = true;
  kernel_ = std::make_unique<KernelScope>(o);
  WinBegin();
  KeyBegin();
  ScanBegin();
  MouseBegin();
  JoyBegin();
  begun_ = true;
  ASSERT_TRUE(getcwd(cwd_, sizeof cwd_));
  // ResourceBegin below is given "." and so means this folder; End goes back to the one kept in
  // cwd_.
  ASSERT_EQ(chdir(ZORVO_DATA_DIR), 0);
  RandomBegin();
  RandomSeed(1802, 9373);  // the same computer drivers' draws every run
  NodeBegin(4096);
  ASSERT_TRUE(ResourceBegin(".", kernel_->root().c_str()));
  ShellStateReset();
  GameBegin();
}

void GameScope::End() {
  if (!begun_) return;
  // Cleared first, so a second End does nothing.
  begun_ = false;
  GameEnd();
  ResourceEnd();
  NodeEnd();
  RandomEnd();
  EXPECT_EQ(chdir(cwd_), 0);
  JoyEnd();
  MouseEnd();
  ScanEnd();
  KeyEnd();
  WinEnd();
  kernel_.reset();
}

}  // namespace ztest
