// A dedicated race server with 8 clients racing on the in-process network
// on a stepped clock: the server's CPU share (its own thread CPU time per
// second of race, stepped as its loop runs: one step each 5 ms; and again
// with those 5 ms slept for real, wake-ups included), the bytes
// a client sends and receives each second, and the largest datagram of
// every race control and race data packet type seen from the lobby to the
// race (all must stay below the 220-byte limit).
#include <benchmark/benchmark.h>
#include <time.h>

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
#include "useful/random.h"
#include "tests/support/race_net_hooks.h"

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

struct Kernel {
  Kernel() {
    static bool begun = false;
    if (begun) return;
    begun = true;
    g_ns = 1000000000;
    TimerSetSource(&kSource);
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
    if (port_type <= DPT_ACK_RESENT) k = "ack";
    else if (user == UT_SESSION) k = "session";
    else if (user == UT_RACE_DATA) k = "data";
    else if (user == UT_RACE_CONTROL && len > 3) k = std::string("control ") + (char)d[3];
    else k = "other";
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
  RaceNetSetHooks(RaceNetHooks{fakenet::RacerName, fakenet::ZorvoKnown, fakenet::LoadGenericSetup, fakenet::GenericSetup, fakenet::NoHorn, fakenet::FourTracks});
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

// The same race with the server's 5 ms sleeps taken for real: its CPU share
// with the wake-ups, per second of real time (the clients' work apart).
void BM_DedicatedServer8ClientsLive(benchmark::State& state) {
  Kernel k;
  RaceNetSetHooks(RaceNetHooks{fakenet::RacerName, fakenet::ZorvoKnown, fakenet::LoadGenericSetup, fakenet::GenericSetup, fakenet::NoHorn, fakenet::FourTracks});
  Race race;
  if (!race.ToRace()) {
    state.SkipWithError("the race did not start");
    return;
  }
  for (int i = 0; i < 400; i++) race.Step(true);
  race.server_cpu = 0;
  int64_t start = PlatNowNs();
  for (auto _ : state) {
    double before = race.server_cpu;
    int64_t until = PlatNowNs() + 1000000000;  // one second of race
    while (PlatNowNs() < until) race.Step(true, true);
    state.SetIterationTime(race.server_cpu - before);
  }
  double secs = (double)(PlatNowNs() - start) / 1e9;
  state.counters["cpu_share_pct"] = 100.0 * race.server_cpu / secs;
  state.counters["still_racing"] = race.server->GetStatus() == 3;
  RaceNetSetHooks(RaceNetDefaultHooks());
}
BENCHMARK(BM_DedicatedServer8ClientsLive)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace
