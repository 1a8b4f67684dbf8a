// The real game's own 16-car race at 1024x768 under a private X server,
// reached as a player reaches it: main menu, single race, the pre-race
// screen (the grid) and its Race!. For each track: the load the player
// waits, from that click to the flip of the first race frame (goal <= 0.5 s;
// of it, BM_RaceLoad times only the world's begin, at 640x480, and the
// set-up, which comes before the pre-race screen); then the game's
// flips (ZORVO_FRAME_TIMES) over the first seconds of the race, as the
// field leaves the grid in front of the player's car: frames a second and
// the rate of the slowest 1% of frames (goals 60 and 58 with two rasterizer
// threads), the spread of the gaps between flips (median, 1st and 99th
// percentile, the extremes, and the share within 16 ms +-2 of the last
// flip), the time the hypervisor took from the benchmark's processors
// meanwhile (a quiet machine takes next to none), and the peak resident
// memory of the game's process (goal <= 64 MB with four). Arguments: the
// track's number, the rasterizer threads. Skipped without Xvfb and xdotool.
// ZORVO_BENCH_KEEP=<folder> keeps each run's log, flip times and the steps
// of each race frame (ZORVO_FRAME_TRACE) there; ZORVO_BENCH_VIDEO adds
// video settings (menufps=0 to draw and flip unpaced).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/crawler.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/screens.h"

namespace fs = std::filesystem;

