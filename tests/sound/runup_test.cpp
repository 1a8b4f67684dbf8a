// The engine run-up tool: a synthesized engine from idle to the red line
// through the manager and the software mixer into a WAV file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/fastmix.h"
#include "testutil.h"

namespace {

// Zero crossings per second and RMS of the left channel over [a, b) seconds.
void Measure(const std::vector<int16_t>& lr, double a, double b, double* zcr, double* rms) {
  size_t i0 = size_t(a * 22050), i1 = size_t(b * 22050);
  int crossings = 0;
  double sum = 0;
  for (size_t i = i0 + 1; i < i1; i++) {
    int16_t x = lr[2 * i], p = lr[2 * i - 2];
    if ((x >= 0) != (p >= 0)) crossings++;
    sum += double(x) * x;
  }
  *zcr = crossings / (b - a);
  *rms = std::sqrt(sum / double(i1 - i0)) / 32768.0;
}

}  // namespace

TEST(EngineRunUp, RisesInPitchAndLoudness) {
  std::string tool = ZORVO_BUILD_DIR "/tools/soundbuild/engine_runup";
  ztest::TempDir dir;
  auto r = ztest::Run({tool, ZORVO_DATA_DIR, dir.file("runup.wav"), "2"}, dir.path(), 60);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string wav = ztest::ReadFile(dir.file("runup.wav"));
  ASSERT_GT(wav.size(), 44u);
  ASSERT_EQ(wav.substr(0, 4), "RIFF");
  ASSERT_EQ(wav.substr(8, 8), "WAVEfmt ");
  uint32_t data_bytes;
  memcpy(&data_bytes, wav.data() + 40, 4);
  ASSERT_EQ(data_bytes, wav.size() - 44);
  std::vector<int16_t> lr(data_bytes / 2);
  memcpy(lr.data(), wav.data() + 44, data_bytes);
  EXPECT_NEAR(double(lr.size()) / 2 / 22050, 2.0, 0.05);
  // Over 2 s: idle to 0.25 s, full throttle to 1.25 s (near the red line).
  double idle_zcr, idle_rms, high_zcr, high_rms;
  Measure(lr, 0.02, 0.24, &idle_zcr, &idle_rms);
  Measure(lr, 1.0, 1.24, &high_zcr, &high_rms);
  EXPECT_GT(idle_rms, 0.03) << "the idle is silent";
  EXPECT_GT(high_rms, idle_rms * 1.2);
  EXPECT_GT(high_zcr, idle_zcr * 1.5);
  int16_t peak = 0;
  for (int16_t s : lr) peak = std::max<int16_t>(peak, int16_t(std::abs(int(s))));
  // Below the limiter's knee: the engine alone is as loud as its samples and
  // gains make it, the limiter leaves it alone.
  EXPECT_LT(peak, MIX_LIMIT_KNEE >> 8) << "the engine alone reaches the limiter";
}
