// Fuzzes the race control and race data packets on both ends of a network
// race over the in-process network. The first byte picks the side:
//  - even: a hostile peer joins a race server (beside its host's own client
//    and one well-behaved client) and sends the fuzzer's packets;
//  - odd: a fake server accepts one race client and sends them to it.
// On the client's side, bit 1 of the first byte sends a welcome first, so
// the records reach the later states. Each record is a kind byte, a length byte
// and the bytes: kind 0 reliable race control, 1 unreliable race data,
// 2 a step of the well-behaved side (proposal, proceed, car choice, sync,
// go, race end), 3 time passes. Nothing may crash, assert or hang.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/drivers.h"
#include "fuzz/net_stubs.h"
#include "multi/carstate.h"
#include "multi/memnet.h"
#include "multi/raceclient.h"
#include "multi/raceproto.h"
#include "multi/raceserver.h"
#include "multi/session.h"
#include "physics/physics.h"
#include "physics/phystask.h"
#include "physics/racedefs.h"
#include "tests/support/race_net_hooks.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/task.h"
#include "useful/timer.h"

// ---- The few kernel and game services the race code calls ----
namespace {
int g_race_state = RACE_WAITING;
}  // namespace
int GetRaceState() { return g_race_state; }
bool PhysicsIsPaused() { return false; }
float PhysTaskGetLag() { return 0; }
void AIResetDriverMap() {}

