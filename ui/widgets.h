// The toolkit's widget classes, built by the item types.
#pragma once

#include "ui/ui_api.h"
#include "ui/ui_local.h"

// ---- Text, button and image widgets ----------------------------------------

// Styled text at an anchor; the rectangle grows to every text shown.
class TextWidget : public Widget {
 public:
  TextWidget(int x, int y, int style);
  void Draw(Canvas* page) override;
  virtual int GetMode() { return UI_MODE_PLAIN; }
  virtual const char* GetText() = 0;
  void Grow(const char* text);  // union of the rectangle and the text's extent
  int AnchorX() const { return x1 + ax_; }
  int AnchorY() const { return y1 + ay_; }
  int style;

 private:
  int ax_ = 0, ay_ = 0;  // the anchor from the rectangle's top-left corner
};

// The press, release, key and repeat rules of the text and stamp buttons.
struct ButtonAction {
  ButtonAction(int aid, UICallback cb, bool kb, bool rep) : keyboard(kb), repeat(rep), callback(cb), id(aid) {}
  void Press(Widget* w);
  void Release(Widget* w);
  bool Key(Widget* w, KeyCode key);
  void Poll(Widget* w);

  uint8_t held = 0;
  bool keyboard, repeat;
  UICallback callback;
  int id;
};

class Button : public Hovered<TextWidget> {
 public:
  Button(int id, int x, int y, const char* text, UICallback callback, int style, bool keyboard, bool repeat);
  void LDown(int x, int y) override { act.Press(this); }
  void LUp(int x, int y) override { act.Release(this); }
  bool CanFocus() override { return true; }
  bool Key(KeyCode key) override { return act.Key(this, key); }
  void Poll() override { act.Poll(this); }
  int GetMode() override;
  const char* GetText() override { return text; }

  ButtonAction act;
  char text[80];
};

class Label : public TextWidget {
 public:
  Label(int x, int y, const char* text, int style);
  void Poll() override;
  const char* GetText() override { return old_text; }

  const char* text;
  char old_text[256];
};

class FloatDisplay : public TextWidget {
 public:
  FloatDisplay(int x, int y, float* value, float scale, float offset, const char* format, int style,
               bool as_int = false);
  void Notify(int id, void* data) override;
  const char* GetText() override { return text; }

  float scale, offset;
  float* value;
  const char* format;
  bool as_int;
  char text[80];

 private:
  void Build();
};

class IntDisplay : public FloatDisplay {
 public:
  IntDisplay(int x, int y, float* value, float scale, float offset, const char* format, int style)
      : FloatDisplay(x, y, value, scale, offset, format, style, true) {}
};

class MultiText : public TextWidget {
 public:
  MultiText(int x, int y, int* value, const char* list, int style);
  void Notify(int id, void* data) override;
  void LDown(int x, int y) override;
  const char* GetText() override { return text; }

  int* value;
  const char* strings[MAX_MULTI_ITEMS];
  int count = 0;
  char text[80];

 private:
  void Build();
};

class CheckBox : public Hovered<TextWidget> {
 public:
  CheckBox(int x, int y, const char* text, bool* value, int style);
  void LDown(int x, int y) override;
  bool CanFocus() override { return true; }
  int GetMode() override;
  const char* GetText() override { return text; }

  bool* pbool;
  char text[256];
};

class RadioButton : public Hovered<TextWidget> {
 public:
  // `value_or_group`: the own value, or for a tab a pointer to the group
  // variable a group item filled earlier.
  RadioButton(int x, int y, const char* text, intptr_t value_or_group, int* value, int style, bool tab);
  void Open() override;
  void LDown(int x, int y) override;
  void Notify(int id, void* data) override;
  bool CanFocus() override { return true; }
  int GetMode() override;
  const char* GetText() override { return text; }

  int* pint;
  int own;
  bool tab;
  char text[256];
};

class StampButton : public Hovered<Widget> {
 public:
  StampButton(int id, int x, int y, const char* stamp, UICallback callback, bool keyboard, bool repeat);
  ~StampButton() override;
  void Draw(Canvas* page) override;
  void LDown(int x, int y) override { act.Press(this); }
  void LUp(int x, int y) override { act.Release(this); }
  bool CanFocus() override { return true; }
  bool Key(KeyCode key) override { return act.Key(this, key); }
  bool HitTest(int x, int y) override;
  void Poll() override { act.Poll(this); }

  ButtonAction act;
  Stamp* stamp;
};

class StampRadio : public Widget {
 public:
  StampRadio(int x, int y, const char* stamp, int value, int* pvalue);
  ~StampRadio() override;
  void Draw(Canvas* page) override;
  void LDown(int x, int y) override;
  bool CanFocus() override { return true; }

  int* pvalue;
  int own;
  Stamp* stamp;
};

class StampView : public Widget {
 public:
  StampView(int x, int y, const char* stamp, int* frame);
  ~StampView() override;
  void Draw(Canvas* page) override;

  Stamp* stamp;
  int* frame;
};

