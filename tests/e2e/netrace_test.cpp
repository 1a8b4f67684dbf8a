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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "crawler.h"
#include "kernel_fixture.h"
#include "multi/raceproto.h"
#include "multi/session.h"
#include "multi/socket.h"
#include "screens.h"
#include "tests/netrace/netproc.h"
#include "useful/random.h"

namespace {

using e2e::Frame;

// Screen places of the 1024x768 window.
constexpr int MULTI_X = 898, MULTI_Y = 414;    // main menu
constexpr int CREATE_X = 139, CREATE_Y = 413;  // connection screen
constexpr int FIRST_GAME_X = 493, FIRST_GAME_Y = 256;
constexpr int CONNECT_X = 139, CONNECT_Y = 477;
constexpr int NEW_OK_X = 395, NEW_OK_Y = 486;  // new-game dialog
constexpr int NAME_X = 510, NAME_Y = 327;
constexpr int ACTION_X = 883, ACTION_Y = 704;  // lobby: Approve, Close Entry, Race

// The lost-connection notice: a white frame at least 400 pixels wide round
// black, whatever screen is under it; its outer box when found.
struct Notice {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
bool FindLostNotice(const Frame& f, Notice* n = nullptr) {
  int cx = f.width / 2;
  for (int y = 0; y + 40 < f.height; y++) {
    if (f.Share(cx - 190, y, cx + 190, y + 3, e2e::IsWhite) < 0.95) continue;
    if (f.Share(cx - 196, y + 6, cx - 150, y + 34, e2e::IsBlack) < 0.95) continue;
    if (f.Share(cx - 190, y + 37, cx + 190, y + 40, e2e::IsWhite) < 0.95) continue;
    int half = 190;
    while (cx + half < f.width && f.Share(cx + half, y, cx + half + 1, y + 3, e2e::IsWhite) > 0.6) half++;
    if (n) *n = {cx - half, y, cx + half, y + 40};
    return true;
  }
  return false;
}
bool LostNoticeShown(const Frame& f) { return FindLostNotice(f); }

// The connection screen's LAN tab: Create Game and Find Game down its left
// (in window places, scaled to the frame: a presented frame is the page).
bool BrowserShown(const Frame& f) {
  auto at = [&](int v) { return v * f.width / 1024; };
  return f.Share(at(72), at(398), at(208), at(428), e2e::IsButton) > 0.6 &&
         f.Share(at(72), at(526), at(208), at(556), e2e::IsButton) > 0.6;
}

// Waits for the dump to show the window and to pass check, until spent();
// the last dump.
bool WaitDumpUntil(const std::string& path, const std::string& window,
                   const std::function<bool(const e2e::UiDump&)>& check, e2e::UiDump* d,
                   const std::function<bool()>& spent) {
  for (;;) {
    if (e2e::ReadUiDump(path, d) && (window.empty() || d->window == window) && check(*d)) return true;
    if (spent()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
// Any window when `window` is empty.
bool WaitDump(const std::string& path, const std::string& window, const std::function<bool(const e2e::UiDump&)>& check,
              e2e::UiDump* d, int timeout_s = e2e::kWaitS) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  return WaitDumpUntil(path, window, check, d, [&] { return std::chrono::steady_clock::now() >= deadline; });
}
bool WaitDump(const std::string& path, const std::string& window, const std::function<bool(const e2e::UiDump&)>& check,
              e2e::UiDump* d, const e2e::Try& t) {
  return WaitDumpUntil(path, window, check, d, [&] { return t.Spent(); });
}
bool AnyDump(const e2e::UiDump&) { return true; }

// A text of the client's internal state names ("PGS_PROCEEDING") drawn by
// any widget shown, or "".
std::string StateNameDrawn(const e2e::UiDump& d) {
  for (const e2e::DumpWidget& w : d.widgets)
    for (const e2e::DrawnText& t : w.drawn)
      if (t.text.find("PGS_") != std::string::npos) return w.kind + ": " + t.text;
  return "";
}

// The car's title over the arrows has been drawn.
bool CarTitleDrawn(const e2e::UiDump& d) {
  for (const e2e::DumpWidget& w : d.widgets)
    if (w.kind == "Control:CarPanel" && w.visible && !w.drawn.empty() && !w.drawn[0].text.empty()) return true;
  return false;
}

// Share of the pixels in a box that differ between two frames.
double ChangedShare(const Frame& a, const Frame& b, int x1, int y1, int x2, int y2) {
  int n = 0, total = 0;
  for (int y = y1; y < y2; y++)
    for (int x = x1; x < x2; x++, total++) {
      uint32_t p = a.at(x, y), q = b.at(x, y);
      int d = std::max({std::abs(int(p >> 16 & 255) - int(q >> 16 & 255)),
                        std::abs(int(p >> 8 & 255) - int(q >> 8 & 255)), std::abs(int(p & 255) - int(q & 255))});
      if (d > 60) n++;
    }
  return total ? double(n) / total : 0;
}

// The new-game dialog's name field: black where the connection screen
// shows the night sky through the game list.
bool NewGameDialogShown(const Frame& f) { return f.Share(300, 318, 720, 336, e2e::IsBlack) > 0.8; }

// From the main menu to the connection screen's new-game dialog.
void OpenNewGameDialog(e2e::Game& g) {
  Frame f;
  ASSERT_TRUE(g.Click(MULTI_X, MULTI_Y));
  ASSERT_TRUE(g.Retry(
      "the new-game dialog after Create Game", [&] { return g.Click(CREATE_X, CREATE_Y); },
      [&] { return g.WaitFrame("newgame", NewGameDialogShown, &f, e2e::Try(g)); }))
      << g.LogTail();
}

// The loopback addresses of this run are <prefix>1 to <prefix>9, the
// prefix 127.a.b. from the process id: parallel runs stay apart.
std::string RunNet() {
  int p = (int)getpid();
  return "127." + std::to_string(1 + (p >> 8) % 250) + "." + std::to_string(p & 255) + ".";
}

// The console dedicated server named `name` on <net><host> at the game's
// own port, its broadcasts to the run's addresses <net><fanout> ("4-6"),
// answered up to "created, running...". One installation runs one game at
// a time: each server has a root of its own.
void StartDedicated(netproc::Proc* server, const ztest::TempDir& root, const std::string& net, int host,
                    const std::string& fanout, const std::string& name) {
  std::string data = netproc::InstallGame(root);
  std::vector<std::string> env = netproc::BaseEnv((net + fanout).c_str());
  env.push_back("ZORVO_NET_BIND=" + net + std::to_string(host));
  ASSERT_TRUE(server->Start({data + "/zorvo", "-dedicated"}, data, env, root.file("server.txt"), true));
  server->Say(name);
  server->Say("");
  server->Say("y");
  ASSERT_TRUE(netproc::Await([&] { return server->Has("created, running..."); }, 60, {server}))
      << "the dedicated server did not say it runs:\n"
      << server->Text();
}

class NetRace : public e2e::Screen {
 protected:
  void SetUp() override {
    e2e::Screen::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(x2_.Start(1024, 768)) << x2_.why();
  }
  // Loopback addresses of this run: 127.a.b.1 and 127.a.b.2.
  std::string Addr(int n) const { return RunNet() + std::to_string(n); }
  e2e::GameOptions Options(int n) const {
    e2e::GameOptions o;
    o.env = {"ZORVO_NET_BIND=" + Addr(n), "ZORVO_NET_FANOUT=" + Addr(1) + "-2"};
    return o;
  }
  // The guest's options with its widget dump at `dump` and `frames`
  // presented frames captured under `tag`.
  e2e::GameOptions GuestOptions(e2e::Game& guest, const char* tag, int frames, const std::string& dump) const {
    e2e::GameOptions o = Options(2);
    o.env.push_back("ZORVO_UI_DUMP=" + dump);
    for (const std::string& e : e2e::CapturingOptions(guest, tag, frames).env) o.env.push_back(e);
    return o;
  }
  e2e::XServer x2_;
};

// Clicks until done() (a click that comes before the screen is ready is
// lost harmlessly); `what` names what it waits for. The pointer comes from
// aside each time.
bool ClickUntil(e2e::Game& g, int x, int y, const std::string& what, const std::function<bool()>& done) {
  return g.Retry(
      what + " after a click at " + std::to_string(x) + "," + std::to_string(y),
      [&] { return g.MouseMoveTo(x - 40, y - 40) && g.Click(x, y); },
      [&] { return g.WaitFor(what, done, e2e::Try(g, 3, 3)); });
}
// Until the log holds the line `count` times.
bool ClickUntil(e2e::Game& g, int x, int y, const std::string& line, int count = 1) {
  return ClickUntil(g, x, y, "the log line \"" + line + "\"", [&] { return g.LogCount(line) >= count; });
}
// Until the log names the lobby state or one after it.
bool ClickToLobbyState(e2e::Game& g, int x, int y, const std::string& state) {
  return ClickUntil(g, x, y, "\"" + state + "\" or a later state", [&] { return e2e::LobbyAtOrPast(g.Log(), state); });
}

// On the connection screen: the first game the browser lists, joined.
void JoinListedGame(e2e::Game& g) {
  ASSERT_TRUE(g.Retry(
      "the lobby after joining the first game listed",
      [&] { return g.Click(FIRST_GAME_X, FIRST_GAME_Y) && g.Click(CONNECT_X, CONNECT_Y); },
      [&] { return g.WaitLog("Multi: lobby at PGS_RUNNING", e2e::Try(g)); }))
      << g.LogTail();
}

// From the main menu: the first game the browser lists, joined.
void JoinFirstGame(e2e::Game& g) {
  ASSERT_TRUE(g.Click(MULTI_X, MULTI_Y));
  ASSERT_NO_FATAL_FAILURE(JoinListedGame(g));
}

// Escape until the race's escape menu shows (once the green flag has fallen).
bool OpenEscapeMenu(e2e::Game& g, const std::function<bool(const Frame&)>& shown) {
  Frame f;
  return g.Retry(
      "the race's escape menu", [&] { return g.Key("Escape"); },
      [&] { return g.WaitFrame("escape", shown, &f, e2e::Try(g)); });
}

// The host names a game, the guest joins it from the browser, both approve,
// choose their cars and race.
// With dumps (the games' ZORVO_UI_DUMP files), each lobby state on the way
// is looked at: no internal state name is drawn, the car's title is.
// `field` is the track and the number of cars the race starts with.
void HostJoinAndRace(e2e::Game& host, e2e::Game& guest, const std::string& host_dump = "",
                     const std::string& guest_dump = "", const std::string& field = "dundas with 2 cars") {
  Frame f;
  auto no_state_names = [&](const std::string& dump, const char* state) {
    if (dump.empty()) return;
    e2e::UiDump d;
    EXPECT_TRUE(WaitDump(dump, "lobby", CarTitleDrawn, &d)) << state << ": no car title drawn";
    EXPECT_EQ(StateNameDrawn(d), "") << state;
  };

  // The host names a new game on the LAN tab and is in its lobby.
  ASSERT_NO_FATAL_FAILURE(OpenNewGameDialog(host));
  ASSERT_TRUE(host.Key("N e t space G a m e"));
  ASSERT_TRUE(host.Click(NEW_OK_X, NEW_OK_Y));
  ASSERT_TRUE(host.WaitLog("Multi: lobby at PGS_RUNNING")) << host.LogTail();

  // The guest finds it in the browser and joins.
  ASSERT_NO_FATAL_FAILURE(JoinFirstGame(guest));
  ASSERT_TRUE(host.WaitLog("User Connected: ", e2e::kWaitS, 2)) << host.LogTail();

  // Approve, close the entry, choose the cars.
  no_state_names(guest_dump, "guest running");
  ASSERT_TRUE(ClickToLobbyState(guest, ACTION_X, ACTION_Y, "Multi: lobby at PGS_PROCEEDING")) << guest.LogTail();
  no_state_names(host_dump, "host proceeding");
  no_state_names(guest_dump, "guest proceeding");
  ASSERT_TRUE(ClickUntil(host, ACTION_X, ACTION_Y, "Multi: lobby at PGS_CAR_CHOICE")) << host.LogTail();
  ASSERT_TRUE(guest.WaitLog("Multi: lobby at PGS_CAR_CHOICE")) << guest.LogTail();
  no_state_names(host_dump, "host car choice");
  no_state_names(guest_dump, "guest car choice");
  ASSERT_TRUE(ClickToLobbyState(guest, ACTION_X, ACTION_Y, "Multi: lobby at PGS_CAR_WAITING")) << guest.LogTail();
  no_state_names(guest_dump, "guest car waiting");
  ASSERT_TRUE(ClickUntil(host, ACTION_X, ACTION_Y, "Multi: the race starts")) << host.LogTail();

  // Both race: two cars on each machine, the other one a network car.
  for (e2e::Game* g : {&host, &guest}) {
    ASSERT_TRUE(g->WaitLog("Multi: the race starts on " + field)) << g->LogTail();
    ASSERT_TRUE(g->WaitLog("Race running")) << g->LogTail();
    ASSERT_TRUE(g->WaitFrame("race", e2e::RaceShown, &f)) << g->LogTail();
  }
  EXPECT_TRUE(host.WaitLog("NET_CAR")) << host.LogTail();
  EXPECT_TRUE(guest.WaitLog("NET_CAR")) << guest.LogTail();
}

TEST_F(NetRace, HostAndJoinFromTheMenusRaceAndComeBackToTheLobby) {
  constexpr int kFrames = 4;
  e2e::Game host(x_, "nethost");
  e2e::Game guest(x2_, "netguest");
  std::string host_dump = host.root() + "/widgets.txt", guest_dump = guest.root() + "/widgets.txt";
  e2e::GameOptions ho = Options(1), go = Options(2);
  ho.env.push_back("ZORVO_UI_DUMP=" + host_dump);
  go.env.push_back("ZORVO_UI_DUMP=" + guest_dump);
  for (const std::string& e : e2e::CapturingOptions(host, "leave", kFrames).env) ho.env.push_back(e);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(host, ho));
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(guest, go));
  ASSERT_NO_FATAL_FAILURE(HostJoinAndRace(host, guest, host_dump, guest_dump));
  Frame f;

  // The host ends the race for everybody; results, then the lobby again.
  // The host's escape menu opens once the green flag has fallen.
  ASSERT_TRUE(OpenEscapeMenu(host, e2e::EscapeMenuShown)) << host.LogTail();
  ASSERT_TRUE(host.Key("Down"));
  ASSERT_TRUE(host.Key("Down"));
  ASSERT_TRUE(host.Key("Return"));
  for (e2e::Game* g : {&host, &guest}) {
    ASSERT_TRUE(g->WaitFrame("results", e2e::ResultsShown, &f)) << g->LogTail();
    ASSERT_TRUE(ClickUntil(*g, e2e::BACK_X, e2e::BACK_Y, "Race ended")) << g->LogTail();
    ASSERT_TRUE(g->WaitLog("Multi: lobby at PGS_RUNNING", e2e::kWaitS, 2)) << g->LogTail();
  }
  EXPECT_EQ(host.Log().find("LostConnection"), std::string::npos) << host.LogTail();
  EXPECT_EQ(guest.Log().find("LostConnection"), std::string::npos) << guest.LogTail();

  // The host's Back asks first; the question shows whole, on the screen, in
  // consecutive frames; No keeps the lobby.
  const std::string prompt = "You are hosting this game. Leave it and end it for everybody?";
  auto asks = [&](const e2e::UiDump& d) {
    for (const e2e::DumpWidget& w : d.widgets)
      if (w.kind == "Label" && w.visible && w.text.find("You are hosting") != std::string::npos) return true;
    return false;
  };
  e2e::UiDump d;
  bool asked = host.Retry(
      "the leave dialog after Back",
      [&] { return host.MouseMoveTo(e2e::BACK_X + 40, e2e::BACK_Y - 40) && host.Click(e2e::BACK_X, e2e::BACK_Y); },
      [&] { return WaitDump(host_dump, "dialog", asks, &d, e2e::Try(host)); });
  ASSERT_TRUE(asked) << "no leave dialog (window " << d.window << ")\n" << host.LogTail();
  const e2e::DumpWidget* label = nullptr;
  for (const e2e::DumpWidget& w : d.widgets)
    if (w.kind == "Label" && w.visible && w.text.find("You are hosting") != std::string::npos) label = &w;
  ASSERT_NE(label, nullptr);
  std::string shown;
  for (char c : label->text) shown += c == ' ' && !shown.empty() && shown.back() == ' ' ? "" : std::string(1, c);
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  EXPECT_EQ(shown, prompt);
  ASSERT_FALSE(label->drawn.empty()) << "the question was not drawn";
  for (const e2e::DrawnText& t : label->drawn) EXPECT_TRUE(t.Whole()) << "cut off: " << t.text;
  EXPECT_GE(label->x1, d.win_x);
  EXPECT_LE(label->x2, d.win_x + d.win_w);
  EXPECT_GE(d.win_x, 0);
  EXPECT_LE(d.win_x + d.win_w, d.screen_w);
  EXPECT_GE(d.win_y, 0);
  EXPECT_LE(d.win_y + d.win_h, d.screen_h);
  std::vector<Frame> frames;
  int side = 0;
  ASSERT_NO_FATAL_FAILURE(
      e2e::TakeFrames(host, "leave", kFrames, &frames, 0, [&] { host.MouseMoveTo(600 + 40 * (side ^= 1), 650); }));
  // Letters on its first and on its last line.
  const e2e::DrawnText& box = label->drawn.front();
  int left = d.win_x + box.x1, right = d.win_x + box.x2, top = d.win_y + box.y1, bottom = d.win_y + box.y2;
  for (int i = 0; i < kFrames; i++) {
    EXPECT_GT(e2e::InkShare(frames[i], left, top, right, top + 7), 0.03) << "frame " << i;
    EXPECT_GT(e2e::InkShare(frames[i], left, bottom - 7, right, bottom), 0.03) << "frame " << i;
  }
  ASSERT_TRUE(host.Key("n"));
  EXPECT_TRUE(WaitDump(
      host_dump, "lobby", [](const e2e::UiDump&) { return true; }, &d))
      << host.LogTail();
}

// The host's game dies mid-race: the guest is told over the race itself, in
// every presented frame, and lands on the connection screen.
TEST_F(NetRace, TheGuestIsToldWhenTheHostVanishesMidRace) {
  constexpr int kFrames = 6;
  e2e::Game host(x_, "nethost");
  e2e::Game guest(x2_, "netguest");
  std::string dump = guest.root() + "/widgets.txt";
  e2e::GameOptions go = GuestOptions(guest, "lost", kFrames, dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(host, Options(1)));
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(guest, go));
  ASSERT_NO_FATAL_FAILURE(HostJoinAndRace(host, guest));
  Frame f;
  ASSERT_TRUE(guest.Capture("before", &f));
  EXPECT_FALSE(LostNoticeShown(f)) << "a notice while the host is there";

