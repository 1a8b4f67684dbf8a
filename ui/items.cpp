// The module's begin and end, the frame time, the item builder and the
// dialog runner with its title bar.
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "graphics/graphics_api.h"
#include "sound/sound_api.h"
#include "ui/ui_local.h"
#include "ui/widgets.h"
#include "useful/imports.h"
#include "useful/log.h"
#include "useful/timer.h"

// Keeps the state the whole toolkit shares and turns tables of UIItem into widgets and modal
// dialogs. UIBegin() has to run before the other calls that need the toolkit, and UIEnd() gives
// back the stamps, styles and cursor. UIRunDialog() makes a window, has UIBuildItems() fill it
// from the table and then stays in UIRunWindow() until a result is there. Meanwhile the dialog's
// own idle callback sits in ui_state.dialog_idle, where DialogIdleHook() calls it and ends the
// loop when it returns true.
UIState ui_state;

namespace {

// UIArrowStamp() indexes the loaded stamps by direction, so the order here must match the UIDIR
// values.
const char* const kArrowNames[UIDIR_MAX] = {"lscroll.stp", "rscroll.stp", "uscroll.stp", "dscroll.stp"};

uint32_t Now() { return ui_state.clock ? ui_state.clock() : TimerGetMs(); }

void DialogIdleHook() {
  if (!ui_state.dialog_idle) return;
  // A callback that returns true without setting a result ends the dialog with OK.
  int result = UI_RESULT_OK;
  if (ui_state.dialog_idle(&result)) UIEndLoop(result);
}

// Adds the button's hot key for the back and OK ids.
void AddButtonKey(WidgetWindow* ww, int id, UICallback cb) {
  // The key gets the button's id and callback, so a check on the button, such as SaveOk in the
  // file dialog, cannot be passed by using the keyboard.
  if (id == UI_RESULT_BACK) UIAddWidget(ww, new KeyWidget(UI_KEY_ESCAPE, id, cb));
  if (id == UI_RESULT_OK) UIAddWidget(ww, new KeyWidget(UI_KEY_ENTER, id, cb));
}

// A slider's range and step count: builds nothing for an empty range, no
// steps, or a single step (whose step width would divide by zero).
bool SliderBuildable(const UIItem& it) {
  // The range may run downwards and n may be negative, which is why the span is compared by its
  // absolute value and both 1 and -1 count as a single step.
  if (std::fabs(it.max - it.min) <= FLT_EPSILON || it.n == 0) return false;
  if (it.n == 1 || it.n == -1) {
    LogReport("UI: slider of one step skipped");
    return false;
  }
  return true;
}

void AssertDirection(const UIItem& it) {
  UI_ASSERT(it.style >= 0 && it.style < UIDIR_MAX, "item->style >= 0 && item->style < UIDIR_MAX");
}

int StepOf(int dir) { return dir == UIDIR_LEFT || dir == UIDIR_UP ? -1 : 1; }

}  // namespace

UIScope::UIScope(const char* f, int l) : file(f), line(l) {
  if (!ui_state.begun) LogAssert(l, f, "UIHasBegun()");
  SyncUnsafeEnter(ui_state.cookie, file, line);
}

// Reads the cookie again on leaving, so a scope must close before UIEnd() sets it to 0.
UIScope::~UIScope() { SyncUnsafeLeave(ui_state.cookie, file, line); }

// Null goes back to the timer. A change after UIBegin() makes the next frame time compare two
// different clocks, with the result held to a quarter of a second.
void UISetClock(uint32_t (*now)()) { ui_state.clock = now; }

void UISetFrameHook(void (*hook)()) { ui_state.frame_hook = hook; }

bool UIHasBegun() { return ui_state.begun; }

void UIBegin() {
  ASSERT(!ui_state.begun);
  ui_state.cookie = SyncUnsafeBegin("UI");
  ui_state.begun = true;
  UIDumpBegin();
  for (int i = 0; i < UIDIR_MAX; ++i) ui_state.arrows[i] = gxStampGet(kArrowNames[i]);
  UIStylesBegin();
  UICursorBegin();
  ui_state.frame_time = 0.0f;
  // The first frame is measured from here, not from a stale or zero time.
  ui_state.prev_ms = Now();
  ui_state.dialog_idle = nullptr;
  ui_state.done = false;
  ui_state.mouse_x = ui_state.mouse_y = 0;
  ui_state.run_depth = 0;
  for (WidgetWindow*& w : ui_state.run_stack) w = nullptr;
}

