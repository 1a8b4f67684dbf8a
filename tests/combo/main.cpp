// The combination runner: the real game through seeded random combinations
// of what players choose and do. Each run goes in a child process of its
// own with private installations, so runs go in parallel.
//
//   combo --seed N               one run, its combination and steps printed
//   combo --seeds 1,2,5-9 [-j N] a fixed set
//   combo --minutes M [-j N]     random seeds for as long as asked
//   --out DIR      where the summary and the files of failed runs go
//   --corpus DIR   saves of passing runs kept for later runs to damage
//   --describe     prints the combinations of the seeds without running them
//   --keep         keeps the logs and user files of passing runs too
//   -j N           game processes at once (a network run counts its games)
//   --displays A-B the X displays the runs take, :A to :B (the free ones)
//   --net-prefix 127.A  network runs use loopback addresses 127.A.N.x
//
// A run that draws damaged files from the corpus keeps a copy of the corpus
// as it drew from it (<run>/corpus), which a rerun of its seed is given.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drive.h"
#include "plan.h"
#include "tests/e2e/harness.h"
#include "testutil.h"
#include "userfiles.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlow = 3.0;
#else
constexpr double kSlow = 1.0;
#endif
// A run that takes longer than this is stopped and counted as a hang (one
// that drives a race to its end: twice this).
constexpr double kChildLimitS = 2400 * kSlow;

void Usage() {
  fprintf(stderr,
          "usage: combo (--seed N | --seeds LIST | --minutes M) [-j N] [--out DIR] [--corpus DIR] [--describe] "
          "[--verbose] [--keep] [--displays A-B] [--net-prefix 127.A]\n");
  exit(2);
}

bool ParseSeeds(const std::string& text, std::vector<uint64_t>* out) {
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, ',')) {
    size_t dash = part.find('-');
    char* end = nullptr;
    uint64_t a = strtoull(part.c_str(), &end, 10);
    if (end == part.c_str()) return false;
    uint64_t b = a;
    if (dash != std::string::npos) {
      b = strtoull(part.c_str() + dash + 1, &end, 10);
      if (*end || b < a || b - a > 100000) return false;
    } else if (*end) {
      return false;
    }
    for (uint64_t s = a; s <= b; s++) out->push_back(s);
  }
  return !out->empty();
}

// "A-B" with 1 <= A <= B <= 9999.
bool ParseDisplays(const std::string& text, int* first, int* last) {
  char tail = 0;
  return sscanf(text.c_str(), "%d-%d%c", first, last, &tail) == 2 && *first >= 1 && *first <= *last && *last <= 9999;
}

// "127.A" with A 0 to 255: a loopback network of its own.
bool ParseNetPrefix(const std::string& text) {
  int a = -1;
  char tail = 0;
  return sscanf(text.c_str(), "127.%d%c", &a, &tail) == 1 && a >= 0 && a <= 255 && text == "127." + std::to_string(a);
}

std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

void WriteResult(const std::string& file, const combo::Plan& p, const combo::Outcome& o) {
  std::ofstream f(file + ".part");
  f << "kind " << (o.kind.empty() ? "pass" : o.kind) << "\n";
  f << "why " << OneLine(o.why) << "\n";
  f << "seconds " << o.seconds << "\n";
  f << "tracks";
  for (const std::string& t : o.tracks) f << " " << t;
  f << "\ncombination " << p.Describe() << "\n";
  f << "steps (the last 60)\n";
  for (size_t i = o.steps.size() > 60 ? o.steps.size() - 60 : 0; i < o.steps.size(); i++)
    f << "  " << OneLine(o.steps[i]) << "\n";
  f << "excerpt\n" << o.excerpt << "\n";
  f.close();
  fs::rename(file + ".part", file);
}

struct Result {
  uint64_t seed = 0;
  std::string kind = "hang", why, combination, text;
  double seconds = 0;
  std::vector<std::string> tracks;
};

Result ReadResult(const std::string& file, uint64_t seed) {
  Result r;
  r.seed = seed;
  std::string text = ztest::ReadFile(file);
  if (text.empty()) {
    r.kind = "hang";
    r.why = "the run left no result (stopped, or the runner itself failed)";
    return r;
  }
  r.text = text;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("kind ", 0) == 0)
      r.kind = line.substr(5);
    else if (line.rfind("why ", 0) == 0)
      r.why = line.substr(4);
    else if (line.rfind("seconds ", 0) == 0)
      r.seconds = atof(line.c_str() + 8);
    else if (line.rfind("combination ", 0) == 0)
      r.combination = line.substr(12);
    else if (line.rfind("tracks", 0) == 0) {
      std::istringstream t(line.substr(6));
      std::string w;
      while (t >> w) r.tracks.push_back(w);
    } else if (line.rfind("steps", 0) == 0)
      break;
  }
  return r;
}