  ASSERT_EQ(kill(host.pid(), SIGKILL), 0);
  ASSERT_TRUE(guest.WaitLog("Multi:LostConnection")) << guest.LogTail();
  std::vector<Frame> frames;
  // The pointer moves to and fro: a screen standing still (the results, if
  // they come first) presents no frames.
  int side = 0;
  auto nudge = [&] { guest.MouseMoveTo(600 + 40 * (side ^= 1), 650); };
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(guest, "lost", kFrames, &frames, 0, nudge));
  for (int i = 0; i < kFrames; i++) EXPECT_TRUE(LostNoticeShown(frames[i])) << "presented frame " << i;

  // The race ends; from its results the guest lands on the connection
  // screen, and the notice stands over that too.
  ASSERT_TRUE(guest.WaitFrame("results", e2e::ResultsShown, &f)) << guest.LogTail();
  ASSERT_TRUE(ClickUntil(guest, e2e::BACK_X, e2e::BACK_Y, "Race ended")) << guest.LogTail();
  ASSERT_TRUE(guest.WaitLog("the connection was lost in the race")) << guest.LogTail();
  e2e::UiDump d;
  ASSERT_TRUE(WaitDump(dump, "game_browser", AnyDump, &d)) << "no connection screen (window " << d.window << ")\n"
                                                           << guest.LogTail();
  frames.clear();
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(guest, "lost", kFrames, &frames, kFrames, nudge));
  for (int i = 0; i < kFrames; i++) {
    EXPECT_TRUE(LostNoticeShown(frames[i])) << "presented frame " << i << " of the connection screen";
    EXPECT_TRUE(BrowserShown(frames[i])) << "presented frame " << i << " of the connection screen";
  }
  // The notice hides none of the screen's widgets (its tabs, caption, list
  // and buttons).
  Notice n;
  ASSERT_TRUE(FindLostNotice(frames.back(), &n));
  ASSERT_TRUE(e2e::ReadUiDump(dump, &d));
  auto at = [&](int v, int from, int to) { return v * to / from; };
  for (const e2e::DumpWidget& w : d.widgets) {
    if (!w.visible || w.x2 <= w.x1 || w.kind == "KeyWidget" || w.kind == "TitleBar") continue;
    int x1 = at(w.x1, d.screen_w, frames.back().width), x2 = at(w.x2, d.screen_w, frames.back().width);
    int y1 = at(w.y1, d.screen_h, frames.back().height), y2 = at(w.y2, d.screen_h, frames.back().height);
    bool covered = x1 < n.x2 && n.x1 < x2 && y1 < n.y2 && n.y1 < y2;
    EXPECT_FALSE(covered) << "the notice (" << n.x1 << "," << n.y1 << ")-(" << n.x2 << "," << n.y2 << ") covers "
                          << w.kind << " \"" << w.text << "\" at (" << x1 << "," << y1 << ")-(" << x2 << "," << y2
                          << ")";
  }
  EXPECT_TRUE(guest.Running());
}

