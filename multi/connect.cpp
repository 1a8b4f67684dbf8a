// The connection screen: the LAN game browser (TCP/IP or IPX, create a
// game, find one by host name, join one from the list) and the tabs of the
// line devices. It ends with the socket the lobby's session manager takes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/graphics_api.h"
#include "multi/glue.h"
#include "multi/line.h"
#include "multi/lineconnect.h"
#include "multi/lobby.h"
#include "multi/raceproto.h"
#include "ui/ui_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/timer.h"

namespace {

// Runs the connection screen and hands the lobby a socket. MultiConnectMenu opens a session
// manager per protocol, builds the dialog and lets UIRunDialog drive it, while BrowserIdle keeps
// the managers and line panels going and refills the game list. Button handlers leave their
// results in the shared g_browser, which the dialog items also point into. When the dialog ends,
// the chosen game is copied out and the managers are closed; only then is a fresh socket opened on
// the same port, or the connected line turned into one.
constexpr int BROWSER_LINES = 32;
constexpr uint32_t REQUEST_EVERY_MS = 4500;

// Anything but IPX gets a UDP socket. Used until MultiSetSocketMaker puts another maker in its
// place.
Socket* DefaultMaker(int proto, uint16_t port) {
  return proto == NETPROTO_IPX ? CreateIPXSocket(port) : CreateUDPSocket(port);
}

struct BrowserState {
  int proto = NETPROTO_IP;
  // Indexed by protocol number. An entry is null when its socket could not be opened, so users
  // must test it; CloseBrowser deletes both.
  SessionMgr* mgr[2] = {};
  uint32_t last_request = 0;
  bool asked = false;  // the first request goes out at once
  ListBox* list = nullptr;
  int selected = 0;
  int shown = -1;  // services listed, -1 before the first refresh
  // Points into the array the current manager returned, not at copies. Only the first shown
  // entries count, and none may be used once CloseBrowser has deleted the managers.
  const RemoteService* services[BROWSER_LINES] = {};
  char new_name[MULTI_GAME_NAME_SIZE] = {};
  char new_password[SESSION_PASSWORD_LEN] = {};
  char join_password[SESSION_PASSWORD_LEN] = {};
  // Group ids, given to the dialog by address and still 0 while MultiConnectMenu builds its items;
  // tab is compared with them to tell which page is up.
  int g_connect = 0, g_find = 0, g_lan = 0, g_direct = 0, g_modem = 0;
  int tab = 0;
  // Stays -1 until ConnectGame accepts a row, which is how MultiConnectMenu tells joining a game
  // from a line connection.
  int result_service = -1;
  TwoPlayerPanel panels[2];  // the cable's and the modem's
};
BrowserState g_browser;
Socket* (*g_maker)(int, uint16_t) = DefaultMaker;

// Rebuilds the list from nothing on each idle call while the LAN tab is up. The text rows serve
// MultiBrowserListLine and the message below; BrowserRows draws games from services instead.
void Refresh() {
  BrowserState& b = g_browser;
  ListBox* list = b.list;
  while (list->count > 0) list->Remove(list->count - 1);
  b.shown = 0;
  SessionMgr* m = b.mgr[b.proto];
  // The message becomes a row of the list while shown stays 0, so it is drawn as plain text and
  // can be neither selected nor joined.
  if (!m) {
    list->Add(Xlat("MultiBrowser:ProtocolUnavailableMessage"));
    UIHideGroup(b.g_connect);
    return;
  }
  int n = 0;
  const RemoteService* r = m->RemoteServices(&n);
  for (int i = 0; i < n && b.shown < BROWSER_LINES; i++) {
    b.services[b.shown++] = &r[i];
    list->Add(MultiBrowserLine(r[i]).c_str());
  }
  if (b.shown > 0)
    UIShowGroup(b.g_connect);
  else
    UIHideGroup(b.g_connect);
  if (b.proto == NETPROTO_IP)
    UIShowGroup(b.g_find);
  else
    UIHideGroup(b.g_find);
  // The selection is a row number, not a game: with row 3 selected and two games left it goes back
  // to row 0.
  if (b.selected >= b.shown) b.selected = 0;
}

// The browser's rows on a dark panel: each game's round trip or version
// note at the right edge, its name from the left up to that (cut with "..."
// only where it would reach it).
class BrowserRows : public Control {
 public:
  static constexpr int kStyle = 10;
  static constexpr int kGap = 12;  // between the name and the figure
  void Draw(Canvas*) override {
    BrowserState& b = g_browser;
    gxFillRect(x, y, x + w, y + h, UI_NEARBLACK);
    int rh = RowH();
    // Draws whole rows only; one that would cross the bottom edge is left out.
    for (int i = 0; i < b.list->count && (i + 1) * rh <= h - 2; i++) {
      int ry = y + 2 + i * rh;
      bool sel = i == b.selected && i < b.shown;
      if (sel) gxFillRect(x + 2, ry, x + w - 2, ry + rh, GX_LIGHTGRAY);
      int mode = sel ? UI_MODE_ON : UI_MODE_PLAIN;
      // Rows from shown on have no service behind them, so this has to come before services[i] is
      // read.
      if (i >= b.shown) {
        UIDrawText(kStyle, x + 4, ry, b.list->Get(i), mode);
        continue;
      }
      const RemoteService& r = *b.services[i];
      // The figure is fitted first, to at most half the panel, and the name gets the rest. At a
      // width of 256 a figure 30 wide leaves the name 256 - 8 - 30 - 12 = 206.
      std::string figure = MultiFitText(kStyle, MultiBrowserFigure(r).c_str(), w / 2 - 4);
      int fw = UITextWidth(kStyle, figure.c_str());
      UIDrawText(kStyle, x + 4, ry, MultiFitText(kStyle, r.desc.name, w - 8 - fw - kGap).c_str(), mode);
      UIDrawText(kStyle, x + w - 4 - fw, ry, figure.c_str(), mode);
    }
  }
  void LDown(int, int py) override {
    BrowserState& b = g_browser;
    int row = (py - y - 2) / RowH();
    // Division rounds toward zero, so a click one pixel above the first row would also give row 0;
    // the test on py keeps it out.
    if (py < y + 2 || row < 0 || row >= b.shown) return;
    b.selected = row;
    Redraw();
  }
  void Poll() override {
    BrowserState& b = g_browser;
    // selected_ starts at -1, which no selection equals, so the first poll draws the rows.
    if (b.list->changes != changes_ || b.selected != selected_) {
      changes_ = b.list->changes;
      selected_ = b.selected;
      Redraw();
    }
  }
  static int RowH() { return UITextHeight(kStyle, "A") + 2; }

