// A dedicated race server with 8 clients racing on the in-process network
// on a stepped clock: the work of the server's loop per second of race
// (its own thread CPU time, a step each 5 ms), the bytes a client sends and
// receives each second, and the largest datagram of every race control and
// race data packet type seen from the lobby to the race (all must stay
// below the 220-byte limit).
//
// Then the real dedicated server process (build/Data/zorvo -dedicated, or
// the executable ZORVO_DEDICATED_EXE names, to compare two builds) on
// loopback with its real sleeps: its share of one core and its wake-ups a
// second from /proc, idle with nobody connected (goal <= 0.2%) and with 8
// clients of this process racing (goal <= 1%).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_kernel.h"
#include "multi/carstate.h"
#include "multi/dataport.h"
#include "multi/memnet.h"
#include "multi/raceclient.h"
#include "multi/raceproto.h"
#include "multi/raceserver.h"
#include "multi/session.h"
#include "multi/socket.h"
#include "tests/support/race_net_hooks.h"
#include "useful/random.h"
#include "useful/timer.h"

namespace {

int64_t g_ns = 0;
int64_t Now() { return g_ns; }
void Wait(PlatCond*, PlatMutex*, int64_t when) {
  if (when > g_ns) g_ns = when;
}
const TimeSource kSource = {Now, Wait};

int LogToStderr(const char* text) {
  fprintf(stderr, "%s\n", text);
  return 0;
}

// The kernel once; the stepped clock, or the monotonic one for the real
// server process and its clients.
struct Kernel {
  explicit Kernel(bool stepped = true) {
    static bool begun = false;
    if (!begun) g_ns = 1000000000;
    TimerSetSource(stepped ? &kSource : nullptr);
    if (begun) return;
    begun = true;
    static BenchKernel kernel(64 << 20, false);
    RandomBegin();
    if (getenv("ZORVO_BENCH_LOG")) LogInstallHook(LogToStderr);
  }
};

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Largest datagram and count per kind: "ack", "session", "data" or the race
// control type character.
struct Sizes {
  std::map<std::string, std::pair<int, long>> kinds;
  void Add(const uint8_t* d, int len) {
    std::string k;
    int port_type = d[0] >> 4, user = d[0] & 0x0F;
    if (port_type <= DPT_ACK_RESENT)
      k = "ack";
    else if (user == UT_SESSION)
      k = "session";
    else if (user == UT_RACE_DATA)
      k = "data";
    else if (user == UT_RACE_CONTROL && len > 3)
      k = std::string("control ") + (char)d[3];
    else
      k = "other";
    auto& e = kinds[k];
    if (len > e.first) e.first = len;
    e.second++;
  }
};
Sizes g_sizes;

// A socket that counts what passes through it.
class CountingSocket : public Socket {
 public:
  explicit CountingSocket(Socket* s) : s_(s) {}
  ~CountingSocket() override { delete s_; }
  void Send(const void* data, int len, const NetAddr* to) override {
    sent += len;
    g_sizes.Add((const uint8_t*)data, len);
    s_->Send(data, len, to);
  }
  bool Recv(void* buf, int* len, NetAddr* from) override {
    bool got = s_->Recv(buf, len, from);
    if (got) received += *len;
    return got;
  }
  bool GetHostAddr(const char* n, NetAddr* a) override { return s_->GetHostAddr(n, a); }
  int AddrToString(const NetAddr& a, char* t) override { return s_->AddrToString(a, t); }
  bool IsLocalAddr(const NetAddr& a) override { return s_->IsLocalAddr(a); }
  void GetLocalAddr(NetAddr* a) override { s_->GetLocalAddr(a); }
  void GetBroadcastAddr(NetAddr* a) override { s_->GetBroadcastAddr(a); }
  bool IsConnected() override { return s_->IsConnected(); }
  int PacketOverhead() override { return s_->PacketOverhead(); }
  int BytesPerSecond() override { return s_->BytesPerSecond(); }
  bool Ok() override { return s_->Ok(); }
  long long sent = 0, received = 0;