// The guest's escape menu in a 640x480 race: Resume and Disconnect, the
// first chosen, 60 page pixels apart round the middle.
bool GuestEscapeMenuShown(const Frame& f) {
  auto x = [&](int v) { return v * f.width / 640; };
  auto y = [&](int v) { return v * f.height / 480; };
  for (int i = 0; i < 2; i++) {
    int y1 = y(202 + 60 * i), y2 = y(225 + 60 * i);
    if (f.Share(x(219), y1, x(425), y2, e2e::IsButton) <= 0.8) return false;
    if (i == 0 && f.Share(x(219), y1, x(425), y2, e2e::IsYellow) <= 0.01) return false;
  }
  return true;
}

// The guest leaves the race with its escape menu's Disconnect: the race
// ends, the guest lands on the connection screen, and nothing says the
// connection was lost, in the race or over the connection screen.
TEST_F(NetRace, AGuestThatDisconnectsIsNotToldTheConnectionWasLost) {
  constexpr int kFrames = 4;
  e2e::Game host(x_, "nethost");
  e2e::Game guest(x2_, "netguest");
  std::string dump = guest.root() + "/widgets.txt";
  e2e::GameOptions go = GuestOptions(guest, "left", kFrames, dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(host, Options(1)));
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(guest, go));
  ASSERT_NO_FATAL_FAILURE(HostJoinAndRace(host, guest));
  Frame f;
  ASSERT_TRUE(OpenEscapeMenu(guest, GuestEscapeMenuShown)) << guest.LogTail();
  ASSERT_TRUE(guest.Key("Down"));
  ASSERT_TRUE(guest.Key("Return"));
  ASSERT_TRUE(guest.WaitFrame("results", e2e::ResultsShown, &f)) << guest.LogTail();
  ASSERT_TRUE(ClickUntil(guest, e2e::BACK_X, e2e::BACK_Y, "Race ended")) << guest.LogTail();
  e2e::UiDump d;
  ASSERT_TRUE(WaitDump(dump, "game_browser", AnyDump, &d)) << "no connection screen (window " << d.window << ")\n"
                                                           << guest.LogTail();
  int side = 0;
  std::vector<Frame> frames;
  ASSERT_NO_FATAL_FAILURE(
      e2e::TakeFrames(guest, "left", kFrames, &frames, 0, [&] { guest.MouseMoveTo(600 + 40 * (side ^= 1), 650); }));
  for (int i = 0; i < kFrames; i++) {
    EXPECT_TRUE(BrowserShown(frames[i])) << "presented frame " << i;
    EXPECT_FALSE(LostNoticeShown(frames[i])) << "presented frame " << i << ": the lost-connection notice";
  }
  EXPECT_EQ(guest.Log().find("LostConnection"), std::string::npos) << guest.LogTail();
  EXPECT_EQ(guest.Log().find("lost-connection notice"), std::string::npos) << guest.LogTail();
  EXPECT_TRUE(guest.Running());
}