 private:
  int changes_ = -1, selected_ = -1;
};

// Updates both managers whichever protocol is picked, and both line panels whichever tab is up, so
// switching finds them current. Returning false keeps the dialog open.
bool BrowserIdle(int*) {
  BrowserState& b = g_browser;
  uint32_t now = TimerGetMs();
  // The unsigned difference stays right when the millisecond clock wraps. The decision is made
  // once, before the loop, so both protocols broadcast in the same call.
  bool ask = !b.asked || now - b.last_request > REQUEST_EVERY_MS;
  for (SessionMgr* m : b.mgr) {
    if (!m) continue;
    m->Update();
    if (ask) m->ServiceRequestBroadcast(RACE_SERVICE_TYPE);
  }
  if (ask) {
    b.last_request = now;
    b.asked = true;
  }
  if (b.tab == b.g_lan) Refresh();
  for (TwoPlayerPanel& p : b.panels) TwoPlayerPanelIdle(&p);
  return false;
}

// Keeps sessions and list alive while the new-game dialog covers the browser.
bool NetIdleDialog(int* r) { return BrowserIdle(r); }

// The dialog's label points at this buffer, so NewGameOk shows its message just by writing here.
char g_new_game_why[80];

// OK of the new-game dialog: a game needs a name; without one the dialog
// says so and stays open.
bool NewGameOk(int) {
  const char* n = g_browser.new_name;
  // Skips leading spaces and looks for the end of the string, so a name of spaces alone counts as
  // blank while one that merely starts with a space passes.
  bool blank = n[strspn(n, " ")] == 0;
  snprintf(g_new_game_why, sizeof g_new_game_why, "%s", blank ? Xlat("MultiNewGameDialog:EmptyName") : "");
  return !blank;
}

// Two text fields in one dialog: the new game's name and password.
bool NewGameDialog() {
  BrowserState& b = g_browser;
  static XlatString title("MultiNewGameDialog:Title"), name("MultiNewGameDialog:NameYourGamePrompt"),
      pw("MultiNewGameDialog:PasswordPrompt"), ok("UI:Ok"), cancel("UI:Cancel");
  UIItem items[] = {UIItem(ITEM_LABEL, 0, 20, 40, 0, 0, name.Text(), 0, {}, 12),
                    UIItem(ITEM_TEXT_ENTRY, 0, 20, 56, 280, 16, 1, (int)sizeof b.new_name, b.new_name, 9),
                    UIItem(ITEM_LABEL, 0, 20, 90, 0, 0, pw.Text(), 0, {}, 12),
                    UIItem(ITEM_TEXT_ENTRY, 0, 20, 106, 280, 16, 1, (int)sizeof b.new_password, b.new_password, 9),
                    UIItem(ITEM_LABEL, 0, 160, 132, 0, 0, (const char*)g_new_game_why, 0, {}, 14),
                    UIItem(ITEM_BUTTON, UI_RESULT_OK, 40, 153, 0, 0, ok.Text(), 0, UIData(NewGameOk), 0),
                    UIItem(ITEM_BUTTON, UI_RESULT_BACK, 190, 153, 0, 0, cancel.Text(), 0, {}, 0),
                    UIItem()};
  g_new_game_why[0] = 0;
  UIDialog d{title.Text(), "dialog1.stp", 0, items, NetIdleDialog, "net_new_game"};
  return UIRunDialog(&d, 320, 200, UI_CENTRE, UI_CENTRE, UI_3D_NONE) == UI_RESULT_OK && b.new_name[0];
}

// Its button has id 1, so a true result ends the browser with 1, which MultiConnectMenu reads as
// hosting.
bool CreateGame(int) { return NewGameDialog(); }

// False leaves the browser open, whether no game is listed or the password prompt was cancelled.
// Its items have id 0, so success ends the dialog with 0.
bool ConnectGame(int) {
  BrowserState& b = g_browser;
  if (b.selected < 0 || b.selected >= b.shown) return false;
  // Clears what was typed for an earlier attempt, so a game without a password is not joined with
  // a leftover one.
  b.join_password[0] = 0;
  if (b.services[b.selected]->desc.has_password &&
      !UITextDialog(Xlat("MultiEnterPasswordDialog:Title"), Xlat("MultiEnterPasswordDialog:Prompt"), b.join_password,
                    (int)sizeof b.join_password))
    return false;
  b.result_service = b.selected;
  return true;
}

// Static because the session manager and the dialog's label both hold pointers into lookup while
// the search runs.
struct FindState {
  AsyncLookup lookup;
  // Clock time at which the dialog closes itself; 0 means the lookup has not finished yet.
  uint32_t closes;
  char title[80];
};
FindState g_find;

bool FindIdle(int* r) {
  BrowserIdle(r);
  AsyncLookup& l = g_find.lookup;
  bool done = l.status == 1 || l.status == 4 || l.status == 5;
  // Set once, when the lookup first reports an end state, so the final text stays readable for 2.5
  // seconds.
  if (done && !g_find.closes) g_find.closes = TimerGetMs() + 2500;
  // The signed difference compares the two times correctly across a wrap of the clock.
  return g_find.closes && (int32_t)(TimerGetMs() - g_find.closes) >= 0;
}

// Returns false on each path, so a search never leaves the browser by itself; joining still goes
// through ConnectGame.
bool FindGame(int) {
  BrowserState& b = g_browser;
  char text[40] = {};
  if (!UITextDialog(Xlat("MultiFindHostDialog:Title"), Xlat("MultiFindHostDialog:EnterHostnamePrompt"), text,
                    (int)sizeof text - 8))
    return false;
  char host[40];
  uint16_t port = MULTI_PORT;
  if (!text[0]) {
    LogReport("hostname was empty.");
    return false;
  }
  if (!MultiParseHostPort(text, host, sizeof host, &port) || !b.mgr[NETPROTO_IP]) return false;
  // Resets the previous search, with its closing time, before the manager gets the address of
  // lookup.
  g_find = FindState{};
  b.mgr[NETPROTO_IP]->ConnectByName(host, port, RACE_SERVICE_TYPE, &g_find.lookup);
  if (port != MULTI_PORT)
    snprintf(g_find.title, sizeof g_find.title, "%s %s (%d)", Xlat("MultiFindHost:Finding"), host, port);
  else
    snprintf(g_find.title, sizeof g_find.title, "%s %s", Xlat("MultiFindHost:Finding"), host);
  static XlatString cancel("UI:Cancel");
  ProgressTextStyle style;
  UIItem items[] = {UIItem(ITEM_LABEL, 0, 160, 50, 0, 0, g_find.lookup.text, 0, {}, style.id),
                    UIItem(ITEM_BUTTON, UI_RESULT_BACK, 110, 153, 0, 0, cancel.Text(), 0, {}, 0), UIItem()};
  UIDialog d{g_find.title, "dialog1.stp", 0, items, FindIdle, "net_find_game"};
  int r = UIRunDialog(&d, 320, 200, UI_CENTRE, UI_CENTRE, UI_3D_NONE);
  bool running = !(g_find.lookup.status == 1 || g_find.lookup.status == 4 || g_find.lookup.status == 5);
  // The next search overwrites g_find, so a lookup that is still running must be called off before
  // this returns.
  if (r == UI_RESULT_BACK && running) b.mgr[NETPROTO_IP]->CancelLookup(&g_find.lookup);
  return false;
}

void CloseBrowser() {
  BrowserState& b = g_browser;
  for (SessionMgr*& m : b.mgr) {
    if (!m) continue;
    m->CloseAll();
    uint32_t start = TimerGetMs();
    while (!m->AllClosed() && TimerGetMs() - start < 3000) m->Update();
    delete m;
    m = nullptr;
  }
  OptSetInt("MULTI", "net_protocol", b.proto);
}

bool TabKey(int id) {
  BrowserState& b = g_browser;
  int tabs[3] = {b.g_lan, b.g_direct, b.g_modem};
  int at = 0;
  for (int i = 0; i < 3; i++)
    if (tabs[i] == b.tab) at = i;
  // Id 1, the Down key, goes one tab on; Up adds 2, which modulo 3 is one back: from LAN, 0, it
  // gives 2, the modem tab.
  at = (at + (id == 1 ? 1 : 2)) % 3;
  b.tab = tabs[at];
  for (int g : tabs) UIHideGroup(g);
  UIShowGroup(b.tab);
  return false;
}

// The bit a group item of the list gets: groups take 1, 2, 4 ... in order.
int GroupBit(const std::vector<UIItem>& items, const int* group) {
  // Only items with id 0 count, as they open a group and those with id 1 close it. In the
  // browser's order LAN gets 1, find 2, connect 4, direct 8 and modem 16.
  int bit = 1;
  for (const UIItem& i : items) {
    if (i.type != ITEM_GROUP || i.id != 0) continue;
    if (i.data == group) return bit;
    bit <<= 1;
  }
  return 1;
}

// The end of a direct or modem connection: the line becomes the lobby's socket.
bool LineConnection(LineDevice* line, bool host, ConnectionInfo& info) {
  info.sock = CreateLineSocket(line);
  if (!info.sock) {
    LogReport("Can't create Socket from LineDevice?");
    return false;
  }
  info.will_be_server = host ? 1 : 0;
  // Both ends use the same fixed game name, so the joining side needs no RemoteService from a
  // list.
  info.by_name = 1;
  snprintf(info.game_name, sizeof info.game_name, "%s", LINE_GAME_NAME);
  return true;
}

}  // namespace

