// The UI toolkit: windows of widgets run modally, screens described as item
// lists, panel controls, text styles, list boxes and the standard dialogs.
// Everything here runs on "<main>" between UIBegin and UIEnd.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/graphics_api.h"
#include "useful/key.h"
#include "useful/mem.h"

// ---- Capacities and codes -------------------------------------------------

// Result codes of a run: 0 or more is the id of the button or key that ended it.
enum : int {
  UI_RESULT_BACK = -1,  // back or cancel (buttons of this id also bind Escape)
  UI_RESULT_OK = -2,    // OK, yes, confirm (buttons of this id also bind Enter)
  UI_RESULT_NO = -3,    // the "UI:No" answer
};

// A window's 3D pass.
enum : int {
  UI_3D_NONE = 0,
  UI_3D_AFTER = 1,   // over its own 2D, under the windows above it, while it is run
  UI_3D_BEFORE = 2,  // before the 2D composition, whenever the window exists
};

// x or y of UIRunDialog: centre the window on that axis.
constexpr int UI_CENTRE = -999;

// Arrow directions of item types 16 and 19.
enum : int { UIDIR_LEFT = 0, UIDIR_RIGHT = 1, UIDIR_UP = 2, UIDIR_DOWN = 3 };

// Drawing modes of a style.
enum : int { UI_MODE_PLAIN = 0, UI_MODE_ON = 1, UI_MODE_HOVER = 2, UI_MODE_HOVER_ON = 3 };

// Key codes the toolkit reacts to.
constexpr KeyCode UI_KEY_ENTER = 13;
constexpr KeyCode UI_KEY_ESCAPE = 27;
constexpr KeyCode UI_KEY_SPACE = 32;
constexpr KeyCode UI_KEY_UP = KEY_CODE + 38;
constexpr KeyCode UI_KEY_DOWN = KEY_CODE + 40;

// Colours of the toolkit's own, besides the standard gxColor constants.
constexpr gxColor UI_NEARBLACK = 0x21041084;  // about 33, 32, 33

// ---- Panel controls -------------------------------------------------------

class WidgetWindow;   // a window of widgets, run modally
class ControlWidget;  // the widget that holds a control in its window
struct UIItem;

// The base of every panel a screen draws itself; placed with ITEM_CONTROL.
class Control : public MemObject {
 public:
  Control() {}
  virtual ~Control() {}
  virtual void Open() {}
  virtual void Close() {}
  virtual void Attach() {}
  virtual void Notify(int id, void* data) {}
  virtual void Poll() {}
  virtual void Draw(Canvas* page) = 0;
  virtual void Render3D() {}
  virtual void LDown(int x, int y) {}
  virtual void LUp(int x, int y) {}
  virtual void Move(int x, int y) {}
  virtual void RDown(int x, int y) {}
  virtual void RUp(int x, int y) {}
  virtual void Enter() {}
  virtual void Leave() {}
  virtual void GotFocus() {}
  virtual void LostFocus() {}
  virtual Stamp* GetCursor() { return nullptr; }
  virtual bool Key(KeyCode key) { return false; }
  virtual bool CanFocus() { return false; }

  void Redraw();
  void AddNotify(int id, void* data, int length);
  void RemoveNotify(void* data);
  void AddItems(UIItem* items);
  // The window that holds the control; null before it is placed.
  WidgetWindow* Window() const;

  int x = 0, y = 0, w = 0, h = 0;
  ControlWidget* self = nullptr;
};

// ---- List model and scrolling ---------------------------------------------

// Fixed-width text entries with a change counter the list views watch.
class ListBox : public MemObject {
 public:
  ListBox(int max_entries, int max_chars);
  ~ListBox();
  ListBox(const ListBox&) = delete;
  ListBox& operator=(const ListBox&) = delete;
  void Add(const char* text);
  const char* Get(int index) const;  // null outside 0..count-1
  void Remove(int index);

