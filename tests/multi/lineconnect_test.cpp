// The connection screen's cable and modem tabs, played as a player plays
// them: one machine is the screen, the other is driven by the test at the
// far end of a pty pair (the cable) or of two emulated AT modems. After the
// line check both ends go on to the lobby, one as host, one as client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "modem_emu.h"
#include "multi/glue_local.h"
#include "multi/line.h"
#include "multi/lineconnect.h"
#include "multi/lobby.h"
#include "multi/packetizer.h"
#include "multi/raceclient.h"
#include "multi/raceserver.h"
#include "platform/serial.h"
#include "race/racelists.h"
#include "ui/widgets.h"
#include "ui_fixture.h"
#include "useful/lang.h"
#include "useful/options.h"
#include "useful/random.h"
#include "useful/task.h"
#include "useful/timer.h"

namespace {

Socket* NoSocket(int, uint16_t) { return nullptr; }  // no LAN here: the tests use lines only

// The far end: a line device the test opens, its line check started a
// quarter second after the screen starts its own (2.5 s after the line
// connects), as two players' machines do; then a session manager with a
// race server or a client. Checks that start within the same frame would
// send and read in lockstep, which no two machines do.
struct FarEnd {
  LineDevice* dev = nullptr;  // owned until the socket takes it
  std::unique_ptr<LineCheck> check;
  uint32_t connected_at = 0;
  bool host = false;
  std::unique_ptr<SessionMgr> mgr;
  std::unique_ptr<RaceServer> server;
  std::unique_ptr<PGClient> client;
  ~FarEnd() {
    client.reset();
    server.reset();
    mgr.reset();
    check.reset();
    if (dev) delete dev;
  }
  // One frame of the far end while the screen runs.
  void Step() {
    int s = dev->GetStatus();
    if (s == LDS_INCOMING) dev->Answer();
    if (s != LDS_CONNECTED) return;
    if (!connected_at) connected_at = TimerGetMs();
    if (!check && TimerGetMs() - connected_at >= 2750) check = std::make_unique<LineCheck>(dev);
    if (check) check->Step();
  }
  // The lobby's objects on the checked line.
  void Join() {
    ASSERT_TRUE(check && check->Passed()) << check->Parsed() << " " << check->Good();
    host = check->IsHost();
    Socket* sock = CreateLineSocket(dev);
    dev = nullptr;
    ASSERT_NE(sock, nullptr);
    mgr.reset(CreateSessionMgr(sock, host ? 9 : 1, 1, host ? 1 : 0));
    if (host) {
      ConnectionInfo info;
      snprintf(info.game_name, sizeof info.game_name, "%s", LINE_GAME_NAME);
      server.reset(CreateLobbyServer(mgr.get(), info));
    } else {
      client.reset(CreatePGClientByName(mgr.get(), LINE_GAME_NAME));
    }
  }
  void Update() {
    mgr->Update();
    if (server) server->Update();
    if (client) client->Update();
  }
};

class LineConnectTest : public uitest::UiTest {
 public:
  void SetUp() override {
    UiTest::SetUp();
    for (const char* f : {"zorvo.car", "kestrel.car"})
      ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/" + f).c_str(), f), 0) << f;
    RaceListsBegin();
    RandomBegin();
    MultiSetSocketMaker(NoSocket);
  }
  void TearDown() override {
    far.reset();
    MultiSetSocketMaker(nullptr);
    LineSetConfig(LineConfig{});
    RandomEnd();
    RaceListsEnd();
    UiTest::TearDown();
  }
  // Only the given ports and modems exist.
  static void Lines(const char* com1, const char* modem_path) {
    LineConfig c{};
    for (int i = 0; i < COMPORT_HUNT_MAX; i++) snprintf(c.com_path[i], sizeof c.com_path[i], "/nonexistent/tty%d", i);
    if (com1) snprintf(c.com_path[0], sizeof c.com_path[0], "%s", com1);
    if (modem_path) {
      c.modem_n = 1;
      snprintf(c.modems[0].name, sizeof c.modems[0].name, "Test Modem");
      snprintf(c.modems[0].path, sizeof c.modems[0].path, "%s", modem_path);
      snprintf(c.modems[0].attached_to, sizeof c.modems[0].attached_to, "COM2");
    }
    LineSetConfig(c);
  }
  static Button* FindButton(const char* text) {
    WidgetWindow* ww = UICurrentWindow();
    for (int i = 0; ww && i < ww->num_widgets; ++i)
      if (auto* b = dynamic_cast<Button*>(ww->widgets[i]))
        if (b->visible && strcmp(b->GetText(), text) == 0) return b;
    return nullptr;
  }
  static bool Shows(const char* text) {
    WidgetWindow* ww = UICurrentWindow();
    for (int i = 0; ww && i < ww->num_widgets; ++i)
      if (auto* t = dynamic_cast<TextWidget*>(ww->widgets[i]))
        if (t->visible && strcmp(t->GetText(), text) == 0) return true;
    return false;
  }
  static void ClickWidget(Widget* w) {
    MoveTo(0, 0);
    Click((w->x1 + w->x2) / 2 + w->window->x, (w->y1 + w->y2) / 2 + w->window->y);
  }
  // Runs the screen; `press` is the button that starts the connection.
  // A line check that fails ends the screen through Back: false.
  bool RunScreen(const char* press, ConnectionInfo* info) {
    bool pressed = false, failed = false, backed = false;
    on_frame = [&](int f) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (pump) pump();
      Button* b = FindButton(Xlat(press));
      if (!pressed && f > 0 && b) {
        ClickWidget(b);
        pressed = true;
      }
      far->Step();
      for (const char* t : {"MultiTwoPlayerDialog:LineIsOk", "MultiTwoPlayerDialog:FinalConnectionIsOk"})
        if (Shows(Xlat(t))) seen.insert(t);
      if (Shows(Xlat("MultiTwoPlayerDialog:FinalConnectionIsUnusable")) || Shows(Xlat("Multi:LostConnection")))
        failed = true;
      // Back on the tab after a failed check: the panel is ready again.
      if (failed && b && !backed) {
        backed = true;
        ClickWidget(FindButton(Xlat("UI:Back")));
      }
    };
    bool ok = false;
    int r = RunDialog([&] { return (ok = MultiConnectMenu(*info)) ? 1 : 0; }, 20000);
    EXPECT_NE(r, uitest::kStuck);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(ok, !failed);
    return ok;
  }
  // The line check runs on the real clock, and a machine loaded enough can
  // make it fail, as a noisy line does. The player tries again: so does the
  // test, on a fresh line each time, at most three times.
  bool Connect(const char* press, ConnectionInfo* info, const std::function<void()>& fresh_line) {
    for (int attempt = 1; attempt <= 3; attempt++) {
      far = std::make_unique<FarEnd>();
      seen.clear();
      fresh_line();
      if (HasFatalFailure()) return false;
      if (RunScreen(press, info)) return true;
      if (HasFailure()) return false;
      printf("line check %d failed: trying again\n", attempt);
    }
    ADD_FAILURE() << "the line check failed three times";
    return false;
  }
  // The lobby on the screen's line, the far end as the other player, until
  // both see each other.
  void RunLobby(ConnectionInfo* info) {
    far->Join();
    ASSERT_NE(far->mgr, nullptr);
    LiveMultiInfo* mi = MultiCreateLiveInfo();
    ASSERT_NE(mi, nullptr);
    for (int i = 0; i < 5000 && !TaskIsSuspended(mi->helper); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool met = false;
    on_frame = [&](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (pump) pump();
      far->Update();
      PGClient* guest = far->client ? far->client.get() : mi->pgc;
      if (!met && guest && guest->state >= PGS_RUNNING && FindButton(Xlat("UI:Back"))) {
        met = true;
        UIEndLoop(UI_RESULT_BACK);
      }
    };
    int r = RunDialog([&] { return MultiLobbyMenu(mi, info) ? 1 : 0; }, 60000);
    EXPECT_NE(r, uitest::kStuck);
    EXPECT_TRUE(met) << "the guest never reached the lobby";
    if (far->host) {
      EXPECT_EQ(far->server->GetStatus(), 0);
      EXPECT_EQ(mi->pgs, nullptr);
    } else {
      EXPECT_NE(mi->pgs, nullptr) << "the screen's machine hosts";
    }
    if (!mi->AmOwner()) mi->Grab();
    delete mi;
  }
  void ExpectConnected(const ConnectionInfo& info) {
    ASSERT_NE(info.sock, nullptr);
    EXPECT_EQ(info.by_name, 1);
    EXPECT_STREQ(info.game_name, LINE_GAME_NAME);
    ASSERT_TRUE(far->check && far->check->Passed());
    EXPECT_NE(info.will_be_server != 0, far->check->IsHost()) << "exactly one end hosts";
    EXPECT_TRUE(seen.count("MultiTwoPlayerDialog:LineIsOk"));
    EXPECT_TRUE(seen.count("MultiTwoPlayerDialog:FinalConnectionIsOk"));
  }
  std::unique_ptr<FarEnd> far = std::make_unique<FarEnd>();
  std::set<std::string> seen;
  std::function<void()> pump;  // what carries the bytes, when the test must
};

TEST_F(LineConnectTest, CableConnectsChecksTheLineAndReachesTheLobby) {
  OptSetInt("MULTI", "main_tab", 2);
  ConnectionInfo info;
  ASSERT_TRUE(Connect("MultiDirect:Connect", &info, [&] {
    char path[128];
    int m = PlatPtyOpen(path, sizeof path);
    ASSERT_GE(m, 0);
    Lines(path, nullptr);
    far->dev = new DirectLine(m);
    far->dev->Dial("");
  }));
  ExpectConnected(info);
  int tab = 0;
  OptGetInt("MULTI", "main_tab", &tab);
  EXPECT_EQ(tab, 2);
  RunLobby(&info);
}

TEST_F(LineConnectTest, ModemCallsTheStoredNumberAndReachesTheLobby) {
  std::unique_ptr<ztest::ModemPair> emu;
  pump = [&] { emu->Poll(); };
  OptSetInt("MULTI", "main_tab", 3);
  // Only dialling characters reach the modem's command line.
  OptSetString("MULTI", "phone_number", "555-0199;&F");
  ConnectionInfo info;
  ASSERT_TRUE(Connect("MultiModem:Call", &info, [&] {
    far.reset();  // its modem first
    emu = std::make_unique<ztest::ModemPair>();
    far = std::make_unique<FarEnd>();
    Lines(nullptr, emu->s[0].path);
    far->dev = new ModemLine(emu->s[1].path);
    ASSERT_TRUE(far->dev->Ok());
  }));
  EXPECT_EQ(emu->s[0].dialled, "555-0199");
  ExpectConnected(info);
  char stored[40] = {};
  OptGetString("MULTI", "phone_number", stored, sizeof stored);
  EXPECT_STREQ(stored, "555-0199;&F") << "the number is kept as typed";
  RunLobby(&info);
  far.reset();
}

// A call nobody answers: Cancel hangs up (the modem hears ATH), and the
// panel is ready to call again.
TEST_F(LineConnectTest, CancellingAModemCallHangsUpAndTheNextCallWorks) {
  ztest::ModemPair emu;
  Lines(nullptr, emu.s[0].path);
  OptSetInt("MULTI", "main_tab", 3);
  OptSetString("MULTI", "phone_number", "12");
  ModemLine callee(emu.s[1].path);  // rings, never answers
  int calls = 0, cancels = 0;
  bool ready_again = false;
  on_frame = [&](int f) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    emu.Poll();
    callee.GetStatus();
    if (f == 0) return;
    if (Button* call = FindButton(Xlat("MultiModem:Call"))) {
      bool idle = emu.s[0].state == 0 && emu.s[1].state == 0;
      if (calls == cancels && idle) {
        if (cancels == 2) {
          ready_again = true;
          ClickWidget(FindButton(Xlat("UI:Back")));
        } else {
          ++calls;
          ClickWidget(call);
        }
      }
    } else if (calls > cancels && Shows(Xlat("LineStatus:Ringing"))) {
      if (Button* cancel = FindButton(Xlat("UI:Cancel"))) {
        ++cancels;
        ClickWidget(cancel);
      }
    }
  };
  ConnectionInfo info;
  bool ok = true;
  int r = RunDialog([&] { return (ok = MultiConnectMenu(info)) ? 1 : 0; }, 20000);
  EXPECT_NE(r, uitest::kStuck);
  EXPECT_FALSE(ok);
  EXPECT_EQ(info.sock, nullptr);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(cancels, 2);
  EXPECT_TRUE(ready_again) << "both modems went back to commands after each cancel";
  EXPECT_NE(kernel_->LogText().find("Test Modem: cancelled, hanging up"), std::string::npos);
}

