// The generated sample data: every sample the program's code asks for is in
// common.res, in the format the software mixer plays, and the samples the
// game loops join up without a click.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "sound/ensfile.h"
#include "sound/sfxfile.h"
#include "sound_stack.h"
#include "testutil.h"
#include "useful/resource.h"

namespace {

// Sample names the program's sources ask for: literals, and "%d" names for
// the engine's layers. Names built from a car's own name ("%s...") belong to
// the car data.
std::set<std::string> NamesInSources() {
  // The result is a set, so a name used in several files is checked once. The default-constructed
  // iterator in the match loop marks the end of the matches.
  std::set<std::string> names;
  // The raw string needs its own delimiter because the pattern contains a parenthesis followed by
  // a quote. A literal with a slash, such as a path inside a set, does not match.
  const std::regex lit(R"re("([A-Za-z0-9_%]+\.(sfx|ens))")re");
  for (const char* dir : {"sound", "physics", "race", "ui", "frontend", "career", "multi", "ai", "app", "graphics"}) {
    std::filesystem::path root = std::filesystem::path(ZORVO_SOURCE_DIR) / dir;
    // A missing directory is skipped, since the recursive iterator would throw on it.
    if (!std::filesystem::exists(root)) continue;
    for (auto& f : std::filesystem::recursive_directory_iterator(root)) {
      std::string ext = f.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::string text = ztest::ReadFile(f.path().string());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), lit); it != std::sregex_iterator(); ++it) {
        std::string n = (*it)[1];
        if (n.find("%s") != std::string::npos) continue;
        size_t d = n.find("%d");
        if (d == std::string::npos) {
          names.insert(n);
          continue;
        }
        // For "engine%d.sfx", d is 6, so the pieces are "engine", the layer number and ".sfx"; d +
        // 2 steps over the "%d" itself.
        for (int i = 0; i < ENGINE_LAYERS; i++) names.insert(n.substr(0, d) + std::to_string(i) + n.substr(d + 2));
      }
    }
  }
  return names;
}

// Returns a copy of the sample data, which stays usable after the caller forgets the resource. The
// length counts samples, so the copy takes two bytes for each one and suits 16-bit data only.
std::vector<int16_t> Samples(const void* res, int size) {
  SfxInfo info;
  char err[96];
  EXPECT_TRUE(SfxParse(res, uint32_t(size), SFX_VERSION, &info, err, sizeof err)) << err;
  std::vector<int16_t> s(static_cast<size_t>(info.sample_len));
  memcpy(s.data(), info.bytes, s.size() * 2);
  return s;
}

}  // namespace

TEST(SampleData, EverySampleTheCodeAsksForExists) {
  snd::Stack stack;
  std::set<std::string> names = NamesInSources();
  // Guards the scan itself: a pattern that matched nothing would leave an empty set, and the last
  // loop would then pass without checking anything. engine0 and engine6 show that "%d" names are
  // expanded at both ends.
  for (const char* n : {"click.sfx", "squeal.sfx", "engine.ens", "engine0.sfx", "engine6.sfx"})
    EXPECT_TRUE(names.count(n)) << n << " not found by the source scan";
  // The idle sample of the shared engine name, which cars without their own use.
  names.insert("enginei.sfx");
  for (const std::string& n : names) EXPECT_TRUE(ResourceExists(("common.res/" + n).c_str())) << n;
}

