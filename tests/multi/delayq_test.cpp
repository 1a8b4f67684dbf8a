/*
 * Checks that added latency holds data back without changing its order, first in DelayQueue, then
 * in a DelayedSender in front of a virtual-network socket. The latency is one setting shared by
 * both, and the tests move the FakeClock by hand to make blocks fall due.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "multi/delayq.h"
#include "multi/glue_local.h"
#include "multi/memnet.h"
#include "net_fixture.h"

using ztest::FakeClock;

namespace {

// The queues read the multiplayer setting of added latency (a chat line's
// "latency" sets it in a network game).
class DelayTest : public ztest::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // The setting outlives a test, so it is cleared before and after each one.
    MultiSetLatency(0);
  }
  void TearDown() override {
    MultiSetLatency(0);
    NetTest::TearDown();
  }
};

TEST_F(DelayTest, BlocksComeOutInOrderOnceDue) {
  DelayQueue q(8, 62);
  uint8_t b[62] = {1};
  int len = 62, tag = -1;
  EXPECT_TRUE(q.Put(b, 62, 5));
  EXPECT_TRUE(q.Get(b, &len, &tag)) << "no added latency: the next Get has it";
  EXPECT_EQ(tag, 5);
  for (int i = 0; i < 8; i++) EXPECT_TRUE(q.Put(b, 62, i));
  EXPECT_FALSE(q.Put(b, 62, 9)) << "a ninth block before any Get";
  uint8_t small[10];
  len = 10;
  EXPECT_FALSE(q.Get(small, &len)) << "too big for the buffer: dropped";
  EXPECT_EQ(q.Count(), 7);
  // One slot is free by now, so it is the size, 63 against 62, that fails.
  EXPECT_FALSE(q.Put(b, 63, 0)) << "larger than a node";

  // Lowering the latency keeps the order: a later block waits for an earlier one.
  DelayQueue r(8, 4);
  MultiSetLatency(300);
  r.Put("a", 2, 1);
  MultiSetLatency(0);
  r.Put("b", 2, 2);
  char out[4];
  len = 4;
  // 'b' is due at once but sits behind 'a', which is due at 300 ms, so nothing comes out.
  EXPECT_FALSE(r.Get(out, &len));
  FakeClock::AdvanceMs(301);
  len = 4;
  ASSERT_TRUE(r.Get(out, &len, &tag));
  EXPECT_EQ(tag, 1);
  len = 4;
  ASSERT_TRUE(r.Get(out, &len, &tag));
  EXPECT_EQ(tag, 2);
}

TEST_F(DelayTest, DelayedSenderHoldsDatagramsForTheLatency) {
  MemNet net;
  Socket* a = net.CreateSocket(MemNet::Ip(10, 0, 0, 1), 2001);
  Socket* b = net.CreateSocket(MemNet::Ip(10, 0, 0, 2), 2001);
  DelayedSender s(a);
  NetAddr to;
  b->GetLocalAddr(&to);
  MultiSetLatency(200);
  uint8_t d[3] = {0x70, 1, 2};
  EXPECT_TRUE(s.Send(d, 3, &to));
  s.Poll();
  uint8_t buf[MAX_PACKET_LEN];
  int len = sizeof buf;
  EXPECT_FALSE(b->Recv(buf, &len, nullptr));
  FakeClock::AdvanceMs(200);
  // The datagram leaves during a Poll, once its 200 ms are up.
  s.Poll();
  len = sizeof buf;
  EXPECT_TRUE(b->Recv(buf, &len, nullptr));
  EXPECT_EQ(len, 3);
  MultiSetLatency(0);
  delete a;
  delete b;
}

}  // namespace
