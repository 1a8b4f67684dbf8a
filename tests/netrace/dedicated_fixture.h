// The test program's side of a test against the real dedicated server: its
// kernel and the network hooks of the peers it runs in this process, the
// game installed in a root of its own, and the server's process, asked to
// quit at the end when it still runs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel_fixture.h"
#include "multi/session.h"
#include "multi/socket.h"
#include "netproc.h"
#include "race_net_hooks.h"
#include "testutil.h"
#include "useful/random.h"

class DedicatedServerTest : public ::testing::Test {
 protected:
  // `server_ip` is where the server runs and the peers' broadcasts go.
  explicit DedicatedServerTest(const char* server_ip) : server_ip_(server_ip) {}
  void SetUp() override {
    ztest::KernelOptions o;
    o.mem = true;
    kernel_ = std::make_unique<ztest::KernelScope>(o);
    RandomBegin();
    RaceNetSetHooks(fakenet::TestRaceNetHooks());
    data_ = netproc::InstallGame(root_);
  }
  void TearDown() override {
    if (server_.pid > 0 && !server_.Poll()) {
      server_.Say("quit");
      netproc::Await([&] { return server_.Poll(); }, 60, {});
    }
    RaceNetSetHooks(RaceNetDefaultHooks());
    RandomEnd();
    kernel_.reset();
  }
  void StartServer(const char* game) {
    port_ = netproc::StartDedicated(&server_, root_, data_, server_ip_, server_ip_, game);
    ASSERT_GT(port_, 0) << "the dedicated server did not start:\n" << server_.Text();
  }
  // A session manager with one channel on ip, at the port (0: an ephemeral
  // one; a broadcast goes to the socket's own port, so a peer that looks for
  // the game sits on the server's); broadcasts go to server_ip only.
  static SessionMgr* PeerMgr(const char* server_ip, const std::string& ip, uint16_t port = 0) {
    NetConfig c = NetGetConfig();
    NetParseIPv4(ip.c_str(), &c.bind_ip);
    NetParseFanout(server_ip, &c);
    NetSetConfig(c);
    Socket* s = CreateUDPSocket(port);
    if (!s || !s->Ok()) {
      delete s;
      return nullptr;
    }
    return CreateSessionMgr(s, 1, 1, 0);
  }

  const char* server_ip_;
  ztest::TempDir root_;
  std::string data_;
  netproc::Proc server_;
  uint16_t port_ = 0;
  std::unique_ptr<ztest::KernelScope> kernel_;
};
