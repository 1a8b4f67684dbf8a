// The toolkit's own state and helpers, shared by its files (and its tests).
#pragma once

#include <cstdint>

#include "graphics/graphics_api.h"
#include "ui/ui_api.h"
#include "useful/log.h"
#include "useful/sync.h"

// ---- Capacities and codes -------------------------------------------------

constexpr int MAX_WIDGETS = 256;
constexpr int MAX_NOTIFIES = 32;
constexpr int MAX_WINDOWS = 16;
constexpr int MAX_GROUPS = 32;
constexpr int MAX_STYLES = 32;
constexpr int UI_STANDARD_STYLES = 24;
constexpr int MODE_MAX = 4;
constexpr int MAX_MULTI_ITEMS = 8;
constexpr int UIDIR_MAX = 4;

// Key codes the widgets react to, besides those of ui_api.h.
constexpr KeyCode UI_KEY_BACKSPACE = 8;
constexpr KeyCode UI_KEY_END = KEY_CODE + 35;
constexpr KeyCode UI_KEY_HOME = KEY_CODE + 36;
constexpr KeyCode UI_KEY_LEFT = KEY_CODE + 37;
constexpr KeyCode UI_KEY_RIGHT = KEY_CODE + 39;
constexpr KeyCode UI_KEY_DELETE = KEY_CODE + 46;

// A colour of the toolkit's own, besides UI_NEARBLACK.
constexpr gxColor UI_PALEGRAY = 0xE77C73BC;  // about 230, 239, 230

// A ControlBinding is 8 bytes (type and code).
constexpr int UI_BINDING_BYTES = 8;

// ---- Widgets --------------------------------------------------------------

class Widget;

// One watched piece of data of a widget.
struct WidgetNotify {
  void* data;         // the watched bytes
  int id;             // handed back to Notify
  int length;         // bytes watched
  uint8_t* old_data;  // the bytes as last seen
};

// The base of everything a window holds. Coordinates are window coordinates;
// x2 and y2 are exclusive.
class Widget : public MemObject {
 public:
  Widget(int x1, int y1, int x2, int y2);
  virtual ~Widget();
  virtual void Open() {}
  virtual void Close() {}
  virtual void Attach() {}
  virtual int GetId() { return -1; }
  virtual void Draw(Canvas* page) {}
  virtual void Render3D() {}
  virtual bool GotFocus();
  virtual void LostFocus();
  virtual void LDown(int x, int y) {}
  virtual void LUp(int x, int y) {}
  virtual void RDown(int x, int y) {}
  virtual void RUp(int x, int y) {}
  virtual void Move(int x, int y) {}
  virtual void Enter() { hover = 1; }
  virtual void Leave() { hover = 0; }
  virtual Stamp* GetCursor() { return nullptr; }
  virtual bool Key(KeyCode key) { return false; }
  virtual bool CanFocus() { return false; }
  virtual bool HitTest(int x, int y) { return x1 <= x && x < x2 && y1 <= y && y < y2; }
  virtual void Notify(int id, void* data) { Redraw(); }
  virtual void Poll();

  void MoveTo(int x, int y);
  void SetSize(int w, int h);
  bool TakeDirty();
  void Redraw() {
    if (visible) dirty = 1;
  }
  void AddNotify(int id, void* data, int length);
  void RemoveNotify(void* data);
  int Width() const { return x2 - x1; }
  int Height() const { return y2 - y1; }

  int x1, y1, x2, y2;
  uint8_t hover = 0, focus = 0, visible = 1, enabled = 1;
  WidgetWindow* window = nullptr;
  WidgetNotify notify[MAX_NOTIFIES];
  int num_notifies = 0;
  uint8_t dirty = 1;
  uint32_t groups = 0;
};

// A window of widgets, run modally. It owns its widgets, page and background.
class WidgetWindow : public MemObject {
 public:
  WidgetWindow(const char* background, int x, int y, int w, int h, int mode3d);
  ~WidgetWindow();
  void Add(Widget* wp);
  void SetFocus(Widget* wp);
  void FocusNext();
  void FocusPrev();
  void FocusId(int id);
  int HitTest(int x, int y);  // -1 for none
  void OpenAll();
  void CloseAll();
  void PollAll();
  void Draw(Canvas* screen);
  void Render3D();
  void LDown(int x, int y);
  void LUp(int x, int y);
  void RDown(int x, int y);
  void RUp(int x, int y);
  void Move(int x, int y);
  // The widget under the pointer becomes the hovered one (Leave and Enter);
  // while a widget has the mouse, only that one can be.
  void Track(int x, int y);
  void Key(KeyCode key);
  int BeginGroup(int* pgroup);
  void EndGroup(int* pgroup);
  void HideGroup(uint32_t mask);
  void ShowGroup(uint32_t mask);
  void DisableGroup(uint32_t mask);
  void EnableGroup(uint32_t mask);

