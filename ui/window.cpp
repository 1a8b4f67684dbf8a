// Windows of widgets: the window table, the modal loop with its input
// dispatch, focus, hover and capture, widget groups, the dirty repaint, the
// 3D passes, the mouse cursor and the page flip.
#include "graphics/graphics_api.h"
#include "ui/ui_local.h"
#include "useful/hash.h"
#include "useful/log.h"
#include "useful/mouse.h"
#include "useful/win.h"

WidgetWindow::WidgetWindow(const char* bg, int ax, int ay, int aw, int ah, int m3d)
    : x(ax), y(ay), w(aw), h(ah), mode3d(m3d) {
  ASSERT(aw > 0 && ah > 0);
  if (bg) background = gxStampGet(bg);
  gxCanvasCreateScreen(&page, aw, ah);
}

WidgetWindow::~WidgetWindow() {
  for (int i = 0; i < num_widgets; ++i) delete widgets[i];
  num_widgets = 0;
  gxCanvasFree(&page);
  gxStampRelease(background);
}

void WidgetWindow::Add(Widget* wp) {
  ASSERT(num_widgets < MAX_WIDGETS);
  widgets[num_widgets++] = wp;
  if (wp->CanFocus() && !focus) SetFocus(wp);
  wp->groups = current_group;
  wp->window = this;
  wp->Attach();
}

void WidgetWindow::SetFocus(Widget* wp) {
  if (wp == focus) return;
  if (focus) focus->LostFocus();
  focus = wp;
  if (wp) wp->GotFocus();
}

int WidgetWindow::IndexOf(Widget* wp) {
  for (int i = 0; i < num_widgets; ++i)
    if (widgets[i] == wp) return i;
  return -1;
}

void WidgetWindow::FocusNext() {
  if (!focus) return;
  int i = IndexOf(focus);
  if (i < 0) {
    LogReport("Couldn't find widget");
    return;
  }
  for (int j = i + 1; j < num_widgets; ++j)
    if (widgets[j]->CanFocus()) {
      SetFocus(widgets[j]);
      return;
    }
}

void WidgetWindow::FocusPrev() {
  if (!focus) return;
  int i = IndexOf(focus);
  if (i < 0) {
    LogReport("Couldn't find widget");
    return;
  }
  for (int j = i - 1; j >= 0; --j)
    if (widgets[j]->CanFocus()) {
      SetFocus(widgets[j]);
      return;
    }
}

void WidgetWindow::FocusId(int id) {
  for (int i = 0; i < num_widgets; ++i)
    if (widgets[i]->CanFocus() && widgets[i]->GetId() == id) {
      SetFocus(widgets[i]);
      return;
    }
}

int WidgetWindow::HitTest(int px, int py) {
  for (int i = num_widgets - 1; i >= 0; --i) {
    Widget* wp = widgets[i];
    if (wp->enabled && wp->visible && wp->HitTest(px, py)) return i;
  }
  return -1;
}

void WidgetWindow::OpenAll() {
  for (int i = 0; i < num_widgets; ++i) widgets[i]->Open();
}

void WidgetWindow::CloseAll() {
  for (int i = 0; i < num_widgets; ++i) widgets[i]->Close();
}

void WidgetWindow::PollAll() {
  for (int i = 0; i < num_widgets; ++i) widgets[i]->Poll();
  // Widgets shown, hidden or moved under a pointer at rest.
  Track(ui_state.mouse_x - x, ui_state.mouse_y - y);
  if (capture)
    ui_state.cursor = capture->GetCursor();
  else if (hover)
    ui_state.cursor = hover->GetCursor();
  else
    ui_state.cursor = nullptr;
}

void WidgetWindow::Render3D() {
  for (int i = 0; i < num_widgets; ++i)
    if (widgets[i]->visible) widgets[i]->Render3D();
}

// ---- Mouse and keys --------------------------------------------------------

// A press: the widget hit (or none) takes the mouse until the release and,
// when it can, the focus. Ignored while a widget has the mouse.
Widget* WidgetWindow::Capture(int px, int py) {
  if (capture) return nullptr;
  int i = HitTest(px, py);
  capture = i >= 0 ? widgets[i] : nullptr;
  if (capture && capture != focus && capture->CanFocus()) SetFocus(capture);
  return capture;
}

