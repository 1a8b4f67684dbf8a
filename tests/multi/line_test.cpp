#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "multi/line.h"
#include "multi/packetizer.h"
#include "multi/socket.h"
#include "net_fixture.h"
#include "platform/serial.h"

using ztest::FakeClock;

namespace {

// A pty pair: A is the master side, B the slave opened as a serial port.
class LineTest : public ztest::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    char path[128];
    int m = PlatPtyOpen(path, sizeof path);
    ASSERT_GE(m, 0);
    master_fd = m;
    a = new DirectLine(m);
    b = new DirectLine(path);
    ASSERT_TRUE(a->Ok());
    ASSERT_TRUE(b->Ok());
    a->Dial("");
    b->Answer();
    ASSERT_EQ(a->GetStatus(), LDS_CONNECTED);
    ASSERT_EQ(b->GetStatus(), LDS_CONNECTED);
  }
  void TearDown() override {
    delete pa;
    delete pb;
    if (!pa) delete a;
    if (!pb) delete b;
    NetTest::TearDown();
  }
  void Raw(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(write(master_fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  }
  static std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload) {
    uint8_t head[6];
    LineFrameHead(payload.data(), (int)payload.size(), head);
    std::vector<uint8_t> f(head, head + 6);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
  }
  // Frames B receives now.
  std::vector<std::vector<uint8_t>> Got(int tries = 20) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < tries; i++) {
      PlatWaitReadable(b->fd(), 20);  // a pty hands bytes over a moment later
      uint8_t buf[MAX_PACKET_LEN];
      int len = sizeof buf;
      if (pb->Recv(buf, &len)) out.emplace_back(buf, buf + len);
    }
    return out;
  }
  int master_fd = -1;
  DirectLine* a = nullptr;
  DirectLine* b = nullptr;
  LinePacketizer* pa = nullptr;
  LinePacketizer* pb = nullptr;
};

TEST(LineFrame, HeadBytes) {
  const char* p = "123456789";
  uint8_t head[6];
  LineFrameHead(p, 9, head);
  EXPECT_EQ(std::vector<uint8_t>(head, head + 6), (std::vector<uint8_t>{0xF0, 0xF0, 0xF0, 9, 0xC3, 0x31}));
}

TEST_F(LineTest, FramesSurviveGarbageDamageAndSplits) {
  pa = new LinePacketizer(a);
  pb = new LinePacketizer(b);
  std::vector<uint8_t> big(219, 0xF0);  // a payload of sync bytes is no problem
  pa->Send(big.data(), 219);
  uint8_t one = 0x42;
  pa->Send(&one, 1);
  auto got = Got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], big);
  EXPECT_EQ(got[1], std::vector<uint8_t>{0x42});

  // F0 F0, another byte, F0 is no sync; then a good frame.
  Raw({0xF0, 0xF0, 0x00, 0xF0, 0x11});
  Raw(Frame({1, 2, 3}));
  got = Got();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::vector<uint8_t>{1, 2, 3}));

  // Too long, empty and damaged frames are dropped; the next good one comes.
  Raw({0xF0, 0xF0, 0xF0, 220, 0, 0});
  Raw({0xF0, 0xF0, 0xF0, 0, 0, 0});
  std::vector<uint8_t> bad = Frame({9, 9, 9, 9});
  bad[8] ^= 0x01;
  Raw(bad);
  Raw(Frame({7}));
  got = Got();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::vector<uint8_t>{7});
  EXPECT_NE(Log().find("LinePacketizer: packet too long : 220 > 220"), std::string::npos);

  // A frame in pieces is returned only once its last byte is there.
  std::vector<uint8_t> f = Frame({5, 6, 7, 8});
  Raw({f.begin(), f.begin() + 2});
  EXPECT_TRUE(Got(3).empty());
  Raw({f.begin() + 2, f.begin() + 7});
  EXPECT_TRUE(Got(3).empty());
  Raw({f.begin() + 7, f.end()});
  EXPECT_EQ(Got().size(), 1u);
}