// The clock, the frame hook and the binding services are not reset here or in the body of
// UIBegin(), so they carry over to the next begin.
void UIEnd() {
  { UI_CHECK(); }
  UICursorEnd();
  UIStylesEnd();
  for (Stamp*& s : ui_state.arrows) {
    gxStampRelease(s);
    s = nullptr;
  }
  ui_state.begun = false;
  SyncUnsafeEnd(ui_state.cookie, __FILE__, __LINE__);
  ui_state.cookie = 0;
}

Stamp* UIArrowStamp(int dir) {
  ASSERT(dir >= 0 && dir < UIDIR_MAX);
  return ui_state.arrows[dir];
}

void UIClick() { SoundClick(); }

void UISetBindingServices(const UIBindingServices* services) {
  if (!services) {
    ui_state.binding = UIBindingServices{};
    ui_state.binding_set = false;
    return;
  }
  ImportCheck("UIBindingServices", {IMPORT_ENTRY(*services, capture_rest), IMPORT_ENTRY(*services, poll_devices),
                                    IMPORT_ENTRY(*services, detect), IMPORT_ENTRY(*services, display_name)});
  // The table is copied, so the caller's struct need not stay alive, but later changes to it have
  // no effect until it is set again.
  ui_state.binding = *services;
  ui_state.binding_set = true;
}

// ControlEntry asks for the services as soon as it is built, so they must be set before a table
// with such an item is used.
const UIBindingServices& UIBindings() {
  if (!ui_state.binding_set) LogPanic("UI: binding entry used without the binding services (UISetBindingServices)");
  return ui_state.binding;
}

void UIUpdateFrameTime() {
  uint32_t now = Now();
  // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms,
  // or 0.032 s.
  float t = (float)(uint32_t)(now - ui_state.prev_ms) * 0.001f;
  // After a long stop, say 3 s of loading, the frame counts as 0.25 s, so whatever moves by frame
  // time makes no great jump.
  ui_state.frame_time = t > 0.25f ? 0.25f : t;
  ui_state.prev_ms = now;
}

float UIGetFrameTime() { return ui_state.frame_time; }

// Packs the strings one after another, each with its terminator, and closes the list with one more
// zero. The arguments must end with a null pointer of type const char*.
bool UIMultiString(char* dest, size_t size, const char* first, ...) {
  ASSERT(dest);
  ASSERT(size >= 2);
  size_t at = 0;
  bool fit = true;
  va_list ap;
  va_start(ap, first);
  for (const char* s = first; s; s = va_arg(ap, const char*)) {
    size_t n = strlen(s);
    // The 2 stands for the string's own terminator and the closing zero. "ab" and "c" need exactly
    // 6 bytes; with 5, only "ab" is stored and the result is false.
    if (at + n + 2 > size) {
      fit = false;
      break;
    }
    memcpy(dest + at, s, n + 1);
    at += n + 1;
  }
  va_end(ap);
  dest[at] = 0;
  return fit;
}

// ---- The item builder -----------------------------------------------------------

