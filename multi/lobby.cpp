// The lobby: one window driven by the race client's state. The host edits
// the track and race options and proposes them; players approve, choose a
// car and press Race; the window ends when the race client gets the cars.
#include "multi/lobby.h"

#include <cstdio>
#include <cstring>

#include "frontend/frontend_api.h"
#include "graphics/graphics_api.h"
#include "multi/glue_local.h"
#include "multi/raceclient.h"
#include "multi/raceproto.h"
#include "multi/raceserver.h"
#include "race/race_api.h"
#include "ui/ui_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"

namespace {

// Runs the multiplayer lobby window over one global state, g_lobby, which the widgets write into
// and the controls read back. MultiLobbyMenu builds the network objects if they are not live yet,
// then RunLobbyWindow loads the options, lays out the items and runs the dialog. The undrawn
// Master control drives it from its Poll: it steps the network, calls EnterState when the client's
// state changes and UpdateState while it lasts, and turns the host's edits into delayed proposals.
// Button callbacks send requests to the client or server and mostly leave the display to those
// two. LobbyIdle closes the window once exit is set.
constexpr int WRAP_LEN = 47;
constexpr uint32_t PROPOSE_DELAY_MS = 750;
constexpr int MAX_MULTI_TRACKS = 16;

// RunLobbyWindow resets this as a whole before each window. The items hold addresses of its
// fields, so it must stay in place while the dialog runs.
struct LobbyState {
  LiveMultiInfo* mi = nullptr;
  bool host = false;
  bool exit = false;
  // -1 means no state has been seen yet, which makes the first Poll hide the action groups and
  // enter the current state.
  int last_state = -1;
  bool pending = false;  // the edited proposal changed and is not sent yet
  // Frame time since its last change: a slow frame counts at most the
  // toolkit's longest frame, so a click still waiting in the input queue
  // after a stall joins the proposal instead of making another.
  uint32_t pending_ms = 0;
  // Set when the host closes the entry and cleared when he goes back to the track choice;
  // meanwhile UpdateState keeps the close button hidden.
  bool closing_entry = false;
  bool first_entry = true;
  uint32_t glint_start = 0;
  RaceProposal edited{};
  // What RaceInfo displays: the host's own edit, the proposal a guest received, or the final
  // settings once the car choice begins. It means nothing until shown_set is true.
  RaceProposal shown{};
  bool shown_set = false;
  // Race options of the host, as widgets see them.
  int realism = 0;
  bool damage = false, reversed = false, iroc = false;
  // These are floats because the sliders write them; readers add 0.5 and truncate, so 2.6 becomes
  // 3.
  float ai_cars = 0, race_type = 0;
  int ai_strength = 0;
  int gc_type = 1;
  GameOptions opts{};
  int track = 0;
  int car = 0;
  // Last car told to the server, so that AnnounceCar does not repeat itself; -1 forces the next
  // announcement.
  int announced_car = -1;
  // Snapshot of the edited options to see changes.
  char snapshot[64] = {};
  char chat[128] = {};
  int selected = -1;  // player row, -1 none
  // Rows shift when users come and go, so the id is what identifies the selected player across
  // changes of the list.
  uint32_t selected_id = 0;
  int user_count = 0;
  // Groups.
  int g_approve = 0, g_race = 0, g_waiting = 0, g_alone = 0, g_wait_host = 0, g_wait_others = 0, g_close = 0,
      g_cancel_track = 0, g_cancel_car = 0, g_hostopts = 0, g_ai = 0, g_car_arrows = 0, g_info = 0;
};
LobbyState g_lobby;

// Offers two tracks fewer than are installed, at most 16, but at least one if there are any: 20
// gives 16, 5 gives 3, 2 gives 1 and 0 gives 0.
int TrackCount() {
  int n = GetTrackCount() - 2;
  if (n > MAX_MULTI_TRACKS) n = MAX_MULTI_TRACKS;
  return n < 1 ? (GetTrackCount() > 0 ? 1 : 0) : n;
}
// At least 1 even without tracks, so that StepTrack can use it as a divisor.
int LobbyTracks() { return TrackCount() > 0 ? TrackCount() : 1; }

PGClient* Client() { return g_lobby.mi->pgc; }
// Null for a guest; the host flag is derived from this pointer when the window starts.
RaceServer* Server() { return g_lobby.mi->pgs; }

// The calling thread must own the network objects: RunLobbyWindow grabs them before the dialog,
// and AroundScreen gives them away while another screen runs.
void NetStep() {
  LiveMultiInfo* mi = g_lobby.mi;
  if (mi->sess_mgr) mi->sess_mgr->Update();
  if (mi->pgc) mi->pgc->Update();
  if (mi->pgs) mi->pgs->Update();
}

// Idle callback for the nested dialogs, which block Master::Poll: it keeps the connection served
// while they are open and returns false so that it does not end them.
bool NetIdle(int*) {
  NetStep();
  return false;
}

void Hide(int g) { UIHideGroup(g); }
void Show(int g) { UIShowGroup(g); }

// ---- Options ----

void LoadOptions() {
  LobbyState& l = g_lobby;
  bool damage = false, iroc = false, rev = false;
  const char* keys[] = {"realism", "time_of_day", "weather", "race_type"};
  int* dst[] = {&l.opts.realism, &l.opts.time_of_day, &l.opts.weather, &l.opts.race_type};
  // The GAME values are read first and the MULTI values second into the same variables, so the
  // multiplayer setting takes precedence.
  for (int s = 0; s < 2; s++) {
    for (int i = 0; i < 4; i++) OptGetInt(s == 0 ? "GAME" : "MULTI", keys[i], dst[i]);
    OptGetBool(s == 0 ? "GAME" : "MULTI", "damage_on", &damage);
  }
  l.opts.damage_on = damage ? 1 : 0;
  int strength = 0, ai = 0, gc = 1, track = 0;
  OptGetInt("MULTI", "opponent_strength", &strength);
  OptGetBool("MULTI", "iroc", &iroc);
  OptGetBool("MULTI", "reversed", &rev);
  OptGetInt("MULTI", "opponent_count", &ai);
  OptGetInt("MULTI", "gc_type", &gc);
  OptGetInt("MULTI", "track", &track);
  l.opts.field = 3;
  // Stored values out of range fall back to the first choice.
  GameOptions probe = l.opts;
  // Laps are not stored; BuildProposal derives them later. The probe gets a valid count so that
  // only the stored values decide the result.
  probe.laps = 1;
  probe.ai_strength = strength;
  probe.is_reversed = rev ? 1 : 0;
  if (!GameOptionsValid(probe)) {
    l.opts = GameOptions{};
    l.opts.field = 3;
    strength = 0;
  }
  l.realism = l.opts.realism;
  l.damage = l.opts.damage_on != 0;
  l.race_type = (float)l.opts.race_type;
  l.ai_strength = strength;
  l.iroc = iroc;
  l.reversed = rev;
  // The limits match the slider, which runs from 0 to 6; a stored 9 becomes 0, not 6.
  l.ai_cars = (float)(ai >= 0 && ai <= 6 ? ai : 0);
  l.gc_type = gc >= 0 && gc <= 2 ? gc : 1;
  l.track = track >= 0 && track < LobbyTracks() ? track : 0;
  int car = 0;
  OptGetInt("GLOBAL", "car_no", &car);
  l.car = car >= 0 && car < GetCarCount() ? car : 0;
}

// A guest stores just the track and gc_type, as the remaining values are the host's to choose.
void SaveOptions() {
  LobbyState& l = g_lobby;
  OptSetInt("MULTI", "track", l.track);
  OptSetInt("MULTI", "gc_type", l.gc_type);
  if (!l.host) return;
  OptSetInt("MULTI", "realism", l.realism);
  OptSetBool("MULTI", "damage_on", l.damage);
  OptSetInt("MULTI", "race_type", (int)(l.race_type + 0.5f));
  OptSetInt("MULTI", "opponent_strength", l.ai_strength);
  OptSetInt("MULTI", "opponent_count", (int)(l.ai_cars + 0.5f));
  OptSetBool("MULTI", "iroc", l.iroc);
  OptSetBool("MULTI", "reversed", l.reversed);
}

// The proposal the host's widgets describe.
RaceProposal BuildProposal() {
  LobbyState& l = g_lobby;
  // Zeroed first, so fields that are not set below have a defined value; guests compare received
  // proposals as raw bytes.
  RaceProposal p{};
  p.iroc = l.iroc ? 1 : 0;
  p.opts = l.opts;
  p.opts.realism = l.realism;
  p.opts.damage_on = l.damage ? 1 : 0;
  p.opts.is_reversed = l.reversed ? 1 : 0;
  p.opts.race_type = (int)(l.race_type + 0.5f);
  p.opts.ai_strength = l.ai_strength;
  p.opts.gc_type = l.gc_type;
  p.opts.field = 3;
  const char* name = GetTrackCount() > 0 ? GetTrackName(l.track) : "";
  // The lap count depends on both race type and track, so it is worked out again for each proposal
  // and never falls below 1.
  int laps = GetLapCountFromType(p.opts.race_type, name);
  p.opts.laps = laps >= 1 ? laps : 1;
  p.track = l.track;
  p.ai_count = (int)(l.ai_cars + 0.5f);
  return p;
}

// Records the edit without sending it. Restarting pending_ms on each call joins a quick series of
// clicks into one proposal, which Master::Poll sends after the pause. The host sees the edit at
// once through shown, and the close button goes because the approvals belonged to the previous
// proposal.
void Propose() {
  LobbyState& l = g_lobby;
  if (!l.host) return;
  l.first_entry = false;
  l.edited = BuildProposal();
  l.shown = l.edited;
  l.shown_set = true;
  Hide(l.g_close);
  l.pending = true;
  l.pending_ms = 0;
}

// Renders the editable options as text so that Master::Poll can notice a change from any widget
// with one strcmp. Sliders are rounded to whole numbers: moving one from 2.1 to 2.3 yields the
// same text and proposes nothing. A new host option has to be added here, or changing it will not
// trigger a proposal.
void Snapshot(char* out) {
  LobbyState& l = g_lobby;
  snprintf(out, 64, "%d %d %d %d %.0f %.0f %d %d", l.realism, l.damage, l.reversed, l.iroc, l.ai_cars, l.race_type,
           l.ai_strength, l.track);
}

// ---- Controls ----

const char* NumberWord(int n) {
  static const char* keys[] = {"Number:Zero", "Number:One", "Number:Two",   "Number:Three", "Number:Four",
                               "Number:Five", "Number:Six", "Number:Seven", "Number:Eight"};
  return n >= 0 && n <= 8 ? Xlat(keys[n]) : "?";
}

// Under the player list and the chat: the bright backdrop would drown
// their small text.
void DarkPanel(int x, int y, int w, int h) { gxFillRect(x, y, x + w, y + h, UI_NEARBLACK); }

// The player list: one row per present user, its name and, at the right
// edge, the icon of its status (the frame of "multi_s.stp" of that number).
class PlayerList : public Control {
 public:
  ~PlayerList() override {
    if (icons_) gxStampRelease(icons_);
  }
  void Draw(Canvas*) override {
    PGClient* c = Client();
    // The icons are loaded at the first draw. tried_ keeps a failed load from being repeated at
    // each later draw; the names are then drawn without icons.
    if (!icons_ && !tried_) {
      tried_ = true;
      icons_ = gxStampGet("multi_s.stp");
    }
    DarkPanel(x, y, w, h);
    int row = 0;
    int icon_w = icons_ ? gxStampWidth(icons_) : 0;
    for (int i = 0; i < c->CountUsers(); i++) {
      uint32_t id = c->GetUser(i);
      if (!id) continue;
      char line[40];
      snprintf(line, sizeof line, "%s", c->GetUserName(id));
      int ry = y + row * RowH();
      UIDrawText(18, x + 2, ry, line, row == g_lobby.selected ? UI_MODE_ON : UI_MODE_PLAIN);
      int st = c->GetUserStatus(id);
      // A status without a matching frame simply gets no icon.
      if (icons_ && st >= 0 && st < gxStampFrames(icons_))
        gxStampDraw(icons_, x + w - icon_w - 2, ry + (RowH() - gxStampHeight(icons_)) / 2, st, nullptr);
      row++;
    }
  }
  void LDown(int px, int py) override {
    int row = (py - y) / RowH();
    PGClient* c = Client();
    if (row < 0 || row >= c->CountUsers()) return;
    g_lobby.selected = row;
    g_lobby.selected_id = c->GetUser(row);
    Redraw();
    (void)px;
  }
  void Poll() override {
    PGClient* c = Client();
    // TakeChanged stands first so that it is called on each poll, even when the user count alone
    // would force the redraw.
    if (c->TakeChanged() || c->CountUsers() != g_lobby.user_count) {
      g_lobby.user_count = c->CountUsers();
      // The selected player's row is found again by id.
      if (g_lobby.selected >= 0) {
        // If the id is no longer in the list, the selection stays at -1 and the next chat line
        // goes to everyone.
        g_lobby.selected = -1;
        for (int i = 0; i < c->CountUsers(); i++)
          if (c->GetUser(i) == g_lobby.selected_id) g_lobby.selected = i;
      }
      Redraw();
    }
  }
  static int RowH() { return UITextHeight(18, "Ag") + 3; }

