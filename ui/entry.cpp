// Text entries (one or more rows) and the entry of an input binding with
// its detect-by-pressing dialog.
#include <cstdlib>
#include <cstring>

#include "graphics/graphics_api.h"
#include "ui/ui_local.h"
#include "ui/widgets.h"
#include "useful/lang.h"
#include "useful/log.h"

// ---- TextEntry ------------------------------------------------------------------

TextEntry::TextEntry(int x, int y, int w, int h, char* buf, int sz, int rws, int st, bool clear)
    : Hovered(x, y, x + w, y + h + 3), buffer(buf), style(st) {
  ASSERT(buffer);
  // Only the magnitude of sz counts as the size. Its sign is a flag: a single row gets the field
  // stamp behind its text only when sz is positive.
  size = sz < 0 ? -sz : sz;
  if (size < 1) size = 1;
  rows = rws < 1 ? 1 : rws > TEXT_ENTRY_MAX_ROWS ? TEXT_ENTRY_MAX_ROWS : rws;
  ibeam = gxStampGet("ibeam.stp");
  if (rows == 1 && sz > 0) field = gxStampGet("slider.stp");
  if (clear) buffer[0] = 0;
  // Capacity() - 1 is the longest text the entry can hold. Ending the buffer there cuts off a
  // longer text handed in by the caller.
  buffer[Capacity() - 1] = 0;
  caret = Length();
  AddNotify(0, buffer, Capacity());
  Layout();
}

TextEntry::~TextEntry() {
  gxStampRelease(ibeam);
  gxStampRelease(field);
}

int TextEntry::Length() const { return (int)strnlen(buffer, (size_t)Capacity() - 1); }

// Row starts: one row, or word wrap to the entry's width in its style with
// '\n' as a forced break.
void TextEntry::Layout() {
  // Row r covers the characters from row_start[r] up to row_start[r + 1]. When the text needs more
  // rows than the entry has, wrapping stops and the last row takes all the rest.
  int len = Length();
  row_start[0] = 0;
  used_rows = 1;
  if (rows > 1) {
    const UIStyleEntry& s = UIStyleGet(style);
    int width = Width() - 2 * s.xmargin[0];
    int p = 0;
    while (p < len && used_rows < rows) {
      int fit = p, blank = -1, px = 0;
      while (fit < len && buffer[fit] != '\n') {
        int cw = gxFontTextWidthN(s.font, buffer + fit, 1);
        // The test fit > p lets at least one character into each row. Without it a character wider
        // than the entry would give the same row start again and again.
        if (px + cw > width && fit > p) break;
        px += cw;
        if (buffer[fit] == ' ') blank = fit;
        ++fit;
      }
      // With room for five characters of equal width, "ab cde" stops at the 'e'. The last blank
      // was at 2, so the next row starts at 3 and the rows are "ab " and "cde". A word without a
      // blank is broken where the room ends.
      int next;
      if (fit >= len)
        break;
      else if (buffer[fit] == '\n' || buffer[fit] == ' ')  // the break falls on a blank
        next = fit + 1;
      else
        next = blank >= 0 ? blank + 1 : fit;
      row_start[used_rows++] = next;
      p = next;
    }
  }
  // This end mark closes the last used row, so row_start needs one slot more than the highest row
  // count.
  row_start[used_rows] = len;
}

// An index on a row's start belongs to that row, not to the end of the one before. With starts 0
// and 3, index 3 is in row 1.
int TextEntry::RowOf(int index) const {
  int r = 0;
  while (r + 1 < used_rows && row_start[r + 1] <= index) ++r;
  return r;
}

// Copies one row without its line break, cut to n - 1 characters. A row the entry has but the text
// does not reach gives an empty string, while a row outside the entry is also reported.
void TextEntry::GetLine(int row, char* out, size_t n) {
  ASSERT(out && n > 0);
  out[0] = 0;
  if (row < 0 || row >= rows) {
    LogReport("GetLine: bad row %d", row);
    return;
  }
  if (row >= used_rows) return;
  int a = row_start[row], b = row_start[row + 1];
  while (b > a && (buffer[b - 1] == '\n')) --b;
  size_t len = (size_t)(b - a);
  if (len >= n) len = n - 1;
  memcpy(out, buffer + a, len);
  out[len] = 0;
}

