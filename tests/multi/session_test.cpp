#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "multi/memnet.h"
#include "multi/session.h"
#include "net_fixture.h"

using ztest::FakeClock;

namespace {

constexpr uint32_t kRace = 0x1001;

uint32_t Ip(int d) { return MemNet::Ip(10, 0, 0, d); }

class SessionTest : public ztest::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    net = std::make_unique<MemNet>();
  }
  void TearDown() override {
    mgrs.clear();
    net.reset();
    NetTest::TearDown();
  }
  SessionMgr* Make(int host, int channels, int remote, int local) {
    mgrs.emplace_back(CreateSessionMgr(net->CreateSocket(Ip(host), 2001), channels, remote, local));
    return mgrs.back().get();
  }
  void Pump(int ms) {
    Run(ms, [&] {
      for (auto& m : mgrs) m->Update();
    });
  }
  LocalService Service(const char* name, const char* password = "") {
    LocalService l;
    memset(&l, 0, sizeof l);
    snprintf(l.desc.name, sizeof l.desc.name, "%s", name);
    l.desc.type = kRace;
    l.desc.version = 37;
    snprintf(l.password, sizeof l.password, "%s", password);
    return l;
  }
  // Finds the host's service through discovery and connects a channel.
  int Join(SessionMgr* client, const char* password = "") {
    client->ServiceRequestBroadcast(kRace);
    Pump(200);
    int n = 0;
    const RemoteService* r = client->RemoteServices(&n);
    if (n == 0) return -1;
    client->SetConnectPassword(password);
    int chan = client->ConnectRemoteAny(&r[0]);
    Pump(200);
    return chan;
  }
  std::unique_ptr<MemNet> net;
  std::vector<std::unique_ptr<SessionMgr>> mgrs;
};

TEST_F(SessionTest, HostAndTwoClientsConnectExchangeAndLeave) {
  SessionMgr* host = Make(1, 9, 1, 1);
  uint32_t id = host->OfferServiceOnFreeChannels(Service("Zorvo"), 8);
  ASSERT_NE(id, 0u);
  // The host's own client takes the ninth channel and connects through the socket.
  int own = host->ConnectAny(id);
  EXPECT_EQ(own, 8);
  SessionMgr* c1 = Make(2, 1, 1, 0);
  SessionMgr* c2 = Make(3, 1, 1, 0);
  Pump(100);
  EXPECT_EQ(host->TakeStatus(own), SESS_CONNECTED | SESS_DELTA);
  ASSERT_EQ(Join(c1), 0);
  ASSERT_EQ(Join(c2), 0);
  EXPECT_EQ(c1->TakeStatus(0), SESS_CONNECTED | SESS_DELTA);
  EXPECT_EQ(c2->TakeStatus(0), SESS_CONNECTED | SESS_DELTA);
  // The server sees three connected channels of its service, each once.
  std::vector<int> seen;
  uint8_t st;
  for (int i = 0; i < 12; i++) {
    int ch = host->NextStatusChange(&st, id);
    if (ch >= 0) seen.push_back(ch);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));

  uint8_t msg[6] = {0, 0, 0, 'h', 'i', '!'};
  c1->SendReliable(0, msg, 6, nullptr, UT_RACE_CONTROL);
  uint8_t u[4] = {0, 0, 'u', 'd'};
  c2->SendUnreliable(0, u, 4, UT_RACE_DATA);
  Pump(100);
  uint8_t buf[MAX_PACKET_LEN];
  int len = sizeof buf;
  int ch = host->RecvByService(id, buf, &len);
  ASSERT_GE(ch, 0);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(buf[0] & 0x0F, UT_RACE_CONTROL);
  EXPECT_EQ(memcmp(buf + 3, "hi!", 3), 0);
  len = sizeof buf;
  int ch2 = host->RecvByService(id, buf, &len);
  EXPECT_NE(ch2, ch);
  EXPECT_EQ(buf[2], 'u');

  c1->Disconnect(0, DISC_NO_REASON);
  Pump(200);
  EXPECT_EQ(c1->TakeStatus(0), SESS_DELTA) << "closed by this side";
  EXPECT_EQ(host->TakeStatus(ch), SESS_CLOSED | SESS_DELTA);
  EXPECT_EQ(host->GetReason(ch), (uint32_t)DISC_NO_REASON);
  EXPECT_TRUE(c1->AllClosed());
  host->CloseAll();
  Pump(300);
  EXPECT_EQ(c2->TakeStatus(0), SESS_CLOSED | SESS_DELTA);
  EXPECT_EQ(c2->GetReason(0), (uint32_t)DISC_SERVER_SHUTDOWN);
}