 private:
  Stamp* icons_ = nullptr;
  bool tried_ = false;
};

// The received chat lines, the newest at the bottom.
class ChatView : public Control {
 public:
  // The list starts with the newest line, so drawing begins at the bottom and climbs until the
  // panel or the list ends.
  void Draw(Canvas*) override {
    PGClient* c = Client();
    DarkPanel(x, y, w, h);
    int longest = c->LongestUserName();
    int line_h = UITextHeight(18, "Ag");
    int bottom = y + h - line_h;
    const ChatLine* lines[CHAT_LINES];
    int n = 0;
    for (const ChatLine* l = c->GetChatLines(); l && n < CHAT_LINES; l = l->next) lines[n++] = l;
    for (int i = 0; i < n && bottom >= y; i++) {
      const ChatLine* l = lines[i];
      const ChatLine* older = i + 1 < n ? lines[i + 1] : nullptr;
      // A sender's name stands only on the oldest line of a run of his messages. The last line
      // collected has no older neighbour and therefore gets its name too.
      bool first_of_run = !older || older->sender != l->sender;
      char text[NET_CHAT_MAX + NET_USER_NAME + 8];
      // Names are right-aligned to the longest one so that the texts line up: with a width of 6,
      // "Bob" gives "   Bob: hi", and a following line starts with eight blanks.
      snprintf(text, sizeof text, "%*s%c %s", longest, first_of_run ? l->name : "", first_of_run ? ':' : ' ', l->text);
      UIDrawText(18, x, bottom, text, l->whisper ? UI_MODE_HOVER : UI_MODE_PLAIN);
      bottom -= line_h + (first_of_run ? 4 : 0);
    }
  }
  void Poll() override {
    const ChatLine* top = Client()->GetChatLines();
    // The text is compared as well as the address, because a new line may occupy the same memory
    // as the one seen before. seen_ is only compared, never followed.
    if (top != seen_ || (top && strcmp(top->text, seen_text_) != 0)) {
      seen_ = top;
      snprintf(seen_text_, sizeof seen_text_, "%s", top ? top->text : "");
      Redraw();
    }
  }