// Copies the corpus as it stands into the run's own folder, so that a rerun
// draws the same damaged files while other runs add to the corpus; the copy.
std::string TakeCorpus(const std::string& corpus, const std::string& out) {
  std::string copy = out + "/corpus";
  for (const combo::Source& s : combo::ReadCorpus(corpus)) {
    std::error_code ec;
    fs::create_directories(fs::path(copy + "/" + s.rel).parent_path(), ec);
    fs::copy_file(s.file, copy + "/" + s.rel, fs::copy_options::overwrite_existing, ec);
  }
  return copy;
}

int RunOne(uint64_t seed, const std::string& out, const std::string& corpus, const combo::RunSettings& how) {
  fs::create_directories(out);
  std::string drawn = corpus.empty() ? corpus : TakeCorpus(corpus, out);
  combo::Plan p = combo::Draw(seed, drawn.empty() ? std::vector<combo::Source>{} : combo::ReadCorpus(drawn));
  combo::RunSettings s = how;
  s.out = out;
  s.corpus = corpus;
  combo::Outcome o = combo::RunPlan(p, s);
  WriteResult(out + "/result.txt", p, o);
  {
    std::ofstream steps(out + "/steps.txt");
    for (const std::string& line : o.steps) steps << line << "\n";
  }
  if (o.kind.empty() && !s.keep) {
    // A passing run keeps nothing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec))
      if (e.path().filename() != "result.txt" && e.path().filename() != "steps.txt") fs::remove_all(e.path(), ec);
  }
  return o.kind.empty() ? 0 : 1;
}

std::vector<combo::Source> none_corpus() { return {}; }

