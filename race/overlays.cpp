// Countdown, escape menu and splashes.
#include "race/overlays.h"

#include <cstdio>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/dash.h"
#include "race/dash_local.h"
#include "race/overlays_local.h"
#include "race/session.h"
#include "race/session_local.h"
#include "race/world.h"
#include "race/world_local.h"
#include "ui/ui_api.h"
#include "useful/key.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/mouse.h"
#include "useful/task.h"
#include "useful/timer.h"
#include "useful/win.h"

namespace {

// Runs what lies over the race picture: the start countdown, the escape menu and centred splash
// messages, with one shared state reached through S(). The countdown needs CountdownBegin for its
// font and palettes, and CountdownEnd gives them back. Keys and mouse clicks both end in
// EscapeMenuChoose, which runs the menu's callbacks and closes it. Splashes go through SplashShow,
// which either flips a page of its own or draws on the current one.
constexpr unsigned kGoMs = 2500;
constexpr int kKeyEnter = 13, kKeySpace = 32, kKeyEscape = 27, kKeyUp = 294, kKeyDown = 296;

struct OverlayState {
  // Countdown.
  Font* font = nullptr;
  DualPalette* digits = nullptr;
  DualPalette* go = nullptr;
  unsigned go_time = 0;
  // Escape menu.
  EscapeMenu* current_menu = nullptr;
  int current_item = 0;
  int pressed_item = -1;  // the item the left button went down on
  bool escape_begun = false;
  // The escape menu's reminder of the car-recovery keys.
  char recovery[160] = "";
  // Splashes.
  unsigned loading_shown = 0;
};

OverlayState& S() {
  static OverlayState s;
  return s;
}

int ScreenW(Canvas* page) { return page ? page->wid : gx_screen_wid; }
int ScreenH(Canvas* page) { return page ? page->hit : gx_screen_hit; }

// Indexed by the kind given to EscapeMenuOpenKind. Resume and escape_id carry ESCAPE_NO_CHOICE, so
// both close the menu without calling on_choice. The null rows only fill the four slots, and
// num_items must match the filled ones.
EscapeMenu g_menus[3] = {
    {{{"EscapeMenu:Resume", ESCAPE_NO_CHOICE}, {"EscapeMenu:Restart", 0}, {"EscapeMenu:EndRace", 1}, {nullptr, 0}},
     3,
     ESCAPE_NO_CHOICE,
     EscapeMenuOnOpen,
     EscapeMenuOnClose,
     EscapeMenuOnChoice},
    {{{"EscapeMenu:Resume", ESCAPE_NO_CHOICE}, {"EscapeMenu:Restart", 2}, {"EscapeMenu:EndRace", 3}, {nullptr, 0}},
     3,
     ESCAPE_NO_CHOICE,
     EscapeMenuOnOpen,
     EscapeMenuOnClose,
     EscapeMenuOnChoice},
    {{{"EscapeMenu:Resume", ESCAPE_NO_CHOICE}, {"EscapeMenuMulti:Disconnect", 3}, {nullptr, 0}, {nullptr, 0}},
     2,
     ESCAPE_NO_CHOICE,
     EscapeMenuOnOpen,
     EscapeMenuOnClose,
     EscapeMenuOnChoice},
};

void CheckMenu() {
  OverlayState& s = S();
  ASSERT(s.current_menu);
  ASSERT(s.current_item >= 0);
  ASSERT(s.current_item < s.current_menu->num_items);
}

}  // namespace

// ---------------------------------------------------------------- countdown

void CountdownBegin() {
  OverlayState& s = S();
  s.font = gxFontLoad("r_euro19.fnt");
  s.digits = gxPaletteAlloc();
  gxPaletteGradient(s.digits, 0xFFE67FE6, 0x39E11CE1);
  s.go = gxPaletteAlloc();
  gxPaletteGradient(s.go, 0x078003C0, 0x18E30C63);
  s.go_time = 0;
}

// The pointers are cleared after freeing, so a second call frees nothing and CountdownDraw,
// finding no font, draws no text.
void CountdownEnd() {
  OverlayState& s = S();
  if (s.font) gxFontFree(s.font);
  if (s.digits) gxPaletteFree(s.digits);
  if (s.go) gxPaletteFree(s.go);
  s.font = nullptr;
  s.digits = s.go = nullptr;
}

// Keeps state between calls: the first call with value 0 starts GO's time, and a nonzero value
// clears it for the next countdown. If 0 is first seen at 10000, GO shows for readings up to
// 12499.
char CountdownGlyph(int value, unsigned now, bool* go) {
  OverlayState& s = S();
  *go = false;
  // A reading of 0 is stored as 1, because 0 means not started.
  if (value != 0)
    s.go_time = 0;
  else if (s.go_time == 0)
    s.go_time = now ? now : 1;
  // Index 1 to 3 gives the digit, 4 and 5 a space, which CountdownDraw skips; the X only fills
  // index 0.
  if (value >= 1 && value <= 5) return "X123  "[value];
  if (value == 0 && now - s.go_time < kGoMs) *go = true;
  return 0;
}