TEST(SampleData, SamplesAreSixteenBitMonoAt22050) {
  snd::Stack stack;
  // A car's own samples are in its set.
  for (const char* car : {"zorvo", "kestrel"}) {
    std::string set = std::string(car) + ".car";
    // The link puts the car's set in the working directory under the bare name that
    // ResourceSetLoad is given. symlink fails if that name is already there, so the test needs a
    // directory without it.
    EXPECT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/" + set).c_str(), set.c_str()), 0) << set;
    ResourceSetLoad(set.c_str());
  }
  std::istringstream list(ztest::ReadFile(ZORVO_SOURCE_DIR "/data/sounds/sounds.txt"));
  std::string line;
  int count = 0;
  while (std::getline(list, line)) {
    std::istringstream ls(line);
    std::string name;
    // Only the first word of a line is the sample's name. Blank lines and lines starting with #
    // are passed over and not counted.
    if (!(ls >> name) || name[0] == '#') continue;
    int version = -1, size = 0;
    const void* res = ResourceGetBasic(name.c_str(), RES_TAG("SFX0"), &version, &size);
    // A missing sample ends the test here, because the parse below reads through the pointer.
    ASSERT_NE(res, nullptr) << name;
    EXPECT_EQ(version, SFX_VERSION) << name;
    SfxInfo info;
    char err[96];
    ASSERT_TRUE(SfxParse(res, uint32_t(size), version, &info, err, sizeof err)) << name << ": " << err;
    EXPECT_EQ(info.fmt.format_tag, 1) << name;
    EXPECT_EQ(info.fmt.channels, 1) << name;
    EXPECT_EQ(info.fmt.samples_per_sec, 22050u) << name;
    EXPECT_EQ(info.fmt.bits_per_sample, 16) << name;
    // An exact match, so a sample cut short or followed by stray bytes fails.
    EXPECT_EQ(info.data_size + 22, uint32_t(size)) << name;
    // 200 samples at 22050 a second are about 9 ms.
    EXPECT_GT(info.sample_len, 200) << name;
    ResourceForget(res);
    count++;
  }
  // The sets are unloaded only after the loop has given back each sample it took from them.
  for (const char* set : {"zorvo.car", "kestrel.car"}) ResourceSetUnload(set);
  // A floor on the count, so an empty or unreadable list cannot pass by checking nothing.
  EXPECT_GE(count, 28);
  int version = -1, size = 0;
  const void* ens = ResourceGetBasic("engine.ens", RES_TAG("ESFX"), &version, &size);
  ASSERT_NE(ens, nullptr);
  EXPECT_EQ(version, ENGINESFX_VER);
  EXPECT_EQ(size, 228);
  ResourceForget(ens);
}

// Playing a loop puts the first sample right after the last, so that jump is measured against the
// steepest step between neighbours inside the sample. If the steepest step is 900, a loop ending
// at -300 and starting at 500 passes with a jump of 800.
TEST(SampleData, LoopedSamplesJoinWithoutAClick) {
  snd::Stack stack;
  for (const char* name :
       {"engine0.sfx", "engine1.sfx", "engine2.sfx", "engine3.sfx", "engine4.sfx", "engine5.sfx", "engine6.sfx",
        "enginei.sfx", "squeal.sfx", "road1.sfx", "scrape.sfx", "start.sfx", "horn.sfx", "note.sfx"}) {
    int version, size;
    const void* res = ResourceGetBasic(name, RES_TAG("SFX0"), &version, &size);
    ASSERT_NE(res, nullptr) << name;
    std::vector<int16_t> s = Samples(res, size);
    int max_step = 0;
    long long sum2 = 0;
    // Starts at 1 because each step looks back one sample. The sum is 64-bit since two full-scale
    // squares, about 1.07 billion each, already overflow an int.
    for (size_t i = 1; i < s.size(); i++) {
      max_step = std::max(max_step, std::abs(int(s[i]) - int(s[i - 1])));
      sum2 += (long long)s[i] * s[i];
    }
    int wrap = std::abs(int(s.front()) - int(s.back()));
    EXPECT_LE(wrap, max_step) << name << ": the loop's join jumps further than the sample ever does";
    // Without this check a silent sample would pass, as its join and its steepest step are both 0.
    double rms = std::sqrt(double(sum2) / double(s.size()));
    EXPECT_GT(rms, 1500.0) << name << " is nearly silent";
    ResourceForget(res);
  }
}

// A one-shot begins from silence and drops back to it, so a large first or last value would be
// heard as a click. The limit is looser at the start, 2000 against 300, which leaves room for a
// sharp attack.
TEST(SampleData, OneShotsStartAndEndQuietly) {
  snd::Stack stack;
  for (const char* name :
       {"click.sfx", "crash1.sfx", "crash2.sfx", "crash3.sfx", "splash.sfx", "shift1.sfx", "ready.sfx", "go.sfx",
        "false.sfx", "fx_test.sfx", "cleft.sfx", "cright.sfx", "cboth.sfx", "cclear.sfx"}) {
    int version, size;
    const void* res = ResourceGetBasic(name, RES_TAG("SFX0"), &version, &size);
    ASSERT_NE(res, nullptr) << name;
    std::vector<int16_t> s = Samples(res, size);
    EXPECT_LT(std::abs(int(s.front())), 2000) << name;
    EXPECT_LT(std::abs(int(s.back())), 300) << name;
    ResourceForget(res);
  }
}