// The lobby's texts that say what an approved player waits for.
bool IsWaitText(const std::string& t) {
  return t.find("Waiting for the host") != std::string::npos || t.find("Waiting for the others") != std::string::npos ||
         t.find("waiting for a second player") != std::string::npos;
}
const e2e::DumpWidget* WaitLabel(const e2e::UiDump& d) {
  for (const e2e::DumpWidget& w : d.widgets)
    if (w.kind == "Label" && w.visible && IsWaitText(w.text)) return &w;
  return nullptr;
}
std::string WaitText(const e2e::UiDump& d) { return WaitLabel(d) ? WaitLabel(d)->text : ""; }
// A shown label whose text lies on a shown button, as "label / button", or "".
std::string LabelOnAButton(const e2e::UiDump& d) {
  for (const e2e::DumpWidget& l : d.widgets) {
    if (l.kind != "Label" || !l.visible) continue;
    for (const e2e::DrawnText& t : l.drawn)
      for (const e2e::DumpWidget& b : d.widgets) {
        if (!b.visible || (b.kind != "Button" && b.kind != "StampButton")) continue;
        int x1 = d.win_x + t.x1, y1 = d.win_y + t.y1, x2 = d.win_x + t.x2, y2 = d.win_y + t.y2;
        if (x1 < b.x2 && b.x1 < x2 && y1 < b.y2 && b.y1 < y2) return l.text + " / " + b.kind + " " + b.text;
      }
  }
  return "";
}

