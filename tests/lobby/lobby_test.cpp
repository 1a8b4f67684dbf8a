// The multiplayer screens: chat splitting, host names and browser lines,
// and the lobby window run as the host with a second player on the
// in-process network, from the proposal through car choice to the start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "multi/glue_local.h"
#include "multi/lobby.h"
#include "multi/memnet.h"
#include "multi/raceclient.h"
#include "multi/raceproto.h"
#include "multi/raceserver.h"
#include "race/racelists.h"
#include "ui/widgets.h"
#include "ui_fixture.h"
#include "useful/lang.h"
#include "useful/options.h"
#include "useful/random.h"
#include "useful/task.h"

namespace {

TEST(LobbyText, ChatSplitsAtBlanksWithinWrapLength) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"hello", {"hello"}},
      {std::string(47, 'a'), {std::string(47, 'a')}},
      // No blank: cut after 47 characters.
      {std::string(100, 'b'), {std::string(47, 'b'), std::string(47, 'b'), std::string(6, 'b')}},
      // Cut at the last blank among the first 47; the blank is dropped.
      {std::string(40, 'c') + " " + std::string(10, 'd'), {std::string(40, 'c'), std::string(10, 'd')}},
      {std::string(30, 'e') + "\t" + std::string(30, 'f'), {std::string(30, 'e'), std::string(30, 'f')}},
  };
  for (const Case& c : cases) EXPECT_EQ(MultiSplitChat(c.text.c_str()), c.lines) << c.text;
  // A 100-character text with blanks goes out as three lines, each cut at a blank.
  std::string words;
  for (int i = 0; i < 19; i++) words += "word ";
  words += "final";
  ASSERT_EQ(words.size(), 100u);
  auto lines = MultiSplitChat(words.c_str());
  ASSERT_EQ(lines.size(), 3u);
  for (auto& l : lines) {
    EXPECT_LE(l.size(), 47u);
    EXPECT_NE(l.back(), ' ');
  }
}