  Stamp* background = nullptr;
  Canvas page;
  Widget* widgets[MAX_WIDGETS] = {};
  int num_widgets = 0;
  void (*idle)() = nullptr;
  Widget* hover = nullptr;
  Widget* capture = nullptr;
  Widget* focus = nullptr;
  int x, y, w, h;
  uint32_t current_group = 0;
  uint32_t hidden = 0;
  uint32_t disabled = 0;
  bool full_redraw = true;
  int mode3d;
  // Widgets drawn onto the page so far (tests and benchmarks count repaints).
  long draws = 0;
  // The screen's name in the widget dump of the end-to-end tests.
  const char* name = nullptr;

 private:
  int IndexOf(Widget* wp);  // -1 for none
  void PaintBackground();   // within the page's clip
  Widget* Capture(int x, int y);
  Widget* Release();

  uint32_t next_group = 1;
};

// ---- Control widgets and text entries ------------------------------------

// The widget that wraps a Control in its window; does not own the control.
class ControlWidget : public Widget {
 public:
  ControlWidget(int x1, int y1, int x2, int y2, Control* control);
  void Open() override;
  void Close() override;
  void Attach() override;
  void Draw(Canvas* page) override;
  void Render3D() override;
  bool GotFocus() override;
  void LostFocus() override;
  void LDown(int x, int y) override;
  void LUp(int x, int y) override;
  void RDown(int x, int y) override;
  void RUp(int x, int y) override;
  void Move(int x, int y) override;
  void Enter() override;
  void Leave() override;
  Stamp* GetCursor() override;
  bool Key(KeyCode key) override;
  bool CanFocus() override;
  void Notify(int id, void* data) override;
  void Poll() override;

  Control* pcontrol;
};

// Enter and Leave that redraw the widget as well.
template <class Base>
class Hovered : public Base {
 public:
  using Base::Base;
  void Enter() override {
    this->Redraw();
    this->hover = 1;
  }
  void Leave() override {
    this->Redraw();
    this->hover = 0;
  }
};

constexpr int TEXT_ENTRY_MAX_ROWS = 512;

class TextEntry : public Hovered<Widget> {
 public:
  TextEntry(int x, int y, int w, int h, char* buffer, int size, int rows, int style, bool clear);
  ~TextEntry() override;
  void Draw(Canvas* page) override;
  void LDown(int x, int y) override;
  bool CanFocus() override { return true; }
  Stamp* GetCursor() override { return ibeam; }
  void Notify(int id, void* data) override;
  bool Key(KeyCode key) override;
  bool GotFocus() override;
  // Copies one row of the layout; "GetLine: bad row %d" and an empty row
  // outside 0..rows-1.
  void GetLine(int row, char* out, size_t size);
  int Capacity() const { return size * rows; }
  int Length() const;

  char* buffer;
  int size, rows;
  int caret = 0;
  int style;
  Stamp* ibeam;
  Stamp* field = nullptr;
  int row_start[TEXT_ENTRY_MAX_ROWS + 1];
  int used_rows = 1;
  // The text shown is taken as a whole (a proposal): from gaining the
  // focus until the caret moves, the first character typed replaces it and
  // Backspace or Delete clears it.
  void TakeWhole() {
    if (take_whole) return;
    take_whole = true;
    fresh_ = focus != 0 && !edited_;
  }

 private:
  bool take_whole = false;
  bool edited_ = false;       // a key has been taken: what it holds is no proposal
  bool fresh_ = false;        // the proposal is still whole
  bool focus_click_ = false;  // the next press is the one that gave the focus
  void Layout();
  int RowOf(int index) const;
};

// ---- State ----------------------------------------------------------------

// One entry of the style table.
struct UIStyleEntry {
  bool in_use = false;
  Font* font = nullptr;
  DualPalette* pal[MODE_MAX] = {};
  int flags = 0;
  int xmargin[2] = {0, 0};  // modes 0 and 2, modes 1 and 3
  int ymargin[2] = {0, 0};
  Stamp* frame = nullptr;
};

// The module state: one instance, used on "<main>" only.
struct UIState {
  bool begun = false;
  SyncCookie cookie = 0;
  Stamp* arrows[UIDIR_MAX] = {};
  float frame_time = 0.0f;
  uint32_t prev_ms = 0;
  uint32_t (*clock)() = nullptr;
  UIIdleCallback dialog_idle = nullptr;

  WidgetWindow* windows[MAX_WINDOWS] = {};
  WidgetWindow* current = nullptr;
  bool done = false;
  int result = 0;
  int mouse_x = 0, mouse_y = 0;
  Stamp* cursor = nullptr;          // chosen by the last poll
  Stamp* default_cursor = nullptr;  // "cursor.stp"