std::string SelfExe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint64_t> seeds;
  double minutes = 0;
  int jobs = 1;
  std::string out, corpus;
  bool describe = false, verbose = false, keep = false;
  std::string displays, net_prefix;
  long one = -1;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--seed") {
      if (!ParseSeeds(next(), &seeds) || seeds.size() != 1) Usage();
    } else if (a == "--seeds") {
      if (!ParseSeeds(next(), &seeds)) Usage();
    } else if (a == "--minutes") {
      minutes = atof(next().c_str());
      if (!(minutes > 0)) Usage();
    } else if (a == "-j") {
      jobs = atoi(next().c_str());
      if (jobs < 1 || jobs > 16) Usage();
    } else if (a == "--out") {
      out = next();
    } else if (a == "--corpus") {
      corpus = next();
    } else if (a == "--describe") {
      describe = true;
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--displays") {
      displays = next();
      int first = 0, last = 0;
      if (!ParseDisplays(displays, &first, &last)) Usage();
      e2e::XServer::UseDisplays(first, last);
    } else if (a == "--net-prefix") {
      net_prefix = next();
      if (!ParseNetPrefix(net_prefix)) Usage();
    } else if (a == "--one") {
      one = atol(next().c_str());
    } else {
      Usage();
    }
  }
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  combo::RunSettings how;
  how.verbose = verbose;
  how.keep = keep;
  how.net_prefix = net_prefix;
  if (one >= 0) return RunOne(uint64_t(one), out, corpus, how);
  // One seed alone runs here, its steps printed as they go.
  if (seeds.size() == 1 && !describe) {
    if (out.empty()) out = fs::temp_directory_path().string() + "/combo-" + std::to_string(getpid());
    printf("%s\n",
           combo::Draw(seeds[0], corpus.empty() ? none_corpus() : combo::ReadCorpus(corpus)).Describe().c_str());
    how.verbose = true;
    int rc = RunOne(seeds[0], out + "/seed-" + std::to_string(seeds[0]), corpus, how);
    printf("%s", ztest::ReadFile(out + "/seed-" + std::to_string(seeds[0]) + "/result.txt").c_str());
    return rc;
  }
  if (seeds.empty() && minutes <= 0) Usage();
  std::vector<combo::Source> none;
  if (describe) {
    for (uint64_t s : seeds) printf("%s\n", combo::Draw(s, none).Describe().c_str());
    return 0;
  }
  if (out.empty()) out = fs::temp_directory_path().string() + "/combo-" + std::to_string(getpid());
  fs::create_directories(out);
  std::string exe = SelfExe();
  bool random_seeds = seeds.empty();
  std::mt19937_64 pick(uint64_t(time(nullptr)) ^ uint64_t(getpid()));
  auto t0 = Clock::now();
  auto elapsed_min = [&] { return std::chrono::duration<double>(Clock::now() - t0).count() / 60.0; };
  struct Child {
    uint64_t seed;
    int games;
    double limit_s;
    Clock::time_point start;
    std::string dir;
  };
  std::map<pid_t, Child> running;
  std::vector<Result> results;
  size_t next_seed = 0;
  uint64_t pending = 0;
  int busy = 0;
  printf("combo: results in %s\n", out.c_str());
  fflush(stdout);
  for (;;) {
    // Start runs while there is room for their games.
    for (;;) {
      bool more = random_seeds ? elapsed_min() < minutes : next_seed < seeds.size();
      if (!more) break;
      // A random seed drawn waits for room like a listed one.
      if (random_seeds && !pending) pending = pick() % 1000000000ull + 1;
      uint64_t seed = random_seeds ? pending : seeds[next_seed];
      combo::Plan p = combo::Draw(seed, corpus.empty() ? none : combo::ReadCorpus(corpus));
      int games = std::min(p.Games(), jobs);
      if (busy + games > jobs && busy > 0) break;
      if (!random_seeds) next_seed++;
      pending = 0;
      std::string dir = out + "/seed-" + std::to_string(seed);
      pid_t pid = fork();
      if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::string s = std::to_string(seed);
        std::vector<const char*> args = {exe.c_str(), "--one", s.c_str(), "--out", dir.c_str()};
        if (!corpus.empty()) args.insert(args.end(), {"--corpus", corpus.c_str()});
        if (!displays.empty()) args.insert(args.end(), {"--displays", displays.c_str()});
        if (!net_prefix.empty()) args.insert(args.end(), {"--net-prefix", net_prefix.c_str()});
        if (verbose) args.push_back("--verbose");
        if (keep) args.push_back("--keep");
        args.push_back(nullptr);
        int nul = open("/dev/null", O_RDONLY);
        dup2(nul, 0);
        execv(exe.c_str(), const_cast<char* const*>(args.data()));
        _exit(127);
      }
      if (pid < 0) break;
      running[pid] = {seed, games, p.finish ? 2 * kChildLimitS : kChildLimitS, Clock::now(), dir};
      busy += games;
      printf("start  seed=%llu  %s\n", (unsigned long long)seed, p.Describe().c_str());
      fflush(stdout);
    }
    if (running.empty()) break;
    int status = 0;
    pid_t done = waitpid(-1, &status, WNOHANG);
    if (done <= 0) {
      // Runs past their limit are stopped with everything they started.
      for (auto& [pid, ch] : running)
        if (std::chrono::duration<double>(Clock::now() - ch.start).count() > ch.limit_s) kill(-pid, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    auto it = running.find(done);
    if (it == running.end()) continue;
    Child ch = it->second;
    running.erase(it);
    busy -= ch.games;
    Result r = ReadResult(ch.dir + "/result.txt", ch.seed);
    results.push_back(r);
    printf("%-6s seed=%llu  %.0f s  %s%s\n", r.kind == "pass" ? "pass" : "FAIL", (unsigned long long)r.seed, r.seconds,
           r.kind == "pass" ? "" : (r.kind + ": ").c_str(), r.kind == "pass" ? "" : r.why.c_str());
    fflush(stdout);
  }
  // The summary: runs, what they covered, what failed.
  std::map<std::string, int> coverage;
  std::map<std::string, int> tracks;
  int failed = 0;
  double run_s = 0;
  for (const Result& r : results) {
    run_s += r.seconds;
    if (r.kind != "pass") failed++;
    for (const std::string& w : combo::CoverageWords(combo::Draw(r.seed, none))) coverage[w]++;
    for (const std::string& t : r.tracks) tracks[t]++;
  }
  std::ostringstream sum;
  sum << "runs " << results.size() << ", failed " << failed << ", wall " << int(elapsed_min() * 60) << " s, run time "
      << int(run_s) << " s\n";
  sum << "seeds:";
  for (const Result& r : results) sum << " " << r.seed;
  sum << "\n\ncovered (choice: runs; drawn without the corpus of saves):\n";
  for (const auto& [w, n] : coverage) sum << "  " << w << ": " << n << "\n";
  sum << "tracks raced (from the logs):";
  for (const auto& [t, n] : tracks) sum << " " << t << "=" << n;
  sum << "\n\n";
  for (const Result& r : results) {
    if (r.kind == "pass") continue;
    std::string dir = out + "/seed-" + std::to_string(r.seed);
    std::error_code ec;
    bool drew = !corpus.empty() && fs::exists(dir + "/corpus", ec);
    sum << "FAIL seed=" << r.seed << " [" << r.kind << "] " << r.why << "\n  rerun: combo --seed " << r.seed
        << (drew ? " --corpus " + dir + "/corpus" : "") << "\n  files: " << dir << "\n";
    std::string text = r.text;
    size_t ex = text.find("\nexcerpt\n");
    sum << "  combination: " << r.combination << "\n";
    if (ex != std::string::npos) {
      std::istringstream lines(text.substr(ex + 9));
      std::string l;
      for (int n = 0; n < 30 && std::getline(lines, l); n++) sum << "    " << l << "\n";
    }
    sum << "\n";
  }
  ztest::WriteFile(out + "/summary.txt", sum.str());
  printf("\n%s", sum.str().c_str());
  return failed ? 1 : 0;
}
