// Reliable delivery over the in-process network at 0, 5 and 20% loss: the
// messages per second of stepped time that get through, and the mean time
// from send to delivery; and the datagrams a session host takes per second.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_kernel.h"
#include "multi/dataport.h"
#include "multi/memnet.h"
#include "multi/session.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/random.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"

namespace {

// Stepped milliseconds for the network code, advanced by the benchmark.
int64_t g_ns = 0;
int64_t Now() { return g_ns; }
void Wait(PlatCond*, PlatMutex*, int64_t when) { g_ns = when; }
const TimeSource kSource = {Now, Wait};

// Installed before the kernel begins and kept for the program's life.
struct Kernel {
  Kernel() {
    static bool begun = false;
    if (begun) return;
    begun = true;
    TimerSetSource(&kSource);
    static BenchKernel kernel(16 << 20, false);
    RandomBegin();
  }
};

void BM_ReliableStream(benchmark::State& state) {
  Kernel k;
  MemNetParams p;
  p.loss = (float)state.range(0) / 100.0f;
  p.latency_ms = 20;
  p.reorder = 0.05f;
  p.duplicate = 0.02f;
  MemNet net(p);
  NetAddr b_addr = NetAddrUdp(MemNet::Ip(10, 0, 0, 2), 2001);
  ReliableDataPort a(net.CreateSocket(MemNet::Ip(10, 0, 0, 1), 2001), 4);
  ReliableDataPort b(net.CreateSocket(NetAddrIp(b_addr), 2001), 4);
  long long delivered = 0, latency_sum = 0;
  int64_t start_ns = g_ns;
  uint32_t sent_at[256] = {};
  uint8_t seq = 0;
  for (auto _ : state) {
    uint8_t m[8] = {1, 0, seq};
    sent_at[seq++] = TimerGetMs();
    a.SendReliable(m, 8, &b_addr, nullptr);
    for (int step = 0; step < 4; step++) {
      a.Poll();
      b.Poll();
      uint8_t buf[MAX_PACKET_LEN];
      int len = sizeof buf;
      NetAddr from;
      while (b.Recv(buf, &len, &from)) {
        delivered++;
        latency_sum += TimerGetMs() - sent_at[buf[2]];
        len = sizeof buf;
      }
      while (a.Recv(buf, &len, &from)) len = sizeof buf;
      g_ns += 5000000;  // 5 ms
    }
  }
  double secs = (double)(g_ns - start_ns) / 1e9;
  state.counters["msgs_per_s"] = (double)delivered / secs;
  state.counters["latency_ms"] = delivered ? (double)latency_sum / (double)delivered : 0;
}
BENCHMARK(BM_ReliableStream)->Arg(0)->Arg(5)->Arg(20);

void BM_SessionHostDatagrams(benchmark::State& state) {
  Kernel k;
  MemNet net;
  SessionMgr* host = CreateSessionMgr(net.CreateSocket(MemNet::Ip(10, 0, 0, 1), 2001), 8, 0, 1);
  LocalService l{};
  l.desc.type = 0x1001;
  host->OfferServiceOnFreeChannels(l, 8);
  NetAddr to = NetAddrUdp(MemNet::Ip(10, 0, 0, 1), 2001);
  uint8_t junk[32] = {0x71, 0, 3};
  long long n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 64; i++) {
      junk[1] = (uint8_t)i;
      net.Inject(NetAddrUdp(MemNet::Ip(10, 0, 1, i), 2001), to, junk, 20);
    }
    host->Update();
    n += 64;
  }
  state.SetItemsProcessed(n);
  delete host;
}
BENCHMARK(BM_SessionHostDatagrams);

}  // namespace
