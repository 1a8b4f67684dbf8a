// Two processes over real UDP on loopback: this program hosts a game and
// starts itself again as the client, which finds the game by broadcast,
// joins, trades numbered reliable messages with the host and leaves.
//
// Each process runs its own stepped clock at about a quarter of real time,
// so a peer that the machine leaves unscheduled for seconds is not taken for
// a failed host; every wait ends on an event, with limits far beyond need.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "multi/session.h"
#include "multi/socket.h"
#include "net_fixture.h"

extern char** environ;

using ztest::FakeClock;

namespace {

constexpr uint32_t kType = 0x1001;
constexpr int kMessages = 40;
constexpr int kInFlight = 4;  // the port's per-peer queue holds more than this
constexpr const char* kHostIp = "127.0.0.61";
constexpr const char* kClientIp = "127.0.0.62";
constexpr const char* kFanout = "127.0.0.61-62";
constexpr const char* kPortVar = "ZORVO_TEST_PEER_PORT";

class UdpProcessTest : public ztest::NetTest {
 protected:
  // One step of the process's loop: a millisecond of real time, and every
  // fourth step a millisecond of the stepped clock.
  void Step() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (++steps_ % 4 == 0) FakeClock::AdvanceMs(1);
  }
  static bool Expired(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() > deadline;
  }
  static void Message(uint8_t* m, const char* word, int n) { snprintf((char*)m + 3, 32, "%s %d", word, n); }
  static int Number(const uint8_t* m, int len, const char* word) {
    if (len < 4) return -1;
    char text[40] = {};
    memcpy(text, m + 3, len - 3 < 39 ? len - 3 : 39);
    size_t w = strlen(word);
    if (strncmp(text, word, w) != 0 || text[w] != ' ') return -1;
    return atoi(text + w + 1);
  }
  int steps_ = 0;
};