TEST_F(SessionTest, ConnectAnswers) {
  struct Case {
    const char* service_password;
    const char* sent;
    bool refusing;
    uint32_t reason;  // 0xFF: accepted
  } cases[] = {
      {"Secret", "sECRET", false, 0xFF},
      {"Secret", "wrong", false, DISC_INVALID_PASSWORD},
      {"", "anything", true, DISC_SERVICE_CLOSED},
  };
  for (const Case& c : cases) {
    mgrs.clear();
    SessionMgr* host = Make(1, 2, 0, 1);
    uint32_t id = host->OfferService([&] {
      LocalService l = Service("S", c.service_password);
      l.chans_min = 0;
      l.chans_max = 2;
      return l;
    }());
    SessionMgr* cl = Make(2, 1, 1, 0);
    int ch = c.refusing ? -1 : Join(cl, c.sent);
    if (c.refusing) {
      // A refusing service does not answer requests: connect to it by its record.
      RemoteService r;
      memset(&r, 0, sizeof r);
      r.desc.service_id = id;
      r.addr = NetAddrUdp(Ip(1), 2001);
      host->RefuseConnections(id);
      cl->ConnectRemote(&r, 0);
      Pump(200);
      ch = 0;
    }
    ASSERT_EQ(ch, 0) << c.sent;
    uint8_t st = cl->TakeStatus(0);
    if (c.reason == 0xFF) {
      EXPECT_EQ(st, SESS_CONNECTED | SESS_DELTA) << c.sent;
    } else {
      EXPECT_EQ(st, SESS_CLOSED | SESS_DELTA) << c.sent;
      EXPECT_EQ(cl->GetReason(0), c.reason) << c.sent;
    }
  }
  std::string log = Log();
  EXPECT_NE(log.find("wrong password"), std::string::npos);
  EXPECT_EQ(log.find("wrong\""), std::string::npos);
  EXPECT_EQ(log.find("Secret"), std::string::npos) << "no password reaches the log";
}

TEST_F(SessionTest, TheLastChannelGoesToOneOfTwoJoins) {
  SessionMgr* host = Make(1, 1, 0, 1);
  LocalService l = Service("One");
  l.chans_max = 1;
  host->OfferService(l);
  SessionMgr* a = Make(2, 1, 1, 0);
  SessionMgr* b = Make(3, 1, 1, 0);
  a->ServiceRequestBroadcast(kRace);
  b->ServiceRequestBroadcast(kRace);
  Pump(100);
  int n;
  a->ConnectRemoteAny(&a->RemoteServices(&n)[0]);
  b->ConnectRemoteAny(&b->RemoteServices(&n)[0]);
  Pump(300);
  uint8_t sa = a->TakeStatus(0), sb = b->TakeStatus(0);
  EXPECT_EQ(sa | sb, SESS_CONNECTED | SESS_CLOSED | SESS_DELTA);
  EXPECT_EQ((sa == (SESS_CLOSED | SESS_DELTA) ? a : b)->GetReason(0), (uint32_t)DISC_SERVICE_FULL);
}

TEST_F(SessionTest, LostAcceptStillConnectsAndLearnsThePeerChannel) {
  SessionMgr* host = Make(1, 4, 0, 1);
  LocalService l = Service("S");
  l.chans_min = 2;
  l.chans_max = 4;
  uint32_t id = host->OfferService(l);
  SessionMgr* cl = Make(2, 1, 1, 0);
  cl->ServiceRequestBroadcast(kRace);
  Pump(100);
  int n;
  const RemoteService* r = cl->RemoteServices(&n);
  ASSERT_EQ(n, 1);
  // Everything from the host to the client is lost while the handshake runs.
  RemoteService copy = r[0];
  cl->ConnectRemote(&copy, 0);
  MemNetParams p;
  p.loss = 1.0f;
  net->SetParams(p);
  host->Update();  // the connect arrives; the accept goes nowhere
  p.loss = 0;
  cl->Update();
  net->SetParams(p);
  Pump(50);
  uint8_t st;
  int ch = host->NextStatusChange(&st, id);
  // The host's data reaches the client before the resent accept does (the
  // host knows no round trip of the client yet: it resends after 1.5 s).
  if (ch < 0) {
    Pump(2000);
    ch = host->NextStatusChange(&st, id);
  }
  ASSERT_EQ(ch, 2);
  uint8_t m[4] = {0, 0, 'x', 0};
  host->SendUnreliable(ch, m, 4, UT_RACE_DATA);
  Pump(2000);
  EXPECT_TRUE(cl->IsConnected(0));
  EXPECT_EQ(cl->PeerChannel(0), 2) << "the resent accept names the peer's channel";
}

