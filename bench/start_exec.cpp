// Start of the real executable, as a player starts it, to the log line of
// its first screen: a normal start to "Main menu shown" (goal <= 1 s) and
// the benchmark race ("-ub") to "First race frame shown". Each run is a
// fresh process from an installation of its own in a temporary folder (a
// copy of the executable beside links to the built data), on SDL's dummy
// drivers; the time is wall time from fork to the line, polled every
// millisecond; the process is killed once the line is there. Runs with
// SDL_VIDEODRIVER set in the environment use that driver instead (an X
// display under Xvfb, say).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kGiveUpSeconds = 30.0;

// <tmp>/Data holding a copy of the executable and links to the rest of the
// built data; the log is <tmp>/log.log.
struct Install {
  std::string root;
  bool ok = false;
  Install() {
    fs::path exe = fs::read_symlink("/proc/self/exe");
    fs::path data = exe.parent_path().parent_path() / "Data";
    char tmpl[] = "/tmp/zorvo-bench-start-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    root = tmpl;
    std::error_code ec;
    fs::create_directories(root + "/Data", ec);
    for (const auto& e : fs::directory_iterator(data, ec)) {
      fs::path to = fs::path(root) / "Data" / e.path().filename();
      if (e.path().filename() == "zorvo")
        fs::copy_file(e.path(), to, fs::copy_options::overwrite_existing, ec);
      else
        fs::create_symlink(e.path(), to, ec);
    }
    ok = fs::exists(root + "/Data/zorvo");
  }
  ~Install() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

Install& TheInstall() {
  static Install i;
  return i;
}

bool LogHas(const std::string& path, const std::string& line) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str().find(line) != std::string::npos;
}

// Seconds from fork to the line in the log; negative when it never came.
double TimeToLine(const std::vector<std::string>& args, const std::string& line) {
  const Install& in = TheInstall();
  std::string log = in.root + "/log.log";
  fs::remove(log);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir((in.root + "/Data").c_str()) != 0) _exit(127);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    freopen("/dev/null", "w", stdout);
    execv("./zorvo", argv.data());
    _exit(127);
  }
  double seen = -1;
  for (;;) {
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (LogHas(log, line)) {
      seen = t;
      break;
    }
    int status;
    if (t > kGiveUpSeconds || waitpid(pid, &status, WNOHANG) == pid) break;
    timespec ms{0, 1000000};
    nanosleep(&ms, nullptr);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return seen;
}

void Start(benchmark::State& state, const std::vector<std::string>& args, const char* line, double goal) {
  if (!TheInstall().ok) {
    state.SkipWithError("no built executable beside this program's Data folder");
    return;
  }
  for (auto _ : state) {
    double s = TimeToLine(args, line);
    if (s < 0) {
      state.SkipWithError((std::string("the log never showed \"") + line + "\"").c_str());
      return;
    }
    state.SetIterationTime(s);
  }
  if (goal > 0) state.counters["goal_s"] = goal;
}

void BM_StartToMainMenu(benchmark::State& state) { Start(state, {"./zorvo"}, "Main menu shown", 1.0); }
BENCHMARK(BM_StartToMainMenu)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartToFirstRaceFrame(benchmark::State& state) {
  Start(state, {"./zorvo", "-ub"}, "First race frame shown", 0);
}
BENCHMARK(BM_StartToFirstRaceFrame)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
