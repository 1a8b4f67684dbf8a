// The standard dialogs: messages, questions, the text prompt and the
// full-screen button menu.
#include <cstring>

#include "graphics/graphics_api.h"
#include "ui/ui_local.h"
#include "ui/widgets.h"
#include "useful/lang.h"
#include "useful/log.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr int kButtonStyle = 0, kMessageStyle = 14, kWrappedStyle = 15, kEntryStyle = 9;
constexpr int kTextY = 40;       // the message's top
constexpr int kSide = 18;        // room at each side of the message
constexpr int kBelowText = 22;   // from the message to the buttons
constexpr int kButtonBand = 47;  // from the buttons' line to the bottom

XlatString g_ok("UI:Ok");
XlatString g_cancel("UI:Cancel");
XlatString g_yes("UI:Yes");
XlatString g_no("UI:No");
XlatString g_drat("UI:Drat");
XlatString g_return("UI:Return");

// The hot key of an answer: the lower-cased first letter of its text;
// 0 (none) for a text that does not start with a 7-bit character.
int FirstLetterKey(const char* text) {
  unsigned char c = text ? (unsigned char)text[0] : 0;
  if (c <= ' ' || c > 126) return 0;
  return UIAsciiLower(c);
}

// A standard dialog fitted to its message: the message wrapped to the
// dialog's width, and the dialog grown (within the screen, at most twice its
// background) until the message and the buttons below it fit.
struct Fitted {
  char text[1024];
  int style;
  int w = kWidth, h = kHeight;
  int text_h = 0;
  int extra = 0;  // room for more below the message (the text prompt's entry)

  Fitted(const char* message, int st, int extra_h = 0) : style(st), extra(extra_h) {
    const UIStyleEntry& e = UIStyleGet(style);
    int max_w = gx_screen_wid < 2 * kWidth ? gx_screen_wid : 2 * kWidth;
    int max_h = gx_screen_hit < 2 * kHeight ? gx_screen_hit : 2 * kHeight;
    int wrap = kWidth - 2 * kSide;
    int widest = 0, lines = 1;
    // Wraps at the nominal width; the font may be wider than the wrap's
    // 8 pixels a character, so the widest line sets the dialog's width, and
    // a message too wide for the screen wraps narrower.
    // A message style text that fits as it stands is left as it is.
    UICopyText(text, sizeof text, message ? message : "");
    Measure(e.font, &widest, &lines);
    bool wrapped = style == kWrappedStyle || widest > wrap;
    for (int tries = 0; wrapped && tries < 8; ++tries) {
      UIWrapText(style, wrap, text, sizeof text, message ? message : "");
      Measure(e.font, &widest, &lines);
      if (widest + 2 * kSide <= max_w || wrap <= 8) break;
      wrap = wrap * (max_w - 2 * kSide) / (widest > 0 ? widest : 1) - 8;
      if (wrap < 8) wrap = 8;
    }
    text_h = lines * gxFontHeight(e.font);
    if (widest + 2 * kSide > w) w = widest + 2 * kSide;
    if (w > max_w) w = max_w;
    int need = kTextY + text_h + extra + kBelowText + kButtonBand;
    if (need > h) h = need < max_h ? need : max_h;
  }
  void Measure(Font* font, int* widest, int* lines) const {
    *widest = 0, *lines = 1;
    const char* p = text;
    for (;;) {
      const char* nl = strchr(p, '\n');
      int n = nl ? (int)(nl - p) : (int)strlen(p);
      int lw = gxFontTextWidthN(font, p, n);
      if (lw > *widest) *widest = lw;
      if (!nl) break;
      ++*lines;
      p = nl + 1;
    }
  }
  int ButtonY() const { return h - kButtonBand; }
  int LeftX() const { return 9; }
  int MiddleX() const { return (w - 96) / 2; }
  int RightX() const { return w - 105; }
  // The message: centred for the message style, from the left otherwise.
  UIItem Label() const {
    return style == kWrappedStyle ? UIItem(ITEM_LABEL, 0, 10, kTextY, 0, 0, text, 0, nullptr, style)
                                  : UIItem(ITEM_LABEL, 0, w / 2, kTextY, 0, 0, text, 0, nullptr, style);
  }
  int Run(const char* title, UIItem* items, UIIdleCallback idle, int focus = UI_RESULT_OK) const {
    UIDialog d{title, "dialog1.stp", focus, items, idle, "dialog"};
    return UIRunDialog(&d, w, h, UI_CENTRE, UI_CENTRE, UI_3D_AFTER);
  }
};

UIItem Btn(int id, int x, int y, const char* text) {
  return UIItem(ITEM_BUTTON, id, x, y, 0, 0, text, 0, nullptr, kButtonStyle);
}
UIItem Key(int code, int id) { return UIItem(ITEM_KEY, id, code); }

// Yes and No, each with its first-letter key (none for a text without one).
int AddYesNo(const Fitted& f, UIItem* items, int at, int no_x) {
  items[at++] = Btn(UI_RESULT_OK, f.LeftX(), f.ButtonY(), g_yes.Text());
  if (int k = FirstLetterKey(g_yes.Text())) items[at++] = Key(k, UI_RESULT_OK);
  items[at++] = Btn(UI_RESULT_NO, no_x, f.ButtonY(), g_no.Text());
  if (int k = FirstLetterKey(g_no.Text())) items[at++] = Key(k, UI_RESULT_NO);
  return at;
}