  int count = 0;
  int changes = 0;
  char** entries;

 private:
  int max_chars;
  int max_entries;
};

// Shared by a list, its scroll bar and its arrows: top stays in 0..total-visible.
struct UIScroll {
  int total;
  int visible;
  int top;
};
static_assert(sizeof(UIScroll) == 12);

// ---- Item lists and dialogs -----------------------------------------------

enum UIItemType : int {
  ITEM_END = 0,
  ITEM_GROUP = 1,
  ITEM_BUTTON = 2,
  ITEM_STAMP_BUTTON = 3,
  ITEM_KEY = 4,
  ITEM_LABEL = 5,
  ITEM_FLOAT = 6,
  ITEM_INT = 7,
  ITEM_MULTI_TEXT = 8,
  ITEM_TEXT_ENTRY = 9,
  ITEM_CONTROL_ENTRY = 10,
  ITEM_CHECK_BOX = 11,
  ITEM_RADIO = 12,
  ITEM_STAMP_RADIO = 13,
  ITEM_STAMP_VIEW = 14,
  ITEM_SLIDER = 15,
  ITEM_SLIDER_ARROW = 16,
  ITEM_VSCROLL = 17,
  ITEM_HSCROLL = 18,
  ITEM_SCROLL_ARROW = 19,
  ITEM_LIST = 20,
  ITEM_DROP_LIST = 21,
  ITEM_BOX = 22,
  ITEM_CONTROL = 23,
};

// Fires when a button, stamp button or hot key is used; true ends the run
// with the id.
typedef bool (*UICallback)(int id);
// A dialog's idle callback, after every frame; true ends the run with *result
// (preset to UI_RESULT_OK).
typedef bool (*UIIdleCallback)(int* result);

// A word of an item that holds a text, a pointer or a number.
struct UIWord {
  intptr_t v = 0;
  UIWord() = default;
  UIWord(std::nullptr_t) {}
  UIWord(const char* s) : v((intptr_t)s) {}
  UIWord(const void* p) : v((intptr_t)p) {}
  UIWord(int i) : v(i) {}
  UIWord(unsigned u) : v((intptr_t)u) {}
  UIWord(long l) : v((intptr_t)l) {}
  UIWord(unsigned long u) : v((intptr_t)u) {}
};

// The data word: a bound variable, a model, a control, or a callback.
struct UIData {
  void* ptr = nullptr;
  UICallback fn = nullptr;
  UIData() = default;
  UIData(std::nullptr_t) {}
  UIData(void* p) : ptr(p) {}
  UIData(const void* p) : ptr(const_cast<void*>(p)) {}
  UIData(UICallback f) : fn(f) {}
};

// One widget description. A screen's list ends with an item of type 0.
struct UIItem {
  int type;
  int id;
  int x, y;  // for ITEM_KEY, x is the key code
  int w, h;
  intptr_t text;  // a text, stamp name, format, string list, row count, prompt or UIScroll*
  intptr_t n;     // a flag, value, size, step count, colour or group pointer
  void* data;
  UICallback callback;  // the data word of buttons, stamp buttons and hot keys
  int style;            // a style id, or an arrow direction
  float min, max;
  int* psel;
  int spare;

  UIItem(int type_ = ITEM_END, int id_ = 0, int x_ = 0, int y_ = 0, int w_ = 0, int h_ = 0, UIWord text_ = {},
         UIWord n_ = {}, UIData data_ = {}, int style_ = 0, float min_ = 0.0f, float max_ = 0.0f, int* psel_ = nullptr,
         int spare_ = 0)
      : type(type_),
        id(id_),
        x(x_),
        y(y_),
        w(w_),
        h(h_),
        text(text_.v),
        n(n_.v),
        data(data_.ptr),
        callback(data_.fn),
        style(style_),
        min(min_),
        max(max_),
        psel(psel_),
        spare(spare_) {}
  const char* Text() const { return (const char*)text; }
};

