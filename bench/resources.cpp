// Resource-set loading, the options file and text lookups.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_kernel.h"
#include "useful/file.h"
#include "useful/lang.h"
#include "useful/options.h"
#include "useful/resource.h"

namespace {

// Times loading and unloading a resource set, minimizing and maximizing it, reading and saving
// options, and looking up text. Each benchmark first calls Get(), whose first call builds the one
// World they share, files included, so this set-up stays outside the timed loops. The benchmarks
// that load the set also unload it, so the next one starts without it.
void Write(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The kernel in a temporary folder that is also the current folder, with a
// 4 MB set (1 MB resident, 3 MB discardable), an options file and a language.
struct World {
  std::string dir;
  World() {
    dir = BenchKernelUp(64 << 20, true).dir;
    ResourceBegin(".", ".");

    // 64 chunks of 64 KB make the 4 MB: r0 to r15 are the resident 1 MB, r16 to r63 the
    // discardable rest.
    ResourceSetWriter w;
    std::string err;
    std::vector<uint8_t> chunk(64 * 1024, 0x5a);
    for (int i = 0; i < 64; i++)
      w.Add("r" + std::to_string(i), RES_TAG("DATA"), 0, chunk.data(), chunk.size(), i >= 16, &err);
    Write(dir + "/big.res", w.Build());

    std::string opts = "version 1\r\n";
    const char* sections[] = {"GLOBAL", "GX", "SOUND", "CONTROL", "GAME"};
    for (int i = 0; i < 150; i++) {
      // A header before every thirtieth key gives each of the five sections 30 keys: key_30, with
      // the value 90.5, is the first under GX.
      if (i % 30 == 0) opts += std::string("[") + sections[i / 30] + "]\r\n";
      opts += "key_" + std::to_string(i) + " " + std::to_string(i * 3) + ".5\r\n";
    }
    std::ofstream(dir + "/options.def") << opts;
    std::filesystem::create_directories(dir + "/Config");

    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < 2000; i++)
      pairs.emplace_back("Screen" + std::to_string(i % 40) + ":Text" + std::to_string(i), "text");
    std::vector<uint8_t> payload;
    LangBuildPayload("English", pairs, &payload, &err);
    Write(dir + "/English.lng", ResourceSingleImage(LANG_TYPE, 0, payload.data(), payload.size()));
    OptBegin();
    LangBegin();
  }
};

World& Get() {
  static World w;
  return w;
}

void BM_SetLoadResidentAndMap(benchmark::State& state) {
  Get();
  for (auto _ : state) {
    ResourceSetLoad("big.res");
    // r63 is discardable, so this lookup reaches beyond the resident megabyte.
    const void* p = ResourceGetQuietBasic("r63", RES_TAG("DATA"), nullptr, nullptr);
    benchmark::DoNotOptimize(p);
    ResourceSetUnload("big.res");
  }
  // Counts the resident 1 MB only, not the 64 KB of r63.
  state.SetBytesProcessed(int64_t(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_SetLoadResidentAndMap)->Unit(benchmark::kMillisecond);

void BM_SetMinimizeMaximize(benchmark::State& state) {
  Get();
  ResourceSetLoad("big.res");
  for (auto _ : state) {
    ResourceSetMinimize("big.res");
    ResourceSetMaximize("big.res");
  }
  ResourceSetUnload("big.res");
}
BENCHMARK(BM_SetMinimizeMaximize)->Unit(benchmark::kMicrosecond);

void BM_OptionsLoad(benchmark::State& state) {
  Get();
  for (auto _ : state) benchmark::DoNotOptimize(OptReadFile("options.def", false));
}
BENCHMARK(BM_OptionsLoad)->Unit(benchmark::kMicrosecond);

void BM_OptionsSave(benchmark::State& state) {
  Get();
  for (auto _ : state) benchmark::DoNotOptimize(OptSave());
}
BENCHMARK(BM_OptionsSave)->Unit(benchmark::kMicrosecond);

void BM_XlatLookup(benchmark::State& state) {
  Get();
  int i = 0;
  char key[48];
  for (auto _ : state) {
    // 2000 is a multiple of 40, so both remainders always belong to one pair that World built: i =
    // 2030 gives screen30:text30.
    snprintf(key, sizeof key, "screen%d:text%d", i % 40, i % 2000);
    benchmark::DoNotOptimize(XlatLookup(key));
    // 7 shares no factor with 2000, so all 2000 texts come up before one repeats.
    i += 7;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_XlatLookup);

void BM_XlatStringRefresh(benchmark::State& state) {
  Get();
  XlatString s("Screen3:Text123");
  for (auto _ : state) {
    // Bumped before each read, so that no two Text() calls fall in the same generation.
    LangBumpGeneration();
    benchmark::DoNotOptimize(s.Text());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_XlatStringRefresh);

}  // namespace