 private:
  const ChatLine* seen_ = nullptr;
  char seen_text_[NET_CHAT_MAX] = {};
};

// The track and the proposal as text.
class RaceInfo : public Control {
 public:
  void Draw(Canvas*) override {
    LobbyState& l = g_lobby;
    // Before any proposal exists, the title falls back on the local track and direction.
    const RaceProposal* p = l.shown_set ? &l.shown : nullptr;
    int track = p ? p->track : l.track;
    char title[80];
    const char* t = GetTrackCount() > track ? GetTrackTitle(track) : "";
    if (p ? p->opts.is_reversed : l.reversed)
      snprintf(title, sizeof title, "%s - %s", t, Xlat("GameOptions:Reversed"));
    else
      snprintf(title, sizeof title, "%s", t);
    UIDrawText(17, x + 90, y + 14, title, UI_MODE_PLAIN);
    // The host reads the remaining values from his own widgets, which occupy this area; only
    // guests get them as text.
    if (!p || l.host) return;
    char line[96];
    int yy = y + 20;
    auto put = [&](const char* s) {
      UIDrawText(18, x + 220, yy, s, UI_MODE_PLAIN);
      yy += 15;
    };
    put(GetRealismName(p->opts.realism));
    put(Xlat(p->opts.damage_on ? "Multi:Enabled" : "Multi:Disabled"));
    snprintf(line, sizeof line, "%s, %s", GetGameTimeName(p->opts.time_of_day), GetWeatherName(p->opts.weather));
    put(line);
    snprintf(line, sizeof line, "%s: %d %s", GetRaceTypeName(p->opts.race_type), (int)p->opts.laps,
             Xlat(p->opts.laps == 1 ? "GameOptions:Lap" : "GameOptions:Laps"));
    put(line);
    snprintf(line, sizeof line, "%s: %s", Xlat("Multi:AI_Cars"), NumberWord(p->ai_count));
    put(line);
    if (p->ai_count > 0) put(GetAIStrengthName(p->opts.ai_strength));
    if (p->iroc) put(Xlat("GameOptions:IROC"));
  }
  void Poll() override {
    LobbyState& l = g_lobby;
    char now[64];
    snprintf(now, sizeof now, "%d %d %u", l.shown_set, l.shown.track, (unsigned)l.shown.time);
    if (strcmp(now, last_)) {
      snprintf(last_, sizeof last_, "%s", now);
      Redraw();
    }
  }

