// A network race through the real game's menus: one game hosts from the
// LAN tab, a second game (on an X server of its own) joins it from the game
// browser, both race on the host's track, the host ends the race from the
// escape menu, both see the results and are back in the lobby.
//
// The games talk over loopback addresses of their own (the network
// stand-in's bind and fan-out settings), so parallel runs stay apart. Every
// wait is on a log line or a frame, with generous limits.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "crawler.h"
#include "screens.h"

namespace {

using e2e::Frame;

// Screen places of the 1024x768 window.
constexpr int MULTI_X = 898, MULTI_Y = 414;         // main menu
constexpr int CREATE_X = 139, CREATE_Y = 413;       // connection screen
constexpr int FIRST_GAME_X = 493, FIRST_GAME_Y = 256;
constexpr int CONNECT_X = 139, CONNECT_Y = 477;
constexpr int NEW_OK_X = 395, NEW_OK_Y = 486;       // new-game dialog
constexpr int NAME_X = 510, NAME_Y = 327;
constexpr int ACTION_X = 883, ACTION_Y = 704;       // lobby: Approve, Close Entry, Race

// The lost-connection notice a quarter down the screen: a white frame at
// least 400 pixels wide round black, whatever screen is under it.
bool LostNoticeShown(const Frame& f) {
  int cx = f.width / 2, y = f.height / 4;
  return f.Share(cx - 190, y - 20, cx + 190, y - 17, e2e::IsWhite) > 0.95 &&
         f.Share(cx - 196, y - 14, cx - 150, y + 14, e2e::IsBlack) > 0.95 &&
         f.Share(cx - 190, y + 17, cx + 190, y + 20, e2e::IsWhite) > 0.95;
}

// The connection screen's LAN tab: Create Game and Find Game down its left
// (in window places, scaled to the frame: a presented frame is the page).
bool BrowserShown(const Frame& f) {
  auto at = [&](int v) { return v * f.width / 1024; };
  return f.Share(at(72), at(398), at(208), at(428), e2e::IsButton) > 0.6 &&
         f.Share(at(72), at(526), at(208), at(556), e2e::IsButton) > 0.6;
}

// The new-game dialog's name field: black where the connection screen
// shows the night sky through the game list.
bool NewGameDialogShown(const Frame& f) { return f.Share(300, 318, 720, 336, e2e::IsBlack) > 0.8; }

// From the main menu to the connection screen's new-game dialog.
void OpenNewGameDialog(e2e::Game& g) {
  Frame f;
  ASSERT_TRUE(g.Click(MULTI_X, MULTI_Y));
  bool dialog = false;
  for (int i = 0; i < 10 && !dialog; i++) {
    ASSERT_TRUE(g.Click(CREATE_X, CREATE_Y));
    dialog = g.WaitFrame("newgame", NewGameDialogShown, &f, 5);
  }
  ASSERT_TRUE(dialog) << g.LogTail();
}

class NetRace : public e2e::Screen {
 protected:
  void SetUp() override {
    e2e::Screen::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(x2_.Start(1024, 768)) << x2_.why();
  }
  // Loopback addresses of this run: 127.a.b.1 and 127.a.b.2.
  std::string Addr(int n) const {
    int p = (int)getpid();
    return "127." + std::to_string(1 + (p >> 8) % 250) + "." + std::to_string(p & 255) + "." + std::to_string(n);
  }
  e2e::GameOptions Options(int n) const {
    e2e::GameOptions o;
    o.env = {"ZORVO_NET_BIND=" + Addr(n), "ZORVO_NET_FANOUT=" + Addr(1) + "-2"};
    return o;
  }
  e2e::XServer x2_;
};

// Clicks until the log holds the line (a click that comes before the screen
// is ready is lost harmlessly). The pointer comes from aside each time: a
// button that appears under a pointer at rest takes no click until the
// pointer moves onto it.
bool ClickUntil(e2e::Game& g, int x, int y, const std::string& line, int count = 1, int tries = 30) {
  for (int i = 0; i < tries; i++) {
    if (!g.MouseMoveTo(x - 40, y - 40) || !g.Click(x, y)) return false;
    if (g.WaitLog(line, 3, count)) return true;
  }
  return false;
}

// The host names a game, the guest joins it from the browser, both approve,
// choose their cars and race.
void HostJoinAndRace(e2e::Game& host, e2e::Game& guest) {
  Frame f;

  // The host names a new game on the LAN tab and is in its lobby.
  ASSERT_NO_FATAL_FAILURE(OpenNewGameDialog(host));
  ASSERT_TRUE(host.Key("N e t space G a m e"));
  ASSERT_TRUE(host.Click(NEW_OK_X, NEW_OK_Y));
  ASSERT_TRUE(host.WaitLog("Multi: lobby at PGS_RUNNING")) << host.LogTail();

  // The guest finds it in the browser and joins.
  ASSERT_TRUE(guest.Click(MULTI_X, MULTI_Y));
  bool joined = false;
  for (int i = 0; i < 30 && !joined; i++) {
    ASSERT_TRUE(guest.Click(FIRST_GAME_X, FIRST_GAME_Y));
    ASSERT_TRUE(guest.Click(CONNECT_X, CONNECT_Y));
    joined = guest.WaitLog("Multi: lobby at PGS_RUNNING", 4);
  }
  ASSERT_TRUE(joined) << guest.LogTail();
  ASSERT_TRUE(host.WaitLog("User Connected: ", 90, 2)) << host.LogTail();

  // Approve, close the entry, choose the cars.
  ASSERT_TRUE(ClickUntil(guest, ACTION_X, ACTION_Y, "Multi: lobby at PGS_PROCEEDING")) << guest.LogTail();
  ASSERT_TRUE(ClickUntil(host, ACTION_X, ACTION_Y, "Multi: lobby at PGS_CAR_CHOICE")) << host.LogTail();
  ASSERT_TRUE(guest.WaitLog("Multi: lobby at PGS_CAR_CHOICE")) << guest.LogTail();
  ASSERT_TRUE(ClickUntil(guest, ACTION_X, ACTION_Y, "Multi: lobby at PGS_CAR_WAITING")) << guest.LogTail();
  ASSERT_TRUE(ClickUntil(host, ACTION_X, ACTION_Y, "Multi: the race starts")) << host.LogTail();

  // Both race: two cars on each machine, the other one a network car.
  for (e2e::Game* g : {&host, &guest}) {
    ASSERT_TRUE(g->WaitLog("Multi: the race starts on dundas with 2 cars")) << g->LogTail();
    ASSERT_TRUE(g->WaitLog("Race running")) << g->LogTail();
    ASSERT_TRUE(g->WaitFrame("race", e2e::RaceShown, &f)) << g->LogTail();
  }
  EXPECT_TRUE(host.WaitLog("NET_CAR")) << host.LogTail();
  EXPECT_TRUE(guest.WaitLog("NET_CAR")) << guest.LogTail();
}

TEST_F(NetRace, HostAndJoinFromTheMenusRaceAndComeBackToTheLobby) {
  e2e::Game host(x_, "nethost");
  e2e::Game guest(x2_, "netguest");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(host, Options(1)));
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(guest, Options(2)));
  ASSERT_NO_FATAL_FAILURE(HostJoinAndRace(host, guest));
  Frame f;

  // The host ends the race for everybody; results, then the lobby again.
  // The host's escape menu opens once the green flag has fallen.
  bool menu = false;
  for (int i = 0; i < 20 && !menu; i++) {
    ASSERT_TRUE(host.Key("Escape"));
    menu = host.WaitFrame("escape", e2e::EscapeMenuShown, &f, 4);
  }
  ASSERT_TRUE(menu) << host.LogTail();
  ASSERT_TRUE(host.Key("Down"));
  ASSERT_TRUE(host.Key("Down"));
  ASSERT_TRUE(host.Key("Return"));
  for (e2e::Game* g : {&host, &guest}) {
    ASSERT_TRUE(g->WaitFrame("results", e2e::ResultsShown, &f)) << g->LogTail();
    ASSERT_TRUE(ClickUntil(*g, e2e::BACK_X, e2e::BACK_Y, "Race ended")) << g->LogTail();
    ASSERT_TRUE(g->WaitLog("Multi: lobby at PGS_RUNNING", 90, 2)) << g->LogTail();
  }
  EXPECT_EQ(host.Log().find("LostConnection"), std::string::npos) << host.LogTail();
  EXPECT_EQ(guest.Log().find("LostConnection"), std::string::npos) << guest.LogTail();
}

