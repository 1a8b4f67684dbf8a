// The main window and its message pump: one SDL window, full-screen desktop
// by default (windowed when ZORVO_WINDOWED=1 or ZORVO_VIDEO holds "windowed"),
// showing the game's frame with its aspect kept. Key, mouse and window events
// go to the key, scan, mouse and joystick modules and to the listeners.
// Everything here runs on "<main>", except WinPostMessage.
#pragma once

#include <cstdint>

#include "platform/window_handle.h"

// Messages the listeners see. A message posted with WinPostMessage arrives
// with its own number (use WIN_MSG_USER and above).
enum : uint32_t {
  WIN_MSG_DESTROY = 0x0002,
  WIN_MSG_ACTIVATEAPP = 0x001C,  // wparam 1 active, 0 inactive
  WIN_MSG_KEYDOWN = 0x0100,      // wparam virtual key, lparam key data << 16 | 1
  WIN_MSG_KEYUP = 0x0101,
  WIN_MSG_CHAR = 0x0102,  // wparam character
  WIN_MSG_USER = 0x0400,
};

typedef void (*WinListener)(uint32_t msg, uintptr_t wparam, intptr_t lparam);
typedef void (*WinHook)();

void WinBegin();
void WinEnd();
void WinPumpMessages();
// Sleeps until an event arrives or timeout_ms pass, then pumps like
// WinPumpMessages. True when an event came.
bool WinWaitMessages(int timeout_ms);
void WinClipCursor(bool on);
void WinAddListener(WinListener fn);  // two slots; a third is not stored
void WinRemoveListener(WinListener fn);
PlatWindow* WinGetHwnd();
PlatWindow* WinGetSdlWindow();  // null without a window (dedicated server)
const char* WinGetTitle();
void WinFlushRegistry();
uint32_t WinGetMsClock();
void WinLogHardware();

// Activation. The game starts active; focus loss makes it inactive and the
// pump then blocks until focus returns.
bool WinIsInactive();
// What the window calls on deactivation and when the game is active again
// after one (the graphics lets its surfaces go and drops its textures' video
// copies there). Installed at begin by the wiring; an entry left empty stops
// the game, named, and so does an activation change before it is installed.
struct WinActivationHooks {
  WinHook on_deactivate;
  WinHook on_resume;
};
void WinSetActivationHooks(const WinActivationHooks& hooks);

// Posts a message for the listeners; may be called from any task. False when
// the event queue refused it.
bool WinPostMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

// Window mode.
bool WinIsWindowed();
void WinSetWindowed(bool windowed);

// The game's frame: the display mode's size (640 x 480 until the graphics
// module sets it; a renderer's logical size on the window takes precedence).
void WinSetFrameSize(int w, int h);
void WinGetFrameSize(int* w, int* h);
// The letterboxed rectangle of a frame of fw x fh in an output of ow x oh.
void WinLetterbox(int fw, int fh, int ow, int oh, int* x, int* y, int* w, int* h);
// A mouse position from an SDL mouse event, in frame pixels, clamped to the
// frame.
void WinMouseToFrame(int ex, int ey, int* fx, int* fy);
// Puts the cursor at a frame position.
void WinWarpMouse(int fx, int fy);

// Plain text to the clipboard; false when refused.
bool WinSetClipboardText(const char* text);
