// Several processes on loopback: the game's console dedicated server and two
// headless race clients (this program started again) find the game by
// broadcast, approve, choose cars, synchronise and race two laps on scripted
// paths. Each client checks every state it receives of the other's car
// against the sender's path at the state's time stamp; after both have done
// their laps the server's console ends the race and both are back in the
// lobby.
//
// Every wait ends on an event (a line in a file, a state, an exit) with
// limits far beyond what a loaded machine needs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kernel_fixture.h"
#include "multi/carstate.h"
#include "multi/raceclient.h"
#include "multi/raceproto.h"
#include "multi/session.h"
#include "multi/socket.h"
#include "netproc.h"
#include "race/referee.h"
#include "race/referee_local.h"
#include "race_net_hooks.h"
#include "testutil.h"
#include "useful/random.h"
#include "useful/timer.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using netproc::Await;
using netproc::Proc;
using netproc::SelfExe;

namespace {

const char* kGame = getenv("ZORVO_TEST_NETRACE_GAME") ? getenv("ZORVO_TEST_NETRACE_GAME") : "Loop Race";
constexpr const char* kServerIp = "127.0.0.81";
constexpr const char* kFanout = "127.0.0.81-83";
constexpr const char* kRoleVar = "ZORVO_TEST_NETRACE_CLIENT";
constexpr const char* kPortVar = "ZORVO_TEST_NETRACE_PORT";
constexpr int kLaps = 2;
// The scripted path: a circle per car slot, driven at a steady speed.
constexpr float kRadius = 40.0f;
constexpr float kSpeed = 20.0f;  // m/s: a lap of about 12.6 s
// A received state may lie this far from the sender's path at its time
// stamp: the positions travel exactly, the clocks agree to the start
// synchronisation, so this is 150 ms of clock difference at kSpeed.
constexpr float kToleranceM = 3.0f;

float LapLength() { return 2.0f * 3.14159265f * kRadius; }

void PathAt(int slot, float race_s, float out[3]) {
  float t = race_s < 0 ? 0 : race_s;
  float a = kSpeed * t / kRadius;
  out[0] = 300.0f * (float)slot + kRadius * std::cos(a);
  out[1] = 1.0f + (float)slot;
  out[2] = kRadius * std::sin(a);
}

// ---------------------------------------------------------------- client side

struct Script {
  uint32_t green_ms = 0;  // the green flag on this machine's clock
  bool started = false;
};

bool ScriptSource(int slot, CarStatePacket* p, void* ctx) {
  auto* s = static_cast<Script*>(ctx);
  memset(p, 0, sizeof *p);
  float t = s->started ? (float)(int32_t)(TimerGetMs() - s->green_ms) * 0.001f : 0.0f;
  PathAt(slot, t, p->position);
  p->orientation[3] = 1;
  p->rpm = 5000;
  p->gear = 3;
  return true;
}

void Name(char* out, int size) {
  const char* role = getenv(kRoleVar);
  snprintf(out, size, "Loop%s", role ? role : "");
}
int Tracks() { return 16; }

// One headless client from the search to the lobby after the race; false
// with the reason in why.
struct ClientRun {
  PGClient* c = nullptr;
  Script script;
  bool approved = false, chose = false, synced = false, went = false, done = false, back = false;
  int my_slot = -1, other_slot = -1;
  int laps_sent = 0;
  int checked = 0;
  float worst = 0;
  uint16_t last_time = 0;
  bool have_last = false;