// A release goes to the widget that took the press.
Widget* WidgetWindow::Release() {
  Widget* c = capture;
  capture = nullptr;
  return c;
}

void WidgetWindow::LDown(int px, int py) {
  Track(px, py);
  if (Widget* w = Capture(px, py)) w->LDown(px, py);
}

void WidgetWindow::LUp(int px, int py) {
  if (Widget* w = Release()) w->LUp(px, py);
}

void WidgetWindow::RDown(int px, int py) {
  Track(px, py);
  if (Widget* w = Capture(px, py)) w->RDown(px, py);
}

void WidgetWindow::RUp(int px, int py) {
  if (Widget* w = Release()) w->RUp(px, py);
}

void WidgetWindow::Track(int px, int py) {
  int i = HitTest(px, py);
  Widget* hit = i >= 0 ? widgets[i] : nullptr;
  if (capture && hit != capture) hit = nullptr;
  if (hit == hover) return;
  if (hover) hover->Leave();
  hover = hit;
  if (hover) hover->Enter();
}

void WidgetWindow::Move(int px, int py) {
  Track(px, py);
  if (hover)
    hover->Move(px, py);
  else if (capture)
    capture->Move(px, py);
}

void WidgetWindow::Key(KeyCode key) {
  if (capture) return;
  if (focus && focus->Key(key)) return;
  for (int i = 0; i < num_widgets; ++i) {
    Widget* wp = widgets[i];
    if (wp == focus || !wp->visible || !wp->enabled) continue;
    if (wp->Key(key)) return;
  }
}

// ---- Groups ----------------------------------------------------------------

int WidgetWindow::BeginGroup(int* pgroup) {
  ASSERT(pgroup);
  UI_ASSERT(next_group != 0, "Too many groups--can only have 32");
  uint32_t bit = next_group;
  *pgroup = (int)bit;
  next_group <<= 1;
  current_group |= bit;
  return (int)bit;
}

void WidgetWindow::EndGroup(int* pgroup) {
  ASSERT(pgroup);
  UI_ASSERT(current_group & (uint32_t)*pgroup, "current_group & *pgroup");
  current_group &= ~(uint32_t)*pgroup;
}

void WidgetWindow::HideGroup(uint32_t mask) {
  if (hidden & mask) return;
  hidden |= mask;
  for (int i = 0; i < num_widgets; ++i) {
    Widget* wp = widgets[i];
    if (!(wp->groups & hidden)) continue;
    if (wp->visible) wp->dirty = 1;
    wp->visible = 0;
  }
}

void WidgetWindow::ShowGroup(uint32_t mask) {
  if (!(hidden & mask)) return;
  hidden &= ~mask;
  for (int i = 0; i < num_widgets; ++i) {
    Widget* wp = widgets[i];
    if (wp->groups & hidden) continue;
    wp->visible = 1;
    wp->dirty = 1;
  }
}

void WidgetWindow::DisableGroup(uint32_t mask) {
  if (disabled & mask) return;
  disabled |= mask;
  for (int i = 0; i < num_widgets; ++i) {
    Widget* wp = widgets[i];
    if (!(wp->groups & disabled) || !wp->enabled) continue;
    wp->enabled = 0;
    wp->Redraw();
  }
}

void WidgetWindow::EnableGroup(uint32_t mask) {
  if (!(disabled & mask)) return;
  disabled &= ~mask;
  for (int i = 0; i < num_widgets; ++i) {
    Widget* wp = widgets[i];
    if ((wp->groups & disabled) || wp->enabled) continue;
    wp->enabled = 1;
    wp->Redraw();
  }
}

// ---- Drawing ----------------------------------------------------------------