 private:
  Socket* s_;
};

// Each car laps a 2 km straight at 30 m/s from the green flag.
bool Drive(int slot, CarStatePacket* p, void* ctx) {
  float t = (float)(TimerGetMs() - *(uint32_t*)ctx) * 0.001f;
  memset(p, 0, sizeof *p);
  p->position[0] = 100.0f * (float)slot + std::fmod(30.0f * t, 2000.0f);
  p->position[1] = 1.0f;
  p->position[2] = -5.0f;
  p->orientation[3] = 1;
  p->rpm = 6000;
  p->gear = 4;
  p->steer = 0.1f;
  return true;
}

constexpr int kClients = 8;

// The dedicated server's set-up and its loop, with 8 clients on one stepped clock.
struct Race {
  MemNet net;
  CountingSocket* server_sock = nullptr;
  std::unique_ptr<SessionMgr> server_mgr;
  std::unique_ptr<RaceServer> server;
  std::vector<CountingSocket*> client_socks;
  std::vector<std::unique_ptr<SessionMgr>> client_mgrs;
  std::vector<std::unique_ptr<PGClient>> clients;
  double server_cpu = 0;
  uint32_t green_ms = 0;

  Race() {
    server_sock = new CountingSocket(net.CreateSocket(MemNet::Ip(10, 0, 0, 1), 2001));
    server_mgr.reset(CreateSessionMgr(server_sock, kClients, 0, 1));
    server.reset(CreateRaceServer(server_mgr.get(), "Bench Race", nullptr));
    for (int i = 0; i < kClients; i++) {
      client_socks.push_back(new CountingSocket(net.CreateSocket(MemNet::Ip(10, 0, 0, 2 + i), 2001)));
      client_mgrs.emplace_back(CreateSessionMgr(client_socks.back(), 1, 4, 0));
      clients.emplace_back(CreatePGClientByName(client_mgrs.back().get(), "Bench Race"));
    }
  }
  ~Race() {
    clients.clear();
    client_mgrs.clear();
    server.reset();
    server_mgr.reset();
  }
  // One 5 ms period: the clients, then the server's loop step, timed. Live,
  // the server then really sleeps its 5 ms (the wake-up is its CPU too) and
  // the clock moves by the time that really passed.
  void Step(bool racing, bool live = false) {
    for (size_t i = 0; i < clients.size(); i++) {
      client_mgrs[i]->Update();
      clients[i]->Update();
      if (racing) clients[i]->SendCarStates();
    }
    int64_t real0 = PlatNowNs();
    double t0 = ThreadCpuSeconds();
    server_mgr->Update();
    server->Update();
    int status = server->GetStatus();
    if (status == 0 && server->CanProceed()) server->ProceedToChooseCar();
    if (status == 3) server->ForwardCarStates();
    if (live) {
      timespec ts{0, 5000000};
      nanosleep(&ts, nullptr);
    }
    server_cpu += ThreadCpuSeconds() - t0;
    g_ns += live ? PlatNowNs() - real0 : 5000000;
  }
  bool Until(int st, int ms, bool racing = false) {
    for (int t = 0; t < ms; t += 5) {
      bool all = true;
      for (auto& c : clients) all = all && c->state == st;
      if (all) return true;
      Step(racing);
    }
    fprintf(stderr, "waiting for %s: server state %d, clients", PGClientStateName(st), server->State());
    for (auto& c : clients) fprintf(stderr, " %s", PGClientStateName(c->state));
    fprintf(stderr, "\n");
    return false;
  }
  bool ToRace() {
    if (!Until(PGS_RUNNING, 10000)) return false;
    RaceProposal p{};
    p.opts.laps = 3;
    p.opts.race_type = 1;
    p.track = 1;
    server->SetProposal(&p, INVALID_USER);
    // Chat of every length the lobby sees, the longest cut by the server.
    std::string longest(215, 'x');
    clients[1]->SendChat("hello everybody");
    clients[2]->SendChat(longest.c_str());
    clients[3]->SendWhisper("psst", clients[4]->MyUserId());
    for (int i = 0; i < 2000; i++) {
      bool all = true;
      for (auto& c : clients) all = all && c->GetProposal();
      if (all && i >= 100) break;
      Step(false);
    }
    for (auto& c : clients) c->Proceed();
    if (!Until(PGS_CAR_CHOICE, 5000)) return false;
    for (auto& c : clients) c->ChooseCar("zorvo");
    if (!Until(PGS_RACE_BEGIN, 10000)) return false;
    for (auto& c : clients) c->BeginSync();
    if (!Until(PGS_GO_WAITING, 30000)) return false;
    for (auto& c : clients) c->Go();
    if (!Until(PGS_GREENFLAG_WAITING, 10000)) return false;
    green_ms = TimerGetMs();
    for (auto& c : clients) c->SetStateSource(Drive, &green_ms);
    for (int i = 0; i < 2000 && server->GetStatus() != 3; i++) Step(true);
    return server->GetStatus() == 3;
  }
};

void BM_DedicatedServer8Clients(benchmark::State& state) {
  Kernel k;
  RaceNetSetHooks(RaceNetHooks{fakenet::RacerName, fakenet::ZorvoKnown, fakenet::LoadGenericSetup,
                               fakenet::GenericSetup, fakenet::NoHorn, fakenet::FourTracks});
  g_sizes = Sizes{};
  Race race;
  if (!race.ToRace()) {
    state.SkipWithError("the race did not start");
    return;
  }
  // Warm up: the forwarding intervals settle.
  for (int i = 0; i < 400; i++) race.Step(true);
  race.server_cpu = 0;
  long long up0 = 0, down0 = 0;
  for (auto* s : race.client_socks) up0 += s->sent, down0 += s->received;
  long long server_out0 = race.server_sock->sent;
  int64_t start = g_ns;
  for (auto _ : state) {
    double before = race.server_cpu;
    for (int i = 0; i < 200; i++) race.Step(true);  // one second of race
    state.SetIterationTime(race.server_cpu - before);
  }
  double secs = (double)(g_ns - start) / 1e9;
  long long up = 0, down = 0;
  for (auto* s : race.client_socks) up += s->sent, down += s->received;
  state.counters["cpu_share_pct"] = 100.0 * race.server_cpu / secs;
  state.counters["client_up_Bps"] = (double)(up - up0) / secs / kClients;
  state.counters["client_down_Bps"] = (double)(down - down0) / secs / kClients;
  state.counters["server_out_Bps"] = (double)(race.server_sock->sent - server_out0) / secs;
  state.counters["forward_ms"] = race.server->ForwardInterval(0);
  int largest = 0;
  for (auto& [kind, e] : g_sizes.kinds) {
    if (e.first > largest) largest = e.first;
    fprintf(stderr, "  %-10s largest %3d bytes, %ld sent\n", kind.c_str(), e.first, e.second);
  }
  // Every fixed race control packet (session head included).
  int fixed = 0;
  for (int t = RC_FIRST; t <= RC_LAST; t++)
    if (RacePacketSize(t) > fixed) fixed = RacePacketSize(t);
  state.counters["largest_datagram"] = largest;
  state.counters["largest_fixed_control"] = fixed;
  state.counters["largest_data"] = RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE * MAX_NETCARS;
  if (largest >= MAX_PACKET_LEN || fixed >= MAX_PACKET_LEN) state.SkipWithError("a datagram reaches the limit");
  RaceNetSetHooks(RaceNetDefaultHooks());
}
BENCHMARK(BM_DedicatedServer8Clients)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// ---- The real server process on loopback ----

namespace fs = std::filesystem;

// The server in a temporary installation of its own (a copy of the
// executable beside links to the built data), its console on a pipe.
struct ServerProcess {
  std::string root, out;
  pid_t pid = -1;
  int in = -1;
  uint16_t port = 0;