TEST_F(SessionTest, DataToAFreeChannelIsAnsweredWithGoAway) {
  SessionMgr* host = Make(1, 2, 0, 1);
  LocalService l = Service("S");
  l.chans_max = 2;
  uint32_t id = host->OfferService(l);
  SessionMgr* cl = Make(2, 1, 1, 0);
  ASSERT_EQ(Join(cl), 0);
  cl->TakeStatus(0);
  uint8_t st;
  int ch = host->NextStatusChange(&st, id);
  ASSERT_GE(ch, 0);
  // The host frees the channel and its word of it is lost.
  MemNetParams lossy;
  lossy.loss = 1;
  net->SetParams(lossy);
  host->Drop(ch, DISC_NO_REASON);
  Pump(10);
  net->SetParams(MemNetParams());
  uint8_t m[4] = {0, 0, 1, 2};
  cl->SendUnreliable(0, m, 4, UT_RACE_DATA);
  Pump(100);
  EXPECT_EQ(cl->TakeStatus(0), SESS_CLOSED | SESS_DELTA);
  EXPECT_EQ(cl->GetReason(0), (uint32_t)DISC_SERVICE_CLOSED);
}

// A new program on the host's address (a restart) cannot prove the old
// connection: its go-away is no better than a forged one and is dropped.
// The client still learns that the host is gone, when its reliable data
// goes unanswered.
TEST_F(SessionTest, AGoAwayFromARestartedHostIsDroppedAndTheLinkFails) {
  SessionMgr* host = Make(1, 2, 0, 1);
  LocalService l = Service("S");
  l.chans_max = 2;
  host->OfferService(l);
  SessionMgr* cl = Make(2, 1, 1, 0);
  ASSERT_EQ(Join(cl), 0);
  cl->TakeStatus(0);
  mgrs.erase(mgrs.begin());
  SessionMgr* fresh = Make(1, 2, 0, 1);
  fresh->OfferService(l);
  uint8_t m[4] = {0, 0, 1, 2};
  cl->SendUnreliable(0, m, 4, UT_RACE_DATA);
  Pump(100);
  EXPECT_TRUE(cl->IsConnected(0)) << "a go-away without the connection's token";
  uint8_t r[4] = {0, 0, 1, 2};
  cl->SendReliable(0, r, 4, nullptr, UT_RACE_CONTROL);
  Pump(20000);
  EXPECT_FALSE(cl->IsConnected(0));
  EXPECT_EQ(cl->TakeStatus(0) & SESS_FAILED, SESS_FAILED);
}