// A guest approves and reads what it waits for, clear of every button;
// once the host closes the entry that text is gone, in car choice and while
// the guest waits for its car, in consecutive presented frames. The Race
// button that takes Approve's place under the pointer takes a click there
// without the pointer moving. In the host's lobby the damage check box
// stands with the other check boxes, apart from the realism choices.
TEST_F(NetRace, TheLobbySaysWhatTheGuestWaitsForOnlyWhileItWaits) {
  constexpr int kFrames = 4;
  e2e::Game host(x_, "nethost");
  e2e::Game guest(x2_, "netguest");
  std::string host_dump = host.root() + "/widgets.txt", guest_dump = guest.root() + "/widgets.txt";
  e2e::GameOptions ho = Options(1), go = GuestOptions(guest, "wait", kFrames, guest_dump);
  ho.env.push_back("ZORVO_UI_DUMP=" + host_dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(host, ho));
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(guest, go));
  ASSERT_NO_FATAL_FAILURE(OpenNewGameDialog(host));
  ASSERT_TRUE(host.Key("N e t space G a m e"));
  ASSERT_TRUE(host.Click(NEW_OK_X, NEW_OK_Y));
  ASSERT_TRUE(host.WaitLog("Multi: lobby at PGS_RUNNING")) << host.LogTail();
  ASSERT_NO_FATAL_FAILURE(JoinFirstGame(guest));
  ASSERT_TRUE(host.WaitLog("User Connected: ", e2e::kWaitS, 2)) << host.LogTail();

  // The host's race options: the realism choices one column, the damage
  // check box apart from them.
  e2e::UiDump hd;
  auto damage_of = [](const e2e::UiDump& x) -> const e2e::DumpWidget* {
    for (const e2e::DumpWidget& w : x.widgets)
      if (w.kind == "CheckBox" && w.visible && w.text == "Damage") return &w;
    return nullptr;
  };
  ASSERT_TRUE(WaitDump(
      host_dump, "lobby", [&](const e2e::UiDump& x) { return damage_of(x) != nullptr; }, &hd))
      << host.LogTail();
  const e2e::DumpWidget* damage = damage_of(hd);
  std::vector<const e2e::DumpWidget*> realism;
  for (const e2e::DumpWidget& w : hd.widgets)
    if (w.kind == "RadioButton" && w.visible && w.x1 == damage->x1 && w.y1 < damage->y1) realism.push_back(&w);
  ASSERT_EQ(realism.size(), 3u) << "the realism choices over the damage box";
  int between = realism[1]->y1 - realism[0]->y2;
  EXPECT_GE(damage->y1 - realism[2]->y2, between + 8)
      << "the damage box sits in the realism column: gap " << damage->y1 - realism[2]->y2 << ", choices " << between;

  // Before the approval: frames to compare with.
  e2e::UiDump d;
  ASSERT_TRUE(WaitDump(guest_dump, "lobby", CarTitleDrawn, &d)) << guest.LogTail();
  int side = 0;
  auto nudge = [&] { guest.MouseMoveTo(600 + 40 * (side ^= 1), 650); };
  std::vector<Frame> before, frames;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(guest, "wait", kFrames, &before, 0, nudge));

  // Approved: the guest is told it waits, clear of the buttons.
  ASSERT_TRUE(ClickUntil(guest, ACTION_X, ACTION_Y, "Multi: lobby at PGS_PROCEEDING")) << guest.LogTail();
  ASSERT_TRUE(WaitDump(
      guest_dump, "lobby", [](const e2e::UiDump& x) { return WaitLabel(x) && !WaitLabel(x)->drawn.empty(); }, &d))
      << "no word of what the guest waits for\n"
      << guest.LogTail();
  EXPECT_EQ(LabelOnAButton(d), "");
  const e2e::DrawnText box = WaitLabel(d)->drawn.front();
  int x1 = d.win_x + box.x1, y1 = d.win_y + box.y1, x2 = d.win_x + box.x2, y2 = d.win_y + box.y2;

  // The host closes the entry; the guest chooses its car.
  ASSERT_TRUE(ClickUntil(host, ACTION_X, ACTION_Y, "Multi: lobby at PGS_CAR_CHOICE")) << host.LogTail();
  ASSERT_TRUE(guest.WaitLog("Multi: lobby at PGS_CAR_CHOICE")) << guest.LogTail();
  auto race_shown = [](const e2e::UiDump& x) {
    for (const e2e::DumpWidget& w : x.widgets)
      if (w.kind == "Button" && w.visible && w.text == "Race") return true;
    return false;
  };
  ASSERT_TRUE(WaitDump(guest_dump, "lobby", race_shown, &d)) << guest.LogTail();
  EXPECT_TRUE(WaitDump(
      guest_dump, "lobby", [&](const e2e::UiDump& x) { return race_shown(x) && !WaitLabel(x); }, &d))
      << "in car choice: " << WaitText(d);
  EXPECT_EQ(LabelOnAButton(d), "");
  // Race stands where Approve was, under the pointer: it takes the click
  // there, the pointer never moving.
  bool chose = guest.Retry(
      "the car chosen with the pointer at rest", [&] { return guest.Click(ACTION_X, ACTION_Y); },
      [&] { return guest.WaitLog("Multi: lobby at PGS_CAR_WAITING", e2e::Try(guest, 3, 3)); });
  ASSERT_TRUE(chose) << "the Race button under the pointer at rest took no click\n" << guest.LogTail();
  ASSERT_TRUE(WaitDump(guest_dump, "lobby", AnyDump, &d));
  EXPECT_EQ(WaitLabel(d), nullptr) << "while waiting for the car: " << WaitText(d);
  EXPECT_EQ(LabelOnAButton(d), "");
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(guest, "wait", kFrames, &frames, kFrames, nudge));
  for (int i = 0; i < kFrames; i++)
    EXPECT_LT(ChangedShare(before.back(), frames[i], x1, y1, x2, y2), 0.02)
        << "frame " << i << ": the text of the wait is still there (" << x1 << "," << y1 << ")-(" << x2 << "," << y2
        << ")";
}

// A new game without a name: OK says why and keeps the dialog; with a name
// OK leads to the lobby.
using NetNewGame = e2e::Screen;

TEST_F(NetNewGame, OkWithoutANameSaysWhyAndStaysWithANameGoesToTheLobby) {
  e2e::Game game(x_, "netnew");
  std::string addr = RunNet() + "3";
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
  ASSERT_TRUE(WaitDump(dump, "", says_why, &d)) << "the dialog did not say why (window " << d.window << ")\n"
                                                << game.LogTail();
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

// A player alone on the dedicated server approves and is told what the
// lobby waits for, whole and in consecutive presented frames.
using NetDedicated = e2e::Screen;

TEST_F(NetDedicated, ALonePlayerIsToldItWaitsForASecondOne) {
  constexpr int kFrames = 4;
  std::string net = RunNet();
  ztest::TempDir root;
  netproc::Proc server;
  ASSERT_NO_FATAL_FAILURE(StartDedicated(&server, root, net, 4, "4-5", "Lone Race"));

  e2e::Game game(x_, "netlone");
  std::string dump = game.root() + "/widgets.txt";
  e2e::GameOptions o;
  o.env = {"ZORVO_NET_BIND=" + net + "5", "ZORVO_NET_FANOUT=" + net + "4-5", "ZORVO_UI_DUMP=" + dump};
  for (const std::string& e : e2e::CapturingOptions(game, "alone", kFrames).env) o.env.push_back(e);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  ASSERT_NO_FATAL_FAILURE(JoinFirstGame(game)) << server.Text();
  // Before the approval: no word of waiting; a frame to compare with.
  const std::string waiting = "A race needs two: waiting for a second player...";
  auto says = [&](const e2e::UiDump& d) -> const e2e::DumpWidget* {
    for (const e2e::DumpWidget& w : d.widgets)
      if (w.kind == "Label" && w.visible && w.text == waiting) return &w;
    return nullptr;
  };
  e2e::UiDump d;
  ASSERT_TRUE(WaitDump(
      dump, "lobby", [](const e2e::UiDump&) { return true; }, &d));
  EXPECT_EQ(says(d), nullptr) << "waiting before the approval";
  int side = 0;
  auto nudge = [&] { game.MouseMoveTo(600 + 40 * (side ^= 1), 650); };
  std::vector<Frame> before, frames;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "alone", kFrames, &before, 0, nudge));

  ASSERT_TRUE(ClickUntil(game, ACTION_X, ACTION_Y, "Multi: lobby at PGS_PROCEEDING")) << game.LogTail();
  ASSERT_TRUE(WaitDump(
      dump, "lobby", [&](const e2e::UiDump& x) { return says(x) && !says(x)->drawn.empty(); }, &d))
      << "the lobby does not say what it waits for\n"
      << game.LogTail();
  const e2e::DumpWidget* label = says(d);
  for (const e2e::DrawnText& t : label->drawn) {
    EXPECT_TRUE(t.Whole()) << "cut off: " << t.text;
    EXPECT_GE(d.win_x + t.x1, 0);
    EXPECT_LE(d.win_x + t.x2, d.screen_w);
  }
  EXPECT_EQ(StateNameDrawn(d), "");
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "alone", kFrames, &frames, kFrames, nudge));
  const e2e::DrawnText& box = label->drawn.front();
  int x1 = d.win_x + box.x1, y1 = d.win_y + box.y1, x2 = d.win_x + box.x2, y2 = d.win_y + box.y2;
  for (int i = 0; i < kFrames; i++)
    EXPECT_GT(ChangedShare(before.back(), frames[i], x1, y1, x2, y2), 0.05)
        << "frame " << i << ": no text where it waits";
  // Still alone: the server never leaves its lobby.
  EXPECT_FALSE(server.Has("Everyone!"));
}

}  // namespace

// The texts drawn by the shown widget of that kind, or null.
const e2e::DumpWidget* Shown(const e2e::UiDump& d, const std::string& kind) {
  for (const e2e::DumpWidget& w : d.widgets)
    if (w.kind == kind && w.visible) return &w;
  return nullptr;
}

