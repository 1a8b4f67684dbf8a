// The hardware list of the start-up log, from a made-up /proc and /sys.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/sdl_sysinfo.h"
#include "testutil.h"

namespace {

// Runs SysListHardware against a temporary directory standing in for the file system root and
// compares the reported lines, in order, with an exact list. The callback appends to this shared
// vector, so each test clears it before a call. The audio driver comes from the environment, which
// must be set before the call and is restored when the scope ends.
std::vector<std::string> g_lines;
void Collect(const char* line) { g_lines.push_back(line); }

// SDL_AUDIODRIVER set for a scope, and put back after it.
class AudioDriverEnv {
 public:
  explicit AudioDriverEnv(const char* name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    const char* old = getenv("SDL_AUDIODRIVER");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("SDL_AUDIODRIVER", name, 1);
  }
  ~AudioDriverEnv() {
    if (had_)
      setenv("SDL_AUDIODRIVER", old_.c_str(), 1);
    else
      unsetenv("SDL_AUDIODRIVER");
  }

 private:
  // Tells an unset variable from one set to an empty string, so the destructor knows whether to
  // restore or remove it.
  bool had_ = false;
  std::string old_;
};

// A null rev leaves the revision file out. The ASSERT inside needs a void function, and its
// failure leaves only this helper, not the calling test.
void Device(const ztest::TempDir& d, const std::string& slot, const char* cls, const char* vendor, const char* device,
            const char* rev) {
  std::string p = d.path() + "/sys/bus/pci/devices/" + slot;
  ASSERT_EQ(system(("mkdir -p '" + p + "'").c_str()), 0);
  ztest::WriteFile(p + "/class", std::string(cls) + "\n");
  ztest::WriteFile(p + "/vendor", std::string(vendor) + "\n");
  ztest::WriteFile(p + "/device", std::string(device) + "\n");
  if (rev) ztest::WriteFile(p + "/revision", std::string(rev) + "\n");
}

TEST(Hardware, ListsProcessorDriversAndDevices) {
  ztest::TempDir d;
  ASSERT_EQ(system(("mkdir -p '" + d.path() + "/proc'").c_str()), 0);
  std::string long_model(600, 'M');
  // Two processors with different models: both are counted, but only the first is named, cut to
  // 160 characters.
  ztest::WriteFile(d.path() + "/proc/cpuinfo", "processor\t: 0\nmodel name\t: " + long_model +
                                                   "\nflags\t: fpu\n\nprocessor\t: 1\nmodel name\t: other\n");
  Device(d, "0000:00:02.0", "0x030000", "0x8086", "0x3e92", "0x02");
  Device(d, "0000:00:1f.0", "0x080100", "0x8086", "0xa306", "0x10");  // system peripheral: skipped
  Device(d, "0000:01:00.0", "0x040300", "0x10de", "0x10f0", nullptr);
  g_lines.clear();
  AudioDriverEnv audio("dummy");
  SysListHardware(d.path().c_str(), Collect);
  // The class code picks the description: 0x03 gives a display controller, 0x04 a multimedia one.
  // The second device has no revision file, so its block ends after Mfg.
  std::vector<std::string> want = {
      "    Processor:  " + long_model.substr(0, 160),
      "   Processors:  2",
      " Video driver:  none",
      " Audio driver:  dummy",
      "-----------------------",
      "   DeviceDesc:  Display controller 0x3e92 (0000:00:02.0)",
      "          Mfg:  0x8086",
      "   HWRevision:  0x02",
      "-----------------------",
      "   DeviceDesc:  Multimedia controller 0x10f0 (0000:01:00.0)",
      "          Mfg:  0x10de",
  };
  EXPECT_EQ(g_lines, want);
  // The 600-character model would break this limit if uncut; as listed, that line has 16 + 160 =
  // 176 characters.
  for (const std::string& l : g_lines) EXPECT_LT(l.size(), 255u);
}

// The root is an empty directory, so the processor lines and device blocks must vanish without an
// error line in their place.
TEST(Hardware, MissingFilesListOnlyTheDrivers) {
  ztest::TempDir d;
  g_lines.clear();
  AudioDriverEnv audio("dummy");
  SysListHardware(d.path().c_str(), Collect);
  std::vector<std::string> want = {" Video driver:  none", " Audio driver:  dummy"};
  EXPECT_EQ(g_lines, want);
}

// The line names the driver the sound will really get: the one asked for,
// not the first one SDL knows, and none when the one asked for is missing.
TEST(Hardware, AudioDriverIsTheOneThatWillBeUsed) {
  ztest::TempDir d;
  struct {
    const char* asked;
    const char* line;
  } cases[] = {{"dummy", " Audio driver:  dummy"}, {"no-such-driver", " Audio driver:  none"}};
  for (const auto& c : cases) {
    AudioDriverEnv audio(c.asked);
    g_lines.clear();
    SysListHardware(d.path().c_str(), Collect);
    // Stops here on a wrong count, since the next line reads index 1.
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[1], c.line) << c.asked;
  }
}

}  // namespace