TEST_F(SessionTest, StatusChangesComeRoundRobin) {
  SessionMgr* host = Make(1, 4, 0, 1);
  LocalService l = Service("S");
  l.chans_max = 4;
  uint32_t id = host->OfferService(l);
  std::vector<SessionMgr*> cls;
  for (int i = 0; i < 3; i++) cls.push_back(Make(2 + i, 1, 1, 0));
  // Players: the race layer marks each once it said hello (channels still
  // waiting for it may hold only half of the service's places).
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(Join(cls[i]), 0);
    host->SetJoined(i, true);
  }
  uint8_t st;
  std::vector<int> order;
  for (int i = 0; i < 8; i++) {
    int ch = host->NextStatusChange(&st, id);
    if (ch >= 0) order.push_back(ch);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(SessionTest, PasswordKeepsFifteenCharacters) {
  SessionMgr* host = Make(1, 1, 0, 1);
  LocalService l = Service("S", "abcdefghijklmno");
  l.chans_max = 1;
  host->OfferService(l);
  SessionMgr* cl = Make(2, 1, 1, 0);
  ASSERT_EQ(Join(cl, "abcdefghijklmnopqrst"), 0);
  EXPECT_EQ(cl->TakeStatus(0), SESS_CONNECTED | SESS_DELTA);
}

TEST_F(SessionTest, BadSessionPacketsChangeNothing) {
  SessionMgr* host = Make(1, 2, 0, 1);
  LocalService l = Service("S");
  l.chans_max = 2;
  host->OfferService(l);
  NetAddr evil = NetAddrUdp(Ip(66), 2001), to = NetAddrUdp(Ip(1), 2001);
  std::vector<std::vector<uint8_t>> bad = {
      {0x70, 0, 30, 0},                           // connect of 4 bytes
      {0x70, 0, 30, 2, 0},                        // accept of 5
      {0x70, 0, 30, 9, 0, 0, 0, 0},               // unknown type
      {0x70, 0, 30, 6, 'x'},                      // service info of 5
      {0x71, 200, 1, 2},                          // data for channel 200
      {0x71},                                     // data without channel
      {0x40, 1, 30, 0, 1, 2, 3, 4, 0, 'p', 'w'},  // reliable connect, short
      {0x40, 1, 30, 3, 0, 0, 0, 0, 0},            // disconnect from a stranger
  };
  for (auto& b : bad) net->Inject(evil, to, b.data(), (int)b.size());
  Pump(100);
  for (int i = 0; i < 2; i++) EXPECT_EQ(host->PeekStatus(i), 0) << i;
  EXPECT_EQ(host->Port()->HostCount(), 0) << "no entry for a stranger's junk";
}

// ---- Discovery ----

TEST_F(SessionTest, BrowserFindsManyServersAndForgetsSilentOnes) {
  SessionMgr* browser = Make(100, 0, 32, 0);
  std::vector<SessionMgr*> servers;
  for (int i = 0; i < 12; i++) {
    SessionMgr* s = Make(1 + i, 8, 0, 1);
    char name[16];
    snprintf(name, sizeof name, "Game %d", i);
    LocalService l = Service(name);
    l.chans_max = 8;
    s->OfferService(l);
    servers.push_back(s);
  }
  browser->ServiceRequestBroadcast(kRace);
  Pump(500);
  int n = 0;
  const RemoteService* r = browser->RemoteServices(&n);
  EXPECT_EQ(n, 12);
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(r[i].capacity, 8);
    EXPECT_EQ(r[i].desc.version, 37u);
  }
  // Too soon: ignored.
  FakeClock::AdvanceMs(3000);
  browser->ServiceRequestBroadcast(kRace);
  EXPECT_NE(Log().find("ServiceRequestBroadcast called too often! ignoring."), std::string::npos);
  // One server goes silent; after the next request it ages out.
  mgrs.erase(mgrs.begin() + 1);
  FakeClock::AdvanceMs(1500);
  browser->ServiceRequestBroadcast(kRace);
  Pump(3500);
  browser->RemoteServices(&n);
  EXPECT_EQ(n, 11);
}

// A game found by broadcast is listed with the time its answer took, timed
// again each round.
TEST_F(SessionTest, ABroadcastAnswerTimesTheRoundTrip) {
  MemNetParams p;
  p.latency_ms = 40;
  net->SetParams(p);
  SessionMgr* browser = Make(100, 0, 4, 0);
  SessionMgr* host = Make(1, 2, 0, 1);
  LocalService l = Service("Timed");
  l.chans_max = 2;
  host->OfferService(l);
  Pump(100);  // the offer's own announcement is past
  browser->ServiceRequestBroadcast(kRace);
  Pump(300);
  int n = 0;
  const RemoteService* r = browser->RemoteServices(&n);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(r[0].measured_rtt, 80, 10);
  p.latency_ms = 100;
  net->SetParams(p);
  FakeClock::AdvanceMs(4500);
  browser->ServiceRequestBroadcast(kRace);
  Pump(500);
  r = browser->RemoteServices(&n);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(r[0].measured_rtt, 200, 10);
}

