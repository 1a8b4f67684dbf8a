// Session packets byte for byte: what a session manager puts on the wire,
// and what it makes of hand-built packets from a peer. Every datagram of a
// connection ends in a 4-byte token: a FIRST in its sender's own, any other
// in the token its receiver drew; discovery goes without. The peer here adds
// and checks the tokens, so the cases show the packets as laid out before.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "multi/memnet.h"
#include "multi/session.h"
#include "net_fixture.h"

using ztest::FakeClock;

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Ip(int d) { return MemNet::Ip(10, 0, 0, d); }

constexpr uint32_t kPeerToken = 0x5EED1234;
void AddToken(Bytes* b, uint32_t t) {
  for (int i = 0; i < 4; i++) b->push_back((uint8_t)(t >> (8 * i)));
}
bool IsFirst(const Bytes& b) { return (b[0] >> 4) == 4 || (b[0] >> 4) == 5; }
// Discovery (service request, info, down) is the only traffic without a token.
bool HasToken(const Bytes& b) {
  return !(b.size() >= 4 && (b[0] >> 4) == 7 && (b[0] & 0x0F) == 0 && b[2] == 30 && b[3] >= 5);
}

// A session manager at 10.0.0.1 and a raw socket at 10.0.0.2 that plays its
// peer by hand.
class SessionWireTest : public ztest::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    net = std::make_unique<MemNet>();
  }
  void TearDown() override {
    mgr.reset();
    peer.reset();
    net.reset();
    NetTest::TearDown();
  }
  void Fresh(int channels, int remote, int local) {
    mgr_token = 0;
    mgr.reset();
    peer.reset();
    mgr.reset(CreateSessionMgr(net->CreateSocket(Ip(1), 2001), channels, remote, local));
    peer.reset(net->CreateSocket(Ip(2), 2001));
  }
  // Offers a service on channels 1..3 and returns its id.
  uint32_t Offer(const char* password = "") {
    LocalService l;
    memset(&l, 0, sizeof l);
    snprintf(l.desc.name, sizeof l.desc.name, "Wire");
    l.desc.type = 0x1001;
    snprintf(l.password, sizeof l.password, "%s", password);
    l.chans_min = 1;
    l.chans_max = 4;
    uint32_t id = mgr->OfferService(l);
    Drain();  // the offer's broadcast
    return id;
  }
  // A datagram from the peer with the token its kind carries.
  void FromPeer(Bytes b) {
    if (HasToken(b)) AddToken(&b, IsFirst(b) ? kPeerToken : mgr_token);
    FromPeerRaw(b);
  }
  void FromPeerRaw(const Bytes& b) {
    net->Inject(NetAddrUdp(Ip(2), 2001), NetAddrUdp(Ip(1), 2001), b.data(), (int)b.size());
  }
  // A fresh manager whose channel 2 connects to the peer (service 99); the
  // peer has acked the connect by hand.
  void Dial() {
    Fresh(3, 1, 0);
    RemoteService r;
    memset(&r, 0, sizeof r);
    r.desc.service_id = 99;
    r.addr = NetAddrUdp(Ip(2), 2001);
    mgr->ConnectRemote(&r, 2);
    Drain();
    FromPeer({0x00, 0x01});
  }
  void Pump() {
    for (int i = 0; i < 3; i++) {
      mgr->Update();
      FakeClock::AdvanceMs(1);
    }
  }
  // Every datagram the peer has received since the last call, its token
  // checked and taken off: the manager's own in a FIRST (the same in each),
  // the peer's in any other.
  std::vector<Bytes> Drain() {
    std::vector<Bytes> got;
    uint8_t buf[MAX_PACKET_LEN];
    int len = sizeof buf;
    NetAddr from;
    while (peer->Recv(buf, &len, &from)) {
      Bytes b(buf, buf + len);
      len = sizeof buf;
      if (HasToken(b)) {
        if (b.size() < 6) {
          ADD_FAILURE() << "a datagram of " << b.size() << " bytes has no room for its token";
          continue;
        }
        uint32_t t = b[b.size() - 4] | b[b.size() - 3] << 8 | b[b.size() - 2] << 16 | (uint32_t)b[b.size() - 1] << 24;
        b.resize(b.size() - 4);
        if (IsFirst(b)) {
          EXPECT_NE(t, 0u);
          if (mgr_token == 0) mgr_token = t;
          EXPECT_EQ(t, mgr_token) << "a FIRST carries the manager's one token";
        } else {
          EXPECT_EQ(t, kPeerToken) << "type 0x" << std::hex << (int)b[0] << " carries the peer's token";
        }
      }
      got.push_back(b);
    }
    return got;
  }
  // The one datagram that is not an ack.
  Bytes Sent() {
    std::vector<Bytes> got;
    for (Bytes& b : Drain())
      if (!(b.size() == 2 && (b[0] >> 4) <= 1)) got.push_back(b);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? Bytes() : got[0];
  }
  static Bytes Connect(uint32_t id, uint8_t chan, const char* password) {
    Bytes b = {0x40, 0x01, 30, 0, (uint8_t)id, (uint8_t)(id >> 8), (uint8_t)(id >> 16), (uint8_t)(id >> 24), chan};
    b.resize(25, 0);
    memcpy(b.data() + 9, password, strlen(password));
    return b;
  }
  // The peer connects its channel 7 to the service; the manager accepts on 1.
  void Accepted(uint32_t id) {
    FromPeer(Connect(id, 7, ""));
    Pump();
    Drain();
    FromPeer({0x00, 0x01});  // ack of the accept
    Pump();
    ASSERT_TRUE(mgr->IsConnected(1));
    mgr->TakeStatus(1);
  }
  std::unique_ptr<MemNet> net;
  std::unique_ptr<SessionMgr> mgr;
  std::unique_ptr<Socket> peer;
  uint32_t mgr_token = 0;  // learnt from the manager's first FIRST
};

