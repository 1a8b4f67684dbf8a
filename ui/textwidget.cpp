// The styled-text widgets: buttons, labels, number displays, multiple-choice
// texts, check boxes, radio buttons and tabs; hot keys.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/ui_local.h"
#include "ui/widgets.h"
#include "useful/lang.h"
#include "useful/log.h"

// Draws styled text as widgets that react to the mouse, to keys or to a watched variable. A widget
// bound to a variable registers it with AddNotify, so a click merely writes the variable and
// Notify then rebuilds or redraws what is shown. Buttons and hot keys end in UIFire: without a
// callback, or when it returns true, the run ends with the id.
void UIFire(UICallback callback, int id) {
  UIClick();
  if (!callback || callback(id)) UIEndLoop(id);
}

// ---- TextWidget ---------------------------------------------------------------

TextWidget::TextWidget(int x, int y, int st) : Widget(x, y, x, y), style(st) {}

// The box is the union of the texts shown so far and never shrinks, so a repaint also covers a
// longer earlier text. The anchor is read before the corner moves and stored relative to the new
// corner: with the anchor at 100 and a text reaching left to 80, x1 becomes 80 and ax_ 20.
void TextWidget::Grow(const char* text) {
  int ax = AnchorX(), ay = AnchorY();
  int l, t, r, b;
  UITextExtent(style, text, ax, ay, &l, &t, &r, &b);
  if (l < x1) x1 = l;
  if (t < y1) y1 = t;
  if (r > x2) x2 = r;
  if (b > y2) y2 = b;
  ax_ = ax - x1;
  ay_ = ay - y1;
}

void TextWidget::Draw(Canvas* page) { UIDrawText(style, AnchorX(), AnchorY(), GetText(), GetMode()); }

// ---- Button -----------------------------------------------------------------

void ButtonAction::Press(Widget* w) {
  held = 1;
  w->Redraw();
}

void ButtonAction::Release(Widget* w) {
  w->Redraw();
  // Cleared before UIFire, so the callback already finds the button up. A release off the button
  // cancels the press.
  held = 0;
  if (w->hover) UIFire(callback, id);
}

bool ButtonAction::Key(Widget* w, KeyCode key) {
  if (!w->focus || !keyboard) return false;
  if (key == UI_KEY_ENTER || key == UI_KEY_SPACE) {
    UIFire(callback, id);
    // The widget is touched after the callback, which therefore must not delete it.
    w->Redraw();
    return true;
  }
  if (key == UI_KEY_UP) {
    UIFocusPrev();
    return true;
  }
  if (key == UI_KEY_DOWN) {
    UIFocusNext();
    return true;
  }
  return false;
}

void ButtonAction::Poll(Widget* w) {
  // A repeating button calls back on each poll while held under the pointer, without the click
  // sound; lacking a callback, it ends the run at the first such poll.
  if (repeat && held && w->hover && (!callback || callback(id))) UIEndLoop(id);
}

Button::Button(int aid, int x, int y, const char* t, UICallback cb, int st, bool kb, bool rep)
    : Hovered(x, y, st), act(aid, cb, kb, rep) {
  UICopyText(text, sizeof text, t);
  Grow(text);
}

// A held button looks plain while the pointer is off it, and pressed again when it returns.
int Button::GetMode() { return hover ? (act.held ? UI_MODE_HOVER_ON : UI_MODE_HOVER) : UI_MODE_PLAIN; }

// ---- Label ------------------------------------------------------------------

Label::Label(int x, int y, const char* t, int st) : TextWidget(x, y, st), text(t ? t : "") {
  if (!UICopyText(old_text, sizeof old_text, text))
    LogReport("Label: text of more than %d characters cut", (int)sizeof old_text - 1);
  Grow(old_text);
}

void Label::Poll() {
  Widget::Poll();
  // Compares only as much as old_text can hold; otherwise a cut text would differ at every poll
  // and be redrawn endlessly. The caller's string is read each time, so it must outlive the label.
  if (strncmp(text, old_text, sizeof old_text - 1) == 0) return;
  UICopyText(old_text, sizeof old_text, text);
  Grow(old_text);
  Redraw();
}

// ---- Number displays ----------------------------------------------------------

FloatDisplay::FloatDisplay(int x, int y, float* v, float sc, float off, const char* fmt, int st, bool ai)
    : TextWidget(x, y, st), scale(sc), offset(off), value(v), format(fmt ? fmt : ""), as_int(ai) {
  ASSERT(value);
  text[0] = 0;
  AddNotify(0, value, sizeof(float));
  Build();
}