void UIBuildItems(WidgetWindow* ww, UIItem* items) {
  // The table must end with an ITEM_END entry, the only thing that stops the walk. Several fields
  // change their meaning with the type, so read the case before filling in an item.
  ASSERT(ww);
  ASSERT(items);
  for (UIItem* it = items; it->type != ITEM_END; ++it) {
    const UIItem& i = *it;
    switch (i.type) {
      case ITEM_GROUP:
        // The id only tells the start of a group (0) from its end.
        if (i.id == 0)
          UIBeginGroup(ww, (int*)i.data);
        else
          UIEndGroup(ww, (int*)i.data);
        break;
      case ITEM_BUTTON:
        UIAddWidget(ww, new Button(i.id, i.x, i.y, i.Text(), i.callback, i.style, false, i.n != 0));
        AddButtonKey(ww, i.id, i.callback);
        break;
      case ITEM_STAMP_BUTTON:
        UIAddWidget(ww, new StampButton(i.id, i.x, i.y, i.Text(), i.callback, false, i.n != 0));
        AddButtonKey(ww, i.id, i.callback);
        break;
      case ITEM_KEY:
        // A hot key has no place on the screen, so x carries its code, cut to 16 bits.
        UIAddWidget(ww, new KeyWidget((KeyCode)(i.x & 0xFFFF), i.id, i.callback));
        break;
      case ITEM_LABEL:
        UIAddWidget(ww, new Label(i.x, i.y, i.Text(), i.style));
        break;
      case ITEM_FLOAT:
        UIAddWidget(ww, new FloatDisplay(i.x, i.y, (float*)i.data, i.min, i.max, i.Text(), i.style));
        break;
      case ITEM_INT:
        // The data is a float here as well, although the display is for whole numbers. A pointer
        // to an int would be misread.
        UIAddWidget(ww, new IntDisplay(i.x, i.y, (float*)i.data, i.min, i.max, i.Text(), i.style));
        break;
      case ITEM_MULTI_TEXT:
        UIAddWidget(ww, new MultiText(i.x, i.y, (int*)i.data, i.Text(), i.style));
        break;
      case ITEM_TEXT_ENTRY:
        // The text field holds the row count as a number, not a string, and n is the buffer size,
        // whose sign TextEntry reads as a flag.
        UIAddWidget(ww, new TextEntry(i.x, i.y, i.w, i.h, (char*)i.data, (int)i.n, (int)i.text, i.style, false));
        break;
      case ITEM_CONTROL_ENTRY:
        UIAddWidget(ww, new ControlEntry(i.x, i.y, i.w, i.h, i.Text(), (ControlBinding*)i.data, i.style));
        break;
      case ITEM_CHECK_BOX:
        UIAddWidget(ww, new CheckBox(i.x, i.y, i.Text(), (bool*)i.data, i.style));
        break;
      case ITEM_RADIO:
        UIAddWidget(ww, new RadioButton(i.x, i.y, i.Text(), i.n, (int*)i.data, i.style, i.w < 0));
        break;
      case ITEM_STAMP_RADIO:
        UIAddWidget(ww, new StampRadio(i.x, i.y, i.Text(), (int)i.n, (int*)i.data));
        break;
      case ITEM_STAMP_VIEW:
        UIAddWidget(ww, new StampView(i.x, i.y, i.Text(), (int*)i.data));
        break;
      case ITEM_SLIDER:
        // Leaving here skips the two arrows as well, so they never stand without their slider.
        if (!SliderBuildable(i)) break;
        UIAddWidget(ww, new Slider(i.x, i.y, i.w, i.h, (float*)i.data, i.min, i.max, (int)i.n));
        UIAddWidget(ww, new SliderArrow(i.x - 19, i.y + 1, (float*)i.data, i.min, i.max, (int)i.n, -1,
                                        UIArrowStamp(UIDIR_LEFT)));
        UIAddWidget(ww, new SliderArrow(i.x + i.w + 13, i.y + 1, (float*)i.data, i.min, i.max, (int)i.n, 1,
                                        UIArrowStamp(UIDIR_RIGHT)));
        break;
      case ITEM_SLIDER_ARROW:
        AssertDirection(i);
        if (!SliderBuildable(i)) break;
        UIAddWidget(ww, new SliderArrow(i.x, i.y, (float*)i.data, i.min, i.max, (int)i.n, StepOf(i.style),
                                        UIArrowStamp(i.style)));
        break;
      case ITEM_VSCROLL: {
        UIScroll* s = (UIScroll*)i.data;
        // The bar gives up 19 pixels at each end for the arrows. With y = 60 and h = 135 it runs
        // from 79 to 176, and the lower arrow starts at 177.
        UIAddWidget(ww, new ScrollBar(i.x, i.y + 19, i.w, i.h - 38, s, false));
        UIAddWidget(ww, new ScrollArrow(i.x, i.y, s, -1, UIArrowStamp(UIDIR_UP)));
        UIAddWidget(ww, new ScrollArrow(i.x, i.y + i.h - 18, s, 1, UIArrowStamp(UIDIR_DOWN)));
        break;
      }
      case ITEM_HSCROLL: {
        UIScroll* s = (UIScroll*)i.data;
        UIAddWidget(ww, new ScrollBar(i.x + 19, i.y, i.w - 38, i.h, s, true));
        UIAddWidget(ww, new ScrollArrow(i.x, i.y, s, -1, UIArrowStamp(UIDIR_LEFT)));
        UIAddWidget(ww, new ScrollArrow(i.x + i.w - 18, i.y, s, 1, UIArrowStamp(UIDIR_RIGHT)));
        break;
      }
      case ITEM_SCROLL_ARROW:
        AssertDirection(i);
        UIAddWidget(ww, new ScrollArrow(i.x, i.y, (UIScroll*)i.data, StepOf(i.style), UIArrowStamp(i.style)));
        break;
      case ITEM_LIST:
        // The scroll state travels in the text field here, because data already holds the list.
        UIAddWidget(ww, new ListView(i.x, i.y, i.w, i.h, (ListBox*)i.data, i.psel, (UIScroll*)i.text));
        break;
      case ITEM_DROP_LIST:
        UIAddWidget(ww, new DropList(i.x, i.y, i.w, i.h, (ListBox*)i.data, i.psel));
        break;
      case ITEM_BOX:
        UIAddWidget(ww, new Box(i.x, i.y, i.w, i.h, (gxColor)i.n));
        break;
      case ITEM_CONTROL: {
        Control* c = (Control*)i.data;
        UI_ASSERT(c, "pcontrol");
        ControlWidget* cw = new ControlWidget(i.x, i.y, i.x + i.w, i.y + i.h, c);
        // The control gets its link to the widget and its rectangle before the widget joins the
        // window. There is one link, so a control should serve one item at a time.
        c->self = cw;
        c->x = i.x;
        c->y = i.y;
        c->w = i.w;
        c->h = i.h;
        UIAddWidget(ww, cw);
        break;
      }
      default:
        LogReport("Unknown item type: %d", i.type);
        break;
    }
  }
}