 private:
  char last_[64] = {};
};

// The chosen car's title (the client's state shows in the buttons and
// messages, not as its internal name over the car arrows).
class CarPanel : public Control {
 public:
  void Draw(Canvas*) override {
    int n = g_lobby.car;
    UIDrawText(17, x + w / 2, y + 14, n < GetCarCount() ? GetCarName(n) : "", UI_MODE_PLAIN);
  }
  void Poll() override {
    if (g_lobby.car != car_) {
      car_ = g_lobby.car;
      Redraw();
    }
  }

 private:
  // -1 matches no car index, so the first Poll requests a draw.
  int car_ = -1;
};

// ---- The master: the state table ----

void LostConnection() {
  PGClient* c = Client();
  const char* msg = PGClientStateName(c->state);
  if (c->state == PGS_REFUSED || c->state == PGS_UNCONNECTED) {
    const char* why = PGClientReasonText(c->reason);
    if (why) msg = why;
  }
  char text[200];
  snprintf(text, sizeof text, "%s\n%s", Xlat("Multi:LostConnection"), msg);
  LogReport("Multi: lobby ends: %s", msg);
  UIErrorDialog(Xlat("Multi:LostConnectionDialogTitle"), text, NetIdle);
  g_lobby.exit = true;
}

void HideAll() {
  LobbyState& l = g_lobby;
  for (int g : {l.g_approve, l.g_race, l.g_waiting, l.g_alone, l.g_wait_host, l.g_wait_others, l.g_close,
                l.g_cancel_track, l.g_cancel_car, l.g_hostopts, l.g_car_arrows})
    Hide(g);
}

// Tells the server the host's car, once per change. Guests and repeated calls with the same car do
// nothing.
void AnnounceCar() {
  LobbyState& l = g_lobby;
  if (!l.host || !Server() || l.announced_car == l.car) return;
  l.announced_car = l.car;
  Server()->SetCar(l.car, GetCarName(l.car));
}

// Goes by the client's current proposal, not by the host's checkbox, which may hold an edit that
// is not sent yet. Without a proposal the answer is false.
bool IrocRace() {
  const RaceProposal* p = Client()->GetProposal();
  return p && p->iroc;
}

// Runs once per state change, from Master::Poll, and sets up what stays fixed during the state.
// Whatever can change while the state lasts belongs in UpdateState, which follows in the same poll
// unless exit was set.
void EnterState(int st) {
  LobbyState& l = g_lobby;
  switch (st) {
    case PGS_INVALID:
    case PGS_ERROR:
    case PGS_CONNECTED:
      break;
    case PGS_REFUSED:
    case PGS_SERVER_NOT_FOUND:
    case PGS_UNCONNECTED:
      LostConnection();
      break;
    case PGS_SEARCHING:
    case PGS_CONNECTING:
    case PGS_HELLO:
      HideAll();
      Show(l.g_waiting);
      break;
    case PGS_RUNNING:
      // Only the first entry sends the loaded options by itself, because Propose clears
      // first_entry; after that a proposal needs an edit.
      if (l.host && l.first_entry) Propose();
      HideAll();
      break;
    case PGS_PROCEEDING:
      Hide(l.g_approve);
      break;
    case PGS_CAR_CHOICE:
      // The entry is closed: what an approved player waited for is over.
      for (int g : {l.g_approve, l.g_close, l.g_cancel_car, l.g_waiting, l.g_alone, l.g_wait_host, l.g_wait_others})
        Hide(g);
      if (l.host) {
        Hide(l.g_hostopts);
        Show(l.g_cancel_track);
      }
      Show(l.g_race);
      Show(l.g_car_arrows);
      // The settings of the closed entry replace the displayed proposal, so that each player sees
      // what will actually be raced.
      if (const RaceSettings* s = Client()->GetRaceSettings()) {
        l.shown.opts = s->opts;
        l.shown.track = s->track;
        l.shown.ai_count = s->ai_count;
        l.shown_set = true;
      }
      if (IrocRace() && !l.host)
        UIDisableGroup(l.g_car_arrows);
      else
        UIEnableGroup(l.g_car_arrows);
      // Clearing the remembered car makes the host announce it again on each entry into this
      // state, even if it is unchanged.
      l.announced_car = -1;
      AnnounceCar();
      break;
    case PGS_CAR_WAITING:
      // The player has committed to a car, so the arrows are locked until he cancels. Entering
      // PGS_CAR_CHOICE again reverses these three steps.
      Hide(l.g_race);
      Show(l.g_cancel_car);
      UIDisableGroup(l.g_car_arrows);
      break;
    case PGS_CAR_GET:
      l.exit = true;
      break;
  }
}

// Every present user has approved the proposal.
bool OthersApproved(PGClient* c) {
  for (int i = 0; i < c->CountUsers(); i++) {
    uint32_t id = c->GetUser(i);
    // An id of 0 is an empty place and does not count. Statuses are ordered, so one beyond
    // USER_APPROVED also passes.
    if (id && c->GetUserStatus(id) < USER_APPROVED) return false;
  }
  return true;
}

// Called on each poll while the window is open, so it must be harmless to repeat. It follows data
// that arrives without a state change: proposals, approvals and the assigned car.
void UpdateState(int st) {
  LobbyState& l = g_lobby;
  PGClient* c = Client();
  switch (st) {
    case PGS_RUNNING:
      if (l.host) {
        // The host has no approve button; his client proceeds by itself once a proposal is there
        // and no newer edit is waiting to be sent.
        if (c->GetProposal() && !l.pending) c->Proceed();
        Show(l.g_hostopts);
      } else {
        const RaceProposal* p = c->GetProposal();
        // The copy is made only on a difference, so a new proposal from the host replaces the old
        // text for guests.
        if (p && (!l.shown_set || memcmp(p, &l.shown, sizeof *p) != 0)) {
          l.shown = *p;
          l.shown_set = true;
        }
        if (p)
          Show(l.g_approve);
        else
          Hide(l.g_approve);
      }
      break;
    case PGS_PROCEEDING:
      // All conditions are needed: an unsent edit would make the approvals stale, closing_entry
      // means the button was already pressed, and the server has the final word.
      if (l.host && !l.pending && !l.closing_entry && Server() && Server()->CanProceed())
        Show(l.g_close);
      else
        Hide(l.g_close);
      // What an approved guest waits for: a second player, the others'
      // approval, or the host.
      if (!l.host) {
        int waits = c->CountUsers() < 2 ? l.g_alone : OthersApproved(c) ? l.g_wait_host : l.g_wait_others;
        // Show and Hide have the same signature, so the condition picks the function; exactly one
        // of the three messages remains visible.
        for (int g : {l.g_alone, l.g_wait_host, l.g_wait_others}) (g == waits ? Show : Hide)(g);
      }
      break;
    case PGS_CAR_CHOICE:
    case PGS_CAR_WAITING:
      if (IrocRace() && !l.host) {
        // In an iroc race the guest's car comes from the server. An index outside the local car
        // list is ignored, and CarPanel notices a change of l.car by itself.
        int car = c->GetIrocCar();
        if (car >= 0 && car < GetCarCount()) l.car = car;
      }
      break;
  }
}

// Takes part in the dialog only to be polled; it draws nothing.
class Master : public Control {
 public:
  void Draw(Canvas*) override {}
  void Poll() override {
    LobbyState& l = g_lobby;
    NetStep();
    PGClient* c = Client();
    int st = c->state;
    ASSERT(st <= PGS_CAR_GET);  // stat <= PGS_CAR_GET
    if (st != l.last_state) {
      LogReport("Multi: lobby at %s", PGClientStateName(st));
      // The buttons that move the race on show only when the state asks.
      if (l.last_state < 0) HideAll();
      l.last_state = st;
      EnterState(st);
    }
    // EnterState may have just ended the lobby, in which case no button should be updated and no
    // proposal sent.
    if (l.exit) return;
    UpdateState(st);
    if (l.host) {
      // Added before the snapshot is compared, so an edit found in this poll starts again from 0.
      if (l.pending) l.pending_ms += (uint32_t)(UIGetFrameTime() * 1000.0f + 0.5f);
      char snap[64];
      Snapshot(snap);
      if (st == PGS_RUNNING || st == PGS_PROCEEDING) {
        if (strcmp(snap, l.snapshot) != 0) {
          // An empty snapshot would only be a baseline. RunLobbyWindow fills it for the host, so
          // an edit made before the first poll is already noticed.
          if (l.snapshot[0]) Propose();
          snprintf(l.snapshot, sizeof l.snapshot, "%s", snap);
        }
      }
      // With frames of 40 ms, 18 of them give 720 and the 19th gives 760, which passes 750 and
      // sends the edit. If the client has no user id yet, the edit stays pending until it has one.
      if (l.pending && l.pending_ms > PROPOSE_DELAY_MS && c->MyUserId()) {
        Server()->SetProposal(&l.edited, c->MyUserId());
        l.pending = false;
      }
    }
    // Carries out the whisper that SendChat requested; the text is still in l.chat because
    // SendChat leaves it there.
    if (l.selected >= 0 && l.chat[0] && whisper_) Whisper();
  }
  bool whisper_ = false;
  void Whisper() {
    LobbyState& l = g_lobby;
    whisper_ = false;
    uint32_t id = Client()->GetUser(l.selected);
    if (!id)
      LogReport("Whisper(): Can't get selected user (%d)", l.selected);
    else
      for (const std::string& s : MultiSplitChat(l.chat)) Client()->SendWhisper(s.c_str(), id);
    // Text and selection are cleared even if the user was gone, so the selection serves for one
    // message and the next goes to everyone.
    l.chat[0] = 0;
    l.selected = -1;
  }
};
// Set only while RunLobbyWindow runs, as it points to a local object there; SendChat uses it to
// pass on a whisper.
Master* g_master = nullptr;

// ---- Buttons ----

bool Approve(int) {
  LobbyState& l = g_lobby;
  if (l.host) {
    // Asked again at the click, since a player may have joined or withdrawn after the button was
    // shown.
    if (!Server()->CanProceed()) return false;
    l.closing_entry = true;
    Server()->ProceedToChooseCar();
    Hide(l.g_close);
  } else if (Client()->state == PGS_RUNNING) {
    Client()->Proceed();
  } else {
    LogReport("MultiMaster::Approve() called bogusly: status == (%d)", Client()->state);
  }
  return false;
}

// Serves both cancel buttons and tells them apart by the state. Giving up a chosen car comes
// first, so a host who is waiting needs a second step to return to the track choice.
bool Cancel(int) {
  LobbyState& l = g_lobby;
  if (Client()->state == PGS_CAR_WAITING) {
    Hide(l.g_cancel_car);
    Client()->CancelCar();
  } else if (Client()->state == PGS_CAR_CHOICE && l.host) {
    Server()->BackToChooseTrack();
    Hide(l.g_cancel_track);
    // Allows UpdateState to show the close button again for the next round of approvals.
    l.closing_entry = false;
  }
  return false;
}

bool Race(int) {
  LobbyState& l = g_lobby;
  if (Client()->state != PGS_CAR_CHOICE) {
    LogReport("MultiMaster::Race() called bogusly: status == (%d)", Client()->state);
    return false;
  }
  Client()->ChooseCar(GetCarName(l.car));
  // Hidden at once, without waiting for the state to change, so that the car is not submitted
  // twice.
  Hide(l.g_race);
  return false;
}

bool SendChat(int) {
  LobbyState& l = g_lobby;
  if (!l.chat[0]) return false;
  // With a player selected the message becomes a whisper, which Master::Poll sends; until then the
  // text must stay in place.
  if (l.selected >= 0) {
    g_master->whisper_ = true;
    return false;
  }
  for (const std::string& s : MultiSplitChat(l.chat)) Client()->SendChat(s.c_str());
  l.chat[0] = 0;
  return false;
}

bool StepCar(int id) {
  LobbyState& l = g_lobby;
  int n = GetCarCount();
  if (n <= 0) return false;
  // Adding n - 1 steps back without a negative remainder: with 5 cars, going back from 0 gives (0
  // + 4) % 5 = 4.
  l.car = (l.car + (id == 1 ? 1 : n - 1)) % n;
  // The player's own choice stays for the next race (an iroc car the server
  // assigns is not the player's choice and is not kept).
  OptSetInt("GLOBAL", "car_no", l.car);
  // In an iroc race guests drive the car the server assigns, so a change by the host is announced
  // at once. In other races the car is sent when Race is pressed.
  if (Client()->state == PGS_CAR_CHOICE && IrocRace()) AnnounceCar();
  return false;
}

// Sends nothing itself: the track number is part of the snapshot, so Master::Poll turns the step
// into a proposal.
bool StepTrack(int id) {
  LobbyState& l = g_lobby;
  int n = LobbyTracks();
  l.track = (l.track + (id == 1 ? 1 : n - 1)) % n;
  OptSetInt("MULTI", "track", l.track);
  return false;
}

// The network objects go to the worker while another screen runs.
void AroundScreen(void (*fn)()) {
  LiveMultiInfo* mi = g_lobby.mi;
  mi->Release();
  fn();
  mi->Grab();
}

bool Garage(int) {
  AroundScreen([] {
    const RaceSettings* s = Client()->GetRaceSettings();
    int track = s ? s->track : g_lobby.track;
    GarageMenu(GetCarName(g_lobby.car), GetTrackName(track), nullptr, GetCarName(g_lobby.car));
  });
  return false;
}

bool Options(int) {
  AroundScreen([] { OptionsMenu(); });
  return false;
}

// A guest may leave without a question; the host has to confirm, and NetIdle keeps the players
// connected while he decides.
bool ExitCheck(int) {
  if (!g_lobby.host) return true;
  return UIYesNoDialog(Xlat("MultiServer:ExitDialogTitle"), Xlat("MultiServer:ExitDialogAreYouSurePrompt"), NetIdle);
}

// Ends the dialog once exit is set. Only a client that reached PGS_CAR_GET reports OK; a lost
// connection counts as going back.
bool LobbyIdle(int* result) {
  if (!g_lobby.exit) return false;
  *result = Client()->state == PGS_CAR_GET ? UI_RESULT_OK : UI_RESULT_BACK;
  return true;
}

// Expects live network objects in mi, and releases them again before returning. True means the
// client has its cars and the race can start.
bool RunLobbyWindow(LiveMultiInfo* mi) {
  LobbyState& l = g_lobby;
  l = LobbyState{};
  l.mi = mi;
  l.host = mi->pgs != nullptr;
  LoadOptions();
  if (l.host) Snapshot(l.snapshot);
  static XlatString back("UI:Back"), title("Titles:MultiPlayer"), approve("Multi:ApproveButton"),
      close("Multi:CloseEntryButton"), race("Multi:RaceButton"), cancel_track("Multi:CancelTrackButton"),
      cancel_car("Multi:CancelCarButton"), waiting("Multi:WaitingForConnectionMessage"),
      alone("Multi:WaitingForAnotherPlayer"), wait_host("Multi:WaitingForHost"),
      wait_others("Multi:WaitingForApprovals"), garage("CarChooser:GarageButton"), options("Main_Menu:Options"),
      damage("Multi:Damage"), reversed("GameOptions:Reversed"), iroc("GameOptions:IROC"), ai_cars("Multi:AI_Cars"),
      skill("GameOptions:AISkill"), laps("GameOptions:RaceType");
  // The controls live on this stack frame while the items hold pointers to them, so they must
  // outlast UIRunDialog.
  PlayerList players;
  ChatView chat;
  RaceInfo info;
  CarPanel car;
  Master master;
  g_master = &master;
  std::vector<UIItem> it;
  it.push_back(UIItem(ITEM_CONTROL, 0, 506, 310, 100, 88, {}, 0, &players));
  it.push_back(UIItem(ITEM_CONTROL, 0, 25, 305, 469, 80, {}, 0, &chat));
  it.push_back(UIItem(ITEM_CONTROL, 0, 25, 60, 400, 140, {}, 0, &info));
  it.push_back(UIItem(ITEM_CONTROL, 0, 432, 200, 182, 40, {}, 0, &car));
  it.push_back(UIItem(ITEM_CONTROL, 0, 0, 0, 1, 1, {}, 0, &master));
  it.push_back(UIItem(ITEM_TEXT_ENTRY, 0, 25, 389, 469, 16, 1, (int)sizeof l.chat, l.chat, 9));
  it.push_back(UIItem(ITEM_KEY, 0, UI_KEY_ENTER, 0, 0, 0, {}, 0, UIData(SendChat)));
  if (l.host) {
    // A pair of ITEM_GROUP entries, the first with 0 and the second with 1, encloses the items
    // that Show and Hide switch through this group number.
    it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &l.g_hostopts));
    it.push_back(UIItem(ITEM_STAMP_BUTTON, 0, 25, 82, 0, 0, "prev.stp", 0, UIData(StepTrack)));
    it.push_back(UIItem(ITEM_STAMP_BUTTON, 1, 160, 82, 0, 0, "next.stp", 0, UIData(StepTrack)));
    for (int i = 0; i < 3; i++)
      it.push_back(UIItem(ITEM_RADIO, 0, 245, 90 + 15 * i, 0, 0, GetRealismName(i), i, &l.realism, 8));
    // The damage box heads the check boxes, apart from the realism choices.
    it.push_back(UIItem(ITEM_CHECK_BOX, 0, 245, 145, 0, 0, damage.Text(), 0, &l.damage, 8));
    it.push_back(UIItem(ITEM_CHECK_BOX, 0, 245, 160, 0, 0, reversed.Text(), 0, &l.reversed, 8));
    it.push_back(UIItem(ITEM_CHECK_BOX, 0, 245, 175, 0, 0, iroc.Text(), 0, &l.iroc, 8));
    it.push_back(UIItem(ITEM_LABEL, 0, 450, 90, 0, 0, ai_cars.Text(), 0, {}, 12));
    // The range agrees with the one LoadOptions accepts for the opponent count.
    it.push_back(UIItem(ITEM_SLIDER, 0, 470, 105, 100, 12, {}, 7, &l.ai_cars, 0, 0.0f, 6.0f));
    it.push_back(UIItem(ITEM_LABEL, 0, 450, 130, 0, 0, skill.Text(), 0, {}, 12));
    for (int i = 0; i < 3; i++)
      it.push_back(UIItem(ITEM_RADIO, 0, 460, 150 + 15 * i, 0, 0, GetAIStrengthName(i), i, &l.ai_strength, 8));
    it.push_back(UIItem(ITEM_LABEL, 0, 245, 200, 0, 0, laps.Text(), 0, {}, 12));
    it.push_back(UIItem(ITEM_SLIDER, 0, 265, 215, 100, 12, {}, 4, &l.race_type, 0, 0.0f, 3.0f));
    it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &l.g_hostopts));
  }
  it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &l.g_car_arrows));
  it.push_back(UIItem(ITEM_STAMP_BUTTON, 0, 432, 238, 0, 0, "prev.stp", 0, UIData(StepCar)));
  it.push_back(UIItem(ITEM_STAMP_BUTTON, 1, 570, 238, 0, 0, "next.stp", 0, UIData(StepCar)));
  it.push_back(UIItem(ITEM_BUTTON, 0, 470, 270, 0, 0, garage.Text(), 0, UIData(Garage), 1));
  it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &l.g_car_arrows));
  it.push_back(UIItem(ITEM_BUTTON, 0, 340, 421, 0, 0, options.Text(), 0, UIData(Options), 2));
  // The action buttons take turns at the right; the cancel buttons sit left of Options.
  struct G {
    int* g;
    const char* text;
    UICallback fn;
    int x;
  } groups[] = {{&l.g_approve, approve.Text(), Approve, 485},
                {&l.g_close, close.Text(), Approve, 485},
                {&l.g_race, race.Text(), Race, 485},
                {&l.g_cancel_track, cancel_track.Text(), Cancel, 195},
                {&l.g_cancel_car, cancel_car.Text(), Cancel, 195}};
  // Each button gets a group of its own. Approve, close and race share x = 485, so the state
  // functions must not leave two of them showing together.
  for (const G& g : groups) {
    it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, g.g));
    it.push_back(UIItem(ITEM_BUTTON, 0, g.x, 421, 0, 0, g.text, 0, UIData(g.fn), 2));
    it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, g.g));
  }
  // What the player waits for, left of the car chooser's arrows and buttons.
  constexpr int kWaitX = 25, kWaitY = 270;
  it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &l.g_waiting));
  it.push_back(UIItem(ITEM_LABEL, 0, kWaitX, kWaitY, 0, 0, waiting.Text(), 0, {}, 12));
  it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &l.g_waiting));
  it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &l.g_alone));
  it.push_back(UIItem(ITEM_LABEL, 0, kWaitX, kWaitY, 0, 0, alone.Text(), 0, {}, 12));
  it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &l.g_alone));
  it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &l.g_wait_host));
  it.push_back(UIItem(ITEM_LABEL, 0, kWaitX, kWaitY, 0, 0, wait_host.Text(), 0, {}, 12));
  it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &l.g_wait_host));
  it.push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &l.g_wait_others));
  it.push_back(UIItem(ITEM_LABEL, 0, kWaitX, kWaitY, 0, 0, wait_others.Text(), 0, {}, 12));
  it.push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &l.g_wait_others));
  it.push_back(UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, UIData(ExitCheck), 6));
  // UIDialog receives the array without a count, so this default item has to come last to mark the
  // end.
  it.push_back(UIItem());
  // The window takes the network objects from the worker, or from the race
  // that left them installed.
  if (MultiInstalled() == mi) {
    MultiGrab();
    MultiUninstall();
  } else if (!mi->AmOwner()) {
    // In this case the worker still has the objects, for example right after MultiLobbyMenu made
    // them; the first poll already needs them here.
    mi->Grab();
  }
  // The array's address is taken only now, since each push_back may move the items.
  UIDialog d{title.Text(), "main_t.stp", -2, it.data(), LobbyIdle, "lobby"};
  UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_NONE);
  // Read before Release, after which the worker may step the client and change its state.
  bool race_starts = Client()->state == PGS_CAR_GET;
  mi->Release();
  SaveOptions();
  g_master = nullptr;
  return race_starts;
}

}  // namespace