void TextEntry::Draw(Canvas* page) {
  if (field) UIStretchStamp(field, x1, y1, x2, y2, false, 2);
  int mode = focus ? UI_MODE_ON : UI_MODE_PLAIN;
  const UIStyleEntry& s = UIStyleGet(style);
  if (fresh_ && focus && buffer[0] && rows == 1)
    gxFillRect(x1 + s.xmargin[1], y1 + 1, x1 + s.xmargin[1] + gxFontTextWidth(s.font, buffer) + 1, y2 - 3, GX_DARKGRAY);
  int fh = gxFontHeight(s.font);
  char line[512];
  if (rows == 1) {
    UIDrawText(style, x1, y1, buffer, mode);
  } else {
    for (int r = 0; r < used_rows; ++r) {
      GetLine(r, line, sizeof line);
      UIDrawText(style, x1, y1 + r * fh, line, mode);
    }
  }
  if (!focus) return;
  int r = RowOf(caret), cx, cy;
  if (rows == 1) {
    UICaretPos(style, buffer, caret, &cx, &cy);
  } else {
    // UICaretPos gets one row's text, so the caret is made relative to the row's start and the
    // result is then moved down by the rows above.
    GetLine(r, line, sizeof line);
    UICaretPos(style, line, caret - row_start[r], &cx, &cy);
    cy += r * fh;
  }
  gxLine(x1 + cx, y1 + cy, x1 + cx, y1 + cy + 10, GX_YELLOW);
}

// Finds the entries by the address of their buffer, not by their text, so the caller must pass the
// same pointer the entry was built with.
void UITakeWhole(WidgetWindow* ww, const char* buffer) {
  if (!ww) return;
  for (int i = 0; i < ww->num_widgets; ++i)
    if (TextEntry* e = dynamic_cast<TextEntry*>(ww->widgets[i]))
      if (e->buffer == buffer) e->TakeWhole();
}

bool TextEntry::GotFocus() {
  fresh_ = take_whole;
  // Marks that the next press may be the one that brought the focus. LDown() then leaves a fresh
  // proposal whole, and a second press or any key ends this state.
  focus_click_ = true;
  return Widget::GotFocus();
}

void TextEntry::LDown(int x, int y) {
  if (!focus_click_) fresh_ = false;
  focus_click_ = false;
  if (fresh_) {
    caret = Length();
    Redraw();
    return;
  }
  if (rows == 1) {
    caret = UICharAt(style, buffer, x - x1, y - y1);
  } else {
    const UIStyleEntry& s = UIStyleGet(style);
    int fh = gxFontHeight(s.font);
    // With y1 = 20, a margin of 2 and a font height of 12, a press at y = 50 gives (50 - 20 - 2) /
    // 12 = 2. With only two used rows this is then held to row 1.
    int r = fh > 0 ? (y - y1 - s.ymargin[0]) / fh : 0;
    if (r < 0) r = 0;
    if (r >= used_rows) r = used_rows - 1;
    char line[512];
    GetLine(r, line, sizeof line);
    caret = row_start[r] + UICharAt(style, line, x - x1, s.ymargin[0]);
  }
  Redraw();
}

// The text may have become shorter, so the rows are built again and the caret is pulled back to
// the end if it lies beyond it.
void TextEntry::Notify(int id, void* data) {
  Redraw();
  Layout();
  int len = Length();
  if (caret > len) caret = len;
}