void FloatDisplay::Build() {
  double v = (double)*value * (double)scale + (double)offset;
  // The format must take exactly the argument type passed below, or snprintf would read a wrong
  // argument.
  if (!UIFormatTakes(format, as_int ? 'd' : 'f')) {
    LogReport("UI: refused the number format \"%.*s\"", LOG_CLIP, format);
    UICopyText(text, sizeof text, "???");
  } else if (as_int) {
    double r = v + 0.5;
    // Converting NaN or an out-of-range double to int is undefined, so these are caught first. The
    // cast drops the fraction: 2.6 becomes 3.1, then 3.
    int i = std::isnan(r) ? 0 : r >= (double)INT_MAX ? INT_MAX : r <= (double)INT_MIN ? INT_MIN : (int)r;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(text, sizeof text, format, i);
  } else {
    snprintf(text, sizeof text, format, v);
#pragma GCC diagnostic pop
  }
  UIFixNegativeZero(text);
  LangFixDecimal(text);
  Grow(text);
  Redraw();
}

void FloatDisplay::Notify(int id, void* data) { Build(); }

// ---- MultiText ----------------------------------------------------------------

MultiText::MultiText(int x, int y, int* v, const char* list, int st) : TextWidget(x, y, st), value(v) {
  ASSERT(value);
  // An empty string ends the list. Only pointers are kept, so the list must outlive the widget.
  for (const char* p = list; p && *p; p += strlen(p) + 1) {
    UI_ASSERT(count < MAX_MULTI_ITEMS, "max_value < MAX_MULTI_ITEMS");
    strings[count++] = p;
  }
  AddNotify(0, value, sizeof(int));
  Build();
}

void MultiText::Build() {
  int v = *value;
  UICopyText(text, sizeof text, v >= 0 && v < count ? strings[v] : "???");
  Grow(text);
  Redraw();
}

void MultiText::Notify(int id, void* data) { Build(); }

// Wraps after the last text: with three, 2 is followed by 0.
void MultiText::LDown(int x, int y) { *value = *value + 1 >= count ? 0 : *value + 1; }

// ---- CheckBox -----------------------------------------------------------------

CheckBox::CheckBox(int x, int y, const char* t, bool* v, int st) : Hovered(x, y, st), pbool(v) {
  ASSERT(pbool);
  UICopyText(text, sizeof text, t);
  AddNotify(0, pbool, sizeof(bool));
  Grow(text);
}

void CheckBox::LDown(int x, int y) {
  UIClick();
  *pbool = !*pbool;
}

// The mode codes add up: 1 for on plus 2 for hover gives UI_MODE_HOVER_ON.
int CheckBox::GetMode() { return (*pbool ? UI_MODE_ON : 0) + (hover ? UI_MODE_HOVER : 0); }

// ---- RadioButton --------------------------------------------------------------

RadioButton::RadioButton(int x, int y, const char* t, intptr_t value_or_group, int* v, int st, bool is_tab)
    : Hovered(x, y, st), pint(v), tab(is_tab) {
  if (tab) {
    ASSERT(pint);
    ASSERT(value_or_group);
    // A tab gets a pointer to its group mask, read once here, so the mask must be set before the
    // tab is built.
    own = *(const int*)value_or_group;
  } else {
    own = (int)value_or_group;
  }
  UICopyText(text, sizeof text, t);
  if (pint) AddNotify(0, pint, sizeof(int));
  Grow(text);
}

// Brings a tab's group in line with the variable's starting value, before any change is notified.
void RadioButton::Open() { Notify(0, pint); }

void RadioButton::LDown(int x, int y) {
  if (!pint) return;
  if (*pint != own) UIClick();
  *pint = own;
}

void RadioButton::Notify(int id, void* data) {
  if (tab) {
    // Each tab handles only its own group; on a switch the old tab hides and the new one shows.
    if (*pint == own)
      UIShowGroup(own);
    else
      UIHideGroup(own);
  }
  Redraw();
}

int RadioButton::GetMode() { return (pint && *pint == own ? UI_MODE_ON : 0) + (hover ? UI_MODE_HOVER : 0); }

// ---- KeyWidget ----------------------------------------------------------------

KeyWidget::KeyWidget(KeyCode key, int aid, UICallback cb) : Widget(0, 0, 0, 0), code(key), callback(cb), id(aid) {}

// Unlike a button's key handling, this ignores focus.
bool KeyWidget::Key(KeyCode key) {
  if (key != code) return false;
  UIFire(callback, id);
  return true;
}

// ---- Format check -------------------------------------------------------------

void UIFixNegativeZero(char* text) {
  char* minus = strchr(text, '-');
  if (!minus || !isdigit((unsigned char)minus[1])) return;
  const char* p = minus + 1;
  while (*p == '0' || *p == '.' || *p == ',') ++p;
  // A nonzero digit means the sign counts: "-0.05" stays, "-0.0" becomes "0.0".
  if (isdigit((unsigned char)*p)) return;
  // The length without the minus, plus one for the final zero, equals strlen(minus).
  memmove(minus, minus + 1, strlen(minus));
}

bool UIFormatTakes(const char* fmt, char kind) {
  int conversions = 0;
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    // strchr also finds the terminating zero, so *p is tested first; otherwise a format ending in
    // "%" would pass and the loop would step past its end. A "*" width or an "l" modifier is
    // refused here too.
    bool ok = kind == 'd' ? (*p && strchr("di", *p)) : (*p && strchr("fFeEgG", *p));
    if (!ok) return false;
    ++conversions;
  }
  return conversions == 1;
}