  bool Start(const char* ip) {
    const char* exe_env = getenv("ZORVO_DEDICATED_EXE");
    std::string data = BenchDataDir();
    std::string exe = exe_env ? exe_env : data + "/zorvo";
    char tmpl[] = "/tmp/zorvo-bench-ded-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    root = tmpl;
    std::error_code ec;
    fs::create_directories(root + "/Data", ec);
    for (const auto& e : fs::directory_iterator(data, ec))
      if (e.path().filename() != "zorvo")
        fs::create_symlink(e.path(), fs::path(root) / "Data" / e.path().filename(), ec);
    fs::copy_file(exe, root + "/Data/zorvo", ec);
    if (ec) return false;
    out = root + "/out.txt";
    port = (uint16_t)(21000 + (getpid() * 13) % 9000);
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      FILE* o = fopen(out.c_str(), "w");
      if (o) dup2(fileno(o), 1), dup2(fileno(o), 2);
      dup2(fds[0], 0);
      close(fds[1]);
      if (chdir((root + "/Data").c_str()) != 0) _exit(127);
      setenv("ZORVO_NET_BIND", ip, 1);
      setenv("ZORVO_NET_FANOUT", ip, 1);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      std::string arg = "-dedicated:" + std::to_string(port);
      execl("./zorvo", "./zorvo", arg.c_str(), (char*)nullptr);
      _exit(127);
    }
    close(fds[0]);
    in = fds[1];
    Say("Bench Race");
    Say("");
    Say("n");
    for (int i = 0; i < 600 && !Has("created, running..."); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Has("created, running...");
  }
  void Say(const std::string& line) {
    std::string l = line + "\n";
    if (write(in, l.data(), l.size()) < 0) perror("bench: console");
  }
  bool Has(const std::string& text) const {
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    return s.str().find(text) != std::string::npos;
  }
  // CPU nanoseconds and voluntary context switches (its sleeps) of every thread.
  void Sample(double* cpu_s, long* sleeps) const {
    *cpu_s = 0;
    *sleeps = 0;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::ifstream st(t.path() / "schedstat");
      long long ns = 0;
      st >> ns;
      *cpu_s += (double)ns * 1e-9;
      std::ifstream status(t.path() / "status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) *sleeps += atol(line.c_str() + 24);
    }
  }
  ~ServerProcess() {
    if (in >= 0) close(in);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

// Measures the server over each iteration's window (seconds of real time)
// while step() runs the clients.
template <typename F>
void MeasureServer(benchmark::State& state, const ServerProcess& server, double window_s, F step) {
  double cpu0, cpu_sum = 0, wall_sum = 0;
  long sleeps0, sleeps_sum = 0;
  for (auto _ : state) {
    server.Sample(&cpu0, &sleeps0);
    auto t0 = std::chrono::steady_clock::now();
    auto until = t0 + std::chrono::duration<double>(window_s);
    while (std::chrono::steady_clock::now() < until) step();
    double cpu1;
    long sleeps1;
    server.Sample(&cpu1, &sleeps1);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(cpu1 - cpu0);
    cpu_sum += cpu1 - cpu0;
    wall_sum += wall;
    sleeps_sum += sleeps1 - sleeps0;
  }
  state.counters["cpu_share_pct"] = 100.0 * cpu_sum / wall_sum;
  state.counters["wakeups_per_s"] = (double)sleeps_sum / wall_sum;
}

constexpr const char* kProcServerIp = "127.0.9.10";

void BM_DedicatedProcessIdle(benchmark::State& state) {
  Kernel k(false);
  ServerProcess server;
  if (!server.Start(kProcServerIp)) {
    state.SkipWithError("the dedicated server did not start");
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  MeasureServer(state, server, 3.0, [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
  state.counters["goal_pct"] = 0.2;
}
BENCHMARK(BM_DedicatedProcessIdle)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

int SixteenTracks() { return 16; }

// Eight clients of this process, each on an address of its own, join the
// server's default race, approve, choose cars, synchronise and race on a
// straight; their loop steps every 5 ms.
struct ProcRace {
  std::vector<std::unique_ptr<SessionMgr>> mgrs;
  std::vector<std::unique_ptr<PGClient>> clients;
  uint32_t green_ms = 0;
  bool green = false;

  bool Join(uint16_t port) {
    for (int i = 0; i < kClients; i++) {
      NetConfig c = NetGetConfig();
      NetParseIPv4(("127.0.9." + std::to_string(11 + i)).c_str(), &c.bind_ip);
      NetParseFanout(kProcServerIp, &c);
      NetSetConfig(c);
      Socket* s = CreateUDPSocket(port);
      if (!s || !s->Ok()) {
        delete s;
        return false;
      }
      mgrs.emplace_back(CreateSessionMgr(s, 1, 1, 0));
      clients.emplace_back(CreatePGClientByName(mgrs.back().get(), "Bench Race"));
    }
    return true;
  }
  void Step() {
    for (int i = 0; i < kClients; i++) {
      mgrs[i]->Update();
      PGClient* c = clients[i].get();
      c->Update();
      switch (c->state) {
        case PGS_RUNNING:
          if (c->CountUsers() == kClients && c->GetProposal()) c->Proceed();
          break;
        case PGS_CAR_CHOICE:
          c->ChooseCar("zorvo");
          break;
        case PGS_RACE_BEGIN:
          c->BeginSync();
          break;
        case PGS_GO_WAITING:
          c->Go();
          break;
        case PGS_GREENFLAG_WAITING: {
          int delay = 0;
          c->GetGreenFlagDelay(&delay);
          if (!green) green_ms = TimerGetMs() + (uint32_t)delay, green = true;
          c->SetStateSource(Drive, &green_ms);
          break;
        }
        default:
          break;
      }
      if (c->state >= PGS_GREENFLAG) c->SendCarStates();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  bool AllAt(int st) const {
    for (auto& c : clients)
      if (c->state < st) return false;
    return true;
  }
};

void BM_DedicatedProcess8Clients(benchmark::State& state) {
  Kernel k(false);
  RaceNetSetHooks(RaceNetHooks{fakenet::RacerName, fakenet::ZorvoKnown, fakenet::LoadGenericSetup,
                               fakenet::GenericSetup, fakenet::NoHorn, SixteenTracks});
  ServerProcess server;
  ProcRace race;
  if (!server.Start(kProcServerIp) || !race.Join(server.port)) {
    state.SkipWithError("the dedicated server did not start");
    RaceNetSetHooks(RaceNetDefaultHooks());
    return;
  }
  auto start = std::chrono::steady_clock::now();
  while (!race.AllAt(PGS_GREENFLAG) && std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
    race.Step();
  if (!race.AllAt(PGS_GREENFLAG)) {
    std::string why;
    for (auto& c : race.clients) why += std::string(" ") + PGClientStateName(c->state);
    fprintf(stderr, "clients:%s\n", why.c_str());
    state.SkipWithError("the race did not start");
    RaceNetSetHooks(RaceNetDefaultHooks());
    return;
  }
  for (int i = 0; i < 200; i++) race.Step();  // the forwarding settles
  MeasureServer(state, server, 3.0, [&] { race.Step(); });
  bool racing = true;
  for (auto& c : race.clients) racing = racing && c->state >= PGS_GREENFLAG;
  state.counters["still_racing"] = racing;
  state.counters["goal_pct"] = 1.0;
  race.clients.clear();
  race.mgrs.clear();
  RaceNetSetHooks(RaceNetDefaultHooks());
}
BENCHMARK(BM_DedicatedProcess8Clients)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

}  // namespace