void WidgetWindow::PaintBackground() {
  int sw = background ? gxStampWidth(background) : 0, sh = background ? gxStampHeight(background) : 0;
  bool covers = background && sw >= page.wid && sh >= page.hit;
  if (!covers) gxClear(GX_BLACK);
  if (!background) return;
  int hx, hy;
  gxStampHotspot(background, &hx, &hy);
  if (covers || page.wid > 2 * sw || page.hit > 2 * sh) {
    gxStampDraw(background, hx, hy, 0, nullptr);
    return;
  }
  // A window grown past its background (a dialog fitted to its text): each
  // quarter shows the background's matching corner, so its frame surrounds
  // the whole window.
  Canvas saved = page;
  int mx = page.wid / 2, my = page.hit / 2;
  for (int q = 0; q < 4; ++q) {
    bool right = q & 1, bottom = q & 2;
    if (!UINarrowClip(saved, right ? mx : 0, bottom ? my : 0, right ? page.wid : mx, bottom ? page.hit : my)) continue;
    gxStampDraw(background, (right ? page.wid - sw : 0) + hx, (bottom ? page.hit - sh : 0) + hy, 0, nullptr);
  }
  gxSetClip(&page, saved.clip_x1, saved.clip_y1, saved.clip_x2, saved.clip_y2);
}

void WidgetWindow::Draw(Canvas* screen) {
  gxSetPage(&page);
  if (full_redraw) PaintBackground();
  bool marked[MAX_WIDGETS];
  bool any = false;
  for (int i = 0; i < num_widgets; ++i) {
    Widget* wp = widgets[i];
    bool dirty = wp->TakeDirty();
    marked[i] = (dirty || full_redraw) && wp->Width() > 0 && wp->Height() > 0;
    any |= marked[i];
    if (marked[i] && !full_redraw) {
      gxSetClip(&page, wp->x1, wp->y1, wp->x2, wp->y2);
      PaintBackground();
      gxResetClip(&page);
    }
  }
  if (any && !full_redraw) {
    // Each pass spreads from what the passes before it marked, so four
    // passes reach widgets up to four overlaps away.
    bool from[MAX_WIDGETS];
    for (int pass = 0; pass < 4; ++pass) {
      for (int i = 0; i < num_widgets; ++i) from[i] = marked[i];
      for (int i = 0; i < num_widgets; ++i) {
        if (!from[i]) continue;
        Widget* a = widgets[i];
        for (int j = 0; j < num_widgets; ++j) {
          Widget* b = widgets[j];
          if (marked[j] || !b->visible || b->Width() <= 0 || b->Height() <= 0) continue;
          if (b->x1 < a->x2 && b->y1 < a->y2 && a->x1 < b->x2 && a->y1 < b->y2) marked[j] = true;
        }
      }
    }
  }
  for (int i = 0; i < num_widgets; ++i) {
    Widget* wp = widgets[i];
    if (!marked[i] || !wp->visible) continue;
    if (wp->x2 <= 0 || wp->y2 <= 0 || wp->x1 >= page.wid || wp->y1 >= page.hit) continue;
    gxSetClip(&page, wp->x1, wp->y1, wp->x2, wp->y2);
    UIDumpDrawBegin(wp);
    wp->Draw(&page);
    UIDumpDrawEnd();
    gxResetClip(&page);
    ++draws;
  }
  full_redraw = false;
  gxSetPage(screen);
  gxBlit(&page, x, y);
}

// ---- The module's windows and loop -------------------------------------------