struct Child {
  pid_t pid = -1;
  std::string out;
  bool done = false;
  int exit_code = -1;
  // Starts this test program running only the client side.
  bool Start(uint16_t port, const std::string& out_file) {
    out = out_file;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = 0;
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
      if (strncmp(*e, "ZORVO_NET_", 10) != 0 && strncmp(*e, "GTEST_", 6) != 0) env.push_back(*e);
    env.push_back(std::string(kPortVar) + "=" + std::to_string(port));
    env.push_back(std::string("ZORVO_NET_BIND=") + kClientIp);
    env.push_back(std::string("ZORVO_NET_FANOUT=") + kFanout);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=UdpProcessTest.ClientSide";
    char* argv[] = {exe, filter.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    int rc = posix_spawn(&pid, exe, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0;
  }
  bool Poll() {
    if (done || pid < 0) return done;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      done = true;
      exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return done;
  }
  ~Child() {
    if (pid > 0 && !done) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST_F(UdpProcessTest, ClientProcessJoinsTradesMessagesAndLeaves) {
  NetConfig c{};
  ASSERT_TRUE(NetParseIPv4(kHostIp, &c.bind_ip));
  ASSERT_TRUE(NetParseFanout(kFanout, &c));
  c.ipx_port_offset = 30000;
  NetSetConfig(c);
  // A port free on the host's address; the client's address is ours alone.
  uint16_t port = 0;
  Socket* sock = nullptr;
  for (int i = 0; i < 20 && !sock; i++) {
    port = (uint16_t)(11000 + (getpid() + 997 * i) % 8000);
    sock = CreateUDPSocket(port);
  }
  ASSERT_TRUE(sock);
  SessionMgr* host = CreateSessionMgr(sock, 8, 0, 1);
  ASSERT_TRUE(host);
  LocalService l{};
  snprintf(l.desc.name, sizeof l.desc.name, "Two processes");
  l.desc.type = kType;
  uint32_t id = host->OfferServiceOnFreeChannels(l, 8);
  ASSERT_NE(id, 0u);

  ztest::TempDir dir;
  Child child;
  ASSERT_TRUE(child.Start(port, dir.file("client.txt")));
  int chan = -1, joins = 0, closes = 0, next_ping = 1;
  uint32_t reason = 0xFFFFFFFF;
  bool in_order = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while (!child.Poll() && !Expired(deadline)) {
    host->Update();
    uint8_t st;
    for (int ch; (ch = host->NextStatusChange(&st, id)) >= 0;) {
      if (st & SESS_CONNECTED) {
        chan = ch;
        joins++;
      } else if (st & (SESS_CLOSED | SESS_FAILED)) {
        closes++;
        reason = host->GetReason(ch);
      }
    }
    uint8_t buf[MAX_PACKET_LEN];
    int len = sizeof buf;
    for (int ch; (ch = host->RecvByService(id, buf, &len)) >= 0; len = sizeof buf) {
      int n = Number(buf, len, "ping");
      in_order = in_order && ch == chan && n == next_ping;
      next_ping++;
      uint8_t pong[40] = {};
      Message(pong, "pong", n);
      host->SendReliable(ch, pong, 3 + (int)strlen((char*)pong + 3) + 1, nullptr, UT_RACE_CONTROL);
    }
    Step();
  }
  std::string out = ztest::ReadFile(child.out);
  ASSERT_TRUE(child.done) << "the client did not finish:\n" << out;
  EXPECT_EQ(child.exit_code, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << "the client side ran and passed:\n" << out;
  EXPECT_EQ(joins, 1);
  EXPECT_EQ(next_ping - 1, kMessages);
  EXPECT_TRUE(in_order) << "every ping once, in order, on the joined channel";
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(reason, (uint32_t)DISC_NO_REASON) << "the client left by its own disconnect";
  delete host;
}

// The client side, run only by the test above in a process of its own.
TEST_F(UdpProcessTest, ClientSide) {
  const char* port_text = getenv(kPortVar);
  if (!port_text) GTEST_SKIP() << "runs only as the client process of ClientProcessJoinsTradesMessagesAndLeaves";
  uint16_t port = (uint16_t)atoi(port_text);
  Socket* sock = CreateUDPSocket(port);
  ASSERT_TRUE(sock) << "no socket on " << kClientIp << ":" << port;
  SessionMgr* client = CreateSessionMgr(sock, 1, 1, 0);
  ASSERT_TRUE(client);
  client->ServiceRequestBroadcast(kType);
  uint32_t asked = TimerGetMs();
  bool joining = false, connected = false, left = false;
  int sent = 0, next_pong = 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!Expired(deadline)) {
    client->Update();
    int n = 0;
    const RemoteService* r = client->RemoteServices(&n);
    if (!joining && n > 0) {
      ASSERT_EQ(client->ConnectRemoteAny(&r[0]), 0);
      joining = true;
    } else if (!joining && TimerGetMs() - asked > 5000) {
      client->ServiceRequestBroadcast(kType);  // the first request went unanswered
      asked = TimerGetMs();
    }
    if (joining && !connected) {
      uint8_t st = client->TakeStatus(0);
      ASSERT_FALSE(st & (SESS_CLOSED | SESS_FAILED)) << "the join failed, reason " << client->GetReason(0);
      connected = (st & SESS_CONNECTED) != 0;
    }
    if (connected && !left) {
      ASSERT_TRUE(client->IsConnected(0)) << "lost the host";
      uint8_t buf[MAX_PACKET_LEN];
      int len = sizeof buf;
      while (client->Recv(0, buf, &len)) {
        ASSERT_EQ(Number(buf, len, "pong"), next_pong) << "pongs come once each, in order";
        next_pong++;
        len = sizeof buf;
      }
      while (sent < kMessages && sent < next_pong - 1 + kInFlight) {
        uint8_t ping[40] = {};
        Message(ping, "ping", ++sent);
        client->SendReliable(0, ping, 3 + (int)strlen((char*)ping + 3) + 1, nullptr, UT_RACE_CONTROL);
      }
      if (next_pong > kMessages) {
        client->Disconnect(0, DISC_NO_REASON);
        left = true;
      }
    }
    if (left && client->AllClosed()) break;
    Step();
  }
  EXPECT_TRUE(left) << "pongs received: " << next_pong - 1 << " of " << kMessages;
  EXPECT_TRUE(client->AllClosed()) << "the host acknowledged the disconnect";
  delete client;
}

}  // namespace