void CountdownDraw(Canvas* page) {
  OverlayState& s = S();
  if (!RaceIsOver() && s.font) {
    bool go = false;
    char c = CountdownGlyph(WorldGetCountdown(), TimerGetMs(), &go);
    int x = ScreenW(page) / 2, y = ScreenH(page) / 2;
    if (c && c != ' ') {
      char text[2] = {c, 0};
      gxFontPrintf(s.font, s.digits, 36, x, y, "%s", text);
      DashNoteText(s.font, 36, x, y, text);
    }
    if (go) {
      gxFontPrintf(s.font, s.go, 36, x, y, "%s", Xlat("Countdown:GO"));
      DashNoteText(s.font, 36, x, y, Xlat("Countdown:GO"));
    }
  }
  // The countdown is the last of the race's texts on the page.
  DashWriteNotes();
}

// ---------------------------------------------------------------- escape menu

void EscapeBegin() {
  S().current_menu = nullptr;
  S().current_item = 0;
  S().escape_begun = true;
}

void EscapeEnd() {
  S().current_menu = nullptr;
  S().escape_begun = false;
}

void EscapeMenuOpen(EscapeMenu* menu) {
  ASSERT(menu);
  OverlayState& s = S();
  if (s.current_menu) return;
  s.current_item = 0;
  s.pressed_item = -1;
  // Set before on_open runs, so the callback already finds the menu open.
  s.current_menu = menu;
  s.recovery[0] = 0;  // read at the first draw
  if (menu->on_open) menu->on_open();
}

void EscapeMenuOpenKind(int kind) {
  if (kind < 0 || kind > 2) kind = 0;
  EscapeMenuOpen(&g_menus[kind]);
}

bool EscapeMenuIsOpen() { return S().current_menu != nullptr; }
int EscapeMenuSelected() { return S().current_item; }

void EscapeMenuKey(int key) {
  CheckMenu();
  OverlayState& s = S();
  EscapeMenu* m = s.current_menu;
  switch (key) {
    case kKeyEnter:
    case kKeySpace:
      EscapeMenuChoose(m->item[s.current_item].id);
      break;
    case kKeyEscape:
      EscapeMenuChoose(m->escape_id);
      break;
    case kKeyUp:
      s.current_item = s.current_item == 0 ? m->num_items - 1 : s.current_item - 1;
      break;
    case kKeyDown:
      s.current_item = s.current_item + 1 >= m->num_items ? 0 : s.current_item + 1;
      break;
    default:
      break;
  }
}

// The menu counts as open until on_choice and then on_close have returned, so an EscapeMenuOpen
// made from either callback is ignored. With no menu open, nothing happens.
void EscapeMenuChoose(int id) {
  OverlayState& s = S();
  EscapeMenu* m = s.current_menu;
  if (!m) return;
  if (id != ESCAPE_NO_CHOICE && m->on_choice) m->on_choice(id);
  if (m->on_close) m->on_close();
  s.current_menu = nullptr;
}

namespace {
// Centres n rows, 60 apart, on height h. With h 480 and n 3 the first is at (480 - 180 + 60) / 2 =
// 180, then 240 and 300.
int ItemY(int h, int n, int i) { return (h - n * 60 + 60) / 2 + 60 * i; }
}  // namespace

// Measures the items with the same font number and ItemY rows as EscapeMenuDraw; change both
// together or clicks miss the text.
int EscapeMenuItemAt(int x, int y, int w, int h) {
  EscapeMenu* m = S().current_menu;
  if (!m) return -1;
  constexpr int kSlack = 6;
  for (int i = 0; i < m->num_items; i++) {
    int l, t, r, b;
    UITextExtent(5, Xlat(m->item[i].text), w / 2, ItemY(h, m->num_items, i), &l, &t, &r, &b);
    if (x >= l - kSlack && x < r + kSlack && y >= t - kSlack && y < b + kSlack) return i;
  }
  return -1;
}

void EscapeMenuMouse(int type, int x, int y) {
  OverlayState& s = S();
  EscapeMenu* m = s.current_menu;
  if (!m) return;
  int item = EscapeMenuItemAt(x, y, gx_screen_wid, gx_screen_hit);
  if (item >= 0 && (type == MOUSE_MOVE || type == MOUSE_LEFT_DOWN)) s.current_item = item;
  // A press off the items stores -1, so letting go over an item afterwards chooses nothing.
  if (type == MOUSE_LEFT_DOWN) s.pressed_item = item;
  if (type == MOUSE_LEFT_UP) {
    bool chosen = item >= 0 && item == s.pressed_item;
    s.pressed_item = -1;
    if (chosen) EscapeMenuChoose(m->item[item].id);
  }
}