// The host's game dies mid-race: the guest is told over the race itself, in
// every presented frame, and lands on the connection screen.
TEST_F(NetRace, TheGuestIsToldWhenTheHostVanishesMidRace) {
  constexpr int kFrames = 6;
  e2e::Game host(x_, "nethost");
  e2e::Game guest(x2_, "netguest");
  e2e::GameOptions go = Options(2);
  for (const std::string& e : e2e::CapturingOptions(guest, "lost", kFrames).env) go.env.push_back(e);
  std::string dump = guest.root() + "/widgets.txt";
  go.env.push_back("ZORVO_UI_DUMP=" + dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(host, Options(1)));
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(guest, go));
  ASSERT_NO_FATAL_FAILURE(HostJoinAndRace(host, guest));
  Frame f;
  ASSERT_TRUE(guest.Capture("before", &f));
  EXPECT_FALSE(LostNoticeShown(f)) << "a notice while the host is there";

  ASSERT_EQ(kill(host.pid(), SIGKILL), 0);
  ASSERT_TRUE(guest.WaitLog("Multi:LostConnection", 120)) << guest.LogTail();
  std::vector<Frame> frames;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(guest, "lost", kFrames, &frames));
  for (int i = 0; i < kFrames; i++) EXPECT_TRUE(LostNoticeShown(frames[i])) << "presented frame " << i;

  // The race ends; from its results the guest lands on the connection
  // screen, and the notice stands over that too.
  ASSERT_TRUE(guest.WaitFrame("results", e2e::ResultsShown, &f)) << guest.LogTail();
  ASSERT_TRUE(ClickUntil(guest, e2e::BACK_X, e2e::BACK_Y, "Race ended")) << guest.LogTail();
  ASSERT_TRUE(guest.WaitLog("the connection was lost in the race")) << guest.LogTail();
  e2e::UiDump d;
  bool browser = false;
  for (int i = 0; i < 600 && !browser; i++) {
    browser = e2e::ReadUiDump(dump, &d) && d.window == "game_browser";
    if (!browser) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(browser) << "no connection screen (window " << d.window << ")\n" << guest.LogTail();
  frames.clear();
  // The pointer moves to and fro: a screen standing still presents no frames.
  int side = 0;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(guest, "lost", kFrames, &frames, kFrames,
                                          [&] { guest.MouseMoveTo(600 + 40 * (side ^= 1), 650); }));
  for (int i = 0; i < kFrames; i++) {
    EXPECT_TRUE(LostNoticeShown(frames[i])) << "presented frame " << i << " of the connection screen";
    EXPECT_TRUE(BrowserShown(frames[i])) << "presented frame " << i << " of the connection screen";
  }
  EXPECT_TRUE(guest.Running());
}