TEST(LobbyText, HostAndPortParse) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"racer.example", true, "racer.example", 2001},
      {"10.0.0.7:2100", true, "10.0.0.7", 2100},
      {":2100", false, "", 0},
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:70000", false, "", 0},
      {"host:21x", false, "", 0},
  };
  for (const Case& c : cases) {
    char host[40] = {};
    uint16_t port = 0;
    EXPECT_EQ(MultiParseHostPort(c.text, host, sizeof host, &port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_STREQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

class LobbyTest : public uitest::UiTest {
 public:
  void SetUp() override {
    UiTest::SetUp();
    for (const char* f : {"zorvo.car", "kestrel.car"})
      ASSERT_EQ(symlink((std::string(ZORVO_DATA_DIR) + "/" + f).c_str(), f), 0) << f;
    RaceListsBegin();
    RandomBegin();
    net = std::make_unique<MemNet>();
  }
  void TearDown() override {
    guest.reset();
    guest_mgr.reset();
    net.reset();
    RandomEnd();
    RaceListsEnd();
    UiTest::TearDown();
  }
  Button* FindButton(const char* text) {
    WidgetWindow* ww = UICurrentWindow();
    for (int i = 0; ww && i < ww->num_widgets; ++i)
      if (auto* b = dynamic_cast<Button*>(ww->widgets[i]))
        if (b->visible && strcmp(b->GetText(), text) == 0) return b;
    return nullptr;
  }
  // The visible widget whose top left corner is at (x, y) in the window.
  Widget* FindAt(int x, int y) {
    WidgetWindow* ww = UICurrentWindow();
    for (int i = 0; ww && i < ww->num_widgets; ++i)
      if (ww->widgets[i]->visible && ww->widgets[i]->x1 == x && ww->widgets[i]->y1 == y) return ww->widgets[i];
    return nullptr;
  }
  // The visible check box with the text.
  Widget* FindCheckBox(const char* text) {
    WidgetWindow* ww = UICurrentWindow();
    for (int i = 0; ww && i < ww->num_widgets; ++i)
      if (auto* c = dynamic_cast<CheckBox*>(ww->widgets[i]))
        if (c->visible && strcmp(c->GetText(), text) == 0) return c;
    return nullptr;
  }
  // Moves away first: buttons that take turns at one place are entered anew.
  void ClickWidget(Widget* w) {
    MoveTo(0, 0);
    int x = (w->x1 + w->x2) / 2 + w->window->x, y = (w->y1 + w->y2) / 2 + w->window->y;
    Click(x, y);
  }
  // The host's connection record and network record for "Lobby Race" on
  // 10.0.0.1, and a guest on 10.0.0.2 looking for it.
  void HostWithGuest(ConnectionInfo* info, LiveMultiInfo** mi) {
    info->sock = net->CreateSocket(MemNet::Ip(10, 0, 0, 1), MULTI_PORT);
    info->will_be_server = 1;
    info->by_name = 1;
    snprintf(info->game_name, sizeof info->game_name, "Lobby Race");
    *mi = MultiCreateLiveInfo();
    ASSERT_NE(*mi, nullptr);
    // The worker has parked itself (it must not update while the test builds the guest).
    for (int i = 0; i < 5000 && !TaskIsSuspended((*mi)->helper); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(TaskIsSuspended((*mi)->helper));
    guest_mgr.reset(CreateSessionMgr(net->CreateSocket(MemNet::Ip(10, 0, 0, 2), MULTI_PORT), 1, 4, 0));
    guest.reset(CreatePGClientByName(guest_mgr.get(), "Lobby Race"));
  }
  std::unique_ptr<MemNet> net;
  std::unique_ptr<SessionMgr> guest_mgr;
  std::unique_ptr<PGClient> guest;
};

TEST(LobbyText, BrowserLineShowsRoundTripOrVersion) {
  RemoteService r{};
  snprintf(r.desc.name, sizeof r.desc.name, "Friday Race");
  r.desc.version = NET_PROTOCOL_VERSION;
  r.measured_rtt = 42;
  std::string line = MultiBrowserLine(r);
  EXPECT_EQ(line.substr(0, 11), "Friday Race");
  EXPECT_EQ(line.substr(33), "42");
  r.measured_rtt = 1000;  // not measured
  EXPECT_EQ(MultiBrowserLine(r).substr(33), "-");
  r.desc.version = NET_PROTOCOL_VERSION + 1;
  EXPECT_EQ(MultiBrowserLine(r).substr(33), Xlat("MultiBrowser:NewerVersion"));
  r.desc.version = NET_PROTOCOL_VERSION - 1;
  EXPECT_EQ(MultiBrowserLine(r).substr(33), Xlat("MultiBrowser:OlderVersion"));
}

// The host's lobby with one more player: the proposal goes out, the guest
// approves, the host closes entry, both choose cars and the race starts.
TEST_F(LobbyTest, HostProposesGuestApprovesAndRaceStarts) {
  ConnectionInfo info;
  LiveMultiInfo* mi = nullptr;
  ASSERT_NO_FATAL_FAILURE(HostWithGuest(&info, &mi));
  bool closed = false, raced = false, guest_chose = false, chatted = false, stepped = false;
  OptSetInt("GLOBAL", "car_no", 0);
  int proposals_seen = 0;
  uint32_t last_time = 0;
  on_frame = [&](int f) {
    // The lobby runs on the real clock: frames take a little time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    guest_mgr->Update();
    guest->Update();
    if (const RaceProposal* p = guest->GetProposal()) {
      if (p->time != last_time) {
        last_time = p->time;
        ++proposals_seen;
      }
    }
    if (guest->state == PGS_RUNNING && guest->GetProposal()) guest->Proceed();
    if (guest->state == PGS_CAR_CHOICE && !guest_chose) {
      guest->ChooseCar("zorvo");
      guest_chose = true;
    }
    if (!chatted && guest->state >= PGS_RUNNING) {
      guest->SendChat("hello host");
      chatted = true;
    }
    if (Button* b = FindButton(Xlat("Multi:CloseEntryButton")); b && !closed && f > 0) {
      closed = true;
      ClickWidget(b);
    }
    // The host steps to the next car before it races.
    if (Button* b = FindButton(Xlat("Multi:RaceButton")); b && closed && !stepped && f > 0) {
      if (Widget* next = FindAt(570, 238)) {
        stepped = true;
        ClickWidget(next);
      }
      return;
    }
    if (Button* b = FindButton(Xlat("Multi:RaceButton")); b && closed && stepped && !raced && f > 0) {
      raced = true;
      ClickWidget(b);
    }
  };
  ms_per_frame = 20;
  bool race = false;
  int r = RunDialog([&] { return (race = MultiLobbyMenu(mi, &info)) ? 1 : 0; }, 20000);
  ms_per_frame = 16;
  EXPECT_NE(r, uitest::kStuck);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(raced);
  EXPECT_TRUE(race);
  EXPECT_EQ(mi->pgc->state, PGS_CAR_GET);
  EXPECT_EQ(proposals_seen, 1);
  // The car chosen is kept for the lobby after the race.
  EXPECT_TRUE(stepped);
  int car = -1;
  OptGetInt("GLOBAL", "car_no", &car);
  EXPECT_EQ(car, 1);
  // The guest's chat reached the host's client.
  const ChatLine* l = mi->pgc->GetChatLines();
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l->text, "hello host");
  mi->Grab();
  delete mi;
}

// Option changes close together go out as one proposal: once the guest has
// approved the first one, the host ticks two boxes a given time apart on
// the test's clock, and the guest sees one more proposal for each pair
// closer than the delay (two for a pair further apart). On a slow machine a
// frame may take long while the second click waits in the input queue: it
// still joins the first change.
TEST_F(LobbyTest, OptionChangesWithinTheDelayMakeOneProposal) {
  struct Case {
    int gap_ms;
    int stall_ms;  // the frame after the second click is posted takes this long
    int proposals;
  } cases[] = {{250, 0, 1}, {400, 0, 1}, {0, 0, 1},   {30, 0, 1},    {700, 0, 1},
               {740, 0, 1}, {800, 0, 2}, {0, 900, 1}, {10, 2000, 1}, {330, 0, 1}};
  ConnectionInfo info;
  LiveMultiInfo* mi = nullptr;
  ASSERT_NO_FATAL_FAILURE(HostWithGuest(&info, &mi));
  int proposals = 0;
  uint32_t last_time = 0;
  size_t at = 0;  // the case being run
  int phase = 0;  // 0 settle, 1 first box ticked, 2 second box ticked, 3 leaving
  int base = 0;   // proposals before the case
  uint32_t t0 = 0;
  int second_at = 0;  // the frame the second click was posted
  std::vector<int> seen(std::size(cases), -1);
  on_frame = [&](int f) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ms_per_frame = 10;
    guest_mgr->Update();
    guest->Update();
    if (const RaceProposal* p = guest->GetProposal(); p && p->time != last_time) {
      last_time = p->time;
      ++proposals;
    }
    if (guest->state == PGS_RUNNING && guest->GetProposal()) guest->Proceed();
    bool settled = proposals > 0 && guest->state == PGS_PROCEEDING && mi->pgc && mi->pgc->state == PGS_PROCEEDING;
    if (phase == 0 && at < std::size(cases) && settled && now_ms - t0 > 2000) {
      base = proposals;
      t0 = now_ms;
      phase = 1;
      Widget* box = FindCheckBox(Xlat("Multi:Damage"));
      ASSERT_NE(box, nullptr);
      ClickWidget(box);
    } else if (phase == 1 && now_ms - t0 >= (uint32_t)cases[at].gap_ms) {
      phase = 2;
      second_at = f;
      if (cases[at].stall_ms) ms_per_frame = cases[at].stall_ms;
      Widget* box = FindCheckBox(Xlat("GameOptions:Reversed"));
      ASSERT_NE(box, nullptr);
      ClickWidget(box);
    } else if (phase == 2 && settled && f - second_at > 250) {
      seen[at] = proposals - base;
      ++at;
      phase = 0;
    } else if (phase == 0 && at == std::size(cases) && f > 0) {
      phase = 3;
      Button* back = FindButton(Xlat("UI:Back"));
      ASSERT_NE(back, nullptr);
      ClickWidget(back);
    } else if (phase == 3) {
      if (Button* yes = FindButton(Xlat("UI:Yes")); yes && f > 0) {
        phase = 4;
        ClickWidget(yes);
      }
    }
  };
  ms_per_frame = 10;
  int r = RunDialog([&] { return MultiLobbyMenu(mi, &info) ? 1 : 0; }, 20000);
  ms_per_frame = 16;
  EXPECT_NE(r, uitest::kStuck);
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(seen[i], cases[i].proposals) << "changes " << cases[i].gap_ms << " ms apart, a frame of "
                                           << cases[i].stall_ms << " ms after the second click";
  mi->Grab();
  delete mi;
}

}  // namespace

namespace {

MemNet* g_net = nullptr;
Socket* MemMaker(int proto, uint16_t port) {
  // Only TCP/IP is there: IPX is missing on this machine.
  return proto == NETPROTO_IP ? g_net->CreateSocket(MemNet::Ip(10, 0, 0, 9), port) : nullptr;
}

const char* ListLine(int i) { return MultiBrowserListLine(i); }

// The browser lists a game on the network, hides Connect for the missing
// protocol, and joining the game hands its record to the lobby.
TEST_F(LobbyTest, BrowserListsAGameAndJoinsIt) {
  g_net = net.get();
  MultiSetSocketMaker(MemMaker);
  std::unique_ptr<SessionMgr> host(CreateSessionMgr(net->CreateSocket(MemNet::Ip(10, 0, 0, 1), MULTI_PORT), 9, 1, 1));
  std::unique_ptr<RaceServer> server(CreateRaceServer(host.get(), "Lobby Race", nullptr));
  std::string listed, ipx_line;
  bool connect_hidden_on_ipx = false, joined = false;
  int step = 0;
  on_frame = [&](int f) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host->Update();
    server->Update();
    Button* connect = FindButton(Xlat("MultiBrowser:Connect"));
    const char* line = ListLine(0);
    if (step == 0 && connect && line) {
      listed = line;
      step = 1;
      Click(70, 181);  // IPX
    } else if (step == 1 && !connect && line) {
      ipx_line = line;
      connect_hidden_on_ipx = true;
      step = 2;
      Click(70, 156);  // TCP/IP
    } else if (step == 2 && connect && f > 0) {
      step = 3;
      ClickWidget(connect);
      joined = true;
    }
  };
  ConnectionInfo info;
  bool ok = false;
  int r = RunDialog([&] { return (ok = MultiConnectMenu(info)) ? 1 : 0; }, 20000);
  MultiSetSocketMaker(nullptr);
  EXPECT_NE(r, uitest::kStuck);
  EXPECT_EQ(listed.substr(0, 10), "Lobby Race");
  EXPECT_TRUE(connect_hidden_on_ipx);
  EXPECT_EQ(ipx_line, Xlat("MultiBrowser:ProtocolUnavailableMessage"));
  EXPECT_TRUE(joined);
  ASSERT_TRUE(ok);
  EXPECT_EQ(info.will_be_server, 0);
  EXPECT_EQ(info.by_name, 0);
  EXPECT_STREQ(info.remote.desc.name, "Lobby Race");
  ASSERT_NE(info.sock, nullptr);
  delete info.sock;
  server.reset();
  host.reset();
}

}  // namespace