  UIStyleEntry styles[MAX_STYLES];

  UIBindingServices binding = {};
  bool binding_set = false;

  void (*frame_hook)() = nullptr;  // tests: called at the start of every frame

  // Frame pacing: frames drawn in a row with nothing new, and what the last
  // one drew of the cursor.
  int still_frames = 0;
  Stamp* drawn_cursor = nullptr;
  int drawn_mouse_x = -1, drawn_mouse_y = -1;
  uint32_t drawn_places = 0;
  bool drawn_notice = false;

  WidgetWindow* run_stack[MAX_WINDOWS] = {};  // the windows being run, outermost first
  int run_depth = 0;
};
extern UIState ui_state;

// An assertion that reports the condition in the words of its message.
#define UI_ASSERT(cond, text) ((cond) ? (void)0 : LogAssert(__LINE__, __FILE__, text))

// The module check of the toolkit's entry points.
struct UIScope {
  const char* file;
  int line;
  UIScope(const char* f, int l);
  ~UIScope();
};
#define UI_CHECK() UIScope ui_scope_(__FILE__, __LINE__)

// The clock of the frame time (tests set their own; null: the kernel's).
void UISetClock(uint32_t (*now)());
// A function called at the start of every frame (tests script their input
// with it; null: none).
// test seam: lets tests act at each frame of a toolkit window; the game needs none
void UISetFrameHook(void (*hook)());

// The widget dump of the end-to-end tests (ZORVO_UI_DUMP, read anew at each
// begin of the toolkit): an input event was taken; the window set or its
// widgets may have changed.
void UIDumpBegin();
void UIDumpInput();
void UIDumpUpdate();
// With the dump on, the texts a widget draws are kept for it (with where
// they fell and the clip they were drawn in) from its Begin to the End.
void UIDumpDrawBegin(const Widget* w);
void UIDumpDrawEnd();
// A widget going away: what it drew is forgotten (a new one may get its address).
void UIDumpForget(const Widget* w);
void UIDumpText(int style, int x, int y, const char* text);
// The box the glyphs of a text drawn at (x, y) cover; right and bottom
// exclusive.
void UITextBox(int style, const char* text, int x, int y, int* left, int* top, int* right, int* bottom);

// True once UIEndLoop was called in the run in progress (its last frame).
inline bool UILoopEnding() { return ui_state.done; }

Stamp* UIArrowStamp(int dir);
const UIStyleEntry& UIStyleGet(int style);
// The current page's clip narrowed to a rectangle within the clip `saved`
// had; false when nothing is left.
bool UINarrowClip(const Canvas& saved, int x1, int y1, int x2, int y2);
void UIStyleDefine(int style, const UIStyleDef& def);
void UIStylesBegin();  // clears the table and defines the standard styles
void UIStylesEnd();    // frees them; panic for any other style left
void UICursorBegin();
void UICursorEnd();
// The standard style definitions 0 to 23.

// Plays the UI click.
void UIClick();

// The binding services (panic when not installed).
const UIBindingServices& UIBindings();

// Copies at most size - 1 bytes and a zero; true when the whole text fit.
bool UICopyText(char* dest, size_t size, const char* src);
// ASCII lower case of a character code (others unchanged).
inline int UIAsciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
// True for a printf format with exactly one conversion of the given kind
// ('f' a double, 'd' an int), flags, width and precision as digits, and %%.
bool UIFormatTakes(const char* fmt, char kind);

// ---- Windows and the modal loop -------------------------------------------

void UIAddWidget(WidgetWindow* ww, Widget* wp);
void UIFrame();
void UIFocusId(WidgetWindow* ww, int id);
int UIBeginGroup(WidgetWindow* ww, int* pgroup);
void UIEndGroup(WidgetWindow* ww, int* pgroup);
void UIFocusNext();
void UIFocusPrev();
void UIClearFocus();

// ---- Text styles ----------------------------------------------------------

void UICaretPos(int style, const char* text, int index, int* x, int* y);
int UICharAt(int style, const char* text, int x, int y);
int UICountChar(const char* text, char c);

// ---- Standard dialogs -----------------------------------------------------

struct UIMenuEntry {
  const char* text;  // null ends the list
  int id;
};

struct UIMenuDef {
  const char* title;
  const char* background;
  int return_flag;  // adds a "UI:Return" button
  int focus_id;
  const UIMenuEntry* entries;
};

bool UIOkCancelDialog(const char* title, const char* text, UIIdleCallback idle);
bool UIWrappedOkCancelDialog(const char* title, const char* text);
bool UIWrappedYesNoDialog(const char* title, const char* text);
int UIMenu(const UIMenuDef* menu);
bool UIFileExists(const char* path);
