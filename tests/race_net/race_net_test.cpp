// A network race on the in-process network with a stepped clock: the host's
// server and own client and two more clients go from the lobby through car
// choice and synchronisation to the green flag, exchange car states and go
// back to the lobby; and what a peer sends wrong is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "multi/carstate.h"
#include "multi/memnet.h"
#include "multi/raceclient.h"
#include "multi/raceproto.h"
#include "multi/raceserver.h"
#include "multi/session.h"
#include "net_fixture.h"
#include "race_net_fixture.h"
#include "race_net_hooks.h"

namespace {

// Each machine drives its cars along x at 10 m/s from x = 100 * slot.
struct Driver {
  uint32_t start_ms;
};
bool Source(int slot, CarStatePacket* p, void* ctx) {
  auto* d = static_cast<Driver*>(ctx);
  float t = (float)(TimerGetMs() - d->start_ms) * 0.001f;
  memset(p, 0, sizeof *p);
  p->position[0] = 100.0f * (float)slot + 10.0f * t;
  p->position[1] = 1.0f;
  p->position[2] = -5.0f;
  p->orientation[3] = 1;
  p->rpm = 4000;
  p->gear = 3;
  return true;
}

class RaceNetTest : public ztest::RaceNetFixture {
 protected:
  RaceNetTest() : RaceNetFixture(fakenet::ZorvoOrCobraKnown) {}
  void Host() {
    SessionMgr* h = Make(1, 9, 1);
    server.reset(CreateRaceServer(h, "Zorvo Race", nullptr));
    ASSERT_TRUE(server);
    clients.emplace_back(CreateLocalPGClient(h, server->GetServiceId()));
    for (int i = 0; i < 2; i++) clients.emplace_back(CreatePGClientByName(Make(2 + i, 1, 0), "Zorvo Race"));
  }
  RaceProposal Proposal(int ai) {
    RaceProposal p{};
    p.opts.laps = 2;
    p.track = 1;
    p.ai_count = ai;
    return p;
  }
  // Lobby to green flag; returns false at the first step that did not happen.
  bool ToGreenFlag(int ai) {
    if (!PumpUntil(PGS_RUNNING, 10000)) return false;
    RaceProposal p = Proposal(ai);
    server->SetProposal(&p, clients[0]->MyUserId());
    // Over a lossy network a proposal or an approval may need a resend.
    for (int t = 0; t < 3000; t += 10) {
      bool all = true;
      for (size_t i = 1; i < clients.size(); i++) all = all && clients[i]->GetProposal();
      if (all) break;
      Pump(10);
    }
    for (size_t i = 1; i < clients.size(); i++) clients[i]->Proceed();
    for (int t = 0; t < 3000 && !server->CanProceed(); t += 10) Pump(10);
    if (!server->CanProceed()) return false;
    server->ProceedToChooseCar();
    if (!PumpUntil(PGS_CAR_CHOICE, 2000)) return false;
    for (auto& c : clients) c->ChooseCar("zorvo");
    if (!PumpUntil(PGS_RACE_BEGIN, 5000)) return false;
    for (auto& c : clients) {
      CarList cars;
      c->GetCarList(&cars);
      if (cars.num_cars != (int)clients.size() + ai) return false;
      c->BeginSync();
    }
    if (!PumpUntil(PGS_GO_WAITING, 20000)) return false;
    for (auto& c : clients) c->Go();
    if (!PumpUntil(PGS_GREENFLAG_WAITING, 5000)) return false;
    for (auto& c : clients) {
      int delay = 0;
      c->GetGreenFlagDelay(&delay);
      if (delay < 9000 || delay > 10500) return false;
    }
    return true;
  }
  // Every client sees every other machine's cars near where they were sent.
  void ExpectPositionsMatch(float tolerance_m) {
    for (size_t i = 0; i < clients.size(); i++) {
      for (int slot = 0; slot < MAX_NETCARS; slot++) {
        uint32_t owner = clients[i]->CarOwner(slot);
        if (!owner || owner == clients[i]->MyUserId()) continue;
        PackedCarState s;
        ASSERT_TRUE(clients[i]->LastReceived(slot, &s)) << "client " << i << " slot " << slot;
        float expect = 100.0f * (float)slot + 10.0f * (float)(TimerGetMs() - driver.start_ms) * 0.001f;
        EXPECT_NEAR(s.position[0], expect, tolerance_m) << "client " << i << " slot " << slot;
      }
    }
  }
  Driver driver{0};
};

TEST_F(RaceNetTest, LobbyToRaceAndBackWithAICars) {
  Host();
  ASSERT_TRUE(ToGreenFlag(2)) << Log();
  // Same names are told apart.
  EXPECT_STREQ(clients[0]->GetUserName(clients[0]->MyUserId()), "Racer");
  EXPECT_EQ(clients[0]->CountUsers(), 3);
  // The AI cars fill slots 0 and 1 and are driven by present users.
  for (int s = 0; s < 5; s++) EXPECT_NE(clients[1]->CarOwner(s), 0u) << s;
  EXPECT_FALSE(clients[1]->IsHumanCar(0));
  EXPECT_TRUE(clients[1]->IsHumanCar(4));
  driver.start_ms = TimerGetMs();
  for (auto& c : clients) c->SetStateSource(Source, &driver);
  Pump(3000, true);
  EXPECT_GE(server->State(), RS_RACE);
  // At 10 m/s a state is at most a few forward periods old.
  ExpectPositionsMatch(3.0f);
  server->GoBackToChat();
  EXPECT_TRUE(PumpUntil(PGS_RUNNING, 2000));
  EXPECT_EQ(server->State(), RS_APPROVE);
}

TEST_F(RaceNetTest, RaceStartsAndStatesFlowWithLoss) {
  MemNetParams p;
  p.loss = 0.05f;
  p.latency_ms = 20;
  p.seed = 7;
  net->SetParams(p);
  Host();
  ASSERT_TRUE(ToGreenFlag(1)) << Log();
  driver.start_ms = TimerGetMs();
  for (auto& c : clients) c->SetStateSource(Source, &driver);
  Pump(3000, true);
  ExpectPositionsMatch(5.0f);
}

TEST_F(RaceNetTest, HostAloneNeverLeavesTheLobby) {
  SessionMgr* h = Make(1, 9, 1);
  server.reset(CreateRaceServer(h, "Solo", nullptr));
  clients.emplace_back(CreateLocalPGClient(h, server->GetServiceId()));
  ASSERT_TRUE(PumpUntil(PGS_RUNNING, 5000));
  RaceProposal p = Proposal(0);
  server->SetProposal(&p, clients[0]->MyUserId());
  Pump(500);
  EXPECT_FALSE(server->CanProceed());
  EXPECT_FALSE(clients[0]->AllReady());
}

TEST(RaceProto, SignatureAndSizes) {
  uint8_t sig[NET_SIGNATURE_LEN];
  RaceSignature(sig);
  EXPECT_EQ(sig[0], 38);  // 38: the connection token on every datagram
  EXPECT_EQ(sig[1], 31);
  EXPECT_EQ(sig[2], 32);
  // Car choice and car info fit under the datagram limit.
  EXPECT_EQ(sig[3 + ('0' - '!')], NET_CAR_PACKET);
  EXPECT_EQ(sig[3 + ('3' - '!')], NET_CAR_PACKET);
  // Car choice, car info and the longest referee message fit a datagram with the token.
  EXPECT_LT(NET_CAR_PACKET + NET_TOKEN_LEN, MAX_PACKET_LEN);
  EXPECT_EQ(4 + NET_DEITY_MAX, NET_PAYLOAD_MAX);
  EXPECT_EQ(RacePacketSize('!'), 80);
  EXPECT_EQ(RacePacketSize('<'), 5);
  EXPECT_EQ(RacePacketSize(' '), 0);
  EXPECT_EQ(RacePacketSize('='), 0);
  struct Case {
    int type, len;
    bool ok;
  } cases[] = {{'#', 40, true},  {'#', 39, false},  {'#', 41, false},  {'(', 4, true},
               {'(', 60, true},  {'(', 215, true},  {'(', 216, false}, {'(', 220, false},
               {'0', 214, true}, {'0', 222, false}, {'5', 2, true},    {'!', 0, false}};
  for (const Case& c : cases) EXPECT_EQ(RacePacketLenOk(c.type, c.len), c.ok) << (char)c.type << " " << c.len;
}

TEST(RaceProto, UserIdsAndSettingsAreChecked) {
  EXPECT_TRUE(NetUserIdValid(0x00010203));
  EXPECT_FALSE(NetUserIdValid(0x00000003));  // no channel or counter
  EXPECT_FALSE(NetUserIdValid(0x00010208));  // slot 8
  RaceSettings s{};
  s.opts.laps = 3;
  s.track = 2;
  s.ai_count = 2;
  EXPECT_TRUE(RaceSettingsValid(s, 4));
  RaceSettings bad = s;
  bad.track = 4;
  EXPECT_FALSE(RaceSettingsValid(bad, 4));
  bad = s;
  bad.ai_count = 8;
  EXPECT_FALSE(RaceSettingsValid(bad, 4));
  bad = s;
  bad.opts.ai_strength = 99;
  EXPECT_FALSE(RaceSettingsValid(bad, 4));
  bad = s;
  bad.opts.laps = 0;
  EXPECT_FALSE(RaceSettingsValid(bad, 4));
  char out[16];
  NetPrintable("a\x1b[2Jb\n", out, sizeof out);
  EXPECT_STREQ(out, "a?[2Jb?");
}

}  // namespace
