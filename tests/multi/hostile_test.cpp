// A full game and a hostile player on the in-process network with a stepped
// clock: the host's session keeps room for eight players' bursts, and a
// scripted peer that sends every race control and race data packet with
// its fields out of range, in every state from the lobby to the race,
// neither stops the server nor the three players racing, and is dropped.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "multi/carstate.h"
#include "multi/dataport.h"
#include "multi/memnet.h"
#include "multi/raceclient.h"
#include "multi/raceproto.h"
#include "multi/raceserver.h"
#include "multi/session.h"
#include "net_fixture.h"
#include "race_net_fixture.h"
#include "race_net_hooks.h"

namespace {

struct Driver {
  uint32_t start_ms = 0;
};
// Each machine drives its cars along x at 10 m/s from x = 100 * slot.
bool Source(int slot, CarStatePacket* p, void* ctx) {
  auto* d = static_cast<Driver*>(ctx);
  float t = (float)(TimerGetMs() - d->start_ms) * 0.001f;
  memset(p, 0, sizeof *p);
  p->position[0] = 100.0f * (float)slot + 10.0f * t;
  p->position[1] = 1.0f;
  p->orientation[3] = 1;
  p->gear = 3;
  return true;
}

class GameTest : public ztest::RaceNetFixture {
 protected:
  Driver driver;
};

// Eight players join a dedicated server at once; the proposal reaches every
// one of them through a burst of the longest chat.
TEST_F(GameTest, AFullGameGetsTheProposalThroughABurstOfChat) {
  server.reset(CreateRaceServer(Make(1, 8, 1), "Full", nullptr));
  // Channels still to say hello hold half of the free places at most: the
  // players come in waves as large as that (4, 2, 1, 1).
  while (clients.size() < 8) {
    int wave = std::max(1, (8 - (int)clients.size()) / 2);
    for (int i = 0; i < wave; i++)
      clients.emplace_back(CreatePGClientByName(Make(2 + (int)clients.size(), 1, 0), "Full"));
    ASSERT_TRUE(PumpUntil(PGS_RUNNING, 10000));
  }
  // The early players learn of the later ones too.
  Pump(3000);
  for (size_t i = 0; i < clients.size(); i++) EXPECT_EQ(clients[i]->CountUsers(), 8) << "player " << i;
  EXPECT_EQ(mgrs[0]->Dropped(), 0) << "the host kept every request";
  RaceProposal p{};
  p.opts.laps = 2;
  p.track = 1;
  server->SetProposal(&p, INVALID_USER);
  std::string longest(215, 'x');
  for (auto& c : clients) c->SendChat(longest.c_str());
  Pump(3000);
  for (auto& c : clients) {
    EXPECT_NE(c->GetProposal(), nullptr);
    c->Proceed();
  }
  Pump(1000);
  EXPECT_TRUE(server->CanProceed()) << "every player approved";
  EXPECT_EQ(Log().find("Can't alloc packet"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("un-nameable"), std::string::npos) << Log();
}

class HostileTest : public GameTest {
 protected:
  // The host's own client and two more race; the hostile peer joins too and
  // follows the race with a client of its own, so that it reaches every state.
  void SetUpGame() {
    SessionMgr* h = Make(1, 9, 1);
    server.reset(CreateRaceServer(h, "Zorvo Race", nullptr));
    clients.emplace_back(CreateLocalPGClient(h, server->GetServiceId()));
    for (int i = 0; i < 2; i++) clients.emplace_back(CreatePGClientByName(Make(2 + i, 1, 0), "Zorvo Race"));
    hostile_mgr = Make(9, 1, 0);
    clients.emplace_back(CreatePGClientByName(hostile_mgr, "Zorvo Race"));
    hostile = clients.back().get();
    for (auto& c : clients) c->SetStateSource(Source, &driver);
  }
  std::vector<PGClient*> Good() { return {clients[0].get(), clients[1].get(), clients[2].get()}; }
  // One packet on the hostile peer's channel, as its session sends it.
  void Send(bool reliable, uint8_t* p, int len) {
    hostile_mgr->TakeStatus(0);
    if (!hostile_mgr->IsConnected(0)) return;
    if (reliable)
      hostile_mgr->SendReliable(0, p, len, nullptr, UT_RACE_CONTROL);
    else
      hostile_mgr->SendUnreliable(0, p, len, UT_RACE_DATA);
  }
  // Every race control type at its own size, filled with values out of
  // range: all ones (NaN floats, slot 255, huge counts), the largest float,
  // the smallest negative one, and zeros (id 0, no names).
  // The server drops a peer that sends 32 packets in the wrong state within
  // 10 s: the hostile peer sends its packets in bursts below that, a window
  // apart, so that it stays in every state to be tried.
  void Rest(bool racing) {
    if (burst_ == 0) return;
    Pump(10100, racing);
    burst_ = 0;
  }
  void Burst(bool racing, int n) {
    if ((burst_ += n) >= 24) Rest(racing);
  }
  void EveryControlPacket(bool racing) {
    Rest(racing);
    for (int type = RC_FIRST; type <= RC_LAST; type++) {
      if (type == RC_HELLO) continue;          // a second hello is the version check's
      if (RacePacketSize(type) < 4) continue;  // no such packet: among the malformed ones
      // An unknown car gets a player dropped at once: that one waits for the race.
      if (type == RC_CAR_CHOICE && !racing) continue;
      for (int fill : {0xFF, 0x7F, 0x80, 0x00}) {
        uint8_t p[MAX_PACKET_LEN - 1];
        memset(p, fill, sizeof p);
        p[3] = (uint8_t)type;
        int len = RacePacketSize(type);
        Send(true, p, len);
        // The variable packets also at the longest length.
        bool longest = type == RC_CHAT || type == RC_WHISPER || type == RC_DEITY_CAST;
        if (longest) Send(true, p, NET_PAYLOAD_MAX);
        Pump(20, racing);  // within the peer's own send window
        Burst(racing, longest ? 2 : 1);
      }
    }
    Rest(racing);
    EXPECT_TRUE(hostile_mgr->IsConnected(0)) << "the hostile peer stays to try the next state\n" << Log();
  }
  // Race data with slots, positions and counts out of range, at the right lengths.
  void EveryDataPacket(bool racing) {
    for (int fill : {0xFF, 0x7F, 0x80, 0x00}) {
      uint8_t p[RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE * MAX_NETCARS];
      memset(p, fill, sizeof p);
      for (int n = 0; n <= MAX_NETCARS; n++) Send(false, p, RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE * n);
      // Each slot of our own with a NaN, an infinite and a huge position.
      for (int slot = 0; slot < MAX_NETCARS; slot++) {
        memset(p, 0, sizeof p);
        p[RACE_PACKET_HEAD] = (uint8_t)slot;
        float bad = slot % 3 == 0 ? NAN : slot % 3 == 1 ? INFINITY : 1e9f;
        memcpy(p + RACE_PACKET_HEAD + 4, &bad, 4);
        Send(false, p, RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE);
      }
      Pump(30, racing);
    }
  }
  // What no well-behaved peer sends: wrong lengths, unknown types, short heads.
  void MalformedPackets(bool racing) {
    uint8_t p[MAX_PACKET_LEN - 1];
    memset(p, 0xFF, sizeof p);
    for (int type : {0x00, (int)' ', (int)'=', 0x7F, 0xFF, (int)'#', (int)'0', (int)'!', (int)'8'}) {
      p[3] = (uint8_t)type;
      for (int len : {4, 5, 7, 100, NET_PAYLOAD_MAX}) Send(true, p, len);
      Pump(30, racing);
    }
    for (int len : {2, 3, 25, 27, NET_PAYLOAD_MAX}) Send(false, p, len);
    Pump(30, racing);
  }
  std::string States() {
    std::string s = "server " + std::to_string(server->State()) + ", clients";
    for (auto& c : clients)
      s += std::string(" ") + PGClientStateName(c->state) + "/" + std::to_string(c->state) + "/" +
           std::to_string(c->reason);
    return s + "\n";
  }
  SessionMgr* hostile_mgr = nullptr;
  PGClient* hostile = nullptr;
  int burst_ = 0;  // packets sent since the last rest
};

TEST_F(HostileTest, OutOfRangePacketsInEveryStateNeitherStopTheRaceNorStay) {
  SetUpGame();
  ASSERT_TRUE(PumpUntil(PGS_RUNNING, 10000)) << Log();
  EveryControlPacket(false);  // the lobby before a proposal
  EveryDataPacket(false);
  RaceProposal p{};
  p.opts.laps = 2;
  p.track = 1;
  p.ai_count = 1;
  server->SetProposal(&p, clients[0]->MyUserId());
  Pump(200);
  EveryControlPacket(false);  // with a proposal
  for (size_t i = 1; i < clients.size(); i++) clients[i]->Proceed();
  for (int t = 0; t < 3000 && !server->CanProceed(); t += 10) Pump(10);
  ASSERT_TRUE(server->CanProceed()) << States() << Log();
  server->ProceedToChooseCar();
  ASSERT_TRUE(PumpUntil(PGS_CAR_CHOICE, 2000, false, Good())) << Log();
  EveryControlPacket(false);  // choosing cars
  for (auto& c : clients) c->ChooseCar("zorvo");
  ASSERT_TRUE(PumpUntil(PGS_RACE_BEGIN, 5000, false, Good())) << States() << Log();
  EveryControlPacket(false);  // the car list is out
  for (auto& c : clients) c->BeginSync();
  Pump(100);
  EveryControlPacket(false);  // synchronising
  EveryDataPacket(false);
  ASSERT_TRUE(PumpUntil(PGS_GO_WAITING, 20000, false, Good())) << Log();
  for (auto& c : clients) c->Go();
  ASSERT_TRUE(PumpUntil(PGS_GREENFLAG_WAITING, 5000, false, Good())) << Log();
  driver.start_ms = TimerGetMs();
  Pump(1500, true);
  ASSERT_GE(server->State(), RS_RACE);
  EveryControlPacket(true);  // racing
  EveryDataPacket(true);
  // Nothing of it reached the three players' cars.
  Pump(500, true);
  for (PGClient* c : Good()) EXPECT_EQ(c->state, PGS_GREENFLAG_WAITING) << PGClientStateName(c->state);
  // Malformed ones too go nowhere; the race goes on without the peer.
  MalformedPackets(true);
  Pump(2000, true);
  EXPECT_FALSE(hostile_mgr->IsConnected(0)) << "the hostile peer was dropped";
  EXPECT_EQ(server->UserCount(), 3);
  EXPECT_GE(server->State(), RS_RACE);
  for (PGClient* c : Good()) {
    EXPECT_EQ(c->state, PGS_GREENFLAG_WAITING) << PGClientStateName(c->state);
    for (PGClient* o : Good()) {
      if (o == c) continue;
      for (int slot = 0; slot < MAX_NETCARS; slot++) {
        if (c->CarOwner(slot) != o->MyUserId()) continue;
        PackedCarState s;
        ASSERT_TRUE(c->LastReceived(slot, &s));
        float expect = 100.0f * (float)slot + 10.0f * (float)(TimerGetMs() - driver.start_ms) * 0.001f;
        EXPECT_NEAR(s.position[0], expect, 3.0f) << "slot " << slot;
      }
    }
  }
}

}  // namespace