  int last_state = -1;
  void Step() {
    uint32_t now = TimerGetMs();
    if (c->state != last_state) {
      printf("%u ms: %s\n", now, PGClientStateName(c->state));
      last_state = c->state;
    }
    switch (c->state) {
      case PGS_RUNNING:
        if (done) back = true;
        if (!approved && c->CountUsers() >= 2 && c->GetProposal()) {
          c->Proceed();
          approved = true;
        }
        break;
      case PGS_CAR_CHOICE:
        if (!chose) c->ChooseCar("zorvo");
        chose = true;
        break;
      case PGS_RACE_BEGIN:
        if (!synced) {
          CarList cars;
          c->GetCarList(&cars);
          for (int s = 0; s < MAX_NETCARS; s++) {
            uint32_t o = c->CarOwner(s);
            if (!o) continue;
            if (o == c->MyUserId())
              my_slot = s;
            else
              other_slot = s;
          }
          printf("cars %d, mine %d, other %d\n", cars.num_cars, my_slot, other_slot);
          c->BeginSync();
          synced = true;
        }
        break;
      case PGS_GO_WAITING:
        if (!went) c->Go();
        went = true;
        break;
      case PGS_GREENFLAG_WAITING: {
        int delay = 0;
        c->GetGreenFlagDelay(&delay);
        script.green_ms = now + (uint32_t)delay;
        script.started = true;
        c->SetStateSource(ScriptSource, &script);
        printf("green flag in %d ms\n", delay);
        break;
      }
      default:
        break;
    }
    if (!script.started || c->state < PGS_GREENFLAG) return;
    c->SendCarStates();
    CheckReceived();
    float race_s = (float)(int32_t)(now - script.green_ms) * 0.001f;
    int laps = race_s > 0 ? (int)(race_s * kSpeed / LapLength()) : 0;
    while (laps_sent < laps && laps_sent < kLaps && my_slot >= 0) {
      laps_sent++;
      RefereeMessage m{LapLength() / kSpeed, kSpeed, (uint8_t)my_slot, (uint8_t)laps_sent, REFEREE_LAP_SPLIT, 0};
      uint8_t bytes[REFEREE_MESSAGE_SIZE];
      RefereeMessageToBytes(m, bytes);
      c->DeityCast(bytes, sizeof bytes);
      printf("lap %d\n", laps_sent);
    }
    if (!done && laps_sent >= kLaps && checked >= 40) {
      done = true;
      printf("laps done: %d states checked, worst %.3f m\n", checked, worst);
    }
    fflush(stdout);
  }