namespace {

void SendMove(WidgetWindow* ww) { ww->Move(ui_state.mouse_x - ww->x, ui_state.mouse_y - ww->y); }

void Dispatch(WidgetWindow* ww, const MouseEvent& e) {
  int px = e.x - ww->x, py = e.y - ww->y;
  switch (e.type) {
    case MOUSE_LEFT_DOWN:
      ww->LDown(px, py);
      break;
    case MOUSE_LEFT_UP:
      ww->LUp(px, py);
      break;
    case MOUSE_RIGHT_DOWN:
      ww->RDown(px, py);
      break;
    case MOUSE_RIGHT_UP:
      ww->RUp(px, py);
      break;
    case MOUSE_MOVE:
      ww->Move(px, py);
      break;
    default:
      break;  // middle button
  }
}

// True when the windows leave part of the screen uncovered and nothing else
// draws there (no 3D pass before the composition).
// Frames drawn unchanged before a still screen stops drawing: enough for
// every page of the flip chain to hold the same picture.
constexpr int kStillFrames = 3;
// How long a still screen sleeps on events before it polls its widgets.
constexpr int kStillWaitMs = 30;

// Where the windows stand, to see one move.
uint32_t WindowPlaces() {
  uint32_t h = kFnv32Basis;
  for (WidgetWindow* ww : ui_state.windows) {
    uint32_t v[3] = {(uint32_t)(uintptr_t)ww, ww ? (uint32_t)ww->x : 0, ww ? (uint32_t)ww->y : 0};
    h = Fnv1a32(v, sizeof v, h);
  }
  return h;
}

// True when this frame may show something the last one did not: a widget or
// a window to draw, a 3D pass (turning previews, replays), a window moved, a
// new cursor. Idle callbacks change the screen through the widgets' data,
// which their polls turn into dirty widgets.
bool ScreenMayChange() {
  for (WidgetWindow* ww : ui_state.windows) {
    if (!ww) continue;
    if (ww->full_redraw || ww->mode3d != UI_3D_NONE) return true;
    for (int i = 0; i < ww->num_widgets; ++i)
      if (ww->widgets[i]->dirty) return true;
  }
  if (WindowPlaces() != ui_state.drawn_places || UINoticeShown() != ui_state.drawn_notice) return true;
  Stamp* cursor = ui_state.cursor ? ui_state.cursor : ui_state.default_cursor;
  return cursor != ui_state.drawn_cursor || ui_state.mouse_x != ui_state.drawn_mouse_x ||
         ui_state.mouse_y != ui_state.drawn_mouse_y;
}

bool ScreenNeedsClear(int sw, int sh) {
  bool covered = false;
  for (WidgetWindow* ww : ui_state.windows) {
    if (!ww) continue;
    if (ww->mode3d == UI_3D_BEFORE) return false;
    if (ww->x <= 0 && ww->y <= 0 && ww->x + ww->w >= sw && ww->y + ww->h >= sh) covered = true;
  }
  return !covered;
}

// The window is being run: the current one or one under it.
bool Running(const WidgetWindow* ww) {
  for (int i = 0; i < ui_state.run_depth; ++i)
    if (ui_state.run_stack[i] == ww) return true;
  return false;
}

// A window from slot `from` on is drawn over the whole of ww.
bool CoveredFrom(int from, const WidgetWindow* ww) {
  for (int i = from; i < MAX_WINDOWS; ++i) {
    const WidgetWindow* o = ui_state.windows[i];
    if (o && o->x <= ww->x && o->y <= ww->y && o->x + o->w >= ww->x + ww->w && o->y + o->h >= ww->y + ww->h)
      return true;
  }
  return false;
}

}  // namespace

void UICursorBegin() {
  ui_state.current = nullptr;
  for (WidgetWindow*& w : ui_state.windows) w = nullptr;
  ui_state.default_cursor = gxStampGet("cursor.stp");
  ui_state.cursor = nullptr;
}

void UICursorEnd() {
  gxStampRelease(ui_state.default_cursor);
  ui_state.default_cursor = nullptr;
  ui_state.cursor = nullptr;
}

WidgetWindow* UINewWindow(const char* background, int x, int y, int w, int h, int mode3d) {
  UI_CHECK();
  int slot = -1;
  for (int i = 0; i < MAX_WINDOWS && slot < 0; ++i)
    if (!ui_state.windows[i]) slot = i;
  if (slot < 0) LogPanic("Can't allocate another window (increase MAX_WINDOWS)");
  WidgetWindow* ww = new WidgetWindow(background, x, y, w, h, mode3d);
  ui_state.windows[slot] = ww;
  ui_state.still_frames = 0;
  return ww;
}

void UIDeleteWindow(WidgetWindow* ww) {
  UI_CHECK();
  UI_ASSERT(ui_state.current != ww, "current_window != ww");
  for (WidgetWindow*& slot : ui_state.windows)
    if (slot == ww) {
      slot = nullptr;
      delete ww;
      ui_state.still_frames = 0;
      return;
    }
  LogPanic("Deleting unmanaged window");
}