bool IsDark(int r, int g, int b) { return r < 60 && g < 60 && b < 60; }
bool IsGreen(int r, int g, int b) { return g > 120 && g > r + 50 && g > b + 40; }

// Two dedicated servers, one with a name that fills its field: the browser
// lists both in two columns on a dark panel, the long name whole or cut
// only at the second column; the find
// dialog's text stands centred; in the lobby the player's row shows the
// icon of its status, which changes when it approves, over a dark panel
// like the chat's. Each in consecutive presented frames.
TEST_F(NetDedicated, TheBrowserTheFindDialogAndTheLobbyReadWell) {
  constexpr int kFrames = 4;
  constexpr int FIND_X = 140, FIND_Y = 541;  // connection screen: Find Game
  std::string net = RunNet();
  const std::string long_name = "The Longest Game Name That Fits";  // 31 characters, all the field holds
  ztest::TempDir roots[2];
  netproc::Proc servers[2];
  const char* names[2] = {long_name.c_str(), "Short"};
  for (int i = 0; i < 2; i++)
    ASSERT_NO_FATAL_FAILURE(StartDedicated(&servers[i], roots[i], net, 4 + 2 * i, "4-6", names[i]));

  e2e::Game game(x_, "netread");
  std::string dump = game.root() + "/widgets.txt";
  e2e::GameOptions o;
  o.env = {"ZORVO_NET_BIND=" + net + "5", "ZORVO_NET_FANOUT=" + net + "4-6", "ZORVO_UI_DUMP=" + dump};
  for (const std::string& e : e2e::CapturingOptions(game, "read", kFrames).env) o.env.push_back(e);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  ASSERT_TRUE(game.Click(MULTI_X, MULTI_Y));

  // The browser: both games, each a row of two texts.
  e2e::UiDump d;
  auto two_rows = [](const e2e::UiDump& x) {
    const e2e::DumpWidget* w = Shown(x, "Control:BrowserRows");
    return w && w->drawn.size() >= 4;
  };
  ASSERT_TRUE(WaitDump(dump, "game_browser", two_rows, &d)) << game.LogTail();
  const e2e::DumpWidget* rows = Shown(d, "Control:BrowserRows");
  std::vector<e2e::DrawnText> names_drawn, figures;
  for (size_t i = 0; i + 1 < rows->drawn.size(); i += 2) {
    names_drawn.push_back(rows->drawn[i]);
    figures.push_back(rows->drawn[i + 1]);
  }
  ASSERT_EQ(names_drawn.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    const e2e::DrawnText& n = names_drawn[i];
    const e2e::DrawnText& f = figures[i];
    EXPECT_TRUE(n.Whole() && f.Whole()) << n.text << " / " << f.text;
    EXPECT_EQ(n.y1, f.y1) << "one row: " << n.text;
    EXPECT_LT(n.x2, f.x1) << "the name runs into the second column: " << n.text;
    EXPECT_LE(d.win_x + f.x2, d.win_x + rows->x2) << f.text;
    if (n.text.size() > 3 && n.text.compare(n.text.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(long_name.compare(0, n.text.size() - 3, n.text, 0, n.text.size() - 3), 0) << n.text;
      EXPECT_GT(n.x2 + 24, f.x1) << "cut short of the second column: " << n.text;
    } else {
      EXPECT_TRUE(n.text == long_name || n.text == "Short") << n.text;
    }
  }
  EXPECT_EQ(figures[0].x2, figures[1].x2) << "the second column moves: " << figures[0].text << " / " << figures[1].text;
  // The panel under the rows is dark in every frame, the rows' texts stand out.
  int side = 0;
  auto nudge = [&] { game.MouseMoveTo(100 + 40 * (side ^= 1), 650); };
  std::vector<Frame> frames;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "read", kFrames, &frames, 0, nudge));
  int rx1 = d.win_x + rows->x1, ry1 = d.win_y + rows->y1, rx2 = d.win_x + rows->x2, ry2 = d.win_y + rows->y2;
  int rows_bottom = d.win_y + names_drawn[1].y2;
  for (int i = 0; i < kFrames; i++) {
    EXPECT_GT(frames[i].Share(rx1 + 2, rows_bottom + 4, rx2 - 2, ry2 - 2, IsDark), 0.95) << "frame " << i;
    EXPECT_GT(e2e::InkShare(frames[i], rx1 + 2, ry1 + 2, rx2 - 2, rows_bottom), 0.03) << "frame " << i;
  }

  // Find the first server by its address: "Game found." centred in its dialog.
  ASSERT_TRUE(game.Click(FIND_X, FIND_Y));
  // The host-name dialog over the browser.
  auto asked = [](const e2e::UiDump& x) { return x.window != "game_browser" && x.depth() > 1; };
  ASSERT_TRUE(WaitDump(dump, "", asked, &d)) << "no host-name dialog\n" << game.LogTail();
  std::string typed;
  for (char c : net + "4") typed += std::string(typed.empty() ? "" : " ") + (c == '.' ? "period" : std::string(1, c));
  ASSERT_TRUE(game.Key(typed));
  ASSERT_TRUE(game.Key("Return"));
  auto found = [](const e2e::UiDump& x) {
    for (const e2e::DumpWidget& w : x.widgets)
      if (w.kind == "Label" && w.visible && w.text == "Game found." && !w.drawn.empty()) return true;
    return false;
  };
  ASSERT_TRUE(WaitDump(dump, "net_find_game", found, &d)) << game.LogTail();
  const e2e::DrawnText* text = nullptr;
  for (const e2e::DumpWidget& w : d.widgets)
    if (w.kind == "Label" && w.text == "Game found.") text = &w.drawn.front();
  ASSERT_TRUE(text);
  EXPECT_NEAR((text->x1 + text->x2) / 2.0, d.win_w / 2.0, 2.0) << "the text is not centred";
  frames.clear();
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "read", kFrames, &frames, kFrames, nudge));
  int ty1 = d.win_y + text->y1, ty2 = d.win_y + text->y2, cx = d.win_x + d.win_w / 2;
  for (int i = 0; i < kFrames; i++) {
    int left = -1, right = -1;
    for (int x = d.win_x + 10; x < d.win_x + d.win_w - 10; x++)
      if (frames[i].Share(x, ty1, x + 1, ty2, e2e::IsWhite) > 0) {
        if (left < 0) left = x;
        right = x;
      }
    ASSERT_GE(left, 0) << "frame " << i << ": no text";
    EXPECT_NEAR((left + right) / 2.0, cx, 4.0) << "frame " << i << ": ink from " << left << " to " << right;
  }

  // Join the first game; approve: the row's icon turns from waiting to approved.
  ASSERT_TRUE(WaitDump(dump, "game_browser", two_rows, &d)) << game.LogTail();
  ASSERT_NO_FATAL_FAILURE(JoinListedGame(game));
  auto listed = [](const e2e::UiDump& x) {
    const e2e::DumpWidget* w = Shown(x, "Control:PlayerList");
    return w && !w->drawn.empty();
  };
  ASSERT_TRUE(WaitDump(dump, "lobby", listed, &d)) << game.LogTail();
  const e2e::DumpWidget* list = Shown(d, "Control:PlayerList");
  const e2e::DumpWidget* chat = Shown(d, "Control:ChatView");
  ASSERT_TRUE(list && chat);
  int row_h = list->drawn.front().y2 - list->drawn.front().y1 + 3;
  int ix1 = d.win_x + list->x2 - 16, iy1 = d.win_y + list->y1, ix2 = d.win_x + list->x2, iy2 = iy1 + row_h + 2;
  auto dark_panels = [&](const Frame& f, int i) {
    EXPECT_GT(
        f.Share(d.win_x + chat->x1 + 2, d.win_y + chat->y1 + 2, d.win_x + chat->x2 - 2, d.win_y + chat->y2 - 2, IsDark),
        0.9)
        << "frame " << i << ": the chat panel";
    EXPECT_GT(f.Share(d.win_x + list->x1 + 2, iy2 + 2, d.win_x + list->x2 - 2, d.win_y + list->y2 - 2, IsDark), 0.9)
        << "frame " << i << ": the player list's panel";
  };
  std::vector<Frame> before;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "read", kFrames, &before, 2 * kFrames, nudge));
  for (int i = 0; i < kFrames; i++) {
    EXPECT_LT(before[i].Share(ix1, iy1, ix2, iy2, IsGreen), 0.02) << "frame " << i << ": approved before approving";
    EXPECT_GT(e2e::InkShare(before[i], ix1, iy1, ix2, iy2), 0.05) << "frame " << i << ": no status icon";
    dark_panels(before[i], i);
  }
  ASSERT_TRUE(ClickUntil(game, ACTION_X, ACTION_Y, "Multi: lobby at PGS_PROCEEDING")) << game.LogTail();
  // The status comes back from the server: frames from when the row shows it.
  ASSERT_TRUE(game.WaitFrame(
      "approved",
      [&](const Frame& f) {
        double sx = f.width / double(d.screen_w);
        return f.Share(int(ix1 * sx), int(iy1 * sx), int(ix2 * sx), int(iy2 * sx), IsGreen) > 0.1;
      },
      &frames[0]))
      << game.LogTail();
  std::vector<Frame> after;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "read", kFrames, &after, 3 * kFrames, nudge));
  for (int i = 0; i < kFrames; i++) {
    EXPECT_GT(after[i].Share(ix1, iy1, ix2, iy2, IsGreen), 0.1) << "frame " << i << ": the approved icon";
    dark_panels(after[i], i);
  }
  // Approved and alone on the server, the guest is told what it waits for,
  // and only that.
  auto told = [](const e2e::UiDump& x) {
    bool alone = false, other = false;
    for (const e2e::DumpWidget& w : x.widgets) {
      if (!w.visible) continue;
      for (const e2e::DrawnText& t : w.drawn) {
        if (t.text.find("waiting for a second player") != std::string::npos) alone = t.Whole();
        if (t.text.find("Waiting for the") != std::string::npos) other = true;
      }
    }
    return alone && !other;
  };
  EXPECT_TRUE(WaitDump(dump, "lobby", told, &d, 30)) << game.LogTail();
}