  void CheckReceived() {
    PackedCarState s;
    if (other_slot < 0 || !c->LastReceived(other_slot, &s)) return;
    if (have_last && s.time == last_time) return;
    have_last = true;
    last_time = s.time;
    float race_s = (float)(int32_t)((uint32_t)CarStateWidenTime(s.time) - script.green_ms) * 0.001f;
    if (race_s < 0.5f) return;  // still on the grid
    float want[3];
    PathAt(other_slot, race_s, want);
    float d = std::sqrt((s.position[0] - want[0]) * (s.position[0] - want[0]) +
                        (s.position[1] - want[1]) * (s.position[1] - want[1]) +
                        (s.position[2] - want[2]) * (s.position[2] - want[2]));
    if (d > worst) worst = d;
    checked++;
  }
};

TEST(NetRaceProcess, ClientSide) {
  const char* role = getenv(kRoleVar);
  const char* port_text = getenv(kPortVar);
  if (!role || !port_text) GTEST_SKIP() << "runs only as a client process of the race test";
  ztest::KernelOptions o;
  o.mem = true;
  ztest::KernelScope kernel(o);
  RandomBegin();
  RaceNetSetHooks(RaceNetHooks{Name, fakenet::ZorvoKnown, fakenet::LoadGenericSetup, fakenet::GenericSetup,
                               fakenet::NoHorn, Tracks});
  Socket* sock = CreateUDPSocket((uint16_t)atoi(port_text));
  ASSERT_TRUE(sock && sock->Ok()) << "no socket";
  SessionMgr* mgr = CreateSessionMgr(sock, 1, 1, 0);
  ASSERT_TRUE(mgr);
  ClientRun run;
  run.c = CreatePGClientByName(mgr, kGame);
  ASSERT_TRUE(run.c);
  auto deadline = Clock::now() + std::chrono::seconds(200);
  bool joined = false;
  while (!run.back && Clock::now() < deadline) {
    mgr->Update();
    run.c->Update();
    if (run.c->state >= PGS_CONNECTED) joined = true;
    if (joined && run.c->state <= PGS_ERROR) break;
    run.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(run.back) << "stopped in state " << run.c->state << " (" << PGClientStateName(run.c->state) << "), laps "
                        << run.laps_sent << ", states checked " << run.checked;
  EXPECT_GE(run.my_slot, 0);
  EXPECT_GE(run.other_slot, 0);
  EXPECT_GE(run.checked, 40) << "states of the other car received in the race";
  EXPECT_LT(run.worst, kToleranceM) << "a received position is off the sender's path at its time";
  if (HasFailure()) printf("---- log ----\n%s\n", kernel.LogText().c_str());
  run.c->Disconnect();
  for (int i = 0; i < 200 && !mgr->AllClosed(); i++) {
    mgr->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  delete run.c;
  delete mgr;
  RaceNetSetHooks(RaceNetDefaultHooks());
  RandomEnd();
}

TEST(NetRaceProcess, DedicatedServerAndTwoClientsRaceTwoLaps) {
  if (getenv(kRoleVar)) GTEST_SKIP() << "a client process runs only its own side";
  ztest::TempDir root;
  std::string data = netproc::InstallGame(root);
  Proc server;
  uint16_t port = netproc::StartDedicated(&server, root, data, kServerIp, kFanout, kGame);
  ASSERT_GT(port, 0) << "the dedicated server did not start:\n" << server.Text();

  Proc clients[2];
  for (int i = 0; i < 2; i++) {
    std::vector<std::string> env = netproc::BaseEnv(kFanout);
    env.push_back(std::string("ZORVO_NET_BIND=127.0.0.") + std::to_string(82 + i));
    env.push_back(std::string(kRoleVar) + "=" + std::to_string(i + 1));
    env.push_back(std::string(kPortVar) + "=" + std::to_string(port));
    ASSERT_TRUE(clients[i].Start({SelfExe(), "--gtest_filter=NetRaceProcess.ClientSide"}, root.path(), env,
                                 root.file("client" + std::to_string(i) + ".txt"), false));
  }
  auto report = [&] {
    std::string r = "---- server ----\n" + server.Text();
    for (int i = 0; i < 2; i++) r += "\n---- client " + std::to_string(i) + " ----\n" + clients[i].Text();
    return r;
  };
  bool laps = Await([&] { return clients[0].Has("laps done") && clients[1].Has("laps done"); }, 240,
                    {&server, &clients[0], &clients[1]});
  ASSERT_TRUE(laps) << "both clients did not finish their laps\n" << report();
  for (Proc& c : clients) {
    std::string t = c.Text();
    size_t at = t.find("laps done");
    printf("%s\n", t.substr(at, t.find('\n', at) - at).c_str());
  }
  EXPECT_TRUE(server.Has("SYNC: 2way")) << "the server synchronised the start";
  server.Say("end race");
  bool ended = Await([&] { return clients[0].Poll() && clients[1].Poll(); }, 120, {&server});
  ASSERT_TRUE(ended) << "the clients did not come back to the lobby and leave\n" << report();
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(clients[i].code, 0) << report();
    EXPECT_TRUE(clients[i].Has("[  PASSED  ] 1 test")) << report();
  }
  EXPECT_TRUE(server.Has("Ending race.")) << report();
  // Lap times that reach the server after the race ended are dropped by
  // design; none may be refused while it runs.
  std::string racing = server.Text();
  racing = racing.substr(0, racing.find("Ending race."));
  EXPECT_EQ(racing.find("referee message from"), std::string::npos) << "every lap time came from its car's owner\n"
                                                                    << report();
  server.Say("quit");
  EXPECT_TRUE(Await([&] { return server.Poll(); }, 60, {})) << report();
  EXPECT_EQ(server.code, 0) << report();
}

}  // namespace