void EscapeRecoveryText(char* out, int n) {
  ControlBinding airlift{}, help{};
  BindingRead(&airlift, "airlift");
  BindingRead(&help, "help");
  char a[64], h[64];
  BindingGetDisplayName(a, sizeof a, airlift);
  BindingGetDisplayName(h, sizeof h, help);
  snprintf(out, (size_t)n, "%s: %s    %s: %s", a, Xlat("EscapeMenu:AirliftHint"), h, Xlat("EscapeMenu:HelpHint"));
}

void EscapeMenuDraw(Canvas* page) {
  CheckMenu();
  OverlayState& s = S();
  EscapeMenu* m = s.current_menu;
  int h = ScreenH(page), n = m->num_items;
  for (int i = 0; i < n; i++)
    UIDrawText(5, ScreenW(page) / 2, ItemY(h, n, i), Xlat(m->item[i].text), i == s.current_item ? 3 : 0);
  // Built once per opening, since EscapeMenuOpen blanks it; a key bound anew meanwhile shows at
  // the next opening.
  if (!s.recovery[0]) EscapeRecoveryText(s.recovery, sizeof s.recovery);
  UIDrawText(12, (ScreenW(page) - UITextWidth(12, s.recovery)) / 2, (h - n * 60 + 60) / 2 + 60 * n, s.recovery, 0);
}

// ---------------------------------------------------------------- splashes

void SplashShow(const char* stamp, const char* text, bool present) {
  Canvas page;
  Canvas* old = nullptr;
  // With present set, a page is locked, drawn and flipped at once, and a failed lock shows
  // nothing. Otherwise the drawing goes to the current page and no flip is made.
  if (present) {
    if (!gxLockPage(&page)) return;
    old = gxSetPage(&page);
  }
  int w = gx_page ? gx_page->wid : gx_screen_wid, h = gx_page ? gx_page->hit : gx_screen_hit;
  Stamp* st = stamp ? gxStampGet(stamp) : nullptr;
  if (st) {
    gxStampDraw(st, (w - gxStampWidth(st)) / 2, (h - gxStampHeight(st)) / 2, 0, nullptr);
  } else {
    // Half the box width, leaving 10 pixels on each side of the text: a text 100 wide gives c = 60
    // and a box 120 wide.
    int c = (UITextWidth(14, text ? text : "") + 20) / 2;
    gxFillRect(w / 2 - c, h / 2 - 15, w / 2 + c, h / 2 + 15, GX_WHITE);
    gxFillRect(w / 2 - c + 2, h / 2 - 13, w / 2 + c - 2, h / 2 + 13, GX_BLACK);
  }
  if (text) UIDrawText(14, w / 2, h / 2 + 4, text, 0);
  if (present) {
    // The old page goes back before the unlock, so later drawing does not reach the local Canvas,
    // which ends with this call.
    gxSetPage(old);
    gxUnlockPage();
    gxFlip();
  }
  if (st) gxStampRelease(st);
}

void SplashShowText(const char* text) { SplashShow(nullptr, text, true); }

void SplashLoading() {
  SplashShow("load.stp", Xlat("Splash:Loading"), true);
  S().loading_shown = TimerGetMs();
}

void SplashLoadingDraw() {
  SplashShow("load.stp", Xlat("Splash:Loading"), false);
  S().loading_shown = TimerGetMs();
}

void SplashWait() {
  unsigned until = S().loading_shown;
  for (int guard = 0; guard < 100 && (int)(until - TimerGetMs()) > 0; guard++) {
    WinPumpMessages();
    TaskSleep(50);
  }
}

int SplashWaitKey(int seconds) {
  unsigned until = TimerGetMs() + (unsigned)seconds * 1000u;
  for (;;) {
    WinPumpMessages();
    // Tested before the time, so a key already waiting is taken even when seconds is 0.
    if (KeyHit()) return KeyGet();
    // The signed difference stays right when the 32-bit millisecond count wraps during the wait.
    if ((int)(until - TimerGetMs()) <= 0) return 0;
    TaskSleep(20);
  }
}

void SplashYouWin() {
  SplashShowText(Xlat("Splash:YouWin"));
  SplashWaitKey(10);
}
void SplashYouLose() {
  SplashShowText(Xlat("Splash:YouLose"));
  SplashWaitKey(6);
}
void SplashDNF() {
  SplashShowText(Xlat("Splash:DNF"));
  SplashWaitKey(6);
}
void SplashSeriesVictory() {
  SplashShowText(Xlat("Splash:SeriesVictoryMessage"));
  SplashWaitKey(120);
}
void SplashSeriesLoser() {
  SplashShowText(Xlat("Splash:SeriesLoserMessage"));
  SplashWaitKey(120);
}
