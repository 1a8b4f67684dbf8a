#include "useful/mouse.h"

#include <atomic>

#include "useful/sync.h"
#include "useful/win.h"

namespace {

SyncCookie g_cookie = 0;
MouseEvent g_queue[MOUSE_QUEUE_SIZE];
uint32_t g_stamps[MOUSE_QUEUE_SIZE];
std::atomic<uint32_t> g_next_stamp{0};
int g_write = 0;
int g_read = 0;
int g_x = 0, g_y = 0, g_buttons = 0;

struct Scope {
  Scope() { UNSAFE_ENTER(g_cookie); }
  ~Scope() { UNSAFE_LEAVE(g_cookie); }
};

}  // namespace

void MouseBegin() {
  g_cookie = SyncUnsafeBegin("mouse");
  g_write = g_read = 0;
}

void MouseEnd() {
  {
    Scope s;
    g_write = g_read = 0;
  }
  SyncUnsafeEnd(g_cookie, __FILE__, __LINE__);
}

void MouseFlush() {
  Scope s;
  g_write = g_read = 0;
}

bool MouseHit() {
  WinPumpMessages();
  Scope s;
  return g_read != g_write;
}

bool MouseGetEvent(MouseEvent* ev) {
  WinPumpMessages();
  Scope s;
  if (g_read == g_write) return false;
  *ev = g_queue[g_read];
  g_read = (g_read + 1) % MOUSE_QUEUE_SIZE;
  return true;
}

uint32_t InputNextStamp() { return g_next_stamp.fetch_add(1, std::memory_order_relaxed); }

bool MousePeekStamp(uint32_t* stamp) {
  Scope s;
  if (g_read == g_write) return false;
  *stamp = g_stamps[g_read];
  return true;
}

void MousePostEvent(int type, int x, int y, int buttons) {
  uint32_t stamp = InputNextStamp();
  Scope s;
  g_x = x;
  g_y = y;
  g_buttons = buttons;
  MouseEvent ev{type, x, y, buttons};
  if (type == MOUSE_MOVE && g_read != g_write) {
    int newest = (g_write + MOUSE_QUEUE_SIZE - 1) % MOUSE_QUEUE_SIZE;
    if (g_queue[newest].type == MOUSE_MOVE) {
      g_queue[newest] = ev;
      return;
    }
  }
  int next = (g_write + 1) % MOUSE_QUEUE_SIZE;
  if (next == g_read) return;  // full: dropped
  g_queue[g_write] = ev;
  g_stamps[g_write] = stamp;  // a move folded into a waiting one keeps that one's stamp
  g_write = next;
}

void MouseGetState(int* x, int* y, int* buttons) {
  Scope s;
  if (x) *x = g_x;
  if (y) *y = g_y;
  if (buttons) *buttons = g_buttons;
}

void MouseCenter() {
  int w = 0, h = 0;
  WinGetFrameSize(&w, &h);
  WinWarpMouse(w / 2, h / 2);
}
