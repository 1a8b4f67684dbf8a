// The real dedicated server under attack on loopback: peers that open
// channels and never say hello, too many half-open channels from one
// address, console lines too long or binary, chat with terminal controls,
// and datagrams forged from a player's address. The server keeps running,
// lets a real player in and keeps the ones it has.
//
// The attacking and joining peers run in this process on addresses of
// their own; every wait ends on an event with limits far beyond need.
#include <gtest/gtest.h>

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

constexpr const char* kGame = "Attack Race";
constexpr const char* kServerIp = "127.0.4.10";

int Ms(Clock::time_point since) {
  return (int)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// The player's join is in the server's log before any half-open channel
// was closed for its missing hello.
::testing::AssertionResult JoinedWhileHalfOpenHeld(Proc* server) {
  if (!Await([&] { return server->Has("User Connected: Racer"); }, 60, {server}))
    return ::testing::AssertionFailure() << "the server never logged the join\n" << server->Text();
  std::string log = server->Text();
  size_t closed = log.find("sent no hello in");
  if (closed != std::string::npos && log.find("User Connected: Racer") > closed)
    return ::testing::AssertionFailure() << "a half-open channel was closed before the player got in\n" << log;
  return ::testing::AssertionSuccess();
}

class DedicatedAttack : public DedicatedServerTest {
 protected:
  DedicatedAttack() : DedicatedServerTest(kServerIp) {}
  void SetUp() override {
    DedicatedServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartServer(kGame));
  }
  void TearDown() override {
    clients_.clear();
    for (SessionMgr* m : mgrs_) delete m;
    mgrs_.clear();
    DedicatedServerTest::TearDown();
  }
  // A session manager with one channel on its own address, freed at the end.
  SessionMgr* Peer(const std::string& ip, uint16_t port) {
    SessionMgr* m = PeerMgr(kServerIp, ip, port);
    if (m) mgrs_.push_back(m);
    return m;
  }
  static bool Find(SessionMgr* m, RemoteService* out) { return netproc::FindRaceService(m, out); }
  void PumpAll(int ms) {
    auto start = Clock::now();
    while (Ms(start) < ms) {
      for (SessionMgr* m : mgrs_) m->Update();
      for (auto& c : clients_) c->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Opens the peer's channel to the service up to the session handshake.
  static bool HalfOpen(SessionMgr* m, const RemoteService& r) {
    m->ConnectRemote(&r, 0);
    auto start = Clock::now();
    while (Ms(start) < 30000) {
      m->Update();
      m->TakeStatus(0);
      if (m->IsConnected(0)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::string Ip(int n) { return "127.0.4." + std::to_string(n); }

  std::vector<SessionMgr*> mgrs_;
  std::vector<std::unique_ptr<PGClient>> clients_;
};

// Eight peers from eight addresses open channels and never say hello: they
// hold half of the places at most, and a real player gets in at once.
TEST_F(DedicatedAttack, HalfOpenChannelsLeaveRoomAndAPlayerJoins) {
  std::vector<SessionMgr*> attackers;
  for (int i = 0; i < 8; i++) {
    SessionMgr* m = Peer(Ip(11 + i), port_);
    ASSERT_TRUE(m) << "no socket on " << Ip(11 + i);
    attackers.push_back(m);
  }
  RemoteService game;
  ASSERT_TRUE(Find(attackers[0], &game)) << server_.Text();
  for (SessionMgr* m : attackers) ASSERT_TRUE(HalfOpen(m, game)) << server_.Text();
  auto held = Clock::now();
  // From here on the attackers are silent: nothing of theirs is updated.
  SessionMgr* mine = Peer(Ip(19), port_);
  ASSERT_TRUE(mine);
  int joined_ms = -1;
  clients_.emplace_back(CreatePGClient(mine, &game));
  while (Ms(held) < 40000 && joined_ms < 0) {
    mine->Update();
    clients_[0]->Update();
    if (clients_[0]->state >= PGS_RUNNING) joined_ms = Ms(held);
    if (clients_[0]->state <= PGS_ERROR && clients_[0]->state != PGS_INVALID) {
      clients_.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      clients_.emplace_back(CreatePGClient(mine, &game));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(joined_ms, 0) << "the player never got in\n" << server_.Text();
  printf("joined %d ms after the eighth half-open channel\n", joined_ms);
  // At once: while the eight silent channels still held their places, before
  // the server closed the first of them for its missing hello.
  EXPECT_TRUE(JoinedWhileHalfOpenHeld(&server_));
}

// One address may hold two channels that have not said hello: a third
// pushes out its oldest, and the game stays open to others.
TEST_F(DedicatedAttack, OneAddressHoldsAtMostTwoHalfOpenChannels) {
  std::vector<SessionMgr*> ports;
  for (int i = 0; i < 3; i++) {
    SessionMgr* m = Peer(Ip(21), (uint16_t)(port_ + i));
    ASSERT_TRUE(m) << "no socket on " << Ip(21) << ":" << port_ + i;
    ports.push_back(m);
  }
  RemoteService game;
  ASSERT_TRUE(Find(ports[0], &game)) << server_.Text();
  ASSERT_TRUE(HalfOpen(ports[0], game));
  ASSERT_TRUE(HalfOpen(ports[1], game));
  ASSERT_TRUE(HalfOpen(ports[2], game));
  // The server lets the first one's channel go (it failed, to the server).
  ASSERT_TRUE(Await([&] { return server_.Has("User 0 disconnected (82)"); }, 120, {&server_}))
      << "the oldest half-open channel of the address stays\n"
      << server_.Text();
  // Another address joins at once: while the two channels left still hold
  // their places, before the server closes them for their missing hello.
  SessionMgr* mine = Peer(Ip(22), port_);
  ASSERT_TRUE(mine);
  clients_.emplace_back(CreatePGClient(mine, &game));
  bool joined = false;
  auto start = Clock::now();
  while (!joined && Ms(start) < 120000) {
    for (SessionMgr* m : ports) m->Update();
    mine->Update();
    clients_[0]->Update();
    joined = clients_[0]->state >= PGS_RUNNING;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(joined) << "the player never got in\n" << server_.Text();
  EXPECT_TRUE(JoinedWhileHalfOpenHeld(&server_));
}

// Strangers from four addresses open a channel and close it again, over
// and over: each close is worth a log line no more than once a second, and
// the next line that is written counts the ones left out.
TEST_F(DedicatedAttack, ChannelsOpenedAndClosedAtWillAreLoggedOnceASecond) {
  constexpr int kCloses = 80;
  std::vector<SessionMgr*> peers;
  for (int i = 0; i < 4; i++) {
    SessionMgr* m = Peer(Ip(51 + i), port_);
    ASSERT_TRUE(m) << "no socket on " << Ip(51 + i);
    peers.push_back(m);
  }
  RemoteService game;
  ASSERT_TRUE(Find(peers[0], &game)) << server_.Text();
  auto lines = [&] {
    std::string out = server_.Text();
    int n = 0;
    for (size_t at = out.find(" disconnected ("); at != std::string::npos; at = out.find(" disconnected (", at + 1))
      n++;
    return n;
  };
  int before = lines();
  // Each peer: connect, and once connected close; when free, again.
  std::vector<int> phase(peers.size(), 0);
  int closes = 0;
  auto start = Clock::now();
  // A few seconds at least, so that a line after the first second counts
  // the ones before it.
  while ((closes < kCloses || Ms(start) < 2500) && Ms(start) < 120000) {
    for (size_t i = 0; i < peers.size(); i++) {
      SessionMgr* m = peers[i];
      m->Update();
      m->TakeStatus(0);
      if (phase[i] == 0 && m->PeekStatus(0) == 0) {
        m->ConnectRemote(&game, 0);
        phase[i] = 1;
      } else if (phase[i] == 1 && m->IsConnected(0)) {
        m->Disconnect(0, DISC_NO_REASON);
        closes++;
        phase[i] = 2;
      } else if (phase[i] != 0 && m->PeekStatus(0) == 0) {
        phase[i] = 0;  // closed, or the connect failed
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(closes, kCloses) << server_.Text();
  // The server has seen the last close once the player it lets in after
  // them is logged; the lines written by then are the flood's.
  SessionMgr* mine = Peer(Ip(59), port_);
  ASSERT_TRUE(mine);
  clients_.emplace_back(CreatePGClient(mine, &game));
  ASSERT_TRUE(Await(
      [&] {
        PumpAll(20);
        return server_.Has("User Connected: Racer");
      },
      60, {&server_}))
      << server_.Text();
  int seconds = Ms(start) / 1000;
  int logged = lines() - before;
  printf("%d closes in %d s: %d lines\n", closes, seconds, logged);
  EXPECT_LE(logged, seconds + 2) << server_.Text();
  EXPECT_TRUE(server_.Has("more like the next were not logged")) << server_.Text();
  EXPECT_FALSE(server_.Poll());
}

// Console lines of any length and bytes, and chat with terminal controls:
// the server logs them cut and escaped, goes on, and relays clean chat.
TEST_F(DedicatedAttack, LongAndBinaryConsoleLinesAndControlsInChat) {
  server_.Say(std::string(300, 'x'));
  std::string binary;
  for (int i = 0; i < 3000; i++) binary += (char)(i * 37 + 11);
  server_.Write(binary + "\n");
  server_.Say("bell\x07 and \x1b[2J escape");
  server_.Say("help");
  ASSERT_TRUE(Await([&] { return server_.Has("quit: Ends the server"); }, 60, {&server_}))
      << "the server stopped on its console\n"
      << server_.Text();
  std::string out = server_.Text();
  EXPECT_EQ(out.find("too long"), std::string::npos) << out;
  EXPECT_NE(out.find("Unrecognized command: \"xxxxxxxx"), std::string::npos) << out;
  EXPECT_NE(out.find("xxx...\""), std::string::npos) << "a long line is cut and says so\n" << out;
  EXPECT_NE(out.find("bell\\x07 and \\x1b[2J escape"), std::string::npos) << out;
  for (char c : out) EXPECT_FALSE(c == 0x1b || c == 0x07) << "a control byte on the console";

  SessionMgr* a = Peer(Ip(31), port_);
  SessionMgr* b = Peer(Ip(32), port_);
  ASSERT_TRUE(a && b);
  RemoteService game;
  ASSERT_TRUE(Find(a, &game));
  clients_.emplace_back(CreatePGClient(a, &game));
  clients_.emplace_back(CreatePGClient(b, &game));
  auto start = Clock::now();
  while (Ms(start) < 20000 && !(clients_[0]->CountUsers() == 2 && clients_[1]->CountUsers() == 2)) PumpAll(20);
  ASSERT_EQ(clients_[1]->CountUsers(), 2) << server_.Text() << "\n---- players ----\n" << kernel_->LogText();
  clients_[0]->SendChat("hi\x1b[2J\x07there");
  const ChatLine* got = nullptr;
  start = Clock::now();
  while (!got && Ms(start) < 10000) {
    PumpAll(20);
    got = clients_[1]->GetChatLines();
  }
  ASSERT_TRUE(got) << server_.Text();
  EXPECT_STREQ(got->text, "hi[2Jthere");
}

// Datagrams as a forger with a player's address sends them (here out of the
// player's own socket, which is what the server sees of a forged source): a
// stream restart that speaks in the player's name and disconnects of the
// player's channel. Without the connection's token each is dropped with a
// log line; the player stays and speaks on.
TEST_F(DedicatedAttack, ForgedRestartAndDisconnectFromAPlayersAddressAreDropped) {
  SessionMgr* victim = Peer(Ip(41), port_);
  SessionMgr* other = Peer(Ip(42), port_);
  ASSERT_TRUE(victim && other);
  RemoteService game;
  ASSERT_TRUE(Find(victim, &game)) << server_.Text();
  clients_.emplace_back(CreatePGClient(victim, &game));
  clients_.emplace_back(CreatePGClient(other, &game));
  auto start = Clock::now();
  while (Ms(start) < 20000 && !(clients_[0]->CountUsers() == 2 && clients_[1]->CountUsers() == 2)) PumpAll(20);
  ASSERT_EQ(clients_[1]->CountUsers(), 2) << server_.Text() << "\n---- players ----\n" << kernel_->LogText();

  Socket* s = victim->Port()->GetSocket();
  uint8_t at_server = victim->PeerChannel(0);
  auto forge = [&](std::vector<uint8_t> d) {
    for (uint8_t t : {0xC3, 0x5A, 0x17, 0x9E}) d.push_back(t);  // a token the forger made up
    s->Send(d.data(), (int)d.size(), &game.addr);
  };
  for (uint8_t b0 : {0x41, 0x51}) {
    std::vector<uint8_t> chat = {b0, 1, at_server, RC_CHAT};
    for (char c : std::string("forged line")) chat.push_back((uint8_t)c);
    chat.push_back(0);
    forge(chat);
  }
  for (uint8_t b0 : {0x40, 0x50, 0x70}) forge({b0, 1, SESSION_MARK, SP_DISCONNECT, at_server, 0, 0, 0, 0});
  for (int seq = 0; seq < 256; seq++) forge({0x20, (uint8_t)seq, SESSION_MARK, SP_DISCONNECT, at_server, 0, 0, 0, 0});
  PumpAll(1500);
  ASSERT_TRUE(Await([&] { return server_.Has("with a wrong token dropped"); }, 120, {&server_})) << server_.Text();
  EXPECT_TRUE(victim->IsConnected(0)) << server_.Text();
  EXPECT_FALSE(server_.Has("forged line")) << server_.Text();
  clients_[0]->SendChat("still here");
  const ChatLine* got = nullptr;
  start = Clock::now();
  while (!got && Ms(start) < 10000) {
    PumpAll(20);
    got = clients_[1]->GetChatLines();
  }
  ASSERT_TRUE(got) << "the player's own line\n" << server_.Text();
  for (const ChatLine* l = got; l; l = l->next) EXPECT_EQ(std::string(l->text).find("forged"), std::string::npos);
  EXPECT_STREQ(got->text, "still here");
  EXPECT_EQ(clients_[1]->CountUsers(), 2);
  EXPECT_FALSE(server_.Poll());
}

}  // namespace
