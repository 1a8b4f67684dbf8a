// The real dedicated server against strangers on loopback, with two players
// in: discovery requests from many ports of one address or from many
// addresses, many connects from one address, half-open connects from
// addresses taking turns, and a player flooding it with packets in the
// wrong state. While each attack runs a third player joins; the players in
// stay. Then the operator's side: stop signals end a server with a player
// in as "quit" does, and an empty server name takes the prompt's default.
//
// The attackers and players run in this process on addresses of their own
// (ephemeral ports, so parallel runs never share one); every wait ends on
// an event, with limits far beyond need.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dedicated_fixture.h"
#include "kernel_fixture.h"
#include "multi/raceclient.h"
#include "multi/raceproto.h"
#include "multi/session.h"
#include "multi/socket.h"
#include "netproc.h"
#include "race_net_hooks.h"
#include "useful/random.h"
#include "useful/timer.h"

using Clock = std::chrono::steady_clock;
using netproc::Await;
using netproc::Proc;

namespace {

constexpr const char* kGame = "Stranger Race";
constexpr const char* kServerIp = "127.0.6.10";
// The wall-clock limit a test allows a join while an attack runs, on a
// loaded machine.
constexpr int kJoinLimitMs = 20000;

int Ms(Clock::time_point since) {
  return (int)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class DedicatedStrangers : public DedicatedServerTest {
 public:
  DedicatedStrangers() : DedicatedServerTest(kServerIp) {}
  void TearDown() override {
    Forget(&players_);
    Forget(&attackers_);
    DedicatedServerTest::TearDown();
  }
  void StartServer() { DedicatedServerTest::StartServer(kGame); }
  static SessionMgr* Mgr(const std::string& ip, uint16_t port = 0) { return PeerMgr(kServerIp, ip, port); }

  struct Peer {
    SessionMgr* mgr = nullptr;
    std::unique_ptr<PGClient> client;
  };
  static void Forget(std::vector<Peer>* v) {
    for (Peer& p : *v) {
      p.client.reset();
      delete p.mgr;
    }
    v->clear();
  }
  static bool Find(SessionMgr* m, RemoteService* out) { return netproc::FindRaceService(m, out); }
  // One round of every peer's work; the attack's step, if any, first.
  void Pump() {
    for (Peer& p : attackers_) p.mgr->Update();
    for (Peer& p : players_) {
      p.mgr->Update();
      if (p.client) p.client->Update();
    }
  }
  template <typename Attack>
  void PumpFor(int ms, Attack attack) {
    auto start = Clock::now();
    while (Ms(start) < ms) {
      attack();
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Two players in the server's lobby, each seeing both.
  void TwoPlayersIn() {
    for (int i = 0; i < 2; i++) {
      Peer p;
      p.mgr = Mgr("127.0.6." + std::to_string(21 + i), port_);
      ASSERT_TRUE(p.mgr);
      players_.push_back(std::move(p));
    }
    ASSERT_TRUE(Find(players_[0].mgr, &game_)) << server_.Text();
    for (Peer& p : players_) p.client.reset(CreatePGClient(p.mgr, &game_));
    auto start = Clock::now();
    while (Ms(start) < 30000 && !(players_[0].client->CountUsers() == 2 && players_[1].client->CountUsers() == 2)) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(players_[1].client->CountUsers(), 2) << server_.Text();
  }
  // A third player joins from its own address while the attack runs: the
  // milliseconds from its first connect to the lobby, -1 when it never got
  // in. A refused or failed try is tried again at once, as a player would.
  template <typename Attack>
  int ThirdJoins(Attack attack) {
    Peer p;
    p.mgr = Mgr("127.0.6.23", port_);
    if (!p.mgr) return -1;
    players_.push_back(std::move(p));
    Peer& me = players_.back();
    RemoteService game = game_;
    me.client.reset(CreatePGClient(me.mgr, &game));
    auto start = Clock::now();
    while (Ms(start) < kJoinLimitMs) {
      attack();
      Pump();
      if (me.client->state >= PGS_RUNNING && me.client->CountUsers() == 3) return Ms(start);
      if (me.client->state <= PGS_ERROR && me.client->state != PGS_INVALID) {
        retries_++;
        me.client.reset();
        for (int i = 0; i < 20; i++) {
          me.mgr->Update();
          me.mgr->TakeStatus(0);
        }
        me.client.reset(CreatePGClient(me.mgr, &game));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  // The players who were in are still in, each seeing all three.
  void PlayersStay() {
    for (int i = 0; i < 2; i++) {
      EXPECT_GE(players_[i].client->state, PGS_RUNNING) << "player " << i << " lost\n" << server_.Text();
      EXPECT_EQ(players_[i].client->CountUsers(), 3) << "player " << i << "\n" << server_.Text();
    }
  }
  // A datagram straight from a socket of its own on ip, as a stranger sends it.
  void Raw(const std::string& ip, std::vector<uint8_t> d) {
    NetConfig c = NetGetConfig();
    NetParseIPv4(ip.c_str(), &c.bind_ip);
    NetSetConfig(c);
    Socket* s = CreateUDPSocket(0);
    if (!s || !s->Ok()) {
      delete s;
      return;
    }
    s->Send(d.data(), (int)d.size(), &game_.addr);
    delete s;
  }

  RemoteService game_{};
  std::vector<Peer> players_;
  std::vector<Peer> attackers_;
  int retries_ = 0;
};

// A service request as the browser sends it: a broadcast-style datagram, or
// a reliable one (the first of a stream, in the sender's token) as a game
// that found the server by name asks.
std::vector<uint8_t> ServiceRequest(bool reliable) {
  std::vector<uint8_t> d = {(uint8_t)(reliable ? 0x40 : 0x70), (uint8_t)(reliable ? 1 : 0), SESSION_MARK,
                            SP_SERVICE_REQUEST};
  for (int i = 0; i < 4; i++) d.push_back((uint8_t)(RACE_SERVICE_TYPE >> (8 * i)));
  if (reliable)
    for (uint8_t t : {0x11, 0x22, 0x33, 0x44}) d.push_back(t);
  return d;
}

struct DiscoveryCase {
  const char* name;
  bool one_address;  // every request from a new port of one address, else from a new address
};

class DiscoveryFlood : public DedicatedStrangers, public ::testing::WithParamInterface<DiscoveryCase> {};

// Discovery requests at 20 a second take no place of the server's: a third
// player joins while they run, and the server's table never fills.
TEST_P(DiscoveryFlood, AThirdPlayerJoinsWhileRequestsPourIn) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(TwoPlayersIn());
  int sent = 0;
  auto last = Clock::now() - std::chrono::seconds(1);
  auto attack = [&] {
    if (Ms(last) < 50) return;
    last = Clock::now();
    std::string ip = GetParam().one_address ? "127.0.6.31" : "127.0.7." + std::to_string(1 + sent % 250);
    Raw(ip, ServiceRequest(sent % 2 == 1));
    sent++;
  };
  PumpFor(4000, attack);  // more than the 14 in 3.8 s that hid it
  int joined = ThirdJoins(attack);
  printf("%s: %d requests, the third player joined in %d ms (%d retries)\n", GetParam().name, sent, joined, retries_);
  ASSERT_GE(joined, 0) << "no join while discovery ran\n" << server_.Text();
  EXPECT_LT(joined, kJoinLimitMs);
  EXPECT_EQ(retries_, 0) << server_.Text();
  PlayersStay();
  EXPECT_FALSE(server_.Has("host table full")) << server_.Text();
  // Every request is still answered: a browser on that address sees the game.
  SessionMgr* browser = Mgr(GetParam().one_address ? "127.0.6.31" : "127.0.7.251", port_);
  ASSERT_TRUE(browser);
  RemoteService seen{};
  EXPECT_TRUE(Find(browser, &seen)) << server_.Text();
  EXPECT_STREQ(seen.desc.name, kGame);
  delete browser;
}

INSTANTIATE_TEST_SUITE_P(Strangers, DiscoveryFlood,
                         ::testing::Values(DiscoveryCase{"one address, new ports", true},
                                           DiscoveryCase{"new addresses", false}),
                         [](const auto& info) { return info.param.one_address ? "OneAddress" : "ManyAddresses"; });

// Connects that never say hello. Each attacker completes the handshake and
// then stays silent on the race protocol.
struct ConnectAttack {
  std::vector<DedicatedStrangers::Peer>* peers;
  const RemoteService* game;
  int every_ms;
  int addresses;  // taking turns; 1: every connect from one address
  const char* base;
  int sent = 0;
  Clock::time_point last = Clock::now() - std::chrono::seconds(1);
  void operator()() {
    if (Ms(last) < every_ms) return;
    last = Clock::now();
    // Old attackers go (their sockets close); the server has to notice alone.
    while (peers->size() >= 40) {
      delete peers->front().mgr;
      peers->erase(peers->begin());
    }
    DedicatedStrangers::Peer p;
    p.mgr = DedicatedStrangers::Mgr(std::string(base) + std::to_string(1 + sent % addresses));
    sent++;
    if (!p.mgr) return;
    RemoteService r = *game;
    p.mgr->ConnectRemote(&r, 0);
    peers->push_back(std::move(p));
  }
};

struct ConnectCase {
  const char* name;
  int addresses;     // taking turns; 1: every connect from one address
  const char* base;  // the addresses' common start
  int lead_ms;       // connects before the third player starts
  bool pushes_out;   // the newest connect pushes out the oldest silent one
};

class ConnectFlood : public DedicatedStrangers, public ::testing::WithParamInterface<ConnectCase> {};

// Connects that never say hello, twenty a second: from one address, which
// keeps two places at most; or from forty addresses taking turns, which
// hold at most half of the free places, each new one pushing out the
// oldest. Either way a third player gets in.
TEST_P(ConnectFlood, LeavesRoomForAPlayer) {
  const ConnectCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(TwoPlayersIn());
  ConnectAttack a{&attackers_, &game_, 50, c.addresses, c.base};
  PumpFor(c.lead_ms, [&] { a(); });
  int joined = ThirdJoins([&] { a(); });
  printf("%s: %d sent, the third player joined in %d ms (%d retries)\n", c.name, a.sent, joined, retries_);
  ASSERT_GE(joined, 0) << "no join while the connects came\n" << server_.Text();
  EXPECT_LT(joined, kJoinLimitMs);
  PlayersStay();
  if (c.pushes_out) {
    EXPECT_TRUE(server_.Has("sent no hello yet, closed for a newer connect")) << server_.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Strangers, ConnectFlood,
                         ::testing::Values(ConnectCase{"connects from one address", 1, "127.0.6.4", 1000, false},
                                           ConnectCase{"rotating half-open connects", 40, "127.0.8.", 3000, true}),
                         [](const auto& info) {
                           return info.param.addresses == 1 ? "OneAddress" : "RotatingAddresses";
                         });

// A player in the lobby that pours sync echoes at the server: a few lines
// about it, then counts, and it is dropped; the others stay and a third
// player joins.
TEST_F(DedicatedStrangers, APlayerFloodingWrongStatePacketsIsDroppedAndLoggedBriefly) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(TwoPlayersIn());
  Peer& bad = players_[1];
  size_t before = server_.Text().size();
  int sent = 0;
  auto start = Clock::now();
  while (Ms(start) < 20000 && bad.mgr->IsConnected(0)) {
    for (int i = 0; i < 8; i++) {
      uint8_t p[NET_SYNC_LEN] = {};
      p[3] = RC_SYNC_ECHO;
      if (!(bad.mgr->PeekStatus(0) & SESS_DELTA)) bad.mgr->SendReliable(0, p, NET_SYNC_LEN, nullptr, UT_RACE_CONTROL);
      sent++;
    }
    bad.mgr->Update();
    bad.mgr->TakeStatus(0);
    players_[0].mgr->Update();
    players_[0].client->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  int took = Ms(start);
  std::string log = server_.Text().substr(before);
  int lines = CountOf(log, "\n");
  printf("wrong-state flood: %d packets sent, dropped after %d ms, %d log lines (%zu bytes)\n", sent, took, lines,
         log.size());
  EXPECT_FALSE(bad.mgr->IsConnected(0)) << "the flooding player stays\n" << log;
  EXPECT_TRUE(server_.Has("keeps sending packets in the wrong state, dropped")) << log;
  EXPECT_LE(CountOf(log, "sync echo from"), 3) << log;
  EXPECT_LT(lines, 40) << log;
  // The other player stays and sees the flooder go.
  auto wait = Clock::now();
  while (Ms(wait) < 20000 && players_[0].client->CountUsers() != 1) {
    players_[0].mgr->Update();
    players_[0].client->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(players_[0].client->CountUsers(), 1) << server_.Text();
  EXPECT_GE(players_[0].client->state, PGS_RUNNING);
}

class StopSignal : public DedicatedStrangers, public ::testing::WithParamInterface<int> {};

// A stop signal ends a server with a player in as "quit" does: the player
// is told the server shut down, the log is closed, the exit code is 0.
TEST_P(StopSignal, EndsTheServerAsQuitDoes) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  Peer p;
  p.mgr = Mgr("127.0.6.51", port_);
  ASSERT_TRUE(p.mgr);
  players_.push_back(std::move(p));
  Peer& me = players_.back();
  ASSERT_TRUE(Find(me.mgr, &game_)) << server_.Text();
  me.client.reset(CreatePGClient(me.mgr, &game_));
  auto start = Clock::now();
  while (Ms(start) < 30000 && me.client->state < PGS_RUNNING) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(me.client->state, PGS_RUNNING) << server_.Text();
  ASSERT_EQ(kill(server_.pid, GetParam()), 0);
  start = Clock::now();
  while (Ms(start) < 60000 && !server_.Poll()) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(server_.Poll()) << "signal " << GetParam() << " left the server running\n" << server_.Text();
  EXPECT_EQ(server_.code, 0) << server_.Text();
  EXPECT_TRUE(server_.Has("Quitting...")) << server_.Text();
  start = Clock::now();
  while (Ms(start) < 20000 && me.client->state >= PGS_RUNNING) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LT(me.client->state, PGS_RUNNING);
  EXPECT_EQ(me.client->reason, (int)DISC_SERVER_SHUTDOWN) << "the player is told why";
  std::string log = ztest::ReadFile(root_.file("log.log"));
  EXPECT_NE(log.find("Quitting..."), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Strangers, StopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const auto& info) {
  return info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Int" : "Hup";
});

// No answers at all (the input ends at the first prompt), or an empty line:
// the server takes the name its prompt offers.
TEST_F(DedicatedStrangers, AnEmptyServerNameTakesThePromptsDefault) {
  std::vector<std::string> env = netproc::BaseEnv(kServerIp);
  env.push_back(std::string("ZORVO_NET_BIND=") + kServerIp);
  Proc ended;
  for (int attempt = 0; attempt < 5; attempt++) {
    uint16_t port = (uint16_t)(21000 + (getpid() * 13 + 571 * attempt) % 9000);
    Proc p;
    ASSERT_TRUE(p.Start({data_ + "/zorvo", "-dedicated:" + std::to_string(port)}, data_, env,
                        root_.file("ended" + std::to_string(attempt) + ".txt"), false));
    ASSERT_TRUE(Await([&] { return p.Poll(); }, 60, {})) << p.Text();
    ended.Adopt(p);
    ended.done = p.done;
    ended.code = p.code;
    if (!ended.Has("Can't create UDP socket")) break;
  }
  EXPECT_EQ(ended.code, 0) << ended.Text();
  EXPECT_TRUE(ended.Has("Server \"anything\" created, running...")) << ended.Text();

  port_ = netproc::StartDedicated(&server_, root_, data_, kServerIp, kServerIp, "");
  ASSERT_GT(port_, 0) << server_.Text();
  SessionMgr* m = Mgr("127.0.6.61", port_);
  ASSERT_TRUE(m);
  RemoteService r{};
  EXPECT_TRUE(Find(m, &r)) << server_.Text();
  EXPECT_STREQ(r.desc.name, "anything");
  delete m;
}

}  // namespace