void MultiSetSocketMaker(Socket* (*maker)(int proto, uint16_t port)) { g_maker = maker ? maker : DefaultMaker; }

// Only a game of the same protocol version shows a round trip; others get a note saying which way
// the versions differ.
std::string MultiBrowserFigure(const RemoteService& r) {
  char text[64];
  // 1000 ms is the port's "not measured": no figure is better than a wrong one.
  if (r.desc.version == (uint32_t)NET_PROTOCOL_VERSION && (r.measured_rtt < 0 || r.measured_rtt >= 1000))
    snprintf(text, sizeof text, "-");
  else if (r.desc.version == (uint32_t)NET_PROTOCOL_VERSION)
    snprintf(text, sizeof text, "%d", (int)r.measured_rtt);
  else
    snprintf(text, sizeof text, "%s",
             Xlat(r.desc.version < (uint32_t)NET_PROTOCOL_VERSION ? "MultiBrowser:OlderVersion"
                                                                  : "MultiBrowser:NewerVersion"));
  return text;
}

std::string MultiBrowserLine(const RemoteService& r) {
  char line[96];
  snprintf(line, sizeof line, "%-*s %s", 32, r.desc.name, MultiBrowserFigure(r).c_str());
  return line;
}

// Drops one byte at a time from the end, then any spaces left there, so "Big Game" shortens to
// "Big..." and not "Big ...". A null text counts as empty, and "..." comes back even where it is
// too wide itself.
std::string MultiFitText(int style, const char* text, int width) {
  std::string s = text ? text : "";
  if (UITextWidth(style, s.c_str()) <= width) return s;
  while (!s.empty()) {
    s.pop_back();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (UITextWidth(style, (s + "...").c_str()) <= width) return s + "...";
  }
  return "...";
}

