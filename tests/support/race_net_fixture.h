// A race server and its clients on the in-process network with the stepped
// clock: session managers made per host, the whole set pumped together, and
// the race-network hooks of tests installed for the test's duration.
#pragma once

#include <memory>
#include <vector>

#include "multi/memnet.h"
#include "multi/raceclient.h"
#include "multi/raceserver.h"
#include "multi/session.h"
#include "net_fixture.h"
#include "race_net_hooks.h"

namespace ztest {

class RaceNetFixture : public NetTest {
 protected:
  // `known`: the cars this machine's car list holds.
  explicit RaceNetFixture(bool (*known)(const char*) = fakenet::ZorvoKnown) : known_(known) {}
  void SetUp() override {
    NetTest::SetUp();
    RaceNetHooks h = fakenet::TestRaceNetHooks();
    h.CarKnown = known_;
    RaceNetSetHooks(h);
    net = std::make_unique<MemNet>();
  }
  void TearDown() override {
    clients.clear();
    server.reset();
    mgrs.clear();
    net.reset();
    RaceNetSetHooks(RaceNetDefaultHooks());
    NetTest::TearDown();
  }
  // A session manager on host 10.0.0.<host>, port 2001.
  SessionMgr* Make(int host, int channels, int local) {
    mgrs.emplace_back(CreateSessionMgr(net->CreateSocket(MemNet::Ip(10, 0, 0, host), 2001), channels, 4, local));
    return mgrs.back().get();
  }
  void Pump(int ms, bool racing = false) {
    Run(ms, [&] {
      for (auto& m : mgrs) m->Update();
      if (server) server->Update();
      for (auto& c : clients) {
        c->Update();
        if (racing) c->SendCarStates();
      }
      if (racing && server) server->ForwardCarStates();
    });
  }
  // Until every client in `who` (all when empty) is in the state, or false
  // after ms.
  bool PumpUntil(int st, int ms, bool racing = false, std::vector<PGClient*> who = {}) {
    if (who.empty())
      for (auto& c : clients) who.push_back(c.get());
    for (int t = 0; t < ms; t += 10) {
      bool all = true;
      for (PGClient* c : who) all = all && c->state == st;
      if (all) return true;
      Pump(10, racing);
    }
    return false;
  }
  // The server proposes a two-lap race on track 1, every client approves
  // and chooses zorvo: true once every client holds the car list.
  bool ProposeAndChooseCars() {
    RaceProposal p{};
    p.opts.laps = 2;
    p.track = 1;
    server->SetProposal(&p, INVALID_USER);
    Pump(500);
    for (auto& c : clients) c->Proceed();
    for (int t = 0; t < 3000 && !server->CanProceed(); t += 10) Pump(10);
    if (!server->CanProceed()) return false;
    server->ProceedToChooseCar();
    if (!PumpUntil(PGS_CAR_CHOICE, 2000)) return false;
    for (auto& c : clients) c->ChooseCar("zorvo");
    return PumpUntil(PGS_RACE_BEGIN, 5000);
  }
  std::unique_ptr<MemNet> net;
  std::vector<std::unique_ptr<SessionMgr>> mgrs;
  std::unique_ptr<RaceServer> server;
  std::vector<std::unique_ptr<PGClient>> clients;

 private:
  bool (*known_)(const char*);
};

}  // namespace ztest