// Cuts a chat text into pieces of at most WRAP_LEN characters, preferably at white space. Null and
// empty text give no pieces. Each pass removes at least one character, so the loop ends.
std::vector<std::string> MultiSplitChat(const char* text) {
  std::vector<std::string> out;
  std::string rest = text ? text : "";
  while (!rest.empty()) {
    if (rest.size() <= (size_t)WRAP_LEN) {
      out.push_back(rest);
      break;
    }
    size_t cut = std::string::npos;
    // Searches backwards from index 46 for the last white space that keeps the piece within the
    // limit.
    for (size_t i = WRAP_LEN; i-- > 0;)
      if (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\n') {
        cut = i;
        break;
      }
    // White space at index 0 would produce an empty piece, so it is treated like a single long
    // word and cut hard at 47.
    if (cut == std::string::npos || cut == 0) {
      out.push_back(rest.substr(0, WRAP_LEN));
      rest = rest.substr(WRAP_LEN);
    } else {
      // The white space at the cut is dropped: 60 characters with the last usable blank at 40 give
      // pieces of 40 and 19.
      out.push_back(rest.substr(0, cut));
      rest = rest.substr(cut + 1);
    }
  }
  return out;
}

// An empty password is passed as null, so the server is told that there is none.
RaceServer* CreateLobbyServer(SessionMgr* mgr, const ConnectionInfo& info) {
  return CreateRaceServer(mgr, info.game_name, info.password[0] ? info.password : nullptr);
}

