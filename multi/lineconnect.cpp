// The direct-cable and modem tabs of the connection screen. A call (or a
// cable waiting for its carrier) runs in a progress dialog, then the line
// check in another; a line that passed ends the screen with result 0.
#include "multi/lineconnect.h"

#include <cstdio>
#include <cstring>

#include "graphics/graphics_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/task.h"
#include "useful/timer.h"

namespace {

// How long a final status stays readable before its dialog closes.
constexpr uint32_t CLOSE_AFTER_MS = 2500;
// The longest HangUp blocks while waiting for the device to become idle.
constexpr uint32_t HANGUP_WAIT_MS = 3000;

// The panels of the screen that is open (the cable's and the modem's), and
// the one whose dialog runs.
TwoPlayerPanel* g_panels[2] = {};
// The idle callbacks receive no panel, so Connect sets this before the first dialog and clears it
// when done.
TwoPlayerPanel* g_active = nullptr;

// Zero means no deadline. The signed difference works across the timer's wrap: a deadline of
// 0xFFFFFF00 checked at 0x10 gives 272, which is due.
bool Due(uint32_t when) { return when && (int32_t)(TimerGetMs() - when) >= 0; }
void CloseLater(TwoPlayerPanel* p) {
  // Only the first call sets the deadline; idle calls this repeatedly, and moving it each time
  // would keep the dialog open for good.
  if (!p->closes) p->closes = TimerGetMs() + CLOSE_AFTER_MS;
}
void ShowStatus(TwoPlayerPanel* p, int status) { snprintf(p->text, sizeof p->text, "%s", LineStatusText(status)); }

// Calling (or a cable waiting): until the line connects, fails or is busy.
bool CallIdle(int*) {
  TwoPlayerPanel* p = g_active;
  int s = p->dev->GetStatus();
  ShowStatus(p, s);
  // These three statuses start the countdown, and any other cancels it. A line that connects at
  // 10000 ms closes the dialog at 12500 if it stays in one of them. The caller must then read the
  // status again, as closing does not mean connected.
  if (s == LDS_UNCONNECTED || s == LDS_CONNECTED || s == LDS_BUSY)
    CloseLater(p);
  else
    p->closes = 0;
  return Due(p->closes);
}

// Waiting for a call: answers it when it rings, until the line connects.
bool AnswerIdle(int*) {
  TwoPlayerPanel* p = g_active;
  int s = p->dev->GetStatus();
  if (s == LDS_INCOMING) {
    p->dev->Answer();
    // Read again so that the text shows the status after answering and not the ring.
    s = p->dev->GetStatus();
  }
  ShowStatus(p, s);
  // Unlike CallIdle, an unconnected line does not end the wait; only a connection or Cancel does.
  if (s == LDS_CONNECTED)
    CloseLater(p);
  else
    p->closes = 0;
  return Due(p->closes);
}

bool CheckIdle(int*) {
  TwoPlayerPanel* p = g_active;
  LineCheck* c = p->check;
  c->Step();
  if (!c->TimedOut()) {
    // A running estimate, separate from the final verdict: 10 sent, 4 parsed and 3 good leave 3
    // and read as fine, while one good fewer leaves 4 and does not.
    bool ok = c->Sent() - c->Parsed() - c->Good() < 4;
    snprintf(p->text, sizeof p->text, "%s",
             Xlat(ok ? "MultiTwoPlayerDialog:LineIsOk" : "MultiTwoPlayerDialog:LineIsNotOk"));
    return false;
  }
  // Runs once, as CloseLater makes closes non-zero, so the verdict stays fixed while it is
  // displayed. A lost connection takes precedence over the check's own result.
  if (!p->closes) {
    const char* key = p->dev->GetStatus() != LDS_CONNECTED ? "Multi:LostConnection"
                      : c->Passed()                        ? "MultiTwoPlayerDialog:FinalConnectionIsOk"
                                                           : "MultiTwoPlayerDialog:FinalConnectionIsUnusable";
    snprintf(p->text, sizeof p->text, "%s", Xlat(key));
    CloseLater(p);
  }
  return Due(p->closes);
}

// Also used when the panel holds no device, and then only the check is freed. The check goes first
// because it was built on the device.
void HangUp(TwoPlayerPanel* p) {
  delete p->check;
  p->check = nullptr;
  if (!p->dev) return;
  p->dev->Hangup();
  uint32_t start = TimerGetMs();
  // A cable reports idle at once; a modem is polled every 10 ms until its call is over or the time
  // is up.
  while (!p->dev->IsIdle() && TimerGetMs() - start < HANGUP_WAIT_MS) {
    p->dev->GetStatus();
    TaskSleep(10);
  }
  delete p->dev;
  p->dev = nullptr;
  p->passed = false;
}

// The line check on a connected line; true when it passed.
bool CheckLine(TwoPlayerPanel* p) {
  p->check = new LineCheck(p->dev);
  // The call dialog left its expired deadline here. Kept, it would make CheckIdle skip the verdict
  // and close as soon as the check timed out.
  p->closes = 0;
  p->text[0] = 0;
  bool cancelled = MultiProgressDialog(Xlat("MultiTwoPlayerDialog:CheckingLine"), p->text, CheckIdle);
  // The status is read again because the line can drop while the verdict is on the screen.
  bool ok = !cancelled && p->check->Passed() && p->dev->GetStatus() == LDS_CONNECTED;
  if (ok) p->host = p->check->IsHost();
  LogReport("Line check %s (%d sent, %d parsed, %d good, %d garbled)%s", ok ? "passed" : "failed", p->check->Sent(),
            p->check->Parsed(), p->check->Good(), p->check->Garbled(),
            ok ? (p->host ? ": this machine hosts" : ": the other machine hosts") : "");
  delete p->check;
  p->check = nullptr;
  return ok;
}

// Opens the selected device, calls or answers, checks the line. True ends
// the screen: the line waits in the panel.
bool Connect(TwoPlayerPanel* p, bool answer) {
  // Covers an empty list and a selection outside it before devices is indexed.
  if (p->count == 0 || p->selected < 0 || p->selected >= p->count) return false;
  LogAssertMsg(!p->dev, "!dev");
  const LineDeviceInfo& d = p->devices[p->selected];
  // The factory returns an object even for a port that failed to open, so both the pointer and
  // Ok() are tested, and the object is freed on failure.
  p->dev = d.create(d.number);
  if (!p->dev || !p->dev->Ok()) {
    delete p->dev;
    p->dev = nullptr;
    UIMessageDialog(Xlat("MultiTwoPlayer:CantOpenDevice"), Xlat(LineErrorText()));
    return false;
  }
  g_active = p;
  p->closes = 0;
  // Fills the text before the dialog's first frame, ahead of the first idle call.
  ShowStatus(p, p->dev->GetStatus());
  bool cancelled;
  if (answer) {
    cancelled = MultiProgressDialog(Xlat("MultiTwoPlayer:WaitingForCall"), p->text, AnswerIdle);
  } else {
    char title[96];
    if (d.can_dial) {
      // Stored before dialling, so the number is remembered even if the call fails.
      OptSetString("MULTI", "phone_number", p->phone);
      snprintf(title, sizeof title, "%s %s...", Xlat("MultiModem:ConnectingTo"), p->phone);
    } else {
      snprintf(title, sizeof title, "%s...", Xlat("MultiDirect:Connecting"));
    }
    // A cable ignores the number and just starts waiting for its carrier.
    p->dev->Dial(p->phone);
    cancelled = MultiProgressDialog(title, p->text, CallIdle);
  }
  // On success the device stays open in the panel until TwoPlayerPanelTake hands it over or
  // TwoPlayerPanelEnd hangs up; every other outcome goes through HangUp below.
  if (!cancelled && p->dev->GetStatus() == LDS_CONNECTED && CheckLine(p)) {
    p->passed = true;
    g_active = nullptr;
    return true;
  }
  LogReport("%s: %s", d.name, cancelled ? "cancelled, hanging up" : "no usable line, hanging up");
  HangUp(p);
  g_active = nullptr;
  return false;
}

// Sets the panel's groups as the window opens, before its first frame.
class PanelOpener : public Control {
 public:
  TwoPlayerPanel* panel = nullptr;
  void Open() override {
    if (panel) TwoPlayerPanelIdle(panel);
  }
  void Draw(Canvas*) override {}
};
// Same order as g_panels: 0 for the cable, 1 for the modem. The window's items point at these, so
// they must outlive the item list.
PanelOpener g_openers[2];

// Button callbacks get only an int, so each is bound to its panel by a fixed index.
bool DirectConnect(int) { return Connect(g_panels[0], false); }
bool ModemCall(int) { return Connect(g_panels[1], false); }
bool ModemAnswer(int) { return Connect(g_panels[1], true); }

}  // namespace