bool TextEntry::Key(KeyCode key) {
  int len = Length();
  if (caret > len) caret = len;
  if (caret < 0) caret = 0;
  if (!focus) return false;
  Redraw();
  focus_click_ = false;
  edited_ = true;
  if (fresh_) {
    // Typing, Backspace or Delete replace the proposal, a key that moves
    // the caret keeps it for editing; any other key (the Shift of a
    // capital, a function key) leaves it whole.
    bool typed = !(key & KEY_CODE) && key >= 32 && key <= 126;
    if (typed || key == UI_KEY_BACKSPACE || key == UI_KEY_DELETE) {
      fresh_ = false;
      buffer[0] = 0;
      caret = len = 0;
      // Emptying the buffer was all that Backspace or Delete had to do. A typed character goes on
      // to the switch and is inserted into the empty buffer.
      if (!typed) return true;
    } else if (key == UI_KEY_END || key == UI_KEY_HOME || key == UI_KEY_LEFT || key == UI_KEY_RIGHT) {
      fresh_ = false;
    }
  }
  switch (key) {
    case UI_KEY_BACKSPACE:
      if (len > 0 && caret > 0) {
        --caret;
        // The count includes the terminator. In "abc" with the caret moved from 2 to 1, two bytes
        // move down, 'c' and the zero, which leaves "ac".
        memmove(buffer + caret, buffer + caret + 1, (size_t)(len - caret));
      }
      break;
    case UI_KEY_END:
      caret = len;
      break;
    case UI_KEY_HOME:
      caret = 0;
      break;
    case UI_KEY_LEFT:
      if (caret > 0) --caret;
      break;
    case UI_KEY_RIGHT:
      if (caret < len) ++caret;
      break;
    case UI_KEY_DELETE:
      if (caret < len) memmove(buffer + caret, buffer + caret + 1, (size_t)(len - caret));
      break;
    default:
      // Codes of keys without a character, controls, and characters
      // beyond 7-bit text go to the other widgets.
      if ((key & KEY_CODE) || key < 32 || key > 126) return false;
      // A full buffer still takes the key but drops the character. The limit leaves room for the
      // terminator, which moves up with the tail.
      if (len < Capacity() - 1) {
        memmove(buffer + caret + 1, buffer + caret, (size_t)(len - caret + 1));
        buffer[caret++] = (char)key;
      }
      break;
  }
  Layout();
  return true;
}

// ---- ControlEntry -----------------------------------------------------------------

namespace {

// The detection dialog's state (one dialog at a time).
struct Detect {
  char text[24];
  ControlBinding* binding;
} g_detect;

bool DetectHook(int* result) {
  // The run already ends (Escape or a button): nothing is taken then.
  if (UILoopEnding()) return false;
  const UIBindingServices& b = UIBindings();
  b.poll_devices(true);
  // Detection works on a copy, so the real binding stays as it was until something is found. The
  // alignment is there because the bytes are used as a ControlBinding.
  alignas(8) unsigned char found[UI_BINDING_BYTES];
  memcpy(found, g_detect.binding, UI_BINDING_BYTES);
  if (!b.detect(reinterpret_cast<ControlBinding*>(found))) return false;
  memcpy(g_detect.binding, found, UI_BINDING_BYTES);
  b.display_name(g_detect.text, sizeof g_detect.text, g_detect.binding);
  KeyFlush();
  *result = UI_RESULT_OK;
  return true;
}

}  // namespace

ControlEntry::ControlEntry(int x, int y, int w, int h, const char* pr, ControlBinding* bd, int st)
    : TextEntry(x, y, w, h, own, (int)sizeof own, 1, st, true), prompt(pr ? pr : ""), binding(bd) {
  // The base constructor was given own before this class had filled it. Its clear argument empties
  // the buffer first, and ShowName() then puts the real name in.
  ASSERT(binding);
  AddNotify(1, binding, UI_BINDING_BYTES);
  ShowName();
}

void ControlEntry::ShowName() {
  UIBindings().display_name(own, (int)sizeof own, binding);
  own[sizeof own - 1] = 0;
  caret = Length();
}

// Two things are watched: the binding, whose change needs a new name, and the base entry's text
// buffer, which the base class handles.
void ControlEntry::Notify(int id, void* data) {
  if (data == binding) {
    ShowName();
    Redraw();
    return;
  }
  TextEntry::Notify(id, data);
}

void ControlEntry::LUp(int x, int y) {
  const UIBindingServices& b = UIBindings();
  b.capture_rest();
  // The dialog can also end with OK when nothing was detected. Starting from the present name
  // makes the copy back harmless in that case.
  UICopyText(g_detect.text, sizeof g_detect.text, own);
  g_detect.binding = binding;
  if (UIOkCancelDialog(Xlat("ControlDetectDialog:Title"), prompt, DetectHook)) {
    UICopyText(own, sizeof own, g_detect.text);
    caret = Length();
    Redraw();
  }
  // Key() edits nothing without the focus, so dropping it on either outcome keeps later typing out
  // of the shown name.
  UIClearFocus();
}