TEST_F(SessionTest, SameServiceIdOnTwoMachinesGivesTwoRecords) {
  SessionMgr* browser = Make(100, 0, 4, 0);
  NetAddr to = NetAddrUdp(Ip(100), 2001);
  browser->ServiceRequestBroadcast(kRace);
  for (int host = 1; host <= 2; host++) {
    uint8_t pkt[68] = {0x70, 0, 30, 6};
    ServiceDesc d{};
    snprintf(d.name, sizeof d.name, "Dup");
    d.type = kRace;
    d.service_id = 77;
    ServiceDescWrite(d, pkt + 4);
    net->Inject(NetAddrUdp(Ip(host), 2001), to, pkt, 68);
  }
  Pump(50);
  int n;
  browser->RemoteServices(&n);
  EXPECT_EQ(n, 2);
}

// A host on the browser's own machine answers once from each of its
// addresses (loopback and interfaces): the game is listed once. Another
// service, or the same id under another name, stays apart.
TEST_F(SessionTest, OneHostAnsweringFromTwoOfThisMachinesAddressesIsListedOnce) {
  SessionMgr* browser = Make(100, 0, 4, 0);
  NetAddr to = NetAddrUdp(Ip(100), 2001);
  browser->ServiceRequestBroadcast(kRace);
  auto answer = [&](uint32_t from_ip, uint16_t port, uint32_t id, const char* name) {
    uint8_t pkt[68] = {0x70, 0, 30, 6};
    ServiceDesc d{};
    snprintf(d.name, sizeof d.name, "%s", name);
    d.type = kRace;
    d.service_id = id;
    ServiceDescWrite(d, pkt + 4);
    net->Inject(NetAddrUdp(from_ip, port), to, pkt, 68);
  };
  answer(MemNet::Ip(127, 0, 0, 1), 2001, 77, "Mine");
  answer(Ip(100), 2001, 77, "Mine");  // the browser's own address
  answer(MemNet::Ip(127, 0, 1, 1), 2001, 77, "Mine");
  answer(MemNet::Ip(127, 0, 0, 1), 2002, 77, "Mine");  // another port: another program
  answer(MemNet::Ip(127, 0, 0, 2), 2001, 77, "Other");
  Pump(50);
  int n;
  const RemoteService* r = browser->RemoteServices(&n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(r[0].addr, NetAddrUdp(MemNet::Ip(127, 0, 0, 1), 2001)) << "the first answer's address is kept";
}

TEST_F(SessionTest, LookupByDottedNameRunsToSucceeded) {
  SessionMgr* host = Make(1, 2, 0, 1);
  LocalService l = Service("S");
  l.chans_max = 2;
  host->OfferService(l);
  SessionMgr* cl = Make(2, 1, 1, 0);
  AsyncLookup lk{};
  cl->ConnectByName("10.0.0.1", 2001, kRace, &lk);
  EXPECT_EQ(lk.status, 2);
  cl->Update();
  EXPECT_EQ(lk.status, LOOKUP_WAITING_FOR_REPLY);
  Pump(200);
  EXPECT_EQ(lk.status, LOOKUP_SUCCEEDED);
  int n;
  cl->RemoteServices(&n);
  EXPECT_EQ(n, 1) << "the answer is in the table";
  // A name that does not resolve ends at once in status 1; a cancel after
  // the end changes nothing.
  AsyncLookup bad{};
  cl->ConnectByName("no.such.host", 2001, kRace, &bad);
  cl->Update();
  EXPECT_EQ(bad.status, 1);
  cl->CancelLookup(&bad);
}

TEST_F(SessionTest, ServiceInfoWireLayout) {
  SessionMgr* host = Make(1, 2, 0, 1);
  std::vector<uint8_t> seen;
  // A raw socket listens to the broadcast the offer makes.
  Socket* ear = net->CreateSocket(Ip(9), 2001);
  LocalService l = Service("Abc");
  l.chans_max = 2;
  uint32_t id = host->OfferService(l);
  uint8_t buf[MAX_PACKET_LEN];
  int len = sizeof buf;
  NetAddr from;
  ASSERT_TRUE(ear->Recv(buf, &len, &from));
  ASSERT_EQ(len, 68);
  uint8_t want[68] = {0x70, 0, 30, 6, 'A', 'b', 'c'};
  want[4 + 32] = 0x01;
  want[4 + 33] = 0x10;
  want[4 + 36] = 37;
  for (int i = 0; i < 4; i++) want[4 + 40 + i] = (uint8_t)(id >> (8 * i));
  want[52] = 2;
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 68), std::vector<uint8_t>(want, want + 68));
  delete ear;
}

}  // namespace
