#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/instance.h"
#include "testutil.h"
#include "useful/file.h"
#include "useful/kernel.h"

namespace fs = std::filesystem;

namespace {

// A copy of the executable in <root>/<folder>/.
std::string Install(const std::string& root, const std::string& folder) {
  fs::create_directories(root + "/" + folder);
  std::string exe = root + "/" + folder + "/zorvo";
  fs::copy_file(ZORVO_EXE, exe, fs::copy_options::overwrite_existing);
  return exe;
}

bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// From the generated Data folder it begins and ends every module ("-ur").
TEST(Start, ExecutableRunsFromDataFolder) {
  auto r = ztest::Run({ZORVO_EXE, "-ur"}, ZORVO_DATA_DIR);
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

TEST(Start, DedicatedSwitchForms) {
  struct {
    const char* line;
    bool dedicated;
    int port;
    bool bad;
  } cases[] = {
      {"-dedicated:2005", true, 2005, false},
      {"-x -dedicated:2005 -y", true, 2005, false},
      {"-dedicated", true, 0, false},
      {"-dedicatedX", true, 0, false},
      {"-Dedicated:2005", false, 0, false},
      {"", false, 0, false},
      {"-dedicated:  +42", true, 42, false},
      {"-dedicated:65535", true, 65535, false},
      {"-dedicated:1", true, 1, false},
      {"-dedicated:  +42abc", true, 0, true},
      {"-dedicated:", true, 0, true},
      {"-dedicated:70000", true, 0, true},
      {"-dedicated:65536", true, 0, true},
      {"-dedicated:-1", true, 0, true},
      {"-dedicated:0", true, 0, true},
      {"-dedicated:garbage", true, 0, true},
      {"-dedicated:99999999999999999999", true, 0, true},
  };
  for (const auto& c : cases) {
    uint16_t port = 99;
    bool bad = !c.bad;
    EXPECT_EQ(WinParseDedicated(c.line, &port, &bad), c.dedicated) << c.line;
    EXPECT_EQ(port, c.port) << c.line;
    EXPECT_EQ(bad, c.bad) << c.line;
  }
  uint16_t port = 1;
  EXPECT_FALSE(WinParseDedicated(nullptr, &port));
  EXPECT_EQ(port, 0);
}

// A bad server port ends the program with a message and exit code 2, before
// it takes the instance lock or opens a socket.
TEST(Start, DedicatedRefusesBadPort) {
  for (const char* arg : {"-dedicated:65536", "-dedicated:garbage", "-dedicated:-1", "-dedicated:99999999999"}) {
    auto r = ztest::Run({ZORVO_EXE, arg}, ZORVO_DATA_DIR);
    EXPECT_EQ(r.exit_code, 2) << arg << "\n" << r.output;
    EXPECT_NE(r.output.find("is not a port number"), std::string::npos) << arg << "\n" << r.output;
  }
}

// The entry's own checks run with the idle start mode ("-ud"), which begins
// no module of the game, so a bare copy of the executable needs no data.

// The executable must lie in a folder named Data, whatever its case.
TEST(Start, DataFolderCheck) {
  struct {
    const char* folder;
    int code;
  } cases[] = {{"Data", 0}, {"DATA", 0}, {"data", 0}, {"Data2", 6}, {"x/Dat", 6}};
  for (const auto& c : cases) {
    ztest::TempDir root;
    std::string exe = Install(root.path(), c.folder);
    std::string dir = fs::path(exe).parent_path().string();
    auto r = ztest::Run({exe, "-ud"}, dir);
    EXPECT_EQ(r.exit_code, c.code) << c.folder << "\n" << r.output;
    std::string install = fs::path(dir).parent_path().string();
    std::string log = ztest::ReadFile(install + "/log.log");
    if (c.code == 0) {
      EXPECT_NE(log.find("\r\nConfig Dir: " + install + "/Config/\r\n"), std::string::npos) << log;
      EXPECT_TRUE(IsDir(install + "/Config"));
    } else {
      EXPECT_NE(log.find("\r\nCan't derive config path (" + dir +
                         ")\r\nGame not installed properly--can't find "
                         "registry information"),
                std::string::npos)
          << log;
      EXPECT_FALSE(IsDir(install + "/Config"));
    }
  }
}

TEST(Start, DedicatedServerRuns) {
  ztest::TempDir root;
  std::string exe = Install(root.path(), "Data");
  auto r = ztest::Run({exe, "-dedicated:2005"}, root.path() + "/Data");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::string log = ztest::ReadFile(root.file("log.log"));
  // With no console input the server comes up and quits at the end of input.
  EXPECT_NE(log.find("UDP socket created on port 2005"), std::string::npos) << log;
  EXPECT_NE(log.find("Quitting..."), std::string::npos) << log;
  EXPECT_EQ(log.find("Game begun"), std::string::npos);
}

// A user folder of 200 characters is fine, one of 201 is reported.
TEST(Start, LongUserFolder) {
  for (int len : {200, 201}) {
    ztest::TempDir root;
    // The user folder is <install>/Config/: 8 characters after the install folder.
    std::string install = root.path() + "/";
    int pad = len - 8 - (int)install.size();
    ASSERT_GT(pad, 0);
    install += std::string(pad, 'u');
    std::string exe = Install(install, "Data");
    auto r = ztest::Run({exe, "-ud"}, install + "/Data");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::string log = ztest::ReadFile(install + "/log.log");
    bool warned = log.find("\r\nLong User Directory (201), I am scared.") != std::string::npos;
    EXPECT_EQ(warned, len == 201) << log;
    EXPECT_EQ(log.find("Long User Directory (200)"), std::string::npos);
  }
}

// What saves killed midway left in the user folder and the data folder is
// removed at start; files that only look alike stay.
TEST(Start, LeftoversOfKilledSavesAreRemoved) {
  ztest::TempDir root;
  std::string exe = Install(root.path(), "Data");
  std::string cfg = root.path() + "/Config";
  fs::create_directories(cfg + "/career");
  for (const char* f : {"/Config/.zsave-a1B2c3", "/Config/career/.zsave-ZZZZZZ", "/Data/.zsave-000000",
                        "/Config/.zsave-short", "/.zsave-abcdef"})
    ztest::WriteFile(root.path() + f, "half a save");
  auto r = ztest::Run({exe, "-ud"}, root.path() + "/Data");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(fs::exists(cfg + "/.zsave-a1B2c3"));
  EXPECT_FALSE(fs::exists(cfg + "/career/.zsave-ZZZZZZ"));
  EXPECT_FALSE(fs::exists(root.path() + "/Data/.zsave-000000"));
  EXPECT_TRUE(fs::exists(cfg + "/.zsave-short"));
  EXPECT_TRUE(fs::exists(root.path() + "/.zsave-abcdef"));  // not one of our folders
  std::string log = ztest::ReadFile(root.path() + "/log.log");
  EXPECT_NE(log.find("removed 2 unfinished saves in"), std::string::npos) << log;
  EXPECT_NE(log.find("removed 1 unfinished save in"), std::string::npos) << log;
}

// Two real processes: this one holds the installation, the copy started in
// it asks us to restore our window and ends with code 0 without logging.
TEST(Start, SecondCopyAsksTheFirstAndLeaves) {
  ztest::TempDir root;
  std::string exe = Install(root.path(), "Data");
  ASSERT_EQ(PlatInstanceAcquire(root.path().c_str(), WinInstanceKey(root.path().c_str())), INSTANCE_FIRST);
  EXPECT_FALSE(PlatInstanceRestoreRequested());
  auto r = ztest::Run({exe, "-ud"}, root.path() + "/Data");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(ztest::WaitFor(PlatInstanceRestoreRequested));
  EXPECT_FALSE(fs::exists(root.file("log.log")));
  EXPECT_FALSE(fs::exists(root.file("Config")));
  PlatInstanceRelease();
  // Once released, the next copy runs.
  r = ztest::Run({exe, "-ud"}, root.path() + "/Data");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(fs::exists(root.file("log.log")));
}

// A lock that cannot be opened (its file is a folder) stops the start before
// there is a log or a crash report: the reason on the standard error, exit
// code 1, no crash.
TEST(Start, InstanceLockThatCannotBeOpened) {
  ztest::TempDir root;
  std::string exe = Install(root.path(), "Data");
  fs::create_directory(root.file("zorvo.lock"));
  for (const char* args : {"", "-dedicated:2005"}) {
    std::vector<std::string> argv = {exe};
    if (*args) argv.push_back(args);
    auto r = ztest::Run(argv, root.path() + "/Data");
    EXPECT_EQ(r.exit_code, 1) << args << ": " << r.output;
    EXPECT_NE(r.output.find("Panic : CreateSemaphore failed"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(root.file("log.log")));
  }
}

TEST(Start, KernelBeginAndEndInOrder) {
  ztest::TempDir root;
  FileSetRoot(root.path().c_str());
  ASSERT_TRUE(KernelBegin());
  EXPECT_TRUE(KernelIsBegun());
  EXPECT_TRUE(fs::exists(root.file("log.log")));
  EXPECT_TRUE(fs::exists(root.file("except.log")));
  EXPECT_DEATH(KernelBegin(), "");
  KernelEnd();
  EXPECT_FALSE(KernelIsBegun());
  EXPECT_DEATH(KernelEnd(), "");
  // Everything ended: the kernel begins again.
  ASSERT_TRUE(KernelBegin());
  KernelEnd();
}

// The build's loading picture is a 294 x 408 BMP.
TEST(Start, SplashPicture) {
  std::string bmp = ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/splash.bmp");
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  auto u32 = [&](size_t at) {
    return (uint32_t)(uint8_t)bmp[at] | (uint32_t)(uint8_t)bmp[at + 1] << 8 | (uint32_t)(uint8_t)bmp[at + 2] << 16 |
           (uint32_t)(uint8_t)bmp[at + 3] << 24;
  };
  EXPECT_EQ(u32(18), 294u);
  EXPECT_EQ(u32(22), 408u);
  EXPECT_EQ(u32(2), bmp.size());
}