void UIAddWidget(WidgetWindow* ww, Widget* wp) {
  ASSERT(ww);
  ASSERT(wp);
  ww->Add(wp);
}

void UISetIdle(WidgetWindow* ww, void (*idle)()) {
  ASSERT(ww);
  ww->idle = idle;
}

void UISetWindowName(WidgetWindow* ww, const char* name) {
  ASSERT(ww);
  ww->name = name;
}

namespace {

// Presses and keys that came before a window opened (clicks made during a
// race, keys typed while a screen loaded) were meant for no widget of it:
// they are dropped, only the pointer's place is kept.
void DropEarlierInput() {
  MouseHit();  // pumps the messages
  KeyFlush();
  MouseEvent e;
  while (MouseGetEvent(&e)) {
    ui_state.mouse_x = e.x;
    ui_state.mouse_y = e.y;
  }
}

}  // namespace

int UIRunWindow(WidgetWindow* ww) {
  UI_CHECK();
  ASSERT(ww);
  WidgetWindow* previous = ui_state.current;
  ui_state.current = ww;
  UI_ASSERT(ui_state.run_depth < MAX_WINDOWS, "run_depth < MAX_WINDOWS");
  ui_state.run_stack[ui_state.run_depth++] = ww;
  ww->OpenAll();
  ui_state.done = false;
  ui_state.result = 0;
  ui_state.cursor = nullptr;
  ui_state.still_frames = 0;
  DropEarlierInput();
  SendMove(ww);
  while (!ui_state.done) {
    UIFrame();
    if (ui_state.current && ui_state.current->idle) ui_state.current->idle();
  }
  ui_state.done = false;
  ww->CloseAll();
  ui_state.run_stack[--ui_state.run_depth] = nullptr;
  ui_state.current = previous;
  ui_state.cursor = nullptr;
  ui_state.still_frames = 0;
  if (previous) SendMove(previous);
  UIDumpUpdate();
  return ui_state.result;
}

namespace {

// A key waits while a mouse event that came before it is still waiting.
bool KeyDueNow() {
  uint32_t key, mouse;
  if (!KeyPeekStamp(&key)) return false;
  return !MousePeekStamp(&mouse) || !InputStampBefore(mouse, key);
}

void TakeKey() {
  KeyCode k = KeyGet();
  if (ui_state.current) ui_state.current->Key(k);
  UIDumpInput();
}

}  // namespace

void UIFrame() {
  UI_CHECK();
  if (ui_state.frame_hook) ui_state.frame_hook();
  UIUpdateFrameTime();
  // The two queues are taken in the order their input came: a key pressed
  // before a click reaches the window before the press, and one pressed
  // after the click waits until the release has been handled (where it may
  // open a view that reads the keys itself).
  MouseHit();  // pumps the messages
  bool input = false;
  bool key_first = KeyDueNow();
  if (key_first) {
    input = true;
    TakeKey();
  }
  MouseEvent e;
  if (!(key_first && ui_state.done) && MouseGetEvent(&e)) {
    input = true;
    ui_state.mouse_x = e.x;
    ui_state.mouse_y = e.y;
    if (ui_state.current) Dispatch(ui_state.current, e);
    UIDumpInput();
  }
  if (!key_first && KeyDueNow()) {
    input = true;
    TakeKey();
  }
  if (ui_state.current) ui_state.current->PollAll();
  UIDumpUpdate();
  if (ui_state.done) return;
  // A still screen on a real display waits for input instead of drawing the
  // same picture again; headless runs and benchmarks always draw.
  if (input || ScreenMayChange()) {
    ui_state.still_frames = 0;
  } else if (ui_state.still_frames >= kStillFrames && gxPacingActive()) {
    WinWaitMessages(kStillWaitMs);
    return;
  } else {
    ++ui_state.still_frames;
  }
  for (WidgetWindow* ww : ui_state.windows)
    if (ww && ww->mode3d == UI_3D_BEFORE) {
      mrBeginFrame();
      ww->Render3D();
      mrEndFrame();
    }
  if (ui_state.done) return;
  Canvas screen;
  if (!gxLockPage(&screen)) return;
  if (ScreenNeedsClear(screen.wid, screen.hit)) gxClear(GX_BLACK);
  // A running window's 3D pass goes over its own 2D and under the windows
  // drawn after it: a preview stays alive under a modal dialog.
  for (int i = 0; i < MAX_WINDOWS; ++i) {
    WidgetWindow* ww = ui_state.windows[i];
    if (!ww) continue;
    ww->Draw(&screen);
    if (ww->mode3d != UI_3D_AFTER || !Running(ww) || CoveredFrom(i + 1, ww)) continue;
    gxUnlockPage();
    mrBeginFrame();
    ww->Render3D();
    mrEndFrame();
    if (!gxLockPage(&screen)) return;
    gxSetPage(&screen);
  }
  Stamp* cursor = ui_state.cursor ? ui_state.cursor : ui_state.default_cursor;
  if (cursor) gxStampDraw(cursor, ui_state.mouse_x, ui_state.mouse_y, 0, nullptr);
  ui_state.drawn_cursor = cursor;
  ui_state.drawn_places = WindowPlaces();
  ui_state.drawn_notice = UINoticeShown();
  ui_state.drawn_mouse_x = ui_state.mouse_x;
  ui_state.drawn_mouse_y = ui_state.mouse_y;
  gxUnlockPage();
  gxFlipPaced();
}

