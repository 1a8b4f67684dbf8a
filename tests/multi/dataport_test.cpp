/*
 * Checks ReliableDataPort in two settings: over a hand-fed socket, where exact bytes, resend times
 * and table limits can be asserted, and between two ports on the virtual network with loss,
 * reordering and duplicates. With the hand-fed socket, Give queues a datagram, Drain makes the
 * port read it and returns what gets through to the caller, and whatever the port transmits in
 * answer is appended to tap->sent. Time comes from the FakeClock, so a resend shows up after a
 * clock advance followed by a Poll.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "multi/dataport.h"
#include "multi/memnet.h"
#include "net_fixture.h"

using ztest::FakeClock;

namespace {

// A socket that records what is sent and gives out what a test queues.
class TapSocket : public Socket {
 public:
  struct Dgram {
    std::vector<uint8_t> data;
    NetAddr addr;
  };
  std::vector<Dgram> sent, inbox;
  void Send(const void* data, int len, const NetAddr* to) override {
    sent.push_back({std::vector<uint8_t>((const uint8_t*)data, (const uint8_t*)data + len), *to});
  }
  // On entry *len is the room in buf, on return the datagram's size. A datagram too big for the
  // room is removed and reported like an empty inbox, while one of zero bytes returns true with
  // *len 0, as the bad-datagram test needs.
  bool Recv(void* buf, int* len, NetAddr* from) override {
    if (inbox.empty()) return false;
    Dgram d = inbox.front();
    inbox.erase(inbox.begin());
    if ((int)d.data.size() > *len) return false;
    if (!d.data.empty()) memcpy(buf, d.data.data(), d.data.size());
    *len = (int)d.data.size();
    if (from) *from = d.addr;
    return true;
  }
  bool GetHostAddr(const char*, NetAddr*) override { return false; }
  int AddrToString(const NetAddr& a, char* t) override {
    return snprintf(t, 32, "%d.%d.%d.%d", a.b[0], a.b[1], a.b[2], a.b[3]);
  }
  bool IsLocalAddr(const NetAddr&) override { return false; }
  void GetLocalAddr(NetAddr* a) override { *a = NetAddrUdp(MemNet::Ip(10, 0, 0, 1), 2001); }
  void GetBroadcastAddr(NetAddr* a) override { *a = NetAddrUdp(0xFFFFFFFFu, 2001); }
  bool IsConnected() override { return true; }
  int PacketOverhead() override { return 38; }
  int BytesPerSecond() override { return 2880; }
  bool Ok() override { return true; }
  void Give(std::vector<uint8_t> d, const NetAddr& from) { inbox.push_back({std::move(d), from}); }
};

const NetAddr kPeer = NetAddrUdp(MemNet::Ip(10, 0, 0, 2), 2001);

// Collects completion statuses in call order. The callback's first context word holds this
// object's address, so a Done must stay in place for as long as its callback can be called.
struct Done {
  std::vector<int> statuses;
  SendCompletion Make() { return SendCompletion{Cb, {(uintptr_t)this, 0}}; }
  static void Cb(int status, uintptr_t* ctx) { ((Done*)ctx[0])->statuses.push_back(status); }
};

class DataPortTest : public ztest::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // The port owns the socket and deletes it; tap is only a way to look inside and is not to be
    // deleted here.
    tap = new TapSocket;
    port = new ReliableDataPort(tap, 4);
  }
  void TearDown() override {
    delete port;
    NetTest::TearDown();
  }
  void SendRel(uint8_t user_type, uint8_t payload, Done* d = nullptr) {
    // The port overwrites the top half of byte 0 with its packet type and byte 1 with the sequence
    // number, so the 0xEE filler must not reach the wire: 01 EE AB leaves as 41 01 AB when it is
    // the first packet.
    uint8_t b[4] = {user_type, 0xEE, payload, 0};
    SendCompletion c;
    if (d) c = d->Make();
    port->SendReliable(b, 3, &kPeer, d ? &c : nullptr);
  }
  // Receives what the port gives to the caller now.
  std::vector<std::vector<uint8_t>> Drain() {
    std::vector<std::vector<uint8_t>> out;
    uint8_t buf[MAX_PACKET_LEN];
    int len = sizeof buf;
    NetAddr from;
    while (port->Recv(buf, &len, &from)) {
      out.emplace_back(buf, buf + len);
      len = sizeof buf;
    }
    return out;
  }
  TapSocket* tap;
  ReliableDataPort* port;
};

TEST_F(DataPortTest, WireBytesOfReliableUnreliableAndAcks) {
  Done d;
  SendRel(1, 0xAB, &d);
  SendRel(2, 0xCD);
  ASSERT_EQ(tap->sent.size(), 2u);
  // First transmission of a new entry is FIRST (4), then RELIABLE (2); byte 1 the sequence.
  EXPECT_EQ(tap->sent[0].data, (std::vector<uint8_t>{0x41, 0x01, 0xAB}));
  EXPECT_EQ(tap->sent[1].data, (std::vector<uint8_t>{0x22, 0x02, 0xCD}));
  uint8_t u[3] = {0x02, 0x55, 0x66};
  port->Send(u, 3, &kPeer);
  EXPECT_EQ(tap->sent[2].data, (std::vector<uint8_t>{0x72, 0x55, 0x66}));

  // A reliable datagram from the peer is acked with 2 bytes; a resent one with 0x10.
  tap->Give({0x41, 0x07, 0x09}, kPeer);
  auto got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(tap->sent.back().data, (std::vector<uint8_t>{0x00, 0x07}));
  // Type 3 marks a resent reliable datagram. It is acked again although it is not delivered, since
  // otherwise a sender whose first ack was lost would go on resending.
  tap->Give({0x31, 0x07, 0x09}, kPeer);
  EXPECT_TRUE(Drain().empty()) << "a duplicate is not delivered again";
  EXPECT_EQ(tap->sent.back().data, (std::vector<uint8_t>{0x10, 0x07}));

  // The ack of the first packet: status 5 and an RTT sample.
  FakeClock::AdvanceMs(120);
  tap->Give({0x00, 0x01}, kPeer);
  Drain();
  EXPECT_EQ(d.statuses, (std::vector<int>{SEND_ACKED}));
  EXPECT_EQ(port->MeanRTT(kPeer), 120);
}

TEST_F(DataPortTest, WindowOfThreeAndTheFourthWaitsForAnAck) {
  for (int i = 0; i < 4; i++) SendRel(1, (uint8_t)i);
  EXPECT_EQ(tap->sent.size(), 3u);
  port->Poll();
  EXPECT_EQ(tap->sent.size(), 3u);
  tap->Give({0x00, 0x01}, kPeer);
  Drain();
  port->Poll();
  ASSERT_EQ(tap->sent.size(), 4u);
  EXPECT_EQ(tap->sent[3].data[1], 4);
}

TEST_F(DataPortTest, UnackedPacketGoesSixTimesThenFails) {
  Done d;
  bool failed = false;
  port->SetHostFailureCallback([](const NetAddr&, void* ctx) { *(bool*)ctx = true; }, &failed);
  SendRel(1, 9, &d);
  std::vector<uint32_t> times = {TimerGetMs()};
  for (int t = 0; t < 12000 && d.statuses.empty(); t += 10) {
    FakeClock::AdvanceMs(10);
    size_t before = tap->sent.size();
    port->Poll();
    if (tap->sent.size() > before) times.push_back(TimerGetMs());
  }
  ASSERT_EQ(times.size(), 6u);
  EXPECT_EQ(tap->sent[1].data[0], 0x51) << "a resent FIRST is type 5";
  // Poll runs every 10 ms here, so a resend can be noticed a step late, hence the tolerance. With
  // no RTT sample yet the interval is 1500 ms.
  for (size_t i = 1; i < times.size(); i++) EXPECT_NEAR((int)(times[i] - times[i - 1]), 1500, 20);
  EXPECT_EQ(d.statuses, (std::vector<int>{SEND_FAILED}));
  EXPECT_TRUE(failed);
}

TEST_F(DataPortTest, ResendIntervalFollowsTheMeanWithAFloor) {
  // 600 is one and a half times 400; the same factor on 120 gives 180, which is below the floor,
  // so 250 applies.
  struct Case {
    int rtt, interval;
  } cases[] = {{120, 250}, {400, 600}};
  for (const Case& c : cases) {
    // A fresh port for each case keeps the earlier RTT sample out of the mean.
    delete port;
    tap = new TapSocket;
    port = new ReliableDataPort(tap, 4);
    SendRel(1, 1);
    FakeClock::AdvanceMs(c.rtt);
    tap->Give({0x00, 0x01}, kPeer);
    Drain();
    SendRel(1, 2);
    uint32_t t0 = TimerGetMs();
    size_t n = tap->sent.size();
    while (tap->sent.size() == n) {
      FakeClock::AdvanceMs(1);
      port->Poll();
    }
    // The resend goes out once the packet's age exceeds the interval, so with 1 ms steps it is
    // seen at 251 and 601 ms.
    EXPECT_EQ((int)(TimerGetMs() - t0), c.interval + 1) << c.rtt;
  }
}

TEST_F(DataPortTest, EarlyDatagramsAreHeldAndReleasedInOrder) {
  tap->Give({0x41, 0x01, 'a'}, kPeer);
  Drain();
  tap->Give({0x21, 0x03, 'c'}, kPeer);
  tap->Give({0x21, 0x04, 'd'}, kPeer);
  EXPECT_TRUE(Drain().empty());
  // Filling the gap delivers only 'b' in this Drain; the held 3 and 4 follow after the next Poll
  // and show type 6 in byte 0.
  tap->Give({0x21, 0x02, 'b'}, kPeer);
  auto got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][2], 'b');
  port->Poll();
  got = Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::vector<uint8_t>{0x61, 0x03, 'c'}));
  EXPECT_EQ(got[1], (std::vector<uint8_t>{0x61, 0x04, 'd'}));
  // Six or more ahead is dropped without an ack.
  size_t acks = tap->sent.size();
  // 4 was the last one delivered, so 0x0A is exactly six ahead, the nearest sequence that is
  // refused.
  tap->Give({0x21, 0x0A, 'x'}, kPeer);
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(tap->sent.size(), acks);
}

TEST_F(DataPortTest, SequenceWrapsFrom255To0) {
  // A FIRST sets the starting sequence to whatever it carries, so 254 brings the wrap within two
  // steps. Sequences have to be compared modulo 256, or 0 would look older than 255.
  tap->Give({0x41, 0xFE, 1}, kPeer);
  tap->Give({0x21, 0xFF, 2}, kPeer);
  tap->Give({0x21, 0x00, 3}, kPeer);
  tap->Give({0x21, 0x01, 4}, kPeer);
  auto got = Drain();
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(got[i][2], i + 1);
}

// A lost ack of the peer's FIRST packet: its resend must not restart the stream.
TEST_F(DataPortTest, ResentFirstDoesNotResetAnEstablishedStream) {
  Done mine;
  SendRel(1, 0x10, &mine);
  tap->Give({0x41, 0x01, 'a'}, kPeer);
  tap->Give({0x21, 0x02, 'b'}, kPeer);
  EXPECT_EQ(Drain().size(), 2u);
  tap->Give({0x51, 0x01, 'a'}, kPeer);  // its ack was lost
  EXPECT_TRUE(Drain().empty()) << "already delivered";
  EXPECT_EQ(tap->sent.back().data, (std::vector<uint8_t>{0x10, 0x01}));
  // Had the resent FIRST set the expected sequence back to 2, this 3 would be held as early
  // instead of delivered.
  tap->Give({0x21, 0x03, 'c'}, kPeer);
  auto got = Drain();
  ASSERT_EQ(got.size(), 1u) << "the stream goes on";
  EXPECT_EQ(got[0][2], 'c');
  EXPECT_TRUE(mine.statuses.empty()) << "our own packet is still waiting for its ack";
  EXPECT_TRUE(port->HasPendingData());
  // A real restart (a new FIRST) resynchronises, and our packet is kept.
  tap->Give({0x41, 0x01, 'n'}, kPeer);
  // Sequence 1 is behind the 3 already delivered, yet it gets through because type 4, unlike type
  // 5, starts the stream anew.
  got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][2], 'n');
  tap->Give({0x00, 0x01}, kPeer);
  Drain();
  EXPECT_EQ(mine.statuses, (std::vector<int>{SEND_ACKED}));
}

TEST_F(DataPortTest, BadDatagramsAreDroppedAndMakeNoEntry) {
  struct Case {
    std::vector<uint8_t> d;
    const char* what;
  } cases[] = {
      {{}, "empty"},
      {{0x00}, "short ack"},
      {{0x00, 1, 2}, "long ack"},
      {{0x21, 0x01}, "reliable without data"},
      {{0x61, 0x01, 'x'}, "held from the network"},
      {{0x70}, "unreliable without channel"},
      {{0x81, 0, 0}, "unknown port type"},
      {{0xF0, 0, 0}, "unknown port type 15"},
  };
  for (const Case& c : cases) {
    tap->Give(c.d, kPeer);
    EXPECT_TRUE(Drain().empty()) << c.what;
  }
  EXPECT_EQ(port->HostCount(), 0);
  tap->Give({0x72, 0x00, 0x01}, kPeer);
  EXPECT_EQ(Drain().size(), 1u) << "a good unreliable one passes";
}

std::vector<NetAddr> g_failed;
void NoteFailure(const NetAddr& a, void*) { g_failed.push_back(a); }
bool KeepAll(const NetAddr&, void*) { return true; }

TEST_F(DataPortTest, FullTablesDropInsteadOfStopping) {
  // 8 host entries (2n) of strangers: a ninth sender takes the place of the
  // oldest, which fails as a host...
  g_failed.clear();
  port->SetHostFailureCallback(NoteFailure, nullptr);
  // Nine different IP addresses, so the limit of two entries for one address plays no part here.
  for (int i = 0; i < 9; i++) tap->Give({0x41, 0x01, (uint8_t)i}, NetAddrUdp(MemNet::Ip(10, 0, 1, i), 2001));
  EXPECT_EQ(Drain().size(), 9u);
  EXPECT_EQ(port->HostCount(), 8);
  ASSERT_EQ(g_failed.size(), 1u);
  EXPECT_TRUE(g_failed[0] == NetAddrUdp(MemNet::Ip(10, 0, 1, 0), 2001));
  EXPECT_EQ(Log().find("host table full"), std::string::npos);
  // ... unless every entry is kept (players): then it is dropped and logged.
  port->SetKeepCallback(KeepAll, nullptr);
  tap->Give({0x41, 0x01, 9}, NetAddrUdp(MemNet::Ip(10, 0, 1, 9), 2001));
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(port->HostCount(), 8);
  EXPECT_EQ(g_failed.size(), 1u) << "a kept entry went for a stranger";
  EXPECT_NE(Log().find("host table full"), std::string::npos);
  port->SetKeepCallback(nullptr, nullptr);
  // Senders that stay silent are forgotten.
  FakeClock::AdvanceMs(61000);
  port->Poll();
  EXPECT_EQ(port->HostCount(), 0);
  // Sending with no packet left calls the completion with a failure.
  Done d;
  // With nothing acked, three packets fill the window and the rest queue until no packet is left.
  // The refused sends complete inside SendReliable itself, as neither the clock nor Poll runs in
  // between.
  for (int i = 0; i < 40; i++) SendRel(1, (uint8_t)i, &d);
  EXPECT_FALSE(d.statuses.empty());
  for (int s : d.statuses) EXPECT_EQ(s, SEND_FAILED);
}

// ---- Reliable delivery over the virtual network ----

struct Stream {
  int loss_pct;
  bool reorder_dup;
};

class ReliableOverNet : public ztest::NetTest, public ::testing::WithParamInterface<Stream> {};

TEST_P(ReliableOverNet, EveryMessageArrivesOnceInOrder) {
  MemNetParams p;
  p.loss = GetParam().loss_pct / 100.0f;
  p.latency_ms = 20;
  if (GetParam().reorder_dup) {
    p.reorder = 0.2f;
    p.duplicate = 0.1f;
  }
  p.seed = 2;  // at 20% loss each way about one packet in 500 fails six times; this run has none
  MemNet net(p);
  NetAddr a_addr = NetAddrUdp(MemNet::Ip(10, 0, 0, 1), 2001), b_addr = NetAddrUdp(MemNet::Ip(10, 0, 0, 2), 2001);
  ReliableDataPort a(net.CreateSocket(NetAddrIp(a_addr), 2001), 4);
  ReliableDataPort b(net.CreateSocket(NetAddrIp(b_addr), 2001), 4);
  const int kCount = 300;
  int sent = 0, acked = 0, failed = 0;
  std::vector<int> got;
  struct Ctx {
    int* acked;
    int* failed;
  } ctx{&acked, &failed};
  auto cb = [](int status, uintptr_t* c) {
    // Bit 0 of the status tells success: SEND_ACKED is 5, and 5 & 1 is 1.
    Ctx* x = (Ctx*)c[0];
    (status & 1) ? (*x->acked)++ : (*x->failed)++;
  };
  Run(600000, [&] {
    // Keeping at most three messages unresolved matches the port's send window, so the test
    // doesn't run the packet supply dry, which would count as a failure.
    while (sent < kCount && sent - acked - failed < 3) {
      // The message number is split low byte first because 300 messages don't fit in one byte: 299
      // is 0x12B, sent as 2B 01 and joined again on receipt.
      uint8_t m[4] = {1, 0, (uint8_t)(sent & 0xFF), (uint8_t)(sent >> 8)};
      SendCompletion c{cb, {(uintptr_t)&ctx, 0}};
      a.SendReliable(m, 4, &b_addr, &c);
      sent++;
    }
    a.Poll();
    b.Poll();
    uint8_t buf[MAX_PACKET_LEN];
    int len = sizeof buf;
    NetAddr from;
    while (b.Recv(buf, &len, &from)) {
      got.push_back(buf[2] | buf[3] << 8);
      len = sizeof buf;
    }
    while (a.Recv(buf, &len, &from)) len = sizeof buf;
    // Ends the run early by moving the clock past its 600000 ms. It waits for the acks too, since
    // the last ack may be lost and need a resend after b has everything.
    if ((int)got.size() == kCount && acked + failed == kCount) FakeClock::AdvanceMs(600000);
  });
  EXPECT_EQ(failed, 0);
  ASSERT_EQ((int)got.size(), kCount);
  for (int i = 0; i < kCount; i++) ASSERT_EQ(got[i], i) << "at " << i;
}

INSTANTIATE_TEST_SUITE_P(Loss, ReliableOverNet,
                         ::testing::Values(Stream{0, false}, Stream{5, false}, Stream{20, false}, Stream{0, true},
                                           Stream{5, true}, Stream{20, true}));

}  // namespace

namespace {
// One IP address holds two entries of strangers: a third port of it takes
// the place of its oldest, and other addresses keep theirs.
TEST_F(DataPortTest, AnAddressHoldsAtMostTwoStrangersEntries) {
  g_failed.clear();
  port->SetHostFailureCallback(NoteFailure, nullptr);
  tap->Give({0x41, 0x01, 0}, NetAddrUdp(MemNet::Ip(10, 0, 2, 1), 2001));
  for (int i = 0; i < 3; i++)
    tap->Give({0x41, 0x01, (uint8_t)i}, NetAddrUdp(MemNet::Ip(10, 0, 2, 2), (uint16_t)(3000 + i)));
  EXPECT_EQ(Drain().size(), 4u);
  // Ports 3000, 3001 and 3002 arrive in turn, and the third pushes out 3000. The table holds only
  // 3 of its 8 entries, so the limit for one address forces this, not a full table.
  EXPECT_EQ(port->HostCountOf(NetAddrIp(NetAddrUdp(MemNet::Ip(10, 0, 2, 2), 0))), 2);
  EXPECT_EQ(port->HostCount(), 3);
  ASSERT_EQ(g_failed.size(), 1u);
  EXPECT_TRUE(g_failed[0] == NetAddrUdp(MemNet::Ip(10, 0, 2, 2), 3000));
}
}  // namespace