// A new game without a name: OK says why and keeps the dialog; with a name
// OK leads to the lobby.
using NetNewGame = e2e::Screen;

TEST_F(NetNewGame, OkWithoutANameSaysWhyAndStaysWithANameGoesToTheLobby) {
  e2e::Game game(x_, "netnew");
  int p = (int)getpid();
  std::string addr = "127." + std::to_string(1 + (p >> 8) % 250) + "." + std::to_string(p & 255) + ".3";
  std::string dump = game.root() + "/widgets.txt";
  e2e::GameOptions o;
  o.env = {"ZORVO_NET_BIND=" + addr, "ZORVO_NET_FANOUT=" + addr + "-3", "ZORVO_UI_DUMP=" + dump};
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  Frame f;
  ASSERT_NO_FATAL_FAILURE(OpenNewGameDialog(game));

  ASSERT_TRUE(game.MouseMoveTo(NEW_OK_X - 40, NEW_OK_Y - 40));
  ASSERT_TRUE(game.Click(NEW_OK_X, NEW_OK_Y));
  const std::string why = "Type a name for the game first.";
  auto says_why = [&](const e2e::UiDump& d) {
    if (d.window != "net_new_game") return false;
    for (const e2e::DumpWidget& w : d.widgets)
      if (w.kind == "Label" && w.text == why) return true;
    return false;
  };
  e2e::UiDump d;
  bool said = false;
  for (int i = 0; i < 300 && !said; i++) {
    said = e2e::ReadUiDump(dump, &d) && says_why(d);
    if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(said) << "the dialog did not say why (window " << d.window << ")\n" << game.LogTail();
  // It stays: the dialog on several frames in a row, no lobby.
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(game.Capture("unnamed-" + std::to_string(i), &f));
    EXPECT_TRUE(NewGameDialogShown(f)) << "frame " << i;
  }
  ASSERT_TRUE(e2e::ReadUiDump(dump, &d));
  EXPECT_TRUE(says_why(d)) << d.window;
  EXPECT_EQ(game.Log().find("Multi: lobby"), std::string::npos) << game.LogTail();

  ASSERT_TRUE(game.Click(NAME_X, NAME_Y));
  ASSERT_TRUE(game.Key("N e t"));
  ASSERT_TRUE(game.Click(NEW_OK_X, NEW_OK_Y));
  ASSERT_TRUE(game.WaitLog("Multi: lobby at PGS_RUNNING")) << game.LogTail();
}

}  // namespace