struct UIDialog {
  const char* title;       // may be a translated text
  const char* background;  // stamp name, or null
  int focus_id;            // handed to UIFocusId
  UIItem* items;
  UIIdleCallback idle;         // or null
  const char* name = nullptr;  // the screen's name in the end-to-end tests' widget dump
};

// ---- Module ---------------------------------------------------------------

// Begins the toolkit after the graphics engine (and, for the dialogs' texts,
// the language); ends it before the graphics engine ends.
void UIBegin();
void UIEnd();
bool UIHasBegun();

void UIUpdateFrameTime();
float UIGetFrameTime();  // seconds, at most 0.25

// ---- Windows and the modal loop -------------------------------------------

WidgetWindow* UINewWindow(const char* background, int x, int y, int w, int h, int mode3d);
void UIDeleteWindow(WidgetWindow* ww);
void UISetIdle(WidgetWindow* ww, void (*idle)());
void UISetWindowName(WidgetWindow* ww, const char* name);
int UIRunWindow(WidgetWindow* ww);
void UIEndLoop(int result);
void UIHideGroup(int mask);
void UIShowGroup(int mask);
void UIDisableGroup(int mask);
void UIEnableGroup(int mask);
// The same on a given window, run or not.
void UIWindowHideGroup(WidgetWindow* ww, uint32_t mask);
void UIWindowShowGroup(WidgetWindow* ww, uint32_t mask);
// The whole window is drawn anew at its next frame (after a screen of
// another's covered it).
void UIWindowRedrawAll(WidgetWindow* ww);
// Where the window's page is on the screen; 0, 0 for none.
void UIWindowOrigin(const WidgetWindow* ww, int* x, int* y);
WidgetWindow* UICurrentWindow();
// A text entry of the current window that has the focus loses it (the
// typing into it ends); false when no text entry has it.
bool UIEndTextEntry();
// The text entries of a window bound to `buffer` take its text as a
// proposal: the first character typed replaces it.
void UITakeWhole(WidgetWindow* ww, const char* buffer);
// Drops the sign of a formatted number that shows as zero ("-0.0" -> "0.0").
void UIFixNegativeZero(char* text);

void UIBuildItems(WidgetWindow* ww, UIItem* items);
int UIRunDialog(const UIDialog* dialog, int w, int h, int x, int y, int mode3d);

// Writes strings one after another, each with its zero, and one more zero:
// the string list of ITEM_MULTI_TEXT. The argument list ends with a null.
// False (and the list cut to what fits) when the destination is too small.
bool UIMultiString(char* dest, size_t size, const char* first, ...);

// ---- Text styles ----------------------------------------------------------

enum : int {
  UI_STYLE_WIDTH_RIGHT = 0x01,  // the text's width counts right of the anchor
  UI_STYLE_RIGHT = 0x02,
  UI_STYLE_CENTRE = 0x04,
  UI_STYLE_TOP = 0x08,
  UI_STYLE_VCENTRE = 0x10,
  UI_STYLE_BASELINE = 0x20,
  UI_STYLE_BOTTOM = 0x40,
};

struct UIStyleDef {
  const char* font;  // a ".fnt" stamp
  int flags;
  gxColor text0;    // mode 0
  gxColor text2;    // mode 2
  gxColor blend02;  // blend colour of modes 0 and 2
  int xmargin02, ymargin02;
  gxColor text1;  // mode 1
  gxColor text3;  // mode 3
  gxColor blend13;
  int xmargin13, ymargin13;
  const char* frame;  // frame stamp, or null
};