namespace {

// A player who sends the wrong password sees the refusal's reason and
// leaves the lobby.
TEST_F(LobbyTest, WrongPasswordShowsTheReason) {
  std::unique_ptr<SessionMgr> host(CreateSessionMgr(net->CreateSocket(MemNet::Ip(10, 0, 0, 1), MULTI_PORT), 9, 1, 1));
  ConnectionInfo hosted;
  snprintf(hosted.game_name, sizeof hosted.game_name, "Locked");
  snprintf(hosted.password, sizeof hosted.password, "secret");
  std::unique_ptr<RaceServer> server(CreateLobbyServer(host.get(), hosted));
  ConnectionInfo info;
  info.sock = net->CreateSocket(MemNet::Ip(10, 0, 0, 2), MULTI_PORT);
  info.by_name = 1;
  snprintf(info.game_name, sizeof info.game_name, "Locked");
  snprintf(info.password, sizeof info.password, "guess");
  LiveMultiInfo* mi = MultiCreateLiveInfo();
  ASSERT_NE(mi, nullptr);
  for (int i = 0; i < 5000 && !TaskIsSuspended(mi->helper); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool dismissed = false;
  on_frame = [&](int f) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host->Update();
    server->Update();
    // The notice is up once the lobby has logged why it ends: Enter is its OK.
    if (!dismissed && f % 20 == 0 && kernel_->LogText().find("lobby ends") != std::string::npos) {
      dismissed = true;
      Char(UI_KEY_ENTER);
    }
  };
  bool race = true;
  int r = RunDialog([&] { return (race = MultiLobbyMenu(mi, &info)) ? 1 : 0; }, 20000);
  EXPECT_NE(r, uitest::kStuck);
  EXPECT_FALSE(race);
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(mi->pgc->state, PGS_REFUSED);
  EXPECT_NE(kernel_->LogText().find(std::string("lobby ends: ") + SessionReasonText(DISC_INVALID_PASSWORD)),
            std::string::npos)
      << kernel_->LogText();
  // The password itself never reaches the log.
  EXPECT_EQ(kernel_->LogText().find("secret"), std::string::npos);
  EXPECT_EQ(kernel_->LogText().find("guess"), std::string::npos);
  mi->Grab();
  delete mi;
  server.reset();
  host.reset();
}

}  // namespace
