// The list model, the list view and its compact drop-down form.
#include <cstdio>
#include <cstring>

#include "graphics/graphics_api.h"
#include "ui/ui_local.h"
#include "ui/widgets.h"
#include "useful/log.h"

namespace {

// The odd modes of standard style 10 have black text blended against light grey, the colour
// DrawRows fills behind the selected row.
constexpr int kRowStyle = 10;

// Rounds down for a positive b, where plain division rounds towards zero: -1 over 12 gives -1, so
// a pointer just above the rows lands on the row before the first.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// ---- ListBox ------------------------------------------------------------------

ListBox::ListBox(int me, int mc) : max_chars(mc), max_entries(me) {
  ASSERT(max_entries > 0);
  ASSERT(max_chars > 0);
  // Each slot gets its buffer here and keeps it until the destructor. max_chars counts the
  // terminating zero, so a text keeps at most max_chars - 1 characters.
  entries = (char**)MemAlloc(sizeof(char*) * (size_t)max_entries);
  for (int i = 0; i < max_entries; ++i) {
    entries[i] = (char*)MemAlloc((size_t)max_chars);
    entries[i][0] = 0;
  }
}

ListBox::~ListBox() {
  for (int i = 0; i < max_entries; ++i) MemFree(entries[i]);
  MemFree(entries);
}

void ListBox::Add(const char* text) {
  if (count >= max_entries) {
    LogReport("Adding too many entries to list box");
    return;
  }
  UICopyText(entries[count], (size_t)max_chars, text);
  ++count;
  ++changes;
}

// A null result ends the loop in DrawRows and leaves the field of a drop list empty.
const char* ListBox::Get(int index) const { return index >= 0 && index < count ? entries[index] : nullptr; }

void ListBox::Remove(int index) {
  if (index < 0 || index >= count) {
    LogReport("Entry %d does not exist", index);
    return;
  }
  // Contents move, not pointers, so each slot still owns its buffer. Removing 1 of 4 entries
  // copies 2 to 1 and 3 to 2; slot 3 keeps old text that Get no longer reaches.
  for (int i = index + 1; i < count; ++i) memcpy(entries[i - 1], entries[i], (size_t)max_chars);
  --count;
  ++changes;
}

// ---- ListView -----------------------------------------------------------------

ListView::ListView(int x, int y, int w, int h, ListBox* l, int* ps, UIScroll* sc)
    : Widget(x, y, x + w, y + h), list(l), psel(ps), scroll(sc) {
  ASSERT(list);
  ASSERT(psel);
  row_height = UITextHeight(kRowStyle, "A") + 2;
  columns = w / 8;
  visible_rows = h / row_height;
  if (scroll) {
    scroll->total = list->count;
    scroll->visible = visible_rows;
    // The upper limit goes first: 3 rows in a view of 10 give -7, which the next line lifts to 0.
    if (scroll->top > scroll->total - scroll->visible) scroll->top = scroll->total - scroll->visible;
    if (scroll->top < 0) scroll->top = 0;
    AddNotify(0, scroll, sizeof(UIScroll));
  }
  AddNotify(1, psel, sizeof(int));
  AddNotify(2, &list->changes, sizeof(int));
}

void ListView::DrawRows(int left, int top, int right) {
  int first = Top();
  for (int i = 0; i < visible_rows; ++i) {
    int row = first + i;
    const char* text = list->Get(row);
    if (!text) break;
    bool sel = row == *psel;
    int ry = top + i * row_height + 2;
    if (sel) gxFillRect(left + 2, ry, right - 2, ry + row_height, GX_LIGHTGRAY);
    UIDrawText(kRowStyle, left + 2, ry, text, sel ? UI_MODE_ON : UI_MODE_PLAIN);
  }
}

void ListView::Draw(Canvas* page) { DrawRows(x1, y1, x2); }

void ListView::LDown(int x, int y) {
  autoscroll = 0;
  // MoveAt returns early unless this is set, so it must come before Move for the press itself to
  // select a row.
  dragging = 1;
  Move(x, y);
}

void ListView::LUp(int x, int y) {
  dragging = 0;
  autoscroll = 0;
}

void ListView::Move(int x, int y) { MoveAt(y, y1); }

void ListView::MoveAt(int y, int top_y) {
  autoscroll = 0;
  if (!dragging) return;
  Redraw();
  int top = Top();
  int row = top + FloorDiv(y - top_y - 2, row_height);
  // Limiting to the list before the scroll test means that dragging past an end already in view
  // starts no autoscroll. An empty list ends with row 0, which the last test rejects, so *psel
  // stays.
  if (row > list->count - 1) row = list->count - 1;
  if (row < 0) row = 0;
  if (scroll) {
    if (row < top) {
      autoscroll = -1;
      row = top;
    } else if (row >= top + visible_rows) {
      autoscroll = 1;
      row = top + visible_rows - 1;
    }
  }
  if (row >= 0 && row < list->count) *psel = row;
}

// Scrolls one row per call while a drag is held outside the rows, even with the pointer at rest,
// and selects the row at that edge. With 20 rows, 5 visible and top 14, a step down gives top 15
// and row 19.
void ListView::Poll() {
  Widget::Poll();
  if (!scroll || !autoscroll) return;
  int top = scroll->top + autoscroll;
  if (top > scroll->total - scroll->visible) top = scroll->total - scroll->visible;
  if (top < 0) top = 0;
  scroll->top = top;
  int sel = autoscroll < 0 ? top : top + scroll->visible - 1;
  if (sel > list->count - 1) sel = list->count - 1;
  if (sel >= 0) *psel = sel;
}

// ---- DropList -----------------------------------------------------------------

DropList::DropList(int x, int y, int cols, int rws, ListBox* l, int* ps)
    : ListView(x, y, cols * 8, rws * 8, l, ps, nullptr), open_w(cols * 8), open_h(rws * 8) {
  closed_w = cols * 8 + 18;
  closed_h = 10;
  // Shrunk only now, because the base constructor had to work out columns and visible_rows from
  // the open size.
  SetSize(closed_w, closed_h);
}

// While open, the rectangle holds the field and the list below it, so that
// the window clips, hits and repaints both.
void DropList::SetOpen(bool on) {
  if (on == (open != 0)) return;
  open = on ? 1 : 0;
  if (on) {
    SetSize(closed_w > open_w ? closed_w : open_w, closed_h + 3 + open_h);
  } else {
    SetSize(closed_w, closed_h);
    // The area the list covered is no longer inside this widget, so redrawing the widget alone
    // would leave the list on the page.
    if (window) window->full_redraw = true;
  }
  Redraw();
}

void DropList::Draw(Canvas* page) {
  if (open) {
    int ly = y1 + closed_h + 3;
    gxFillRect(x1, ly, x1 + open_w, ly + open_h, UI_NEARBLACK);
    DrawRows(x1, ly - 2, x1 + open_w);
  }
  gxFillRect(x1, y1, x1 + closed_w, y1 + closed_h, GX_LIGHTGRAY);
  const char* sel = list->Get(*psel);
  char line[160];
  // 150 characters plus the space, the mark and the zero fit in line.
  int cols = columns < 150 ? columns : 150;
  snprintf(line, sizeof line, "%-*.*s `", cols, cols, sel ? sel : "");
  gxDebugText(x1 + 1, y1 + 1, line, GX_BLACK);
}

void DropList::LDown(int x, int y) {
  autoscroll = 0;
  dragging = 1;
  SetOpen(true);
  Move(x, y);
}

void DropList::LUp(int x, int y) {
  dragging = 0;
  autoscroll = 0;
  SetOpen(false);
}

void DropList::Move(int x, int y) {
  int list_top = y1 + closed_h + 3;
  // Over the field or the gap below it the selection stays as it was.
  if (y >= list_top) MoveAt(y, list_top);
}