// The host restarts a race of two players and five computer cars from its
// escape menu: both games go back to the grid and race on from the new
// green flag, then the host ends the race and both see the results and are
// back in the lobby together.
TEST_F(NetRace, TheHostRestartsARaceWithComputerCarsForBoth) {
  e2e::Game host(x_, "nethost");
  e2e::Game guest(x2_, "netguest");
  std::filesystem::create_directories(host.root() + "/Config");
  std::ofstream(host.root() + "/Config/options.cfg") << "version 1\n[MULTI]\nopponent_count 5\ntrack 1\n";
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(host, Options(1)));
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(guest, Options(2)));
  ASSERT_NO_FATAL_FAILURE(HostJoinAndRace(host, guest, "", "", "kenyon with 7 cars"));
  ASSERT_TRUE(OpenEscapeMenu(host, e2e::EscapeMenuShown)) << host.LogTail();
  ASSERT_TRUE(host.Key("Down"));
  ASSERT_TRUE(host.Key("Return"));
  for (e2e::Game* g : {&host, &guest}) ASSERT_TRUE(g->WaitLog("Multi: the race restarts")) << g->LogTail();
  // The computer and network cars step from the restart on; the new green
  // flag falls about ten seconds later.
  ASSERT_TRUE(OpenEscapeMenu(host, e2e::EscapeMenuShown)) << host.LogTail() << guest.LogTail();
  ASSERT_TRUE(guest.Running()) << guest.LogTail();
  ASSERT_TRUE(host.Key("Down"));
  ASSERT_TRUE(host.Key("Down"));
  ASSERT_TRUE(host.Key("Return"));
  Frame f;
  for (e2e::Game* g : {&host, &guest}) {
    ASSERT_TRUE(g->WaitFrame("results", e2e::ResultsShown, &f)) << g->LogTail();
    ASSERT_TRUE(ClickUntil(*g, e2e::BACK_X, e2e::BACK_Y, "Race ended")) << g->LogTail();
    ASSERT_TRUE(g->WaitLog("Multi: lobby at PGS_RUNNING", e2e::kWaitS, 2)) << g->LogTail();
  }
  for (e2e::Game* g : {&host, &guest}) EXPECT_EQ(g->Log().find("LostConnection"), std::string::npos) << g->LogTail();
}

// The dedicated server's console restarts a running race of two games and
// two computer cars: both games go back to the grid and race on, then the
// console ends the race and both see the results and are back in its lobby.
// (The host's restart above also waits for the new green flag.)
TEST_F(NetRace, TheDedicatedConsoleRestartsARaceWithComputerCarsForBoth) {
  std::string net = RunNet();
  ztest::TempDir root;
  netproc::Proc server;
  ASSERT_NO_FATAL_FAILURE(StartDedicated(&server, root, net, 7, "7-9", "Restart Race"));
  server.Say("server: aicars 2");
  ASSERT_TRUE(netproc::Await([&] { return server.Has("Changing ai car count to 2"); }, 60, {&server})) << server.Text();

  e2e::Game a(x_, "deda"), b(x2_, "dedb");
  e2e::Game* games[2] = {&a, &b};
  for (int i = 0; i < 2; i++) {
    e2e::GameOptions o;
    o.env = {"ZORVO_NET_BIND=" + net + std::to_string(8 + i), "ZORVO_NET_FANOUT=" + net + "7-9"};
    ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(*games[i], o));
    ASSERT_NO_FATAL_FAILURE(JoinFirstGame(*games[i])) << server.Text();
  }
  // The second approval takes the server to car choice: that game may pass
  // its own approved state between two frames, unnamed.
  for (e2e::Game* g : games)
    ASSERT_TRUE(ClickToLobbyState(*g, ACTION_X, ACTION_Y, "Multi: lobby at PGS_PROCEEDING")) << g->LogTail();
  for (e2e::Game* g : games)
    ASSERT_TRUE(
        g->WaitFor("car choice", [g] { return e2e::LobbyAtOrPast(g->Log(), "Multi: lobby at PGS_CAR_CHOICE"); }))
        << g->LogTail() << server.Text();
  for (e2e::Game* g : games)
    ASSERT_TRUE(ClickToLobbyState(*g, ACTION_X, ACTION_Y, "Multi: lobby at PGS_CAR_WAITING")) << g->LogTail();
  Frame f;
  for (e2e::Game* g : games) {
    ASSERT_TRUE(g->WaitLog("Multi: the race starts on dundas with 4 cars")) << g->LogTail();
    ASSERT_TRUE(g->WaitLog("Race running")) << g->LogTail();
    ASSERT_TRUE(g->WaitFrame("race", e2e::RaceShown, &f)) << g->LogTail();
  }
  // A restart before the green flag only moves the flag: the console says
  // it again until both games restart a running race.
  bool restarted = a.Retry(
      "both games restarting the race", [&] { return server.Say("restart"), true; },
      [&] {
        return a.WaitLog("Multi: the race restarts", e2e::Try(a, 12, 12, 90)) &&
               b.WaitLog("Multi: the race restarts", e2e::Try(b, 12, 12, 90));
      },
      2 * e2e::kWaitS);
  ASSERT_TRUE(restarted) << a.LogTail() << b.LogTail() << server.Text();
  for (e2e::Game* g : games) {
    ASSERT_TRUE(g->WaitFrame("restarted", e2e::RaceShown, &f)) << g->LogTail();
    ASSERT_TRUE(g->Running()) << g->LogTail();
  }
  server.Say("end race");
  for (e2e::Game* g : games) {
    ASSERT_TRUE(g->WaitFrame("results", e2e::ResultsShown, &f)) << g->LogTail();
    ASSERT_TRUE(ClickUntil(*g, e2e::BACK_X, e2e::BACK_Y, "Race ended")) << g->LogTail();
    ASSERT_TRUE(g->WaitLog("Multi: lobby at PGS_RUNNING", e2e::kWaitS, 2)) << g->LogTail();
    EXPECT_EQ(g->Log().find("LostConnection"), std::string::npos) << g->LogTail();
  }
  EXPECT_TRUE(server.Has("Restarting race.")) << server.Text();
}

