// The widget base: focus, geometry, dirty flag and watched data; panel
// controls and the widget that wraps them.
#include <cstring>

#include "ui/ui_local.h"
#include "useful/log.h"
#include "useful/mem.h"

Widget::Widget(int ax1, int ay1, int ax2, int ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {
  memset(notify, 0, sizeof notify);
}

// Only the snapshots in old_data are owned here; the watched data belongs to whoever registered it
// and is left alone.
Widget::~Widget() {
  UIDumpForget(this);
  for (int i = 0; i < num_notifies; ++i) {
    ASSERT(notify[i].data);
    MemFree(notify[i].old_data);
  }
}

bool Widget::GotFocus() {
  focus = 1;
  Redraw();
  return true;
}

void Widget::LostFocus() {
  focus = 0;
  Redraw();
}

// Compares each watched block byte by byte with its snapshot. The snapshot is refreshed before
// Notify runs, so if the handler changes the data again, the next poll reports that as a new
// change.
void Widget::Poll() {
  for (int i = 0; i < num_notifies; ++i) {
    WidgetNotify& n = notify[i];
    if (memcmp(n.data, n.old_data, (size_t)n.length) != 0) {
      memcpy(n.old_data, n.data, (size_t)n.length);
      Notify(n.id, n.data);
    }
  }
}

// The far corner has to move first, while x1 and y1 still hold the old place. With x1 = 10 and x2
// = 50, moving to x = 30 gives x2 = 70 and keeps the width of 40.
void Widget::MoveTo(int x, int y) {
  x2 += x - x1;
  y2 += y - y1;
  x1 = x;
  y1 = y;
}

void Widget::SetSize(int w, int h) {
  x2 = x1 + w;
  y2 = y1 + h;
}

// Reading clears the flag, so a second call returns false until something marks the widget again.
// WidgetWindow::Draw takes it once per widget in each pass, hidden ones included.
bool Widget::TakeDirty() {
  bool d = dirty != 0;
  dirty = 0;
  return d;
}

// The snapshot is taken at registration, so the first poll reports only later changes, not the
// starting value. The data must stay readable until RemoveNotify or the widget's end.
void Widget::AddNotify(int id, void* data, int length) {
  ASSERT(data);
  ASSERT(num_notifies < MAX_NOTIFIES);
  ASSERT(length > 0);
  WidgetNotify& n = notify[num_notifies++];
  n.data = data;
  n.id = id;
  n.length = length;
  n.old_data = (uint8_t*)MemAlloc((size_t)length);
  memcpy(n.old_data, data, (size_t)length);
}

// Matches by address alone and removes the first entry found; later entries move down and keep
// their order.
void Widget::RemoveNotify(void* data) {
  for (int i = 0; i < num_notifies; ++i) {
    if (notify[i].data != data) continue;
    MemFree(notify[i].old_data);
    for (int j = i + 1; j < num_notifies; ++j) notify[j - 1] = notify[j];
    --num_notifies;
    // After the shift this slot still holds the old_data pointer of the entry now below it;
    // clearing it leaves each snapshot with one owner.
    notify[num_notifies] = WidgetNotify{};
    return;
  }
  LogPanic("Widget: Removing unknown notification");
}

// ---------------------------------------------------------------------------
// Panel controls.

void Control::Redraw() {
  if (self) self->Redraw();
}

void Control::AddNotify(int id, void* data, int length) {
  ASSERT(self);
  self->AddNotify(id, data, length);
}

void Control::RemoveNotify(void* data) {
  ASSERT(self);
  self->RemoveNotify(data);
}

void Control::AddItems(UIItem* items) {
  ASSERT(self);
  // WidgetWindow::Add sets a widget's window just before calling Attach, so Attach is the first
  // hook where this works.
  UIBuildItems(self->window, items);
}

WidgetWindow* Control::Window() const { return self ? self->window : nullptr; }

ControlWidget::ControlWidget(int ax1, int ay1, int ax2, int ay2, Control* control)
    : Widget(ax1, ay1, ax2, ay2), pcontrol(control) {
  ASSERT(pcontrol);
}

void ControlWidget::Open() { pcontrol->Open(); }
void ControlWidget::Close() { pcontrol->Close(); }
void ControlWidget::Attach() { pcontrol->Attach(); }
void ControlWidget::Draw(Canvas* page) { pcontrol->Draw(page); }
void ControlWidget::Render3D() { pcontrol->Render3D(); }

bool ControlWidget::GotFocus() {
  focus = 1;
  Redraw();
  pcontrol->GotFocus();
  return true;
}

void ControlWidget::LostFocus() {
  focus = 0;
  Redraw();
  pcontrol->LostFocus();
}

void ControlWidget::LDown(int x, int y) { pcontrol->LDown(x, y); }
void ControlWidget::LUp(int x, int y) { pcontrol->LUp(x, y); }
void ControlWidget::RDown(int x, int y) { pcontrol->RDown(x, y); }
void ControlWidget::RUp(int x, int y) { pcontrol->RUp(x, y); }
void ControlWidget::Move(int x, int y) { pcontrol->Move(x, y); }

void ControlWidget::Enter() {
  hover = 1;
  pcontrol->Enter();
}

void ControlWidget::Leave() {
  hover = 0;
  pcontrol->Leave();
}

Stamp* ControlWidget::GetCursor() { return pcontrol->GetCursor(); }

// WidgetWindow::Key offers a key the focused widget declined to the other visible, enabled
// widgets; the focus test keeps an unfocused panel from taking it.
bool ControlWidget::Key(KeyCode key) { return focus && pcontrol->Key(key); }

bool ControlWidget::CanFocus() { return pcontrol->CanFocus(); }

void ControlWidget::Notify(int id, void* data) { pcontrol->Notify(id, data); }

void ControlWidget::Poll() {
  // Runs first, so the control has had Notify for changed data before its own Poll.
  Widget::Poll();
  pcontrol->Poll();
}
