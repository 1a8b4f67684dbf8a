// The standard dialogs: messages, questions, the text prompt and the
// full-screen button menu.
#include <cstring>

#include "graphics/gx.h"
#include "ui/ui_local.h"
#include "ui/widgets.h"
#include "useful/lang.h"
#include "useful/log.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr int kButtonStyle = 0, kMessageStyle = 14, kWrappedStyle = 15, kEntryStyle = 9;
constexpr int kLeftX = 9, kMiddleX = 112, kRightX = 215, kButtonY = 153;
constexpr int kWrapWidth = 284;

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

UIItem LabelItem(int x, int y, const char* text, int style) { return UIItem(ITEM_LABEL, 0, x, y, 0, 0, text, 0, nullptr, style); }
UIItem Btn(int id, int x, int y, const char* text) { return UIItem(ITEM_BUTTON, id, x, y, 0, 0, text, 0, nullptr, kButtonStyle); }
UIItem Key(int code, int id) { return UIItem(ITEM_KEY, id, code); }

int Run(const char* title, UIItem* items, UIIdleCallback idle, int focus = UI_RESULT_OK) {
  UIDialog d{title, "dialog1.stp", focus, items, idle};
  return UIRunDialog(&d, kWidth, kHeight, UI_CENTRE, UI_CENTRE, UI_3D_AFTER);
}

// Yes and No, each with its first-letter key (none for a text without one).
int AddYesNo(UIItem* items, int at, int no_x) {
  items[at++] = Btn(UI_RESULT_OK, kLeftX, kButtonY, g_yes.Text());
  if (int k = FirstLetterKey(g_yes.Text())) items[at++] = Key(k, UI_RESULT_OK);
  items[at++] = Btn(UI_RESULT_NO, no_x, kButtonY, g_no.Text());
  if (int k = FirstLetterKey(g_no.Text())) items[at++] = Key(k, UI_RESULT_NO);
  return at;
}

int YesNo(const char* title, const char* text, int style, UIIdleCallback idle) {
  char wrapped[512];
  if (style == kWrappedStyle) {
    UIWrapText(kWrappedStyle, kWrapWidth, wrapped, sizeof wrapped, text);
    text = wrapped;
  }
  UIItem items[6];
  items[0] = style == kWrappedStyle ? LabelItem(10, 40, text, kWrappedStyle) : LabelItem(160, 40, text, kMessageStyle);
  int n = AddYesNo(items, 1, kRightX);
  items[n] = UIItem();
  return Run(title, items, idle);
}

int OkCancel(const char* title, const char* text, bool wrap, UIIdleCallback idle) {
  char wrapped[512];
  if (wrap) {
    UIWrapText(kWrappedStyle, kWrapWidth, wrapped, sizeof wrapped, text);
    text = wrapped;
  }
  UIItem items[] = {wrap ? LabelItem(10, 40, text, kWrappedStyle) : LabelItem(160, 40, text, kMessageStyle),
                    Btn(UI_RESULT_OK, kLeftX, kButtonY, g_ok.Text()),
                    Btn(UI_RESULT_BACK, kRightX, kButtonY, g_cancel.Text()), UIItem()};
  return Run(title, items, idle);
}

}  // namespace

int UIMessageDialog(const char* title, const char* text) {
  UIItem items[] = {LabelItem(160, 40, text, kMessageStyle), Key(UI_KEY_ESCAPE, UI_RESULT_OK),
                    Btn(UI_RESULT_OK, kMiddleX, kButtonY, g_ok.Text()), UIItem()};
  return Run(title, items, nullptr);
}

int UIErrorDialog(const char* title, const char* text, UIIdleCallback idle) {
  UIItem items[] = {LabelItem(160, 40, text, kMessageStyle), Btn(UI_RESULT_OK, kMiddleX, kButtonY, g_drat.Text()),
                    UIItem()};
  return Run(title, items, idle);
}

int UIWrappedMessageDialog(const char* title, const char* text) {
  char wrapped[512];
  UIWrapText(kWrappedStyle, kWrapWidth, wrapped, sizeof wrapped, text);
  UIItem items[] = {LabelItem(10, 40, wrapped, kWrappedStyle), Key(UI_KEY_ESCAPE, UI_RESULT_OK),
                    Btn(UI_RESULT_OK, kMiddleX, kButtonY, g_ok.Text()), UIItem()};
  return Run(title, items, nullptr);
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
  UIItem items[7];
  items[0] = LabelItem(160, 40, text, kMessageStyle);
  int n = AddYesNo(items, 1, kMiddleX);
  items[n++] = Btn(UI_RESULT_BACK, kRightX, kButtonY, g_cancel.Text());
  items[n] = UIItem();
  return Run(title, items, nullptr);
}

bool UITextDialog(const char* title, const char* text, char* buffer, int size) {
  char buf1[256];
  ASSERT(buffer);
  ASSERT(size > 0);
  UI_ASSERT(size < (int)sizeof buf1, "size < sizeof(buf1)");
  UICopyText(buf1, (size_t)size, buffer);
  int w = (size < 32 ? size : 32) * 8;
  UIItem items[] = {LabelItem(160, 40, text, kMessageStyle),
                    UIItem(ITEM_TEXT_ENTRY, 0, 40, 80, w, 16, 1, size, buf1, kEntryStyle),
                    Btn(UI_RESULT_OK, kLeftX, kButtonY, g_ok.Text()),
                    Btn(UI_RESULT_BACK, kRightX, kButtonY, g_cancel.Text()), UIItem()};
  if (Run(title, items, nullptr, 0) != UI_RESULT_OK) return false;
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