PGClient* CreateLobbyClient(const ConnectionInfo& info, SessionMgr* mgr) {
  if (info.by_name) return CreatePGClientByName(mgr, info.game_name);
  return CreatePGClient(mgr, &info.remote);
}

// Builds the objects only if they are not live yet; after a race the lobby is entered again with
// the same ones, and info may then be null. Returns true when a race is to start.
bool MultiLobbyMenu(LiveMultiInfo* mi, ConnectionInfo* info) {
  ASSERT(mi);
  if (!mi->live.load() && info) {
    bool host = info->will_be_server != 0;
    // The session manager runs on "<main>" while the objects are made.
    mi->owner = TaskGetID();
    mi->sess_mgr = CreateSessionMgr(info->sock, host ? 9 : 1, 1, host ? 1 : 0);
    // The socket has been handed to the session manager, so the caller must not use it again, even
    // if the creation failed.
    info->sock = nullptr;
    if (!mi->sess_mgr || !mi->sess_mgr->Ok()) {
      LogReport("Multi: no session manager for the lobby");
      // Ownership goes back to the helper on this path too; live stays 0, so the window is not
      // opened.
      mi->SetOwner(mi->helper);
      return false;
    }
    mi->sess_mgr->SetConnectPassword(info->password);
    if (host) {
      mi->pgs = CreateLobbyServer(mi->sess_mgr, *info);
      // The host takes part through a client of his own, connected to the server just made;
      // without a server there is no client either.
      if (mi->pgs) mi->pgc = CreateLocalPGClient(mi->sess_mgr, mi->pgs->GetServiceId());
    } else {
      mi->pgc = CreateLobbyClient(*info, mi->sess_mgr);
    }
    // The precision limits how far the source is read, so a name that fills its field without a
    // terminator is not overrun as long as this buffer is no larger.
    snprintf(mi->name, sizeof mi->name, "%.*s", (int)sizeof mi->name - 1,
             info->by_name ? info->game_name : info->remote.desc.name);
    // The client decides: without one there is no state for the lobby to follow, and the check
    // below returns false.
    mi->live = mi->pgc ? 1 : 0;
    mi->SetOwner(mi->helper);
  }
  if (!mi->live.load()) return false;
  return RunLobbyWindow(mi);
}