TEST_F(LineTest, LineCheckPassesBothWaysAndPicksOneHost) {
  // The two machines start a quarter second apart, as two players do.
  LineCheck ca(a);
  FakeClock::AdvanceMs(250);
  LineCheck cb(b);
  // What one side sends is readable on the other before that one steps on.
  auto step = [](LineCheck& c, int peer_fd) {
    int sent = c.Sent();
    c.Step();
    if (c.Sent() != sent) PlatWaitReadable(peer_fd, 5000);
  };
  for (int t = 0; t < 40000 && !(ca.TimedOut() && cb.TimedOut()); t += 10) {
    step(ca, b->fd());
    step(cb, master_fd);
    FakeClock::AdvanceMs(10);
  }
  EXPECT_TRUE(ca.Passed()) << ca.Parsed() << " " << ca.Good();
  EXPECT_TRUE(cb.Passed()) << cb.Parsed() << " " << cb.Good();
  EXPECT_NE(ca.IsHost(), cb.IsHost());
}

TEST_F(LineTest, LineCheckWithASilentPeerTimesOutUnusable) {
  LineCheck ca(a);
  uint32_t t0 = TimerGetMs();
  while (!ca.TimedOut()) {
    ca.Step();
    FakeClock::AdvanceMs(10);
    char drain[256];
    int n = sizeof drain;
    b->Recv(drain, &n);  // B reads but never answers
  }
  uint32_t took = TimerGetMs() - t0;
  EXPECT_GE(took, 14000u);
  EXPECT_LE(took, 15100u);
  EXPECT_FALSE(ca.Passed());
}

TEST(LineCheckText, RepliesAreParsedWithCare) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t v;
  } cases[] = {
      {"(123)", true, 123},
      {"xx(7)(8)", true, 7},
      {"(12", false, 0},
      {")(", false, 0},
      {"()", false, 0},
      {"(99999999999999)", false, 0},
      {"(4294967295)", true, 4294967295u},
  };
  for (const Case& c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(LineCheckParse(c.text, (int)strlen(c.text), &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.text;
    }
  }
}

TEST_F(LineTest, LineSocketLoopsBackToItselfAndReachesTheFarSide) {
  Socket* sa = CreateLineSocket(a);
  Socket* sb = CreateLineSocket(b);
  pa = nullptr;
  ASSERT_TRUE(sa && sb);
  NetAddr bc, me, far_me, self_src, far_src;
  sa->GetBroadcastAddr(&bc);
  sa->GetLocalAddr(&me);
  sb->GetLocalAddr(&far_me);
  uint8_t d[3] = {0x70, 1, 2};
  sa->Send(d, 3, &bc);
  uint8_t buf[MAX_PACKET_LEN];
  int len = sizeof buf;
  ASSERT_TRUE(sa->Recv(buf, &len, &self_src));
  EXPECT_EQ(self_src, me);
  len = sizeof buf;
  bool far = false;
  for (int i = 0; i < 10 && !far; i++) {
    len = sizeof buf;
    far = sb->Recv(buf, &len, &far_src);
  }
  ASSERT_TRUE(far);
  EXPECT_EQ(NetAddrLineId(far_src), ~NetAddrLineId(far_me)) << "the far side is the complement of the receiver's id";
  // A ninth looped-back datagram is dropped with a log line, not a stop.
  for (int i = 0; i < 9; i++) sa->Send(d, 3, &me);
  EXPECT_NE(Log().find("LineSocket::QUEUE_N (8) is apparently too small"), std::string::npos);
  int n = 0;
  len = sizeof buf;
  while (sa->Recv(buf, &len, nullptr)) {
    n++;
    len = sizeof buf;
  }
  EXPECT_EQ(n, 8);
  delete sa;
  delete sb;
  a = b = nullptr;
  pb = nullptr;
  master_fd = -1;
}

TEST_F(LineTest, ACableWhosePeerClosesFallsBackToUnconnected) {
  delete b;
  b = nullptr;
  EXPECT_EQ(a->GetStatus(), LDS_UNCONNECTED);
}

}  // namespace