int YesNo(const char* title, const char* text, int style, UIIdleCallback idle) {
  Fitted f(text, style);
  UIItem items[6];
  items[0] = f.Label();
  int n = AddYesNo(f, items, 1, f.RightX());
  items[n] = UIItem();
  return f.Run(title, items, idle);
}

int OkCancel(const char* title, const char* text, bool wrap, UIIdleCallback idle) {
  Fitted f(text, wrap ? kWrappedStyle : kMessageStyle);
  UIItem items[] = {f.Label(), Btn(UI_RESULT_OK, f.LeftX(), f.ButtonY(), g_ok.Text()),
                    Btn(UI_RESULT_BACK, f.RightX(), f.ButtonY(), g_cancel.Text()), UIItem()};
  return f.Run(title, items, idle);
}

// A message with one button that also answers Esc when `esc` is set.
int OneButton(const char* title, const char* text, int style, const char* button, bool esc, UIIdleCallback idle) {
  Fitted f(text, style);
  UIItem items[4];
  int n = 0;
  items[n++] = f.Label();
  if (esc) items[n++] = Key(UI_KEY_ESCAPE, UI_RESULT_OK);
  items[n++] = Btn(UI_RESULT_OK, f.MiddleX(), f.ButtonY(), button);
  items[n] = UIItem();
  return f.Run(title, items, idle);
}

}  // namespace

int UIMessageDialog(const char* title, const char* text) {
  return OneButton(title, text, kMessageStyle, g_ok.Text(), true, nullptr);
}

int UIErrorDialog(const char* title, const char* text, UIIdleCallback idle) {
  return OneButton(title, text, kMessageStyle, g_drat.Text(), false, idle);
}

int UIWrappedMessageDialog(const char* title, const char* text) {
  return OneButton(title, text, kWrappedStyle, g_ok.Text(), true, nullptr);
}

bool UIOkCancelDialog(const char* title, const char* text, UIIdleCallback idle) {
  return OkCancel(title, text, false, idle) == UI_RESULT_OK;
}

bool UIWrappedOkCancelDialog(const char* title, const char* text) {
  return OkCancel(title, text, true, nullptr) == UI_RESULT_OK;
}

bool UIYesNoDialog(const char* title, const char* text, UIIdleCallback idle) {
  return YesNo(title, text, kMessageStyle, idle) == UI_RESULT_OK;
}

bool UIWrappedYesNoDialog(const char* title, const char* text) {
  return YesNo(title, text, kWrappedStyle, nullptr) == UI_RESULT_OK;
}

int UIYesNoCancelDialog(const char* title, const char* text) {
  Fitted f(text, kMessageStyle);
  UIItem items[7];
  items[0] = f.Label();
  int n = AddYesNo(f, items, 1, f.MiddleX());
  items[n++] = Btn(UI_RESULT_BACK, f.RightX(), f.ButtonY(), g_cancel.Text());
  items[n] = UIItem();
  return f.Run(title, items, nullptr);
}

bool UITextDialog(const char* title, const char* text, char* buffer, int size) {
  char buf1[256];
  ASSERT(buffer);
  ASSERT(size > 0);
  UI_ASSERT(size < (int)sizeof buf1, "size < sizeof(buf1)");
  UICopyText(buf1, (size_t)size, buffer);
  int w = (size < 32 ? size : 32) * 8;
  Fitted f(text, kMessageStyle, 30);
  int entry_y = 40 + f.text_h + 10 > 80 ? 40 + f.text_h + 10 : 80;
  UIItem items[] = {f.Label(), UIItem(ITEM_TEXT_ENTRY, 0, 40, entry_y, w, 16, 1, size, buf1, kEntryStyle),
                    Btn(UI_RESULT_OK, f.LeftX(), f.ButtonY(), g_ok.Text()),
                    Btn(UI_RESULT_BACK, f.RightX(), f.ButtonY(), g_cancel.Text()), UIItem()};
  if (f.Run(title, items, nullptr, 0) != UI_RESULT_OK) return false;
  UICopyText(buffer, (size_t)size, buf1);
  return true;
}

int UIMenu(const UIMenuDef* menu) {
  UI_CHECK();
  ASSERT(menu);
  WidgetWindow* ww = UINewWindow(menu->background, 0, 0, gx_screen_wid, gx_screen_hit, UI_3D_NONE);
  UIAddWidget(ww, new Label(30, 24, menu->title, 16));
  int row = 0;
  for (const UIMenuEntry* e = menu->entries; e && e->text; ++e, ++row)
    UIAddWidget(ww, new Button(e->id, 495, 142 + 49 * row, e->text, nullptr, 2, true, false));
  if (menu->return_flag) UIAddWidget(ww, new Button(UI_RESULT_OK, 495, 387, g_return.Text(), nullptr, 2, true, false));
  UIAddWidget(ww, new KeyWidget(UI_KEY_ESCAPE, UI_RESULT_BACK, nullptr));
  UIFocusId(ww, menu->focus_id);
  int result = UIRunWindow(ww);
  UIDeleteWindow(ww);
  return result;
}