void UIEndLoop(int result) {
  ui_state.done = true;
  ui_state.result = result;
}

void UIFocusId(WidgetWindow* ww, int id) {
  ASSERT(ww);
  ww->FocusId(id);
}

int UIBeginGroup(WidgetWindow* ww, int* pgroup) {
  ASSERT(ww);
  return ww->BeginGroup(pgroup);
}

void UIEndGroup(WidgetWindow* ww, int* pgroup) {
  ASSERT(ww);
  ww->EndGroup(pgroup);
}

void UIHideGroup(int mask) {
  if (!ui_state.current) LogPanic("UIHideGroup(): No active window");
  ui_state.current->HideGroup((uint32_t)mask);
}

void UIShowGroup(int mask) {
  if (!ui_state.current) LogPanic("UIShowGroup(): No active window");
  ui_state.current->ShowGroup((uint32_t)mask);
}

void UIDisableGroup(int mask) {
  if (!ui_state.current) LogPanic("UIDisableGroup(): No active window");
  ui_state.current->DisableGroup((uint32_t)mask);
}

void UIEnableGroup(int mask) {
  if (!ui_state.current) LogPanic("UIEnableGroup(): No active window");
  ui_state.current->EnableGroup((uint32_t)mask);
}

void UIWindowHideGroup(WidgetWindow* ww, uint32_t mask) {
  ASSERT(ww);
  ww->HideGroup(mask);
}

void UIWindowShowGroup(WidgetWindow* ww, uint32_t mask) {
  ASSERT(ww);
  ww->ShowGroup(mask);
}

void UIWindowRedrawAll(WidgetWindow* ww) {
  ASSERT(ww);
  ww->full_redraw = true;
}

void UIWindowOrigin(const WidgetWindow* ww, int* x, int* y) {
  *x = ww ? ww->x : 0;
  *y = ww ? ww->y : 0;
}

WidgetWindow* UICurrentWindow() { return ui_state.current; }

bool UIEndTextEntry() {
  WidgetWindow* ww = ui_state.current;
  if (!ww || !dynamic_cast<TextEntry*>(ww->focus)) return false;
  ww->SetFocus(nullptr);
  return true;
}

void UIFocusNext() {
  UI_ASSERT(ui_state.current, "current_window");
  ui_state.current->FocusNext();
}

void UIFocusPrev() {
  UI_ASSERT(ui_state.current, "current_window");
  ui_state.current->FocusPrev();
}

void UIClearFocus() {
  UI_ASSERT(ui_state.current, "current_window");
  ui_state.current->SetFocus(nullptr);
}