// An invisible hot key.
class KeyWidget : public Widget {
 public:
  KeyWidget(KeyCode key, int id, UICallback callback);
  bool Key(KeyCode key) override;

  KeyCode code;
  UICallback callback;
  int id;
};

class Box : public Widget {
 public:
  Box(int x, int y, int w, int h, gxColor colour);
  void Draw(Canvas* page) override;
  gxColor colour;
};

// Draws a frame of a stamp with its box at the widget's top-left corner.
void UIDrawStampAt(Widget* w, Stamp* s, int frame);

// Plays the click, calls the callback and ends the run with the id when there
// is no callback or it answers true.
void UIFire(UICallback callback, int id);

// ---- Entry, slider, scroll and list widgets --------------------------------

class ControlEntry : public TextEntry {
 public:
  ControlEntry(int x, int y, int w, int h, const char* prompt, ControlBinding* binding, int style);
  bool Key(KeyCode key) override { return false; }
  void Notify(int id, void* data) override;
  void LUp(int x, int y) override;

  char own[24];
  const char* prompt;
  ControlBinding* binding;

 private:
  void ShowName();
};

// Steps while held, faster the longer it is held.
class RepeatButton : public Widget {
 public:
  RepeatButton(int x, int y, Stamp* arrow);
  void Draw(Canvas* page) override;
  void LDown(int x, int y) override;
  void LUp(int x, int y) override;
  void Enter() override;
  void Leave() override;
  bool CanFocus() override { return true; }
  void Poll() override;
  virtual void Step() = 0;

  uint8_t held = 0;
  float timer = 0.0f;
  float interval = 0.3f;
  Stamp* arrow;
};

class SliderArrow : public RepeatButton {
 public:
  SliderArrow(int x, int y, float* value, float min, float max, int steps, int direction, Stamp* arrow);
  void Step() override;
  float* value;
  float min, max;
  int steps;
  int direction;
};

class ScrollArrow : public RepeatButton {
 public:
  ScrollArrow(int x, int y, UIScroll* axis, int direction, Stamp* arrow);
  void Step() override;
  UIScroll* axis;
  int direction;
};

class Slider : public Hovered<Widget> {
 public:
  Slider(int x, int y, int w, int h, float* value, float min, float max, int n);
  ~Slider() override;
  void Draw(Canvas* page) override;
  void LDown(int x, int y) override;
  void LUp(int x, int y) override { dragging = 0; }
  void Move(int x, int y) override;
  bool CanFocus() override { return true; }

  float* value;
  float min, max;
  int steps;
  bool centred;
  Stamp* trough;
  int tx, ty, tw, th;
  uint8_t dragging = 0;
};

class ScrollBar : public Widget {
 public:
  ScrollBar(int x, int y, int w, int h, UIScroll* scroll, bool horizontal);
  ~ScrollBar() override;
  void Draw(Canvas* page) override;
  void LDown(int x, int y) override;
  void LUp(int x, int y) override { dragging = 0; }
  void Move(int x, int y) override;
  bool CanFocus() override { return true; }
  int Length() const { return horizontal ? x2 - x1 : y2 - y1; }
  int KnobStart() const;

  UIScroll* scroll;
  bool horizontal;
  Stamp* knob;
  uint8_t dragging = 0;
  int grab = 0;
};

class ListView : public Widget {
 public:
  ListView(int x, int y, int w, int h, ListBox* list, int* psel, UIScroll* scroll);
  void Draw(Canvas* page) override;
  void LDown(int x, int y) override;
  void LUp(int x, int y) override;
  void Move(int x, int y) override;
  bool CanFocus() override { return true; }
  void Poll() override;
  int Top() const { return scroll ? scroll->top : 0; }

  ListBox* list;
  int* psel;
  UIScroll* scroll;
  int row_height;
  int columns;
  int visible_rows;
  int autoscroll = 0;
  uint8_t dragging = 0;

 protected:
  void DrawRows(int left, int top, int right);
  void MoveAt(int y, int top_y);
};

class DropList : public ListView {
 public:
  DropList(int x, int y, int columns, int rows, ListBox* list, int* psel);
  void Draw(Canvas* page) override;
  void LDown(int x, int y) override;
  void LUp(int x, int y) override;
  void Move(int x, int y) override;

  int open_w, open_h;
  int closed_w, closed_h;
  uint8_t open = 0;

 private:
  void SetOpen(bool on);
};

// The draggable title bar of a dialog with a title bar.
class TitleBar : public Widget {
 public:
  TitleBar(int x1, int y1, int x2, int y2) : Widget(x1, y1, x2, y2) {}
  void LDown(int x, int y) override;
  void LUp(int x, int y) override { dragging = 0; }
  void Move(int x, int y) override;

  uint8_t dragging = 0;
  int sx = 0, sy = 0;  // the press point in screen coordinates
};

// Draws a stamp twice to stretch it over a rectangle along one axis: the
// first two thirds with its top-left corner at the rectangle's, the rest with
// its far edge `inset` pixels inside the rectangle's far edge.
void UIStretchStamp(Stamp* s, int x1, int y1, int x2, int y2, bool vertical, int inset);
