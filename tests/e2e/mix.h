// The game's mix as SDL's disk driver writes it (16-bit stereo at 22050 Hz),
// and where in it one of the game's own samples was played.
#pragma once

#include <string>
#include <vector>

namespace e2e {

constexpr int kMixRate = 22050;
constexpr int kMixFrameBytes = 4;  // 16-bit stereo

// The mix from byte `from` on (whole frames), left and right summed.
std::vector<float> MixMono(const std::string& raw, size_t from = 0);

// The samples of a resource set (e.g. the built common.res), by name; empty
// when the set or the sample cannot be read.
std::vector<float> SampleOf(const std::string& set, const std::string& name);

// How a sample shows in a mix: the best normalised correlation of its start
// (0..1) with the mix at any place and any pitch the sound system may give
// it there (a moving listener shifts it by a few percent), and where.
struct SampleMatch {
  double score = 0;
  double at_s = -1;  // seconds from the start of the mix
  double pitch = 1;
};
SampleMatch FindSample(const std::vector<float>& mix, const std::vector<float>& sample);
// The same at every place of a short mix, not only where its energy rises
// (a sound starting over a loud engine), over pitches within +-pitch_range.
SampleMatch FindSampleAnywhere(const std::vector<float>& mix, const std::vector<float>& sample, double pitch_range);

}  // namespace e2e