// The port went away after it was listed: the error is shown, and the tab
// stays as it was.
TEST_F(LineConnectTest, APortThatCannotBeOpenedShowsTheError) {
  char path[128];
  int m = PlatPtyOpen(path, sizeof path);
  ASSERT_GE(m, 0);
  // COM1 is a link to the pty, listed, then removed before Connect.
  std::string link = kernel_->root() + "/com1";
  ASSERT_EQ(symlink(path, link.c_str()), 0);
  Lines(link.c_str(), nullptr);
  OptSetInt("MULTI", "main_tab", 2);
  bool pressed = false, error_seen = false, backed = false;
  on_frame = [&](int f) {
    if (f == 0) return;
    Button* connect = FindButton(Xlat("MultiDirect:Connect"));
    if (!pressed && connect) {
      unlink(link.c_str());
      ClickWidget(connect);
      pressed = true;
    } else if (!error_seen && Shows(Xlat("LineError:Unknown"))) {
      error_seen = true;
      Char(UI_KEY_ESCAPE);
    } else if (error_seen && connect && !backed) {
      backed = true;
      ClickWidget(FindButton(Xlat("UI:Back")));
    }
  };
  ConnectionInfo info;
  bool ok = true;
  int r = RunDialog([&] { return (ok = MultiConnectMenu(info)) ? 1 : 0; }, 2000);
  PlatSerialClose(m);
  EXPECT_NE(r, uitest::kStuck);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(error_seen) << kernel_->LogText();
  EXPECT_TRUE(backed) << "the Connect button came back";
  EXPECT_NE(kernel_->LogText().find("Can't open"), std::string::npos);
}

}  // namespace