TEST_F(SessionWireTest, PacketsTheManagerSends) {
  struct Case {
    const char* name;
    std::function<void()> provoke;
    Bytes want;
  };
  uint32_t id = 0;
  std::vector<Case> cases = {
      {"connect: service id, requester's channel, 15 characters of password and a NUL",
       [&] {
         Fresh(3, 1, 0);
         mgr->SetConnectPassword("Secret-Password-Long");
         RemoteService r;
         memset(&r, 0, sizeof r);
         r.desc.service_id = 0x0A0B0C0D;
         r.addr = NetAddrUdp(Ip(2), 2001);
         mgr->ConnectRemote(&r, 2);
       },
       {0x40, 0x01, 30,  0,   0x0D, 0x0C, 0x0B, 0x0A, 0x02, 'S', 'e', 'c', 'r',
        'e',  't',  '-', 'P', 'a',  's',  's',  'w',  'o',  'r', 'd', 0x00}},
      {"accept: acceptor's channel, requester's channel",
       [&] {
         Fresh(4, 0, 1);
         id = Offer();
         FromPeer(Connect(id, 7, ""));
         Pump();
       },
       {0x40, 0x01, 30, 2, 0x01, 0x07}},
      {"reject: requester's channel, reason",
       [&] {
         Fresh(4, 0, 1);
         id = Offer("pw");
         FromPeer(Connect(id, 5, "PX"));
         Pump();
       },
       {0x40, 0x01, 30, 1, 0x05, DISC_INVALID_PASSWORD, 0, 0, 0}},
      {"disconnect: receiver's channel, reason",
       [&] {
         Fresh(4, 0, 1);
         Accepted(Offer());
         mgr->Disconnect(1, 0x11223344);
       },
       {0x20, 0x02, 30, 3, 0x07, 0x44, 0x33, 0x22, 0x11}},
      {"go away: the channel the data came to",
       [&] {
         Fresh(4, 0, 1);
         Accepted(Offer());
         FromPeer({0x72, 0x03, 'x', 'y'});  // channel 3 is not connected
         Pump();
       },
       {0x70, 0x00, 30, 4, 0x03}},
      {"service request: service type",
       [&] {
         Fresh(0, 4, 0);
         mgr->ServiceRequestBroadcast(0x01020304);
       },
       {0x70, 0x00, 30, 5, 0x04, 0x03, 0x02, 0x01}},
      {"service down: service id",
       [&] {
         Fresh(4, 0, 1);
         id = Offer();
         mgr->WithdrawService(id);
       },
       {}},  // filled in below: the id is the manager's choice
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.provoke();
    if (c.want.empty())
      c.want = {0x70, 0x00, 30, 7, (uint8_t)id, (uint8_t)(id >> 8), (uint8_t)(id >> 16), (uint8_t)(id >> 24)};
    Bytes got = Sent();
    EXPECT_EQ(got, c.want);
    if (got.size() >= 4 && got[3] < 8) {
      EXPECT_EQ((int)got.size(), kSessionPacketLen[got[3]]);
    }
  }
}