namespace {

constexpr double kGoalLoadS = 0.5, kGoalFps = 60, kGoalLowFps = 58, kGoalPeakMb = 64;
constexpr double kBeatMs = 16, kBeatSlackMs = 2;  // a flip on the beat: this long after the last
constexpr double kRaceSeconds = 12;               // of frames counted, from the first race frame on
constexpr int kWaitMs = 120000;

using Clock = std::chrono::steady_clock;

e2e::XServer* TheX(std::string* why) {
  static std::unique_ptr<e2e::XServer> x;
  static std::string failed;
  if (!x && failed.empty()) {
    failed = e2e::MissingTools();
    if (failed.empty()) {
      x = std::make_unique<e2e::XServer>();
      if (!x->Start(1024, 768)) {
        failed = "no X server: " + x->why();
        x.reset();
      }
    }
  }
  *why = failed;
  return x.get();
}

bool WaitWindow(e2e::Game& game, const std::string& dump, const std::string& window, int wait_ms = kWaitMs) {
  auto until = Clock::now() + std::chrono::milliseconds(wait_ms);
  e2e::UiDump d;
  while (Clock::now() < until && game.Running()) {
    if (e2e::ReadUiDump(dump, &d) && d.window == window) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Clicks until the window comes (a click before the screen is ready is lost).
bool ClickTo(e2e::Game& game, const std::string& dump, int x, int y, const std::string& window) {
  for (int i = 0; i < 20 && game.Running(); i++) {
    game.Click(x, y);
    if (WaitWindow(game, dump, window, 5000)) return true;
  }
  return false;
}

// The seconds until the log holds text, polled every millisecond from t0;
// negative when it never does.
double WaitLogFrom(e2e::Game& game, const std::string& text, Clock::time_point t0) {
  for (;;) {
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (game.Log().find(text) != std::string::npos) return t;
    if (t * 1000 > kWaitMs || !game.Running()) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<long long> FrameTimes(const std::string& path) {
  std::vector<long long> t;
  std::ifstream in(path);
  long long v;
  while (in >> v) t.push_back(v);
  return t;
}

// The time the hypervisor took from the processors this program may run
// on (and the game with it), in milliseconds since boot: a race's frames
// are late while it does, whatever the game does.
double StolenMs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  std::ifstream in("/proc/stat");
  std::string line;
  double ticks = 0;
  while (std::getline(in, line)) {
    int cpu = -1;
    unsigned long long user, nice, system, idle, iowait, irq, softirq, steal;
    if (sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle,
               &iowait, &irq, &softirq, &steal) == 9 &&
        cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set))
      ticks += (double)steal;
  }
  return ticks * 1000.0 / (double)sysconf(_SC_CLK_TCK);
}

double PeakResidentMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

void GameRace(benchmark::State& state) {
  std::string why;
  e2e::XServer* x = TheX(&why);
  if (!x) {
    state.SkipWithError(why.c_str());
    return;
  }
  const int track = (int)state.range(0), threads = (int)state.range(1);
  double load = 0, fps = 0, low = 0, peak = 0, stolen = 0;
  double gap_min = 0, gap_p1 = 0, gap_median = 0, gap_p99 = 0, gap_max = 0, on_beat = 0;
  for (auto _ : state) {
    // The files the game writes while it races, in memory: the widget dump
    // it rewrites as the race's texts change, by a rename that on a disk
    // waits for the disk, and the flip times. It outlives the game, which
    // writes there until it stops.
    const ztest::TempDir mem("/dev/shm");
    e2e::Game game(*x, "bench-race-" + std::to_string(track));
    fs::create_directories(game.root() + "/Config");
    std::ofstream(game.root() + "/Config/options.cfg")
        << "version 1\n[GX]\nvideo_mode 4\n[GAME]\ncar_count 16\nai_car_count 15\n[GLOBAL]\ntrack_no " << track << "\n";
    const std::string dump = mem.file("widgets.txt"), times = mem.file("frames.txt");
    e2e::GameOptions o;
    std::string video = "ZORVO_VIDEO=threads=" + std::to_string(threads);
    if (const char* more = getenv("ZORVO_BENCH_VIDEO")) video += std::string(",") + more;
    o.env = {"ZORVO_UI_DUMP=" + dump, video, "ZORVO_FRAME_TIMES=" + times};
    const char* keep = getenv("ZORVO_BENCH_KEEP");
    const std::string trace = mem.file("trace.txt");
    if (keep) o.env.push_back("ZORVO_FRAME_TRACE=" + trace);
    if (!game.Start(o) || !WaitWindow(game, dump, "main_menu")) {
      state.SkipWithError(("no main menu\n" + game.LogTail()).c_str());
      return;
    }
    if (!ClickTo(game, dump, e2e::SINGLE_RACE_X, e2e::SINGLE_RACE_Y, "single_race")) {
      state.SkipWithError(("no single race screen\n" + game.LogTail()).c_str());
      return;
    }
    if (!ClickTo(game, dump, e2e::RACE_X, e2e::RACE_Y, "prerace")) {
      state.SkipWithError(("no pre-race screen\n" + game.LogTail()).c_str());
      return;
    }
    // The pointer rests on Race! before the clock starts, as a player's
    // does: the load counts one click of the tool, not its moves.
    game.MouseMoveTo(e2e::RACE_X, e2e::RACE_Y);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the screen's own first frames
    const size_t menu_frames = FrameTimes(times).size();
    auto t0 = Clock::now();
    game.Xdotool("click --window %W 1");
    if (WaitLogFrom(game, "First race frame shown", t0) < 0) {
      state.SkipWithError(("no race frame\n" + game.LogTail()).c_str());
      return;
    }
    const double stolen0 = StolenMs();
    std::this_thread::sleep_for(std::chrono::duration<double>(kRaceSeconds + 0.5));
    stolen = StolenMs() - stolen0;
    peak = PeakResidentMb(game.pid());
    std::vector<long long> t = FrameTimes(times);
    if (keep) {  // the run's log, flips and frame steps, to look at
      const std::string stem = std::string(keep) + "/track" + std::to_string(track) + "-" + std::to_string(threads);
      std::ofstream(stem + ".log") << game.Log();
      std::error_code ec;
      fs::copy_file(times, stem + ".frames", fs::copy_options::overwrite_existing, ec);
      fs::copy_file(trace, stem + ".trace", fs::copy_options::overwrite_existing, ec);
    }
    // The race's frames: from the one after the load's gap (the longest
    // after the click) on. The load ends at that flip (the same clock).
    size_t first = 0;
    for (size_t i = std::max<size_t>(menu_frames, 1); i < t.size(); i++)
      if (!first || t[i] - t[i - 1] > t[first] - t[first - 1]) first = i;
    if (first) {
      const long long click_us = std::chrono::duration_cast<std::chrono::microseconds>(t0.time_since_epoch()).count();
      load = (double)(t[first] - click_us) * 1e-6;
    }
    std::vector<long long> gaps;
    for (size_t i = first + 1; i < t.size() && t[i] - t[first] <= kRaceSeconds * 1e6; i++)
      gaps.push_back(t[i] - t[i - 1]);
    // A game that records no flips still gives its load and memory.
    if (gaps.size() < 10) {
      state.SetLabel("no frame times recorded");
    } else {
      double span = 0;
      for (long long g : gaps) span += (double)g;
      fps = gaps.size() / (span * 1e-6);
      auto beat = [](long long g) { return std::abs((double)g * 1e-3 - kBeatMs) <= kBeatSlackMs; };
      on_beat = 100.0 * (double)std::count_if(gaps.begin(), gaps.end(), beat) / (double)gaps.size();
      std::sort(gaps.begin(), gaps.end());
      auto at = [&gaps](size_t pct) { return (double)gaps[std::min(gaps.size() - 1, gaps.size() * pct / 100)] * 1e-3; };
      low = 1e3 / at(99);
      gap_min = (double)gaps.front() * 1e-3;
      gap_p1 = at(1);
      gap_median = at(50);
      gap_p99 = at(99);
      gap_max = (double)gaps.back() * 1e-3;
    }
    state.SetIterationTime(load);
  }
  state.counters["load_s"] = load;
  state.counters["load_goal_s"] = kGoalLoadS;
  state.counters["fps"] = fps;
  state.counters["fps_goal"] = kGoalFps;
  state.counters["slowest_1pct_fps"] = low;
  state.counters["slowest_1pct_goal"] = kGoalLowFps;
  state.counters["flip_gap_min_ms"] = gap_min;
  state.counters["flip_gap_p1_ms"] = gap_p1;
  state.counters["flip_gap_median_ms"] = gap_median;
  state.counters["flip_gap_p99_ms"] = gap_p99;
  state.counters["flip_gap_max_ms"] = gap_max;
  state.counters["on_beat_pct"] = on_beat;
  state.counters["stolen_ms"] = stolen;
  state.counters["peak_mb"] = peak;
  state.counters["peak_goal_mb"] = kGoalPeakMb;
}

void Tracks(benchmark::internal::Benchmark* b) {
  for (int threads : {2, 4})
    for (int track = 0; track < 9; track++) b->Args({track, threads});
}
BENCHMARK(GameRace)->Apply(Tracks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