namespace {

uint32_t Ip(int d) { return MemNet::Ip(10, 0, 0, d); }

bool Source(int slot, CarStatePacket* p, void*) {
  memset(p, 0, sizeof *p);
  p->position[0] = 100.0f * (float)slot + 0.01f * (float)(fuzz_now % 10000);
  p->orientation[3] = 1;
  p->gear = 2;
  return true;
}

struct Reader {
  const uint8_t* d;
  size_t n, at = 0;
  bool More() const { return at + 2 <= n; }
  // The next record's kind, and its bytes in buf (at most cap).
  int Next(uint8_t* buf, int cap, int* len) {
    int kind = d[at] % 4;
    int l = d[at + 1];
    at += 2;
    if ((size_t)l > n - at) l = (int)(n - at);
    if (l > cap) l = cap;
    memcpy(buf, d + at, (size_t)l);
    at += (size_t)l;
    *len = l;
    return kind;
  }
};

// Sends a record as the peer would: user type 1 reliable (byte 3 the
// packet type) or user type 2 unreliable; the head bytes are the session's.
void SendRecord(SessionMgr* m, int chan, int kind, uint8_t* buf, int len) {
  if (chan < 0) return;
  m->TakeStatus(chan);
  if (!m->IsConnected(chan)) return;
  if (kind == 0) {
    if (len < 4) len = 4;
    m->SendReliable(chan, buf, len, nullptr, UT_RACE_CONTROL);
  } else {
    if (len < 2) len = 2;
    m->SendUnreliable(chan, buf, len, UT_RACE_DATA);
  }
}

struct Machines {
  MemNet net;
  SessionMgr* mgr[3] = {};
  RaceServer* server = nullptr;
  PGClient* client[3] = {};
  ~Machines() {
    for (PGClient* c : client) delete c;
    delete server;
    for (SessionMgr* m : mgr) delete m;
  }
  void Pump(int ms, bool racing) {
    for (int t = 0; t < ms; t += 10) {
      for (SessionMgr* m : mgr)
        if (m) m->Update();
      if (server) server->Update();
      for (PGClient* c : client)
        if (c) {
          c->Update();
          if (racing) c->SendCarStates();
        }
      if (racing && server) server->ForwardCarStates();
      fuzz_now += 10;
    }
  }
};

// Pumps until every client is at least in state `st`, for at most ms. The
// limits are a few times what the well-behaved flow takes (50, 150, 850 and
// 50 ms): a step the hostile side has stalled ends soon.
void PumpUntil(Machines& w, int st, int ms) {
  for (int t = 0; t < ms; t += 50) {
    bool all = true;
    for (PGClient* c : w.client)
      if (c && c->state < st) all = false;
    if (all) return;
    w.Pump(50, g_race_state == RACE_RUNNING);
  }
}

// The well-behaved side's next step.
void Step(Machines& w, int what, int* stage) {
  RaceProposal p{};
  p.opts.laps = 2;
  p.track = 1;
  p.ai_count = what & 1;
  switch ((*stage)++ % 7) {
    case 0:
      if (w.server && w.client[0]) w.server->SetProposal(&p, w.client[0]->MyUserId());
      w.Pump(200, false);
      break;
    case 1:
      for (PGClient* c : w.client)
        if (c) c->Proceed();
      w.Pump(200, false);
      if (w.server && w.server->CanProceed()) w.server->ProceedToChooseCar();
      PumpUntil(w, PGS_CAR_CHOICE, 400);
      break;
    case 2:
      for (PGClient* c : w.client)
        if (c && c->state == PGS_CAR_CHOICE) c->ChooseCar((what & 2) ? "cobra" : "zorvo");
      PumpUntil(w, PGS_RACE_BEGIN, 1000);
      break;
    case 3:
      for (PGClient* c : w.client)
        if (c && c->state == PGS_RACE_BEGIN) c->BeginSync();
      PumpUntil(w, PGS_GO_WAITING, 3000);
      break;
    case 4:
      g_race_state = RACE_RUNNING;
      for (PGClient* c : w.client)
        if (c && c->state == PGS_GO_WAITING) c->Go();
      PumpUntil(w, PGS_GREENFLAG_WAITING, 500);
      break;
    case 5:
      w.Pump(300, g_race_state == RACE_RUNNING);
      break;
    case 6:
      g_race_state = RACE_WAITING;
      if (w.server) (what & 4) ? w.server->RestartRace() : w.server->GoBackToChat();
      w.Pump(200, false);
      break;
  }
  if (getenv("ZORVO_FUZZ_LOG"))
    for (PGClient* c : w.client)
      if (c) fprintf(stderr, "step %d: client state %s\n", *stage - 1, PGClientStateName(c->state));
}

void AttackServer(const uint8_t* d, size_t n) {
  Machines w;
  w.mgr[0] = CreateSessionMgr(w.net.CreateSocket(Ip(1), 2001), 9, 4, 1);
  w.server = CreateRaceServer(w.mgr[0], "Zorvo Race", nullptr);
  w.client[0] = CreateLocalPGClient(w.mgr[0], w.server->GetServiceId());
  w.client[0]->SetStateSource(Source, nullptr);
  // The hostile peer runs a race client too, so that it follows the race
  // from state to state, and sends the fuzzer's packets on its channel.
  w.mgr[1] = CreateSessionMgr(w.net.CreateSocket(Ip(3), 2001), 1, 4, 0);
  w.client[1] = CreatePGClientByName(w.mgr[1], "Zorvo Race");
  w.client[1]->SetStateSource(Source, nullptr);
  w.mgr[2] = CreateSessionMgr(w.net.CreateSocket(Ip(2), 2001), 1, 4, 0);
  w.client[2] = CreatePGClientByName(w.mgr[2], "Zorvo Race");
  w.client[2]->SetStateSource(Source, nullptr);
  for (int i = 0; i < 100 && w.client[1]->state < PGS_RUNNING; i++) w.Pump(20, false);
  const int chan = 0;
  uint8_t buf[MAX_PACKET_LEN - 1];
  Reader r{d, n};
  int stage = 0;
  while (r.More()) {
    int len = 0;
    int kind = r.Next(buf, NET_PAYLOAD_MAX, &len);
    if (kind <= 1)
      SendRecord(w.mgr[1], chan, kind, buf, len);
    else if (kind == 2)
      Step(w, len ? buf[0] : 0, &stage);
    else
      fuzz_now += 1000u * (len ? buf[0] : 1);
    w.Pump(30, g_race_state == RACE_RUNNING);
  }
  g_race_state = RACE_WAITING;
}

void AttackClient(const uint8_t* d, size_t n, bool welcome) {
  Machines w;
  w.mgr[0] = CreateSessionMgr(w.net.CreateSocket(Ip(4), 2001), 9, 4, 1);
  LocalService l{};
  snprintf(l.desc.name, sizeof l.desc.name, "Fake");
  l.desc.type = RACE_SERVICE_TYPE;
  l.desc.version = NET_PROTOCOL_VERSION;
  uint32_t id = w.mgr[0]->OfferServiceOnFreeChannels(l, MAX_NETCARS);
  w.mgr[1] = CreateSessionMgr(w.net.CreateSocket(Ip(5), 2001), 1, 4, 0);
  w.client[1] = CreatePGClientByName(w.mgr[1], "Fake");
  w.client[1]->SetStateSource(Source, nullptr);
  int chan = -1;
  uint8_t buf[MAX_PACKET_LEN - 1];
  for (int i = 0; i < 100 && chan < 0; i++) {
    w.Pump(20, false);
    int len = sizeof buf;
    int c = w.mgr[0]->RecvByService(id, buf, &len);
    if (c >= 0) chan = c;
    uint8_t st;
    int sc = w.mgr[0]->NextStatusChange(&st, id);
    if (sc >= 0 && (st & SESS_CONNECTED)) chan = sc;
  }
  if (welcome && chan >= 0) {
    memset(buf, 0, 40);
    buf[3] = RC_WELCOME;
    NetPut32(buf + 4, 0x100 | 1);
    NetPut32(buf + 8 + 4, 0x100 | 1);
    SendRecord(w.mgr[0], chan, 0, buf, 40);
    w.Pump(100, false);
  }
  Reader r{d, n};
  int stage = 0;
  while (r.More()) {
    int len = 0;
    int kind = r.Next(buf, NET_PAYLOAD_MAX, &len);
    if (kind <= 1)
      SendRecord(w.mgr[0], chan, kind, buf, len);
    else if (kind == 2)
      Step(w, len ? buf[0] : 0, &stage);
    else
      fuzz_now += 1000u * (len ? buf[0] : 1);
    w.Pump(30, g_race_state == RACE_RUNNING);
    int jl = sizeof buf;
    while (w.mgr[0]->RecvByService(id, buf, &jl) >= 0) jl = sizeof buf;
    uint8_t st;
    while (w.mgr[0]->NextStatusChange(&st, id) >= 0) {
    }
  }
  g_race_state = RACE_WAITING;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool hooks =
      (RaceNetSetHooks(RaceNetHooks{fakenet::RacerName, fakenet::ZorvoOrCobraKnown, fakenet::LoadGenericSetup,
                                    fakenet::GenericSetup, fakenet::NoHorn, fakenet::FourTracks}),
       true);
  (void)hooks;
  bool first = (data[0] & 2) != 0;
  if (data[0] & 1)
    AttackClient(data + 1, size - 1, first);
  else
    AttackServer(data + 1, size - 1);
  return 0;
}