// ---- Dialogs ------------------------------------------------------------------

void TitleBar::LDown(int x, int y) {
  WidgetWindow* cw = UICurrentWindow();
  UI_ASSERT(cw, "current_window");
  dragging = 1;
  // The press is kept in screen coordinates, since window coordinates shift as soon as the window
  // is dragged.
  sx = x + cw->x;
  sy = y + cw->y;
}

void TitleBar::Move(int x, int y) {
  WidgetWindow* cw = UICurrentWindow();
  UI_ASSERT(cw, "current_window");
  if (!dragging) return;
  int nx = x + cw->x, ny = y + cw->y;
  // Keep part of the bar on the screen, so that it can be taken again.
  int wx = cw->x + nx - sx, wy = cw->y + ny - sy;
  // For a window 320 wide on an 800 by 600 screen, x stays within -280 and 760 and y within 0 and
  // 580.
  int lo_x = 40 - cw->w, hi_x = gx_screen_wid - 40, hi_y = gx_screen_hit - 20;
  cw->x = wx < lo_x ? lo_x : wx > hi_x ? hi_x : wx;
  cw->y = wy < 0 ? 0 : wy > hi_y ? hi_y : wy;
  // The pointer's place is stored even when the window was held at a limit, so the window follows
  // at once when the pointer turns back.
  sx = nx;
  sy = ny;
}

int UIRunDialog(const UIDialog* d, int w, int h, int x, int y, int mode3d) {
  UI_CHECK();
  ASSERT(d);
  // A callback of a running dialog may open another one. The outer idle callback is kept here and
  // put back once the inner window is gone.
  UIIdleCallback saved = ui_state.dialog_idle;
  int sw = gx_screen_wid, sh = gx_screen_hit;
  // Must be worked out before x and y are replaced below. Only a dialog centred both ways and
  // smaller than the screen can be dragged.
  bool title_bar = !(w == sw && h == sh) && x == UI_CENTRE && y == UI_CENTRE;
  if (x == UI_CENTRE) x = (sw - w) / 2;
  if (y == UI_CENTRE) y = (sh - h) / 2;
  WidgetWindow* ww = UINewWindow(d->background, x, y, w, h, mode3d);
  ww->name = d->name;
  if (title_bar) {
    UIAddWidget(ww, new Label(9, 3, d->title, 12));
    UIAddWidget(ww, new TitleBar(4, 1, w, 17));
  } else {
    UIAddWidget(ww, new Label(29, 22, d->title, 16));
  }
  if (d->items) UIBuildItems(ww, d->items);
  // The focus can only be set once the items have become widgets.
  UIFocusId(ww, d->focus_id);
  ui_state.dialog_idle = d->idle;
  UISetIdle(ww, DialogIdleHook);
  int result = UIRunWindow(ww);
  UIDeleteWindow(ww);
  ui_state.dialog_idle = saved;
  return result;
}