TEST_F(SessionWireTest, HandBuiltPacketsFromThePeer) {
  Dial();
  FromPeer({0x40, 0x01, 30, 2, 0x09, 0x02});  // accept: our 2 is its 9
  Pump();
  EXPECT_EQ(mgr->TakeStatus(2), SESS_CONNECTED | SESS_DELTA);
  EXPECT_EQ(mgr->PeerChannel(2), 9);
  EXPECT_EQ(Drain(), (std::vector<Bytes>{{0x00, 0x01}})) << "the accept is acked";
  FromPeer({0x20, 0x02, 30, 3, 0x02, 0x44, 0x33, 0x22, 0x11});  // disconnect
  Pump();
  EXPECT_EQ(mgr->TakeStatus(2), SESS_CLOSED | SESS_DELTA);
  EXPECT_EQ(mgr->GetReason(2), 0x11223344u);

  Dial();
  FromPeer({0x40, 0x01, 30, 1, 0x02, DISC_SERVICE_FULL, 0, 0, 0});  // reject
  Pump();
  EXPECT_EQ(mgr->TakeStatus(2), SESS_CLOSED | SESS_DELTA);
  EXPECT_EQ(mgr->GetReason(2), (uint32_t)DISC_SERVICE_FULL);

  Dial();
  FromPeer({0x40, 0x01, 30, 2, 0x09, 0x02});
  Pump();
  mgr->TakeStatus(2);
  FromPeer({0x70, 0x00, 30, 4, 0x09});  // go away, naming its channel 9
  Pump();
  EXPECT_EQ(mgr->TakeStatus(2), SESS_CLOSED | SESS_DELTA);
  EXPECT_EQ(mgr->GetReason(2), (uint32_t)DISC_SERVICE_CLOSED);

  // One byte short or long of each layout changes nothing.
  for (int type = SP_CONNECT; type <= SP_GOAWAY; type++) {
    for (int delta : {-1, 1}) {
      Dial();
      Bytes b(kSessionPacketLen[type] + delta, 0);
      // The short forms of the shortest layouts end before the channel bytes.
      const uint8_t head[6] = {0x70, 0, 30, (uint8_t)type, (uint8_t)(type == SP_GOAWAY ? 0xFF : 0x02), 0x02};
      for (size_t i = 0; i < b.size() && i < sizeof head; i++) b[i] = head[i];
      FromPeer(b);
      Pump();
      EXPECT_EQ(mgr->PeekStatus(2), SESS_PENDING) << "type " << type << " of " << b.size() << " bytes";
    }
  }
}

// Once connected, nothing from the peer's address moves the channel unless
// it carries the right token: a blind sender with a forged address knows
// neither token.
TEST_F(SessionWireTest, DatagramsWithAWrongTokenChangeNothing) {
  struct Case {
    const char* name;
    Bytes body;
    uint32_t token;  // 0: no room for one
  };
  const uint32_t other = 0x0BADF00D;
  std::vector<Case> cases = {
      {"disconnect in the stream", {0x20, 0x02, 30, 3, 0x02, 0, 0, 0, 0}, other},
      {"disconnect in the stream with the peer's own token", {0x20, 0x02, 30, 3, 0x02, 0, 0, 0, 0}, kPeerToken},
      {"disconnect as a stream restart", {0x40, 0x07, 30, 3, 0x02, 0, 0, 0, 0}, other},
      {"disconnect as a resent restart", {0x50, 0x07, 30, 3, 0x02, 0, 0, 0, 0}, other},
      {"disconnect unreliable", {0x70, 0x00, 30, 3, 0x02, 0, 0, 0, 0}, other},
      {"go away", {0x70, 0x00, 30, 4, 0x09}, other},
      {"reliable user data", {0x21, 0x02, 0x02, 'x', 'y'}, other},
      {"user data restarting the stream", {0x41, 0x07, 0x02, 'x', 'y'}, other},
      {"unreliable user data", {0x72, 0x02, 'x', 'y'}, other},
      {"a stream restart too short for a token", {0x40, 0x07, 30}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dial();
    FromPeer({0x40, 0x01, 30, 2, 0x09, 0x02});
    Pump();
    ASSERT_EQ(mgr->TakeStatus(2), SESS_CONNECTED | SESS_DELTA);
    Drain();
    Bytes b = c.body;
    if (c.token) AddToken(&b, c.token);
    FromPeerRaw(b);
    Pump();
    EXPECT_EQ(mgr->PeekStatus(2), SESS_CONNECTED);
    uint8_t buf[MAX_PACKET_LEN];
    int len = sizeof buf;
    EXPECT_FALSE(mgr->Recv(2, buf, &len)) << "data delivered";
    EXPECT_EQ(Drain(), std::vector<Bytes>{}) << "answered";
    // The same with the right token does reach the channel.
    FromPeer({0x20, 0x02, 30, 3, 0x02, 0, 0, 0, 0});
    Pump();
    EXPECT_EQ(mgr->TakeStatus(2), SESS_CLOSED | SESS_DELTA);
  }
  EXPECT_NE(Log().find("wrong token"), std::string::npos) << Log();
}

}  // namespace
