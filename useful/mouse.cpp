/*
 * Queues mouse events with arrival stamps and remembers the latest position and buttons.
 * MousePostEvent fills the ring, MouseGetEvent empties it, and both work under the lock made by
 * MouseBegin.
 */
#include "useful/mouse.h"

#include <atomic>

#include "useful/input_ring.h"
#include "useful/sync.h"
#include "useful/win.h"

namespace {

SyncCookie g_cookie = 0;
InputRing<MouseEvent, MOUSE_QUEUE_SIZE> g_ring;
std::atomic<uint32_t> g_next_stamp{0};
int g_x = 0, g_y = 0, g_buttons = 0;

struct Scope {
  Scope() { UNSAFE_ENTER(g_cookie); }
  ~Scope() { UNSAFE_LEAVE(g_cookie); }
};

}  // namespace

void MouseBegin() {
  g_cookie = SyncUnsafeBegin("mouse");
  g_ring.Clear();
}

void MouseEnd() {
  {
    // The inner block releases the lock before SyncUnsafeEnd ends it.
    Scope s;
    g_ring.Clear();
  }
  SyncUnsafeEnd(g_cookie, __FILE__, __LINE__);
}

void MouseFlush() {
  Scope s;
  g_ring.Clear();
}

bool MouseHit() {
  // Pumped before the lock is taken, so message handling does not run with it held.
  WinPumpMessages();
  Scope s;
  return !g_ring.Empty();
}

bool MouseGetEvent(MouseEvent* ev) {
  WinPumpMessages();
  Scope s;
  return g_ring.Pop(ev);
}

uint32_t InputNextStamp() { return g_next_stamp.fetch_add(1, std::memory_order_relaxed); }

bool MousePeekStamp(uint32_t* stamp) {
  Scope s;
  return g_ring.PeekStamp(stamp);
}

void MousePostEvent(int type, int x, int y, int buttons) {
  uint32_t stamp = InputNextStamp();
  Scope s;
  // The state is updated even when the event itself is then dropped.
  g_x = x;
  g_y = y;
  g_buttons = buttons;
  MouseEvent ev{type, x, y, buttons};
  // A move folded into a waiting one keeps that one's stamp.
  if (type == MOUSE_MOVE && !g_ring.Empty() && g_ring.Newest().type == MOUSE_MOVE) {
    // Moves to (10,10) and then (12,11) leave one event at (12,11) with the first stamp.
    g_ring.Newest() = ev;
    return;
  }
  g_ring.Push(ev, stamp);  // full: dropped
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
