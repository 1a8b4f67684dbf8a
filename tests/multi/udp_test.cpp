#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "multi/session.h"
#include "multi/socket.h"
#include "net_fixture.h"
#include "platform/net.h"

using ztest::FakeClock;

namespace {

uint32_t Lo(int d) {
  uint32_t ip;
  char t[32];
  snprintf(t, sizeof t, "127.0.0.%d", d);
  NetParseIPv4(t, &ip);
  return ip;
}

// Each peer binds its own loopback address; broadcasts fan out as unicasts.
Socket* Bind(int d, uint16_t port) {
  NetConfig c{};
  c.bind_ip = Lo(d);
  NetParseFanout("127.0.0.1-8", &c);
  c.ipx_port_offset = 30000;
  NetSetConfig(c);
  return CreateUDPSocket(port);
}

class UdpTest : public ztest::NetTest {
 protected:
  // Picks a port free on the addresses the test uses.
  uint16_t port = (uint16_t)(20000 + (getpid() % 9000));
};

TEST_F(UdpTest, LoopbackPeersSendBroadcastAndDropOversize) {
  Socket* a = Bind(1, port);
  Socket* b = Bind(2, port);
  ASSERT_TRUE(a && b);
  NetAddr la, lb;
  a->GetLocalAddr(&la);
  b->GetLocalAddr(&lb);
  EXPECT_TRUE(a->IsLocalAddr(NetAddrUdp(Lo(1), 9))) << "the port does not matter";
  EXPECT_FALSE(a->IsLocalAddr(lb));
  uint8_t d[3] = {0x70, 1, 2};
  a->Send(d, 3, &lb);
  NetAddr bc;
  a->GetBroadcastAddr(&bc);
  a->Send(d, 2, &bc);
  // A datagram larger than the buffer is dropped whole, and an empty one comes as 0 bytes.
  int err = 0, step = 0;
  int raw = PlatUdpOpen(Lo(3), 0, &err, &step);
  ASSERT_GE(raw, 0);
  std::vector<uint8_t> big(1000, 0x70);
  PlatUdpSend(raw, big.data(), big.size(), Lo(2), port);
  PlatUdpSend(raw, "", 0, Lo(2), port);
  std::vector<int> lens;
  NetAddr from;
  ztest::WaitFor(
      [&] {
        uint8_t buf[MAX_PACKET_LEN];
        int len = sizeof buf;
        while (b->Recv(buf, &len, &from)) {
          lens.push_back(len);
          len = sizeof buf;
        }
        return lens.size() >= 3;
      },
      20);
  EXPECT_EQ(lens, (std::vector<int>{3, 2, 0}));
  // The sender of the broadcast hears it too.
  uint8_t buf[MAX_PACKET_LEN];
  int len = sizeof buf;
  EXPECT_TRUE(ztest::WaitFor(
      [&] {
        len = sizeof buf;
        return a->Recv(buf, &len, &from);
      },
      20));
  EXPECT_EQ(from, la);
  PlatUdpClose(raw);
  delete a;
  delete b;
}

TEST_F(UdpTest, HostJoinsItsOwnGameAndAClientJoinsOverLoopback) {
  SessionMgr* host = CreateSessionMgr(Bind(1, port), 9, 1, 1);
  SessionMgr* client = CreateSessionMgr(Bind(2, port), 1, 1, 0);
  ASSERT_TRUE(host && client);
  LocalService l{};
  snprintf(l.desc.name, sizeof l.desc.name, "Loop");
  l.desc.type = 0x1001;
  uint32_t id = host->OfferServiceOnFreeChannels(l, 8);
  int own = host->ConnectAny(id);
  client->ServiceRequestBroadcast(0x1001);
  int n = 0;
  bool joined = false;
  ztest::WaitFor(
      [&] {
        host->Update();
        client->Update();
        FakeClock::AdvanceMs(10);
        if (!joined && client->RemoteServices(&n) && n > 0) {
          client->ConnectRemoteAny(&client->RemoteServices(&n)[0]);
          joined = true;
        }
        return joined && client->IsConnected(0) && host->IsConnected(own);
      },
      30);
  EXPECT_TRUE(host->IsConnected(own)) << "the host's own client joins through its bound address";
  EXPECT_TRUE(client->IsConnected(0));
  delete client;
  delete host;
}

// Junk from many ports while a well-behaved client keeps talking.
TEST_F(UdpTest, HostSurvivesAFloodAndKeepsServing) {
  SessionMgr* host = CreateSessionMgr(Bind(1, port), 8, 0, 1);
  SessionMgr* client = CreateSessionMgr(Bind(2, port), 1, 1, 0);
  ASSERT_TRUE(host && client);
  LocalService l{};
  l.desc.type = 0x1001;
  uint32_t id = host->OfferServiceOnFreeChannels(l, 8);
  client->ServiceRequestBroadcast(0x1001);
  int n = 0;
  ASSERT_TRUE(ztest::WaitFor(
      [&] {
        host->Update();
        client->Update();
        return client->RemoteServices(&n) && n > 0;
      },
      20));
  client->ConnectRemoteAny(&client->RemoteServices(&n)[0]);
  ASSERT_TRUE(ztest::WaitFor(
      [&] {
        host->Update();
        client->Update();
        FakeClock::AdvanceMs(10);
        return client->IsConnected(0);
      },
      20));
  client->TakeStatus(0);
  uint8_t st;
  host->NextStatusChange(&st, id);

  std::vector<int> attackers;
  for (int i = 0; i < 6; i++) {
    int err, step;
    attackers.push_back(PlatUdpOpen(Lo(3 + (i % 3)), 0, &err, &step));
  }
  uint32_t rng = 12345;
  auto next = [&] { return rng = rng * 1103515245u + 12345u; };
  int delivered = 0;
  const int kFlood = 1000000;
  long long mem0 = MemGetCurrent();
  for (int i = 0; i < kFlood; i++) {
    uint8_t junk[400];
    int len = (int)(next() >> 16) % 40;
    for (int k = 0; k < len; k++) junk[k] = (uint8_t)(next() >> 24);
    switch (i % 8) {
      case 0:
        len = 0;
        break;
      case 1:
        len = 300;
        break;  // oversize
      case 2:
        junk[0] = 0x40;
        junk[1] = 1;
        junk[2] = 30;
        junk[3] = 0;
        len = 25;
        break;  // connect
      case 3:
        junk[0] = 0x71;
        junk[1] = 0;
        len = 10;
        break;  // data for a live channel
      case 4:
        junk[0] = 0x00;
        len = 2;
        break;  // ack
      case 5:
        junk[0] = 0x60;
        len = 8;
        break;  // held
      default:
        break;
    }
    PlatUdpSend(attackers[i % attackers.size()], junk, (size_t)len, Lo(1), port);
    if (i % 2000 == 0) {
      host->Update();
      client->Update();
      FakeClock::AdvanceMs(16);
      uint8_t m[6] = {0, 0, 0, 'o', 'k', 0};
      if (client->IsConnected(0)) client->SendReliable(0, m, 6, nullptr, UT_RACE_CONTROL);
      uint8_t buf[MAX_PACKET_LEN];
      int blen = sizeof buf;
      while (host->RecvByService(id, buf, &blen) >= 0) {
        delivered++;
        blen = sizeof buf;
      }
    }
  }
  for (int i = 0; i < 200; i++) {
    host->Update();
    client->Update();
    FakeClock::AdvanceMs(16);
  }
  EXPECT_TRUE(client->IsConnected(0)) << "the good client is still served";
  EXPECT_GT(delivered, kFlood / 2000 / 2);
  EXPECT_LT(MemGetCurrent() - mem0, 4096) << "nothing grows per datagram";
  for (int fd : attackers) PlatUdpClose(fd);
  delete client;
  delete host;
}

}  // namespace
