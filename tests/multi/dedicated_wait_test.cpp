// How long the dedicated server's loop sleeps after a step: long and on its
// socket with nobody there, briefly while players are in the lobby or a
// datagram waits for its ack, and on one forwarding beat for every user
// while racing, so that eight racing players cost one wake-up a beat.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "multi/carstate.h"
#include "multi/dataport.h"
#include "multi/dedicated.h"
#include "multi/raceclient.h"
#include "multi/raceserver.h"
#include "race_net_fixture.h"

namespace {

bool Still(int, CarStatePacket* p, void*) {
  memset(p, 0, sizeof *p);
  p->orientation[3] = 1;
  return true;
}

class DedicatedWaitTest : public ztest::RaceNetFixture {
 protected:
  DedicatedWait Next() { return DedicatedNextWait(mgrs[0].get(), server.get(), TimerGetMs(), &forward_at); }
  uint32_t forward_at = 0;
};

TEST_F(DedicatedWaitTest, SleepsLongOnlyWithNobodyThereAndNothingToResend) {
  server.reset(CreateRaceServer(Make(1, 8, 1), "Wait", nullptr));
  DedicatedWait w = Next();
  EXPECT_EQ(w.ms, DEDICATED_IDLE_WAIT_MS);
  EXPECT_TRUE(w.on_socket);

  // A player looks for the game: the answer is one datagram, so the
  // server has nothing to resend and keeps its long sleep.
  clients.emplace_back(CreatePGClientByName(Make(2, 1, 0), "Wait"));
  clients[0]->Update();
  mgrs[1]->Update();
  mgrs[0]->Update();
  server->Update();
  EXPECT_FALSE(mgrs[0]->Port()->HasPendingData());
  EXPECT_EQ(Next().ms, DEDICATED_IDLE_WAIT_MS);

  ASSERT_TRUE(PumpUntil(PGS_RUNNING, 10000)) << Log();
  w = Next();
  EXPECT_EQ(w.ms, DEDICATED_LOBBY_WAIT_MS) << "a player in the lobby";
  EXPECT_TRUE(w.on_socket);

  clients[0]->Disconnect();
  Pump(3000);
  EXPECT_EQ(server->UserCount(), 0);
  EXPECT_EQ(Next().ms, DEDICATED_IDLE_WAIT_MS) << "the player left";
}

TEST_F(DedicatedWaitTest, RacingSleepsToOneBeatForEveryUser) {
  server.reset(CreateRaceServer(Make(1, 8, 1), "Beat", nullptr));
  for (int i = 0; i < 3; i++) clients.emplace_back(CreatePGClientByName(Make(2 + i, 1, 0), "Beat"));
  for (auto& c : clients) c->SetStateSource(Still, nullptr);
  ASSERT_TRUE(PumpUntil(PGS_RUNNING, 10000)) << Log();
  ASSERT_TRUE(ProposeAndChooseCars()) << Log();
  for (auto& c : clients) c->BeginSync();
  Pump(50);
  ASSERT_EQ(server->GetStatus(), 2);
  EXPECT_EQ(Next().ms, DEDICATED_SYNC_WAIT_MS) << "the start's echoes are answered at once";
  EXPECT_TRUE(Next().on_socket);
  ASSERT_TRUE(PumpUntil(PGS_GO_WAITING, 20000)) << Log();
  for (auto& c : clients) c->Go();
  ASSERT_TRUE(PumpUntil(PGS_GREENFLAG_WAITING, 5000)) << Log();
  for (int t = 0; t < 2000 && server->GetStatus() != 3; t += 10) Pump(10, true);
  ASSERT_EQ(server->GetStatus(), 3);

  // The beat is the users' forwarding interval; until it is due the wait
  // shrinks towards it and the socket does not end it.
  int interval = server->ForwardInterval(0);
  ASSERT_GT(interval, 0);
  DedicatedWait w = Next();
  EXPECT_FALSE(w.on_socket);
  EXPECT_EQ(w.ms, interval);
  uint32_t beat = forward_at;
  Pump(20, true);
  EXPECT_EQ(Next().ms, interval - 20);
  EXPECT_EQ(forward_at, beat);
  // The loop forwards on the beat: every user gets the others' cars each
  // beat, in one wake-up.
  Run(
      interval - 20, [] {}, interval - 20);
  for (auto& m : mgrs) m->Update();
  server->Update();
  server->ForwardCarStates();
  EXPECT_EQ(Next().ms, interval);
  EXPECT_EQ(forward_at, beat + (uint32_t)interval);
  auto stamps = [&] {
    std::vector<int> out;
    for (auto& c : clients) {
      c->Update();
      for (int slot = 0; slot < MAX_NETCARS; slot++) {
        if (!c->CarOwner(slot) || c->CarOwner(slot) == c->MyUserId()) continue;
        PackedCarState s;
        out.push_back(c->LastReceived(slot, &s) ? s.time : -1);
      }
    }
    return out;
  };
  std::vector<int> before = stamps();
  ASSERT_EQ(before.size(), 6u);
  for (int beats = 0; beats < 5; beats++) {
    for (auto& c : clients) c->SendCarStates();
    Run(
        Next().ms, [] {}, Next().ms);
    for (auto& m : mgrs) m->Update();
    server->Update();
    server->ForwardCarStates();
    for (auto& m : mgrs) m->Update();
  }
  std::vector<int> after = stamps();
  for (size_t i = 0; i < after.size(); i++) EXPECT_GT(after[i], before[i]) << "car " << i << " forwarded anew";
  // Back in the lobby the beat is forgotten.
  server->GoBackToChat();
  EXPECT_EQ(Next().ms, DEDICATED_LOBBY_WAIT_MS);
  EXPECT_EQ(forward_at, 0u);
}

}  // namespace