int UIStyle(const UIStyleDef& def);  // the first free id; panic when none is free
void UIFreeStyle(int style);
void UIDrawText(int style, int x, int y, const char* text, int mode);
int UITextWidth(int style, const char* text);
int UITextHeight(int style, const char* text);
void UITextExtent(int style, const char* text, int x, int y, int* left, int* top, int* right, int* bottom);
// A picture a control drew (a thumbnail), in page pixels with exclusive
// ends: kept with the widget's texts for the widget dump of the tests.
void UINotePicture(int x1, int y1, int x2, int y2);
// A text a control printed with a font of its own (gxFontPrintf's flags),
// kept as the toolkit's texts are; UIFontTextBox gives the box kept: the
// pen's extent from the ascent to the descent (x2, y2 exclusive).
void UINoteFontText(Font* f, int flags, int x, int y, const char* text);
void UIFontTextBox(Font* f, int flags, int x, int y, const char* text, int* x1, int* y1, int* x2, int* y2);
// The same for a stamp drawn at (x, y) (its first frame).
void UINoteStamp(Stamp* s, int x, int y);
// With the widget dump on: the texts over a race (no window open), one
// "x1 y1 x2 y2 |text" line each in page pixels, written as "hud" lines at
// once; null or "" drops them. UIDumpEnabled tells whether the dump is on.
bool UIDumpEnabled();
void UIDumpHud(const char* lines);
// Copies the source (cut to size - 1 characters) and turns the last blank
// that fits each line of `width` pixels (8 per character) into a line break.
// False when the source was cut.
bool UIWrapText(int style, int width, char* dest, size_t size, const char* src);

// ---- Standard dialogs -----------------------------------------------------

// A notice over every screen for ms milliseconds: one line of text the
// player must see whatever is on the screen (a lost connection), drawn onto
// each page as it is presented (installed with gxSetImports).
void UINoticeShow(const char* text, int ms);
bool UINoticeShown();
void UINoticeDraw();

int UIMessageDialog(const char* title, const char* text);
int UIErrorDialog(const char* title, const char* text, UIIdleCallback idle);
int UIWrappedMessageDialog(const char* title, const char* text);
bool UIYesNoDialog(const char* title, const char* text, UIIdleCallback idle);
int UIYesNoCancelDialog(const char* title, const char* text);
bool UITextDialog(const char* title, const char* text, char* buffer, int size);
// The folder `dir` ends with '\'; `pattern` is a wildcard such as "*.rpl".
// The chosen path (dir + name + the pattern's extension) goes to buffer,
// whose size is at most UI_FILE_PATH_SIZE (larger ones stop the program).
constexpr int UI_FILE_PATH_SIZE = 299;
bool UILoadDialog(const char* title, const char* text, const char* pattern, char* buffer, int size, const char* dir);
bool UISaveDialog(const char* title, const char* text, const char* pattern, char* buffer, int size, const char* dir);
// The same on a path array, its size checked when compiled.
template <size_t N>
bool UILoadDialog(const char* title, const char* text, const char* pattern, char (&buffer)[N], const char* dir) {
  static_assert(N <= (size_t)UI_FILE_PATH_SIZE, "a file dialog's path buffer is at most UI_FILE_PATH_SIZE");
  return UILoadDialog(title, text, pattern, buffer, (int)N, dir);
}
template <size_t N>
bool UISaveDialog(const char* title, const char* text, const char* pattern, char (&buffer)[N], const char* dir) {
  static_assert(N <= (size_t)UI_FILE_PATH_SIZE, "a file dialog's path buffer is at most UI_FILE_PATH_SIZE");
  return UISaveDialog(title, text, pattern, buffer, (int)N, dir);
}

// ---- Services of the higher libraries -------------------------------------

// The input bindings of the player's controls, for the binding entry
// (ITEM_CONTROL_ENTRY).
struct ControlBinding;
struct UIBindingServices {
  void (*capture_rest)();                    // takes the devices' rest state
  bool (*poll_devices)(bool poll_joystick);  // refreshes the device state
  bool (*detect)(ControlBinding* out);       // a control moved away from rest
  void (*display_name)(char* out, int size, const ControlBinding* b);
};
// Installed at begin by the side that owns the bindings; a binding entry used
// without them is a panic.
void UISetBindingServices(const UIBindingServices* services);