// A game of the protocol before this one, offered by a session manager of
// this test program on an address of its own; it answers the browser's
// requests while Pump() is called.
class OlderGame {
 public:
  bool Start(const std::string& ip, const std::string& fanout, const char* name) {
    ztest::KernelOptions o;
    o.mem = true;
    kernel_ = std::make_unique<ztest::KernelScope>(o);
    RandomBegin();
    NetConfig c = NetGetConfig();
    if (!NetParseIPv4(ip.c_str(), &c.bind_ip) || !NetParseFanout(fanout.c_str(), &c)) return false;
    NetSetConfig(c);
    Socket* sock = CreateUDPSocket(2001);
    if (!sock || !sock->Ok()) {
      delete sock;
      return false;
    }
    mgr_ = CreateSessionMgr(sock, 2, 0, 1);
    if (!mgr_) return false;
    LocalService l{};
    snprintf(l.desc.name, sizeof l.desc.name, "%s", name);
    l.desc.type = RACE_SERVICE_TYPE;
    l.desc.version = NET_PROTOCOL_VERSION - 1;
    l.chans_min = 0;
    l.chans_max = 2;
    mgr_->OfferService(l);
    return true;
  }
  void Pump() {
    if (mgr_) mgr_->Update();
  }
  ~OlderGame() {
    delete mgr_;
    if (kernel_) {
      RandomEnd();
      kernel_.reset();
    }
  }

 private:
  std::unique_ptr<ztest::KernelScope> kernel_;
  SessionMgr* mgr_ = nullptr;
};

// The browser with a game found by broadcast and one of an older version:
// the name has the row up to the second column and is drawn whole, the
// version note too, and the game found by broadcast shows its round trip
// in milliseconds. In consecutive presented frames.
TEST_F(NetDedicated, TheBrowserShowsWholeNamesVersionNotesAndRoundTrips) {
  constexpr int kFrames = 4;
  const std::string name = "Sunday league night racing";
  std::string net = RunNet();
  ztest::TempDir root;
  netproc::Proc server;
  ASSERT_NO_FATAL_FAILURE(StartDedicated(&server, root, net, 4, "4-6", name));
  OlderGame older;
  ASSERT_TRUE(older.Start(net + "6", net + "4-6", "Old Timers")) << "no socket on " << net << "6";

  e2e::Game game(x_, "netbrowse");
  std::string dump = game.root() + "/widgets.txt";
  e2e::GameOptions o;
  o.env = {"ZORVO_NET_BIND=" + net + "5", "ZORVO_NET_FANOUT=" + net + "4-6", "ZORVO_UI_DUMP=" + dump};
  for (const std::string& e : e2e::CapturingOptions(game, "browse", kFrames).env) o.env.push_back(e);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  ASSERT_TRUE(game.Click(MULTI_X, MULTI_Y));

  // Both games listed, the round trip of the first measured.
  auto row_of = [](const e2e::DumpWidget& rows, const std::string& first) -> int {
    for (size_t i = 0; i + 1 < rows.drawn.size(); i += 2)
      if (rows.drawn[i].text.compare(0, first.size(), first) == 0) return (int)i;
    return -1;
  };
  auto timed = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  e2e::UiDump d;
  auto listed = [&](const e2e::UiDump& x) {
    const e2e::DumpWidget* w = Shown(x, "Control:BrowserRows");
    if (!w) return false;
    int a = row_of(*w, "Sunday"), b = row_of(*w, "Old");
    return a >= 0 && b >= 0 && timed(w->drawn[a + 1].text);
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(e2e::kWaitS);
  bool found = false;
  while (!found && std::chrono::steady_clock::now() < deadline) {
    older.Pump();
    found = e2e::ReadUiDump(dump, &d) && d.window == "game_browser" && listed(d);
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const e2e::DumpWidget* rows = Shown(d, "Control:BrowserRows");
  ASSERT_TRUE(found) << "the games with a round trip are not listed: "
                     << (rows ? std::to_string(rows->drawn.size()) + " texts" : std::string("no rows")) << "\n"
                     << game.LogTail();
  const e2e::DrawnText& sunday = rows->drawn[row_of(*rows, "Sunday")];
  const e2e::DrawnText& figure = rows->drawn[row_of(*rows, "Sunday") + 1];
  const e2e::DrawnText& old_note = rows->drawn[row_of(*rows, "Old") + 1];
  EXPECT_EQ(sunday.text, name);
  EXPECT_EQ(old_note.text, "(older version)");
  EXPECT_TRUE(sunday.Whole() && old_note.Whole() && figure.Whole());
  EXPECT_EQ(figure.x2, old_note.x2) << "the second column's right edge moves";
  EXPECT_LT(sunday.x2, figure.x1);
  EXPECT_LE(d.win_x + old_note.x2, rows->x2);
  // The whole name on the screen: letters at its end.
  std::vector<Frame> frames;
  int side = 0;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "browse", kFrames, &frames, 0, [&] {
    older.Pump();
    game.MouseMoveTo(100 + 40 * (side ^= 1), 650);
  }));
  int w = sunday.x2 - sunday.x1;
  for (int i = 0; i < kFrames; i++) {
    EXPECT_GT(e2e::InkShare(frames[i], d.win_x + sunday.x2 - w / 5, d.win_y + sunday.y1, d.win_x + sunday.x2,
                            d.win_y + sunday.y2),
              0.05)
        << "frame " << i << ": no letters at the end of the name";
    EXPECT_GT(e2e::InkShare(frames[i], d.win_x + old_note.x1, d.win_y + old_note.y1, d.win_x + old_note.x2,
                            d.win_y + old_note.y2),
              0.05)
        << "frame " << i << ": no version note";
  }
}
