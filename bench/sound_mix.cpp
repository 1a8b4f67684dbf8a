// Software mixer: voices mixed into one second of 22050 Hz stereo output.
// "audio_x" is seconds of output mixed per second of CPU time (real time is
// 1); "voice_x" the same times the number of voices. The loud case's sum is
// far over full scale all the time, so the limiter works on every value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench_kernel.h"
#include "sound/softmxr.h"
#include "useful/file.h"

namespace {

void MixOneSecond(benchmark::State& state, bool eight_bit, double amplitude = 8000.0, float volume = 0.5f) {
  BenchKernelUp();
  const int voices = int(state.range(0));
  SoftwareMixer mixer;
  mixer.output_8bit = eight_bit;
  MixerSetEffectsVolume(0.8f);
  // Looped samples of different lengths, pitches and pans: every voice plays
  // through the whole second.
  std::vector<std::vector<int16_t>> data(static_cast<size_t>(voices));
  for (int v = 0; v < voices; v++) {
    int n = 3000 + 977 * v;
    data[size_t(v)].resize(size_t(n));
    for (int i = 0; i < n; i++) data[size_t(v)][size_t(i)] = int16_t(amplitude * std::sin(i * (0.01 + 0.003 * v)));
    SoftSound* s = mixer.CreateFromSamples(data[size_t(v)].data(), n);
    s->SetFrequency(0.5f + 0.05f * float(v % 30));
    s->SetPanning(float(v % 9) / 4.0f - 1.0f);
    s->SetVolume(volume);
    s->PlayLooping();
  }
  const int frames = 22050;
  const uint32_t bytes = uint32_t(frames * (eight_bit ? 2 : 4));
  std::vector<uint8_t> out(bytes);
  for (auto _ : state) {
    // As the wave output hands it out: 2940 bytes a tick.
    for (uint32_t at = 0; at < bytes; at += 2940)
      mixer.MixRegion(out.data() + at, std::min<uint32_t>(2940, bytes - at));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["audio_x"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["voice_x"] = benchmark::Counter(double(state.iterations()) * voices, benchmark::Counter::kIsRate);
  while (mixer.Count()) delete mixer.At(0);
}

void BM_Mix16(benchmark::State& state) { MixOneSecond(state, false); }
void BM_Mix8(benchmark::State& state) { MixOneSecond(state, true); }
void BM_Mix16Loud(benchmark::State& state) { MixOneSecond(state, false, 30000.0, 1.0f); }

}  // namespace

BENCHMARK(BM_Mix16)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix16Loud)->Arg(32)->Unit(benchmark::kMillisecond);
