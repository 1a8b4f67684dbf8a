// The mouse queue: button and move events of the main window, in the game's
// frame (the current display mode's pixels).
#pragma once

#include <cstdint>

struct MouseEvent {
  int32_t type;  // MOUSE_* below
  int32_t x, y;
  int32_t buttons;  // MOUSE_BUTTON_* bits
};

enum {
  MOUSE_LEFT_DOWN = 0,
  MOUSE_LEFT_UP = 1,
  MOUSE_RIGHT_DOWN = 2,
  MOUSE_RIGHT_UP = 3,
  MOUSE_MIDDLE_DOWN = 4,
  MOUSE_MIDDLE_UP = 5,
  MOUSE_MOVE = 6,
};

constexpr int MOUSE_BUTTON_LEFT = 1;
constexpr int MOUSE_BUTTON_RIGHT = 2;
constexpr int MOUSE_BUTTON_MIDDLE = 4;

constexpr int MOUSE_QUEUE_SIZE = 16;  // at most 15 events wait

void MouseBegin();
void MouseEnd();
void MouseFlush();
bool MouseHit();                     // pumps messages first
bool MouseGetEvent(MouseEvent* ev);  // pumps messages first; false when none
void MousePostEvent(int type, int x, int y, int buttons);
// The arrival stamp of the event that waits (no pump); false when none.
bool MousePeekStamp(uint32_t* stamp);
// The next arrival stamp for a key or mouse event; stamps wrap, compare them
// with InputStampBefore.
uint32_t InputNextStamp();
inline bool InputStampBefore(uint32_t a, uint32_t b) { return (int32_t)(a - b) < 0; }
void MouseGetState(int* x, int* y, int* buttons);
void MouseCenter();
