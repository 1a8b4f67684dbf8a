// The real dedicated server with nobody connected sleeps on its socket and
// console: a few wake-ups a second at most, and yet a console line or a
// player looking for the game is answered.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "kernel_fixture.h"
#include "multi/raceclient.h"
#include "multi/session.h"
#include "multi/socket.h"
#include "netproc.h"
#include "race_net_hooks.h"
#include "useful/random.h"

using netproc::Await;
using netproc::Proc;

namespace {

constexpr const char* kServerIp = "127.0.5.10";
constexpr const char* kGame = "Sleepy Race";

// Voluntary context switches of every thread: the times it went to sleep.
long Sleeps(pid_t pid) {
  long n = 0;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(t.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n += atol(line.c_str() + 24);
  }
  return n;
}

TEST(DedicatedIdle, SleepsUntilTheConsoleOrAPlayerWakesIt) {
  ztest::KernelOptions o;
  o.mem = true;
  ztest::KernelScope kernel(o);
  RandomBegin();
  RaceNetSetHooks(fakenet::TestRaceNetHooks());
  ztest::TempDir root;
  std::string data = netproc::InstallGame(root);
  Proc server;
  uint16_t port = netproc::StartDedicated(&server, root, data, kServerIp, kServerIp, kGame);
  ASSERT_GT(port, 0) << "the dedicated server did not start:\n" << server.Text();

  // Idle, it sleeps until a packet or a console line comes; a loaded
  // machine adds none of its own sleeps, so the bound is one-sided and
  // generous.
  long before = Sleeps(server.pid);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  long slept = Sleeps(server.pid) - before;
  EXPECT_LT(slept, 30) << "wake-ups in 3 s of nobody there";
  EXPECT_FALSE(server.Has("Server lag")) << "the sleeps are short enough for the race server\n" << server.Text();

  server.Say("help");
  EXPECT_TRUE(Await([&] { return server.Has("quit: Ends the server"); }, 60, {&server})) << server.Text();

  NetConfig c = NetGetConfig();
  NetParseIPv4("127.0.5.11", &c.bind_ip);
  NetParseFanout(kServerIp, &c);
  NetSetConfig(c);
  Socket* s = CreateUDPSocket(port);
  ASSERT_TRUE(s && s->Ok());
  std::unique_ptr<SessionMgr> mgr(CreateSessionMgr(s, 1, 1, 0));
  std::unique_ptr<PGClient> player(CreatePGClientByName(mgr.get(), kGame));
  bool joined = Await(
      [&] {
        mgr->Update();
        player->Update();
        return player->state == PGS_RUNNING;
      },
      60, {&server});
  EXPECT_TRUE(joined) << PGClientStateName(player->state) << "\n" << server.Text();
  player.reset();
  mgr.reset();
  server.Say("quit");
  EXPECT_TRUE(Await([&] { return server.Poll(); }, 60, {})) << server.Text();
  EXPECT_EQ(server.code, 0) << server.Text();
  RaceNetSetHooks(RaceNetDefaultHooks());
  RandomEnd();
}

}  // namespace