// Null for a row outside the list, and also when the browser is closed, since list is null then.
const char* MultiBrowserListLine(int i) {
  ListBox* list = g_browser.list;
  return list && i >= 0 && i < list->count ? list->Get(i) : nullptr;
}

bool MultiParseHostPort(const char* text, char* host, int host_size, uint16_t* port) {
  *port = MULTI_PORT;
  const char* colon = strchr(text, ':');
  size_t n = colon ? (size_t)(colon - text) : strlen(text);
  // Refuses an empty host, as in ":2000", and one that would leave no room for the terminator.
  if (n == 0 || n >= (size_t)host_size) return false;
  memcpy(host, text, n);
  host[n] = 0;
  if (!colon) return true;
  char* end = nullptr;
  long p = strtol(colon + 1, &end, 10);
  // Refuses "host:" because no digit was read, "host:80x" because text is left over, and ports
  // outside 1 to 65535. The host has already been copied by then, so callers must go by the
  // result.
  if (end == colon + 1 || *end || p < 1 || p > 65535) return false;
  *port = (uint16_t)p;
  return true;
}

// Returns true only with a usable socket in info.sock, which the caller then holds. Leaving by
// Back, or failing to get a socket or line, returns false.
bool MultiConnectMenu(ConnectionInfo& info) {
  BrowserState& b = g_browser;
  b = BrowserState{};
  int tab_opt = 1, proto = 0;
  OptGetInt("MULTI", "main_tab", &tab_opt);
  OptGetInt("MULTI", "net_protocol", &proto);
  // A stored value other than IPX falls back to TCP/IP, because proto is used as an index into
  // mgr.
  b.proto = proto == NETPROTO_IPX ? NETPROTO_IPX : NETPROTO_IP;
  // Both protocols are opened at once so the radio buttons can switch between them; one that fails
  // leaves its manager null and Refresh shows the message for it.
  for (int p = 0; p < 2; p++) {
    Socket* s = g_maker(p, MULTI_PORT);
    if (s && s->Ok())
      b.mgr[p] = CreateSessionMgr(s, 0, BROWSER_LINES, 0);
    else
      delete s;
  }
  TwoPlayerPanelBegin(&b.panels[0], LDT_COMM);
  TwoPlayerPanelBegin(&b.panels[1], LDT_TAPI);
  ListBox list(BROWSER_LINES, 64);
  // Points at a local object, so it has to be cleared before this function returns.
  b.list = &list;
  static XlatString title("Titles:MultiPlayer"), lan("Multi:Lan"), direct("Multi:Direct"), modem("Multi:Modem"),
      back("UI:Back"), create("MultiBrowser:CreateGame"), find("MultiBrowser:FindGame"),
      connect("MultiBrowser:Connect"), local("MultiBrowser:LocalGamesTitle");
  std::vector<UIItem> it;
  it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &b.g_lan));
  it.push_back(UIItem(ITEM_RADIO, 0, 60, 150, 0, 0, "TCP/IP", NETPROTO_IP, &b.proto, 8));
  it.push_back(UIItem(ITEM_RADIO, 0, 60, 175, 0, 0, "IPX", NETPROTO_IPX, &b.proto, 8));
  it.push_back(UIItem(ITEM_BUTTON, 1, 40, 245, 0, 0, create.Text(), 0, UIData(CreateGame), 1));
  it.push_back(UIItem(ITEM_LABEL, 0, 240, 132, 0, 0, local.Text(), 0, {}, 12));
  BrowserRows rows;
  it.push_back(UIItem(ITEM_CONTROL, 0, 240, 150, 256, 200, {}, 0, &rows));
  // The list's frame, (240, 150) to (495, 349).
  it.push_back(UIItem(ITEM_BOX, 0, 240, 150, 256, 1, {}, (unsigned)GX_WHITE));
  it.push_back(UIItem(ITEM_BOX, 0, 240, 349, 256, 1, {}, (unsigned)GX_WHITE));
  it.push_back(UIItem(ITEM_BOX, 0, 240, 150, 1, 200, {}, (unsigned)GX_WHITE));
  it.push_back(UIItem(ITEM_BOX, 0, 495, 150, 1, 200, {}, (unsigned)GX_WHITE));
  it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &b.g_find));
  it.push_back(UIItem(ITEM_BUTTON, 0, 40, 325, 0, 0, find.Text(), 0, UIData(FindGame), 1));
  it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &b.g_find));
  it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &b.g_connect));
  it.push_back(UIItem(ITEM_BUTTON, 0, 40, 285, 0, 0, connect.Text(), 0, UIData(ConnectGame), 1));
  it.push_back(UIItem(ITEM_KEY, 0, UI_KEY_ENTER, 0, 0, 0, {}, 0, UIData(ConnectGame)));
  it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &b.g_connect));
  it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &b.g_lan));
  int* line_groups[2] = {&b.g_direct, &b.g_modem};
  // Panel 0 is the cable and 1 the modem, in step with line_groups; TwoPlayerPanelTake below
  // depends on the same order.
  for (int k = 0; k < 2; k++) {
    it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, line_groups[k]));
    TwoPlayerPanelItems(&b.panels[k], &it);
    it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, line_groups[k]));
  }
  const char* tabs[3] = {lan.Text(), direct.Text(), modem.Text()};
  int* tab_groups[3] = {&b.g_lan, &b.g_direct, &b.g_modem};
  for (int i = 0; i < 3; i++)
    it.push_back(UIItem(ITEM_RADIO, 0, 33 + 140 * i, 88, -1, 0, tabs[i], tab_groups[i], &b.tab, 3));
  it.push_back(UIItem(ITEM_KEY, 1, UI_KEY_DOWN, 0, 0, 0, {}, 0, UIData(TabKey)));
  it.push_back(UIItem(ITEM_KEY, 0, UI_KEY_UP, 0, 0, 0, {}, 0, UIData(TabKey)));
  it.push_back(UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, {}, 6));
  it.push_back(UIItem());
  int* wanted = tab_opt == 2 ? &b.g_direct : tab_opt == 3 ? &b.g_modem : &b.g_lan;
  // The dialog has not handed out group ids yet, so the starting tab is worked out from the item
  // order. Adding a group ahead of these shifts the bits, and GroupBit follows.
  b.tab = GroupBit(it, wanted);
  UIDialog d{title.Text(), "main_t.stp", -2, it.data(), BrowserIdle, "game_browser"};
  int r = UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_NONE);
  OptSetInt("MULTI", "main_tab", b.tab == b.g_direct ? 2 : b.tab == b.g_modem ? 3 : 1);
  RemoteService chosen{};
  // A result of 0 can also come from a line tab, so joining needs a chosen row and the LAN tab as
  // well.
  bool join = r == 0 && b.result_service >= 0 && b.tab == b.g_lan;
  // Copied now because services points into the managers that CloseBrowser is about to delete.
  if (join) chosen = *b.services[b.result_service];
  int proto_used = b.proto;
  // Must come before g_maker runs again below, which asks for the same port.
  CloseBrowser();
  b.list = nullptr;
  bool line_host = false;
  LineDevice* line = nullptr;
  if (r == 0 && !join) {
    LogAssertMsg(b.tab == b.g_direct || b.tab == b.g_modem, "tab == G_DIRECT || tab == G_MODEM");
    // The connected line is taken out of its panel before the loop below ends both panels.
    line = TwoPlayerPanelTake(&b.panels[b.tab == b.g_modem ? 1 : 0], &line_host);
  }
  for (TwoPlayerPanel& p : b.panels) TwoPlayerPanelEnd(&p);
  if (line) return LineConnection(line, line_host, info);
  // Neither hosting nor joining and no line: the player went back.
  if (r != 1 && !join) return false;
  info.sock = g_maker(proto_used, MULTI_PORT);
  if (!info.sock || !info.sock->Ok()) {
    delete info.sock;
    info.sock = nullptr;
    LogReport("Multi: no socket for the game");
    return false;
  }
  if (r == 1) {
    info.will_be_server = 1;
    info.by_name = 1;
    // The precision cuts the name to what the field holds, leaving room for the terminator.
    snprintf(info.game_name, sizeof info.game_name, "%.*s", (int)sizeof info.game_name - 1, b.new_name);
    snprintf(info.password, sizeof info.password, "%.*s", (int)sizeof info.password - 1, b.new_password);
  } else {
    info.will_be_server = 0;
    info.by_name = 0;
    info.remote = chosen;
    snprintf(info.password, sizeof info.password, "%.*s", (int)sizeof info.password - 1, b.join_password);
  }
  return true;
}
