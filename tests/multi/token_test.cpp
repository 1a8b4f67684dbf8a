// The connection token against forged source addresses: a peer that sends
// in a player's name without the player's token (a stream restart to speak
// as the player, a disconnect or a go-away to kick the player) is dropped,
// and the player plays on; a new program on a player's old address still
// joins once the old connection is gone; an older build is told why.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "multi/dataport.h"
#include "multi/memnet.h"
#include "multi/raceclient.h"
#include "multi/raceproto.h"
#include "multi/raceserver.h"
#include "multi/session.h"
#include "net_fixture.h"
#include "race_net_fixture.h"

namespace {

NetAddr Host(int n) { return NetAddrUdp(MemNet::Ip(10, 0, 0, n), 2001); }

class TokenTest : public ztest::RaceNetFixture {
 protected:
  void Join() {
    server.reset(CreateRaceServer(Make(1, 8, 1), "Token Race", nullptr));
    clients.emplace_back(CreatePGClientByName(Make(2, 1, 0), "Token Race"));  // the victim
    clients.emplace_back(CreatePGClientByName(Make(3, 1, 0), "Token Race"));
    ASSERT_TRUE(PumpUntil(PGS_RUNNING, 10000));
    Pump(1000);
    ASSERT_EQ(clients[1]->CountUsers(), 2);
  }
  // A datagram as from the victim, ending in a token it never drew.
  void Forge(const NetAddr& from, const NetAddr& to, std::vector<uint8_t> d) {
    for (int i = 0; i < 4; i++) d.push_back((uint8_t)(0x5A + 17 * i));
    net->Inject(from, to, d.data(), (int)d.size());
  }
  bool Heard(PGClient* c, const char* text) {
    for (const ChatLine* l = c->GetChatLines(); l; l = l->next)
      if (strstr(l->text, text)) return true;
    return false;
  }
};

// Each machine drives its cars along x at 10 m/s from x = 100 * slot.
bool Drive(int slot, CarStatePacket* p, void*) {
  memset(p, 0, sizeof *p);
  p->position[0] = 100.0f * (float)slot + 0.01f * (float)TimerGetMs();
  p->position[1] = 1.0f;
  p->orientation[3] = 1;
  return true;
}

TEST_F(TokenTest, ForgedRestartDisconnectAndGoAwayAreDroppedAndTheVictimRacesOn) {
  Join();
  for (auto& c : clients) c->SetStateSource(Drive, nullptr);
  ASSERT_TRUE(ProposeAndChooseCars()) << Log();
  for (auto& c : clients) c->BeginSync();
  ASSERT_TRUE(PumpUntil(PGS_GO_WAITING, 20000)) << Log();
  for (auto& c : clients) c->Go();
  ASSERT_TRUE(PumpUntil(PGS_GREENFLAG_WAITING, 5000)) << Log();
  Pump(1000, true);
  int victim_slot = -1;
  for (int s = 0; s < MAX_NETCARS; s++)
    if (clients[0]->CarOwner(s) == clients[0]->MyUserId()) victim_slot = s;
  ASSERT_GE(victim_slot, 0);

  uint8_t at_server = mgrs[1]->PeerChannel(0);  // the victim's channel on the server
  uint8_t at_victim = mgrs[0]->PeerChannel(at_server);
  // A stream restart that speaks as the victim, as FIRST and as its resend.
  for (uint8_t b0 : {0x41, 0x51}) {
    std::vector<uint8_t> chat = {b0, 1, at_server, RC_CHAT};
    for (char c : std::string("forged line")) chat.push_back((uint8_t)c);
    chat.push_back(0);
    Forge(Host(2), Host(1), chat);
  }
  // Disconnects of the victim's channel: restart, in-stream and unreliable.
  for (uint8_t b0 : {0x40, 0x20, 0x30, 0x70})
    for (int seq = 0; seq < 256; seq += (b0 == 0x20 || b0 == 0x30) ? 1 : 256)
      Forge(Host(2), Host(1), {b0, (uint8_t)seq, SESSION_MARK, SP_DISCONNECT, at_server, 0, 0, 0, 0});
  // A go-away to the victim as from the server, acks of everything, and a
  // car state for the victim's car.
  Forge(Host(1), Host(2), {0x70, 0, SESSION_MARK, SP_GOAWAY, at_victim});
  for (int seq = 0; seq < 256; seq++) Forge(Host(2), Host(1), {0x00, (uint8_t)seq});
  std::vector<uint8_t> data(RACE_PACKET_HEAD + RACE_SUBPACKET_SIZE, 0xFF);
  data[0] = 0x72;
  data[1] = at_server;
  Forge(Host(2), Host(1), data);
  Pump(3000, true);
  EXPECT_FALSE(Heard(clients[1].get(), "forged")) << "a line in the victim's name";
  EXPECT_EQ(server->UserCount(), 2);
  EXPECT_GE(server->State(), RS_RACE);
  for (auto& c : clients) EXPECT_EQ(c->state, PGS_GREENFLAG_WAITING) << PGClientStateName(c->state);
  EXPECT_NE(Log().find("with a wrong token dropped"), std::string::npos) << Log();
  // The victim's car still reaches the other player.
  PackedCarState before, after;
  ASSERT_TRUE(clients[1]->LastReceived(victim_slot, &before));
  Pump(1000, true);
  ASSERT_TRUE(clients[1]->LastReceived(victim_slot, &after));
  EXPECT_NE(before.time, after.time) << "the victim races on";
}

// A player that left and comes back from the same address with a new
// program (new tokens) joins as before.
TEST_F(TokenTest, ANewProgramOnAnOldAddressJoinsOnceItsConnectionIsGone) {
  Join();
  clients[0]->Disconnect();
  Pump(2000);
  EXPECT_EQ(server->UserCount(), 1);
  clients.erase(clients.begin());
  mgrs.erase(mgrs.begin() + 1);
  clients.emplace_back(CreatePGClientByName(Make(2, 1, 0), "Token Race"));
  ASSERT_TRUE(PumpUntil(PGS_RUNNING, 10000)) << Log();
  Pump(1000);
  EXPECT_EQ(server->UserCount(), 2);
}

// A connect in the layout before tokens is answered once, in that layout,
// with the version mismatch.
TEST_F(TokenTest, AnOlderBuildIsRefusedWithTheVersionMismatch) {
  server.reset(CreateRaceServer(Make(1, 8, 1), "Token Race", nullptr));
  Socket* old = net->CreateSocket(MemNet::Ip(10, 0, 0, 7), 2001);
  uint8_t connect[25] = {0x40, 1, SESSION_MARK, SP_CONNECT};
  uint32_t id = server->GetServiceId();
  for (int i = 0; i < 4; i++) connect[4 + i] = (uint8_t)(id >> (8 * i));
  connect[8] = 0;  // the old build's channel
  NetAddr to = Host(1);
  old->Send(connect, 25, &to);
  Pump(500);
  uint8_t buf[MAX_PACKET_LEN];
  int len = sizeof buf;
  NetAddr from;
  bool refused = false;
  while (old->Recv(buf, &len, &from)) {
    if (len == 9 && buf[0] == 0x40 && buf[2] == SESSION_MARK && buf[3] == SP_REJECT)
      refused = buf[5] == (PGR_VERSION_MISMATCH & 0xFF) && buf[6] == (PGR_VERSION_MISMATCH >> 8);
    len = sizeof buf;
  }
  delete old;
  EXPECT_TRUE(refused) << Log();
}

}  // namespace
