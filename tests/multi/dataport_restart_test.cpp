// A peer that starts again on the same address (the game browser's port
// closed, the lobby's port opened on the same UDP port) talks to a port
// that still has an entry for the old one: once the port is told (the
// session layer does on a connect request), both directions flow.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "multi/dataport.h"
#include "multi/memnet.h"
#include "net_fixture.h"

namespace {

const uint32_t kHostIp = MemNet::Ip(10, 0, 1, 1);
const uint32_t kPeerIp = MemNet::Ip(10, 0, 1, 2);

struct Side {
  std::unique_ptr<ReliableDataPort> port;  // owns its socket
  Side(MemNet* net, uint32_t ip) : port(new ReliableDataPort(net->CreateSocket(ip, 2001), 4)) {}
  void Send(const NetAddr& to, const char* text) {
    uint8_t b[40] = {1, 0};
    snprintf((char*)b + 2, sizeof b - 2, "%s", text);
    port->SendReliable(b, 2 + (int)strlen(text) + 1, &to, nullptr);
  }
  std::vector<std::string> Got() {
    std::vector<std::string> out;
    uint8_t buf[MAX_PACKET_LEN];
    int len = sizeof buf;
    NetAddr from;
    while (port->Recv(buf, &len, &from)) {
      if (len > 2) out.emplace_back((const char*)buf + 2);
      len = sizeof buf;
    }
    return out;
  }
};

class DataPortRestartTest : public ztest::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    net_ = std::make_unique<MemNet>();
  }
  void TearDown() override {
    net_.reset();
    NetTest::TearDown();
  }
  // Polls both sides for ms of the stepped clock, collecting what arrives.
  void Pump(Side& a, Side& b, int ms, std::vector<std::string>* got_a, std::vector<std::string>* got_b) {
    Run(ms, [&] {
      a.port->Poll();
      b.port->Poll();
      for (auto& s : a.Got()) got_a->push_back(s);
      for (auto& s : b.Got()) got_b->push_back(s);
    });
  }
  std::unique_ptr<MemNet> net_;
  NetAddr host_addr = NetAddrUdp(kHostIp, 2001);
  NetAddr peer_addr = NetAddrUdp(kPeerIp, 2001);
};

TEST_F(DataPortRestartTest, APeerStartedAgainOnTheSameAddressHearsTheReplies) {
  Side host(net_.get(), kHostIp);
  std::vector<std::string> at_host, at_peer;
  {
    // The old program: a request and its reply, both acknowledged.
    Side old_peer(net_.get(), kPeerIp);
    old_peer.Send(host_addr, "request");
    Pump(host, old_peer, 500, &at_host, &at_peer);
    host.Send(peer_addr, "reply");
    host.Send(peer_addr, "reply 2");
    Pump(host, old_peer, 500, &at_host, &at_peer);
    ASSERT_EQ(at_peer, (std::vector<std::string>{"reply", "reply 2"}));
  }
  // A new program on the same address: its stream and ours begin again.
  Side peer(net_.get(), kPeerIp);
  at_host.clear();
  at_peer.clear();
  peer.Send(host_addr, "connect");
  Pump(host, peer, 500, &at_host, &at_peer);
  EXPECT_EQ(at_host, (std::vector<std::string>{"connect"}));
  host.port->RestartStream(peer_addr);
  host.Send(peer_addr, "accept");
  host.Send(peer_addr, "welcome");
  peer.Send(host_addr, "hello");
  Pump(host, peer, 3000, &at_host, &at_peer);
  EXPECT_EQ(at_peer, (std::vector<std::string>{"accept", "welcome"})) << "the host's stream restarted with a FIRST";
  EXPECT_EQ(at_host, (std::vector<std::string>{"connect", "hello"}));
}

TEST_F(DataPortRestartTest, RepliesInFlightWhenThePeerRestartsStillArriveInOrder) {
  Side host(net_.get(), kHostIp);
  std::vector<std::string> at_host, at_peer;
  {
    Side old_peer(net_.get(), kPeerIp);
    old_peer.Send(host_addr, "request");
    Pump(host, old_peer, 500, &at_host, &at_peer);
    host.Send(peer_addr, "reply");
    Pump(host, old_peer, 500, &at_host, &at_peer);
  }
  at_peer.clear();
  // The host's datagrams went out to the old program and were never acked.
  host.Send(peer_addr, "one");
  host.Send(peer_addr, "two");
  Run(50, [&] { host.port->Poll(); });
  Side peer(net_.get(), kPeerIp);
  peer.Send(host_addr, "connect");
  at_host.clear();
  Pump(host, peer, 300, &at_host, &at_peer);
  ASSERT_EQ(at_host, (std::vector<std::string>{"connect"}));
  host.port->RestartStream(peer_addr);
  Pump(host, peer, 6000, &at_host, &at_peer);
  EXPECT_EQ(at_host, (std::vector<std::string>{"connect"}));
  EXPECT_EQ(at_peer, (std::vector<std::string>{"one", "two"})) << "the oldest unacked datagram became the FIRST";
  host.Send(peer_addr, "three");
  Pump(host, peer, 1000, &at_host, &at_peer);
  EXPECT_EQ(at_peer.back(), "three");
}

TEST_F(DataPortRestartTest, APeerThatOnlyAskedUnreliablyAndStartsAgainHearsTheReplies) {
  // The game browser asks by an unreliable broadcast and gets a reliable
  // answer; the lobby then connects from a new port on the same address.
  Side host(net_.get(), kHostIp);
  std::vector<std::string> at_host, at_peer;
  {
    Side browser(net_.get(), kPeerIp);
    host.Send(peer_addr, "game");
    Pump(host, browser, 500, &at_host, &at_peer);
    ASSERT_EQ(at_peer, (std::vector<std::string>{"game"}));
  }
  at_peer.clear();
  Side lobby(net_.get(), kPeerIp);
  lobby.Send(host_addr, "connect");
  Pump(host, lobby, 500, &at_host, &at_peer);
  ASSERT_EQ(at_host, (std::vector<std::string>{"connect"}));
  host.port->RestartStream(peer_addr);
  host.Send(peer_addr, "accept");
  Pump(host, lobby, 3000, &at_host, &at_peer);
  EXPECT_EQ(at_peer, (std::vector<std::string>{"accept"}));
}

TEST_F(DataPortRestartTest, BothSidesStartingNormallyDeliverEverythingOnce) {
  // The ordinary start: each side's first datagram is a FIRST, taken in
  // order by the other, with a restart of a synced stream in the middle.
  Side a(net_.get(), kHostIp), b(net_.get(), kPeerIp);
  std::vector<std::string> at_a, at_b;
  a.Send(peer_addr, "a1");
  a.Send(peer_addr, "a2");
  Pump(a, b, 300, &at_a, &at_b);
  b.Send(host_addr, "b1");
  a.port->RestartStream(peer_addr);
  a.Send(peer_addr, "a3");
  Pump(a, b, 300, &at_a, &at_b);
  b.Send(host_addr, "b2");
  a.Send(peer_addr, "a4");
  Pump(a, b, 3000, &at_a, &at_b);
  EXPECT_EQ(at_b, (std::vector<std::string>{"a1", "a2", "a3", "a4"}));
  EXPECT_EQ(at_a, (std::vector<std::string>{"b1", "b2"}));
}

}  // namespace
