// The track checksum a server can offer for its track: the byte sum of the
// track file's first 2048 bytes, less one; -1 for a name too long, a file
// missing or too short.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "kernel_fixture.h"
#include "multi/raceserver.h"
#include "testutil.h"

TEST(TrackChecksum, SumsTheFirstBlockOfTheTrackFile) {
  ztest::KernelScope k;
  char old[PATH_MAX];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(k.root().c_str()), 0);
  // 2048 bytes of 0xFF (sum 522240) followed by bytes that must not count.
  ztest::WriteFile("ring.trk", std::string(2048, '\xFF') + std::string(100, '\x01'));
  ztest::WriteFile("short.trk", std::string(2047, '\x01'));
  ztest::WriteFile("zeros.trk", std::string(2048, '\0'));
  ztest::WriteFile("abcdefghi.trk", std::string(2048, '\x01'));
  struct Case {
    const char* name;
    int sum;
  } cases[] = {{"ring", 522239}, {"zeros", -1}, {"short", -1}, {"missing", -1}, {"abcdefghi", -1}, {nullptr, -1}};
  for (const Case& c : cases) EXPECT_EQ(TrackChecksum(c.name), c.sum) << (c.name ? c.name : "(null)");
  EXPECT_EQ(chdir(old), 0);
}