ProgressTextStyle::ProgressTextStyle() {
  UIStyleDef d{"euro10.fnt",
               UI_STYLE_CENTRE | UI_STYLE_BASELINE,
               GX_WHITE,
               GX_YELLOW,
               GX_BLACK,
               0,
               10,
               GX_LIGHTGREEN,
               GX_YELLOW,
               GX_BLACK,
               0,
               10,
               nullptr};
  id = UIStyle(d);
}

ProgressTextStyle::~ProgressTextStyle() { UIFreeStyle(id); }

// text is held by pointer and not copied here, so the idle callback updates the line by rewriting
// the caller's buffer. The style lives until UIRunDialog has returned.
bool MultiProgressDialog(const char* title, const char* text, UIIdleCallback idle) {
  static XlatString cancel("UI:Cancel");
  ProgressTextStyle style;
  UIItem items[] = {UIItem(ITEM_LABEL, 0, 160, 50, 0, 0, text, 0, {}, style.id),
                    UIItem(ITEM_BUTTON, UI_RESULT_BACK, 110, 153, 0, 0, cancel.Text(), 0, {}, 0), UIItem()};
  UIDialog d{title, "dialog1.stp", 0, items, idle, "net_progress"};
  return UIRunDialog(&d, 320, 200, UI_CENTRE, UI_CENTRE, UI_3D_NONE) == UI_RESULT_BACK;
}

