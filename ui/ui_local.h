// The toolkit's own state and helpers, shared by its files (and its tests).
#pragma once

#include <cstdint>

#include "graphics/graphics_api.h"
#include "ui/ui_api.h"
#include "useful/log.h"
#include "useful/sync.h"

// ---- Capacities and codes -------------------------------------------------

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
