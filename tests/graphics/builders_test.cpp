// The texture and stamp builders reject bad sources with a clear message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testutil.h"

namespace {

// The builders run as separate programs from the build folder, so the tests judge them by exit
// code, printed output and files written.
const std::string kTools = std::string(ZORVO_BUILD_DIR) + "/tools/";

// Comments and blank lines are skipped, and exactly one line with a single digit must remain:
// "12", "7 8" and a second number line are all refused.
TEST(TexBuild, TakesOneCarNumberLine) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"# number\n7\n", true},
      {"  3  # painted\n\n", true},
      {"", false},
      {"# only a comment\n", false},
      {"12\n", false},
      {"7x\n", false},
      {"-1\n", false},
      {"7\n8\n", false},
      {"7 8\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new folder for each case, so an envmap.tex from an earlier success can't satisfy a later
    // check.
    ztest::TempDir dir;
    ztest::WriteFile(dir.file("number.txt"), c.text);
    ztest::RunResult r = ztest::Run({kTools + "texbuild/texbuild", dir.file("number.txt"), dir.path()}, dir.path(), 60);
    EXPECT_EQ(r.exit_code, c.ok ? 0 : 1) << r.output;
    if (c.ok)
      EXPECT_TRUE(std::filesystem::exists(dir.file("envmap.tex")));
    else
      EXPECT_NE(r.output.find("number.txt:"), std::string::npos) << r.output;
  }
}

TEST(StampBuild, APictureWithoutRowsIsAnError) {
  ztest::TempDir dir;
  std::filesystem::create_directories(dir.file("src"));
  ztest::WriteFile(dir.file("src/cursor.txt"), "# the picture is missing\n\n");
  ztest::RunResult r = ztest::Run({kTools + "stampbuild/stampbuild", dir.file("src"), dir.path()}, dir.path(), 60);
  // Comments and blank lines count as no rows, and the message must name the file.
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("cursor.txt: no picture rows"), std::string::npos) << r.output;
}

}  // namespace
