#include <gtest/gtest.h>

#include "testutil.h"

TEST(Start, ExecutableRunsFromDataFolder) {
  auto r = ztest::Run({ZORVO_EXE}, ZORVO_DATA_DIR);
  EXPECT_EQ(r.exit_code, 0) << r.output;
}