// Overwrites the panel without freeing anything, so a panel used before must have gone through
// TwoPlayerPanelEnd. Its address is kept in g_panels and must stay valid until then.
void TwoPlayerPanelBegin(TwoPlayerPanel* p, int kind) {
  *p = TwoPlayerPanel{};
  p->kind = kind;
  p->count = LineEnumerate(p->devices, PANEL_DEVICES, kind);
  if (kind == LDT_TAPI) OptGetString("MULTI", "phone_number", p->phone, (int)sizeof p->phone);
  g_panels[kind == LDT_TAPI ? 1 : 0] = p;
}

// The items point into the panel for the names, the selection, the phone number and the group ids,
// so the panel must not move or go away while the window is open.
void TwoPlayerPanelItems(TwoPlayerPanel* p, std::vector<UIItem>* it) {
  static XlatString none("MultiModem:ThereAreNoDevicesAvailable"),
      in_use("MultiModem:ThisDeviceIsInUseByAnotherApplication"), answer("MultiModem:Answer"), call("MultiModem:Call"),
      number("MultiModem:PhoneNumber"), connect("MultiDirect:Connect");
  if (p->count == 0) {
    it->push_back(UIItem(ITEM_LABEL, 0, 50, 195, 0, 0, none.Text(), 0, {}, 12));
    return;
  }
  for (int i = 0; i < p->count; i++)
    it->push_back(UIItem(ITEM_RADIO, 0, 150, 140 + 30 * i, 0, 0, p->devices[i].name, i, &p->selected, 8));
  // Two groups share the area below the list, and TwoPlayerPanelIdle shows one of them at a time.
  // Each pair of ITEM_GROUP entries, 0 then 1, encloses a group.
  it->push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &p->g_in_use));
  it->push_back(UIItem(ITEM_LABEL, 0, 50, 295, 0, 0, in_use.Text(), 0, {}, 12));
  it->push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &p->g_in_use));
  it->push_back(UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, &p->g_actions));
  if (p->kind == LDT_TAPI) {
    it->push_back(UIItem(ITEM_BUTTON, 0, 40, 245, 0, 0, answer.Text(), 0, UIData(ModemAnswer), 1));
    it->push_back(UIItem(ITEM_BUTTON, 0, 40, 285, 0, 0, call.Text(), 0, UIData(ModemCall), 1));
    it->push_back(UIItem(ITEM_LABEL, 0, 150, 290, 0, 0, number.Text(), 0, {}, 12));
    it->push_back(UIItem(ITEM_TEXT_ENTRY, 0, 150, 300, 256, 16, 1, (int)sizeof p->phone, p->phone, 9));
  } else {
    it->push_back(UIItem(ITEM_BUTTON, 0, 40, 285, 0, 0, connect.Text(), 0, UIData(DirectConnect), 1));
  }
  it->push_back(UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, &p->g_actions));
  PanelOpener& o = g_openers[p->kind == LDT_TAPI ? 1 : 0];
  o.panel = p;
  it->push_back(UIItem(ITEM_CONTROL, 0, 0, 0, 1, 1, {}, 0, &o));
}

void TwoPlayerPanelIdle(TwoPlayerPanel* p) {
  // Until the groups have their ids there is nothing to show or hide.
  if (p->count == 0 || !p->g_actions) return;
  if (p->selected < 0 || p->selected >= p->count) p->selected = 0;
  int in_use = p->devices[p->selected].in_use ? 1 : 0;
  // Acts only on a change. shown_in_use starts at -1, which matches neither 0 nor 1, so the first
  // call always sets the groups.
  if (in_use == p->shown_in_use) return;
  p->shown_in_use = in_use;
  if (in_use) {
    UIHideGroup(p->g_actions);
    UIShowGroup(p->g_in_use);
  } else {
    UIShowGroup(p->g_actions);
    UIHideGroup(p->g_in_use);
  }
}

// The caller owns the returned device. Clearing dev keeps TwoPlayerPanelEnd from hanging up the
// line just handed over, and a second call returns null. *host is written only when a device is
// returned.
LineDevice* TwoPlayerPanelTake(TwoPlayerPanel* p, bool* host) {
  if (!p->passed || !p->dev) return nullptr;
  LineDevice* d = p->dev;
  p->dev = nullptr;
  p->passed = false;
  *host = p->host;
  return d;
}

void TwoPlayerPanelEnd(TwoPlayerPanel* p) {
  HangUp(p);
  if (p->kind == LDT_TAPI) OptSetString("MULTI", "phone_number", p->phone);
  // Clears the pointers to this panel, so that no button or opener reaches it after its owner has
  // freed it.
  for (TwoPlayerPanel*& q : g_panels)
    if (q == p) q = nullptr;
  for (PanelOpener& o : g_openers)
    if (o.panel == p) o.panel = nullptr;
}
