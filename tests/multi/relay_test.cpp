// Line frames through the pty relay tool, which damages bytes on the way and
// drops the carrier on request.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "multi/line.h"
#include "multi/packetizer.h"
#include "net_fixture.h"
#include "platform/serial.h"

// POSIX leaves this declaration to the program; it hands the test's own environment to the relay.
extern char** environ;

namespace {

// Runs the relay as a child process for each test. Start() comes first, because it sets the link
// paths that Open() and the modem test use.
class RelayTest : public ztest::NetTest {
 protected:
  void TearDown() override {
    delete pa;
    delete pb;
    // The pid stays -1 when no relay was started, and kill(-1) would signal every process the user
    // may signal. waitpid reaps the child so that no zombie is left.
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    NetTest::TearDown();
  }
  // Starts the relay with extra options; true once both its ends exist.
  bool Start(std::vector<std::string> opts) {
    std::string tool = ZORVO_BUILD_DIR "/tools/ptyrelay/ptyrelay";
    link_a = dir.file("com1");
    link_b = dir.file("com2");
    std::vector<std::string> args = {tool, "--a", link_a, "--b", link_b, "--max-seconds", "170"};
    args.insert(args.end(), opts.begin(), opts.end());
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
    // posix_spawn needs the closing null pointer to find the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // exists() follows symlinks, so a link whose target is not there yet still counts as missing.
    return ztest::WaitFor([&] { return std::filesystem::exists(link_a) && std::filesystem::exists(link_b); }, 30);
  }
  // Can be called again after a carrier loss: the old packetizers go first, then both links are
  // opened afresh. One side has to dial and the other answer, and both are expected to be
  // connected at once, without any stepping.
  void Open() {
    delete pa;
    delete pb;
    DirectLine* a = new DirectLine(link_a.c_str());
    DirectLine* b = new DirectLine(link_b.c_str());
    ASSERT_TRUE(a->Ok() && b->Ok());
    a->Dial("");
    b->Answer();
    ASSERT_EQ(a->GetStatus(), LDS_CONNECTED);
    ASSERT_EQ(b->GetStatus(), LDS_CONNECTED);
    pa = new LinePacketizer(a);
    pb = new LinePacketizer(b);
  }
  ztest::TempDir dir;
  std::string link_a, link_b;
  pid_t pid = -1;
  LinePacketizer* pa = nullptr;
  LinePacketizer* pb = nullptr;
};

TEST_F(RelayTest, DamagedFramesAreDroppedAndTheRestArriveIntactInOrder) {
  ASSERT_TRUE(Start({"--flip", "0.002", "--drop", "0.001", "--seed", "7"})) << "the relay did not start";
  Open();
  constexpr int kFrames = 300;
  std::vector<int> got;
  int bad = 0;
  auto drain = [&] {
    uint8_t buf[MAX_PACKET_LEN];
    // Recv takes the buffer's size in len and leaves the frame's length there, so len is set back
    // before each further call.
    int len = sizeof buf;
    while (pb->Recv(buf, &len)) {
      // Frame k: its number in two bytes, then 48 bytes of k.
      int k = buf[0] | buf[1] << 8;
      bool whole = len == 50;
      // The filler is the low byte of k: frame 299 is 0x2B, 0x01 and then 48 bytes of 0x2B. A
      // changed number or filler byte therefore shows up as a mismatch.
      for (int i = 2; i < len && whole; i++) whole = buf[i] == (uint8_t)k;
      if (whole)
        got.push_back(k);
      else
        bad++;
      len = sizeof buf;
    }
  };
  for (int k = 0; k < kFrames; k++) {
    uint8_t f[50];
    f[0] = (uint8_t)k;
    f[1] = (uint8_t)(k >> 8);
    memset(f + 2, (uint8_t)k, 48);
    pa->Send(f, 50);
    // After frame 15 this waits for frame 7 or a later one. The slack is needed because the newest
    // frames may have been damaged, and a wait that times out does not fail the test.
    if (k % 8 == 7) {
      // Keep the pty's buffer from filling: let the far end catch up.
      ztest::WaitFor(
          [&] {
            drain();
            return !got.empty() && got.back() >= k - 8;
          },
          2);
    }
  }
  // Any of frames 297 to 299 ends the wait, since the very last one may be lost. The checks below
  // decide the result, even after a timeout.
  ztest::WaitFor(
      [&] {
        drain();
        return !got.empty() && got.back() >= kFrames - 3;
      },
      20);
  EXPECT_EQ(bad, 0) << "a damaged frame never gets through";
  // Strictly rising numbers rule out repeats as well as swaps, while gaps from dropped frames are
  // allowed.
  for (size_t i = 1; i < got.size(); i++) EXPECT_LT(got[i - 1], got[i]) << "frames come once each, in order";
  EXPECT_GT((int)got.size(), kFrames / 2);
  EXPECT_LT((int)got.size(), kFrames) << "the relay damaged some frames";
}

TEST_F(RelayTest, ALostCarrierHangsUpBothEndsAndTheLinksComeBackFresh) {
  ASSERT_TRUE(Start({})) << "the relay did not start";
  Open();
  uint8_t hi[3] = {'h', 'i', '!'};
  pa->Send(hi, 3);
  uint8_t buf[MAX_PACKET_LEN];
  int len = sizeof buf;
  ASSERT_TRUE(ztest::WaitFor(
      [&] {
        len = sizeof buf;
        return pb->Recv(buf, &len);
      },
      20))
      << Log();
  EXPECT_EQ(len, 3);
  // The targets are read before the signal, as they are the only way to tell the new links from
  // the old ones later.
  std::string before_a = std::filesystem::read_symlink(link_a).string();
  std::string before_b = std::filesystem::read_symlink(link_b).string();
  kill(pid, SIGUSR1);
  EXPECT_TRUE(ztest::WaitFor(
      [&] { return pa->Device()->GetStatus() == LDS_UNCONNECTED && pb->Device()->GetStatus() == LDS_UNCONNECTED; },
      20));
  // The next call opens the links again and talks.
  ASSERT_TRUE(ztest::WaitFor(
      [&] {
        // Both links must point somewhere new before Open() runs, or it could open an end of the
        // lost connection.
        return std::filesystem::read_symlink(link_a).string() != before_a &&
               std::filesystem::read_symlink(link_b).string() != before_b;
      },
      20));
  Open();
  pb->Send(hi, 2);
  ASSERT_TRUE(ztest::WaitFor(
      [&] {
        len = sizeof buf;
        return pa->Recv(buf, &len);
      },
      20));
  EXPECT_EQ(len, 2);
}

// At a modem's 1920 bytes a second, 20 frames of 56 bytes take over half a
// second; a loaded machine only makes it longer.
TEST_F(RelayTest, TheRateLimitPacesTheBytes) {
  ASSERT_TRUE(Start({"--rate", "1920"})) << "the relay did not start";
  Open();
  // The clock starts before the first send, so time spent blocked in Send counts too.
  auto t0 = std::chrono::steady_clock::now();
  uint8_t f[50] = {};
  for (int k = 0; k < 20; k++) pa->Send(f, 50);
  int got = 0;
  ASSERT_TRUE(ztest::WaitFor(
      [&] {
        uint8_t buf[MAX_PACKET_LEN];
        int len = sizeof buf;
        while (pb->Recv(buf, &len)) {
          got++;
          len = sizeof buf;
        }
        return got == 20;
      },
      60));
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // 1120 / 1920 is about 0.58 s, so the bound leaves some room below the ideal time. There is no
  // upper bound, because a slow machine must not fail the test.
  EXPECT_GT(s, 0.45) << "1120 bytes at 1920 bytes a second";
}

// Two modems through the relay's emulation: a call that finds nobody, then
// call, answer, data and the caller hanging up.
TEST_F(RelayTest, ModemsCallAnswerTalkAndHangUp) {
  ASSERT_TRUE(Start({"--modem"})) << "the relay did not start";
  // Asks the other line for its status first, so that both ends of the call keep moving while only
  // one is being waited for.
  auto until = [](ModemLine* m, int status, ModemLine* other = nullptr) {
    return ztest::WaitFor(
        [&] {
          if (other) other->GetStatus();
          return m->GetStatus() == status;
        },
        20);
  };
  // Both modems are locals of the test body, so they are destroyed before TearDown() stops the
  // relay.
  auto a = std::make_unique<ModemLine>(link_a.c_str());
  ASSERT_TRUE(a->Ok());
  a->Dial("555");
  EXPECT_TRUE(until(a.get(), LDS_UNCONNECTED)) << "no modem on the far end: no carrier";

  // Opened only now, because the first call needs a far end with no modem on it.
  auto b = std::make_unique<ModemLine>(link_b.c_str());
  ASSERT_TRUE(b->Ok());
  a->Dial("555");
  ASSERT_TRUE(until(b.get(), LDS_INCOMING, a.get()));
  EXPECT_TRUE(until(a.get(), LDS_RINGBACK, b.get()));
  b->Answer();
  ASSERT_TRUE(until(b.get(), LDS_CONNECTED, a.get()));
  ASSERT_TRUE(until(a.get(), LDS_CONNECTED, b.get()));
  EXPECT_EQ(a->BytesPerSecond(), 1920);
  a->Send("hello", 5);
  char buf[16];
  int len = 0;
  ASSERT_TRUE(ztest::WaitFor(
      [&] {
        len = sizeof buf;
        return b->Recv(buf, &len);
      },
      20));
  // The received bytes carry no terminating NUL, so the string is built from the length.
  EXPECT_EQ(std::string(buf, (size_t)len), "hello");
  a->Hangup();
  EXPECT_EQ(a->GetStatus(), LDS_UNCONNECTED);
  EXPECT_TRUE(until(b.get(), LDS_UNCONNECTED)) << "the other end loses its carrier";
}

}  // namespace
