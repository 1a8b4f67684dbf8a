/*
 * Owns the main window and turns platform events into calls on the input modules and the
 * listeners. WinPumpMessages takes events from the queue and Dispatch routes each by type. Focus
 * loss sets a flag that holds the next pump in a waiting loop, and the resume hook runs from the
 * pump once focus is back. Frame, window and mouse coordinates are tied together by one letterbox
 * rectangle, which also confines the cursor. WinSetActivationHooks must run before the first focus
 * change.
 */
#include "useful/win.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/keymap.h"
#include "platform/sdl_sysinfo.h"
#include "platform/video.h"
#include "platform/window.h"
#include "useful/imports.h"
#include "useful/joy.h"
#include "useful/kernel.h"
#include "useful/key.h"
#include "useful/log.h"
#include "useful/mouse.h"
#include "useful/scan.h"

namespace {

const char kTitle[] = "Zorvo Racing";

PlatWindow* g_window = nullptr;
bool g_inactive = false;
bool g_resume_due = false;  // deactivated since the last resume
// The confinement asked for, kept so that ApplyClip can set it again whenever the rectangle
// changes.
bool g_clip = false;
bool g_windowed = false;
bool g_video_started = false;
int g_frame_w = 640;
int g_frame_h = 480;
WinListener g_listeners[2] = {nullptr, nullptr};
WinActivationHooks g_activation{};
bool g_activation_installed = false;
// The key that the next text belongs to.
uint16_t g_last_key_data = 0;
// Text events are judged by the modifiers of the key-down before them, so OnKey records these for
// OnText.
uint16_t g_last_key_mod = 0;
int g_mouse_buttons = 0;

// A ZORVO_WINDOWED of "0" does not force full screen; ZORVO_VIDEO is still looked at. That one is
// a list split at commas and blanks, and only a whole entry counts: "a,windowed" matches,
// "windowed2" does not.
bool EnvWindowed() {
  const char* w = getenv("ZORVO_WINDOWED");
  if (w && *w && strcmp(w, "0") != 0) return true;
  const char* v = getenv("ZORVO_VIDEO");
  if (!v) return false;
  std::string s(v);
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t end = s.find_first_of(", ", pos);
    if (end == std::string::npos) end = s.size();
    if (s.compare(pos, end - pos, "windowed") == 0) return true;
    pos = end + 1;
  }
  return false;
}

const WinActivationHooks& Activation() {
  if (!g_activation_installed) LogPanic("Window activation without its hooks (WinSetActivationHooks)");
  return g_activation;
}

void Tell(uint32_t msg, uintptr_t w, intptr_t l) {
  for (WinListener fn : g_listeners)
    if (fn) fn(msg, w, l);
}

// The frame rectangle in window coordinates.
void FrameRectInWindow(int* x, int* y, int* w, int* h) {
  int ww = 0, wh = 0;
  PlatWindowSize(g_window, &ww, &wh);
  int fw, fh;
  WinGetFrameSize(&fw, &fh);
  // Without a usable window size the frame is fitted to an output of its own size.
  if (ww <= 0 || wh <= 0) {
    ww = fw;
    wh = fh;
  }
  WinLetterbox(fw, fh, ww, wh, x, y, w, h);
}

// The rectangle depends on the window and frame sizes, so this runs again after a change of
// either.
void ApplyClip() {
  if (!g_window) return;
  if (g_clip) {
    int r[4];
    FrameRectInWindow(&r[0], &r[1], &r[2], &r[3]);
    PlatWindowConfineMouse(g_window, r);
  } else {
    PlatWindowConfineMouse(g_window, nullptr);
  }
}

// Ends the process at once (no kernel end); the log's last line says why.
[[noreturn]] void Quit(const char* why) {
  PlatCursorShow(true);
  g_clip = false;
  ApplyClip();
  Tell(WIN_MSG_DESTROY, 0, 0);
  LogLastLine(why);
  // _Exit runs no exit handlers and may leave stdio buffers unwritten, so they are flushed here.
  fflush(nullptr);
  std::_Exit(0);
}

// Activation does not call the resume hook itself: deactivation marks it as due and ResumeIfDue
// calls it from the pump. The listeners are told last, after the cursor, the scan state and the
// hook have been dealt with.
void SetActive(bool active) {
  if (active) {
    g_inactive = false;
    WinClipCursor(true);
  } else {
    g_inactive = true;
    g_resume_due = true;
    WinClipCursor(false);
    ScanReleaseAll();
    Activation().on_deactivate();
  }
  Tell(WIN_MSG_ACTIVATEAPP, active ? 1 : 0, 0);
}

void ResumeIfDue() {
  if (!g_resume_due || g_inactive) return;
  // Cleared before the hook runs, so each mark leads to one resume, however many focus changes
  // came in between.
  g_resume_due = false;
  KeyClearModifiers();
  Activation().on_resume();
}

// The character a key-down gives on its own (SDL sends no text for these).
int ControlChar(uint8_t vk, uint16_t mod) {
  if (mod & PLAT_MOD_LALT) return 0;
  switch (vk) {
    case 0x08:
      return 8;
    case 0x09:
      return 9;
    case 0x0D:
      return 13;
    case 0x1B:
      return 27;
    default:
      break;
  }
  // Ctrl with a letter gives its place in the alphabet: Ctrl+C is 67 - 65 + 1 = 3. Either Alt or
  // AltGr rules this out, since those combinations may type text instead.
  if (vk >= 'A' && vk <= 'Z' && (mod & PLAT_MOD_CTRL) && !(mod & (PLAT_MOD_ALT | PLAT_MOD_ALTGR))) return vk - 'A' + 1;
  return 0;
}

// Text typed with Alt or Ctrl (not AltGr) is not a character of the game.
bool TextAllowed(uint16_t mod) {
  if (mod & PLAT_MOD_LALT) return false;
  // Some layouts report AltGr as Ctrl plus right Alt, so Ctrl is let through when either of those
  // is present.
  if ((mod & PLAT_MOD_CTRL) && !(mod & (PLAT_MOD_RALT | PLAT_MOD_ALTGR))) return false;
  return true;
}

// The scan state is updated first, then the key queue, then the listeners. A key without a virtual
// code still reaches the scan module and the listeners, but posts nothing to the key queue. The
// modifier is set before the key-down is posted.
void OnKey(const PlatWinEvent& k) {
  uint8_t scan = k.scan;
  uint8_t vk = k.vk;
  uint16_t data = ScanKeyData(scan);
  bool down = k.type == PWE_KEY_DOWN;
  ScanKeyEvent(scan, down, k.repeat);
  if (down) {
    g_last_key_data = data;
    g_last_key_mod = k.mod;
    if (vk) {
      KeySetModifier(vk);
      KeyPostDown(vk, data);
      if (int ch = ControlChar(vk, k.mod)) KeyPostChar(ch, data);
    }
    Tell(WIN_MSG_KEYDOWN, vk, static_cast<intptr_t>(data) << 16 | 1);
  } else {
    if (vk) KeyClearModifier(vk);
    Tell(WIN_MSG_KEYUP, vk, static_cast<intptr_t>(data) << 16 | 1);
  }
}

// One event may carry several characters; each is posted on its own, all with the data of the last
// key pressed.
void OnText(const PlatWinEvent& t) {
  if (!TextAllowed(g_last_key_mod)) return;
  uint8_t chars[PLAT_TEXT_MAX];
  int n = Utf8ToLatin1(t.text, chars, static_cast<int>(sizeof chars));
  for (int i = 0; i < n; ++i) {
    KeyPostChar(chars[i], g_last_key_data);
    Tell(WIN_MSG_CHAR, chars[i], static_cast<intptr_t>(g_last_key_data) << 16 | 1);
  }
}

int MouseButtons(int plat) {
  int b = 0;
  if (plat & PLAT_BUTTON_LEFT) b |= MOUSE_BUTTON_LEFT;
  if (plat & PLAT_BUTTON_RIGHT) b |= MOUSE_BUTTON_RIGHT;
  if (plat & PLAT_BUTTON_MIDDLE) b |= MOUSE_BUTTON_MIDDLE;
  return b;
}

// The button mask changes before the event is posted, so a press includes its own button and a
// release no longer does. Other buttons are dropped without touching the mask.
void OnMouseButton(const PlatWinEvent& b) {
  bool down = b.type == PWE_MOUSE_DOWN;
  int bit, type;
  switch (b.buttons) {
    case PLAT_BUTTON_LEFT:
      bit = MOUSE_BUTTON_LEFT;
      type = down ? MOUSE_LEFT_DOWN : MOUSE_LEFT_UP;
      break;
    case PLAT_BUTTON_RIGHT:
      bit = MOUSE_BUTTON_RIGHT;
      type = down ? MOUSE_RIGHT_DOWN : MOUSE_RIGHT_UP;
      break;
    case PLAT_BUTTON_MIDDLE:
      bit = MOUSE_BUTTON_MIDDLE;
      type = down ? MOUSE_MIDDLE_DOWN : MOUSE_MIDDLE_UP;
      break;
    default:
      return;
  }
  if (down)
    g_mouse_buttons |= bit;
  else
    g_mouse_buttons &= ~bit;
  int x, y;
  WinMouseToFrame(b.x, b.y, &x, &y);
  MousePostEvent(type, x, y, g_mouse_buttons);
}

void Dispatch(const PlatWinEvent& e) {
  switch (e.type) {
    case PWE_QUIT:
      // Quit does not return, so neither case falls through.
      Quit("Asked to quit: the game ends at once");
    case PWE_CLOSE:
      Quit("The window was closed: the game ends at once");
    case PWE_FOCUS_GAINED:
      SetActive(true);
      break;
    case PWE_FOCUS_LOST:
      SetActive(false);
      break;
    case PWE_RESIZED:
      ApplyClip();
      break;
    case PWE_KEY_DOWN:
    case PWE_KEY_UP:
      OnKey(e);
      break;
    case PWE_TEXT:
      OnText(e);
      break;
    case PWE_MOUSE_MOVE: {
      int x, y;
      WinMouseToFrame(e.x, e.y, &x, &y);
      // A move carries the whole button state and replaces the mask, which corrects it if a press
      // or release was missed.
      g_mouse_buttons = MouseButtons(e.buttons);
      MousePostEvent(MOUSE_MOVE, x, y, g_mouse_buttons);
      break;
    }
    case PWE_MOUSE_DOWN:
    case PWE_MOUSE_UP:
      OnMouseButton(e);
      break;
    case PWE_JOY_ADDED:
      JoyDeviceAdded(e.joy);
      break;
    case PWE_JOY_REMOVED:
      JoyDeviceRemoved(e.joy);
      break;
    case PWE_USER:
      Tell(e.code, e.wparam, e.lparam);
      break;
    case PWE_NONE:
      break;
  }
}

// A second copy of the program asked for our window.
void CheckRestore() {
  if (g_window && WinRestoreRequested()) PlatWindowRestoreAndRaise(g_window);
}

// The windowed size: the largest whole multiple of 640 x 480 that leaves room
// on the desktop.
void WindowedSize(int* w, int* h) {
  // A tenth of the desktop is left free. On 1920 x 1080 the limit is 1728 x 972: twice fits as
  // 1280 x 960, three times does not. The scale never drops below 1, even on a smaller desktop.
  int dw = 640, dh = 480;
  if (!PlatDesktopSize(g_window, &dw, &dh)) {
    dw = 640;
    dh = 480;
  }
  int scale = 1;
  while (640 * (scale + 1) <= dw * 9 / 10 && 480 * (scale + 1) <= dh * 9 / 10) ++scale;
  *w = 640 * scale;
  *h = 480 * scale;
}

void LogLine(const char* line) { LogReport("%s", line); }

}  // namespace

// A dedicated server returns at once and keeps a null window, which the other functions here have
// to allow for.
void WinBegin() {
  if (WinIsDedicated()) return;
  if (!PlatWindowInit()) {
    LogReport("Unable to create window");
    LogPanic("unable to create out window!");
  }
  g_video_started = true;
  WinLogHardware();
  g_windowed = EnvWindowed();
  int w = 640, h = 480;
  if (g_windowed) {
    WindowedSize(&w, &h);
  } else if (!PlatDesktopSize(nullptr, &w, &h)) {
    w = 640;
    h = 480;
  }
  g_window = PlatWindowCreate(kTitle, w, h, g_windowed);
  if (!g_window) {
    LogReport("Unable to create window");
    LogPanic("unable to create out window!");
  }
  g_mouse_buttons = 0;
  g_last_key_data = 0;
  g_last_key_mod = 0;
  g_resume_due = false;
  // Confines the cursor only if the game is active.
  WinClipCursor(!g_inactive);
}

void WinEnd() {
  if (WinIsDedicated()) return;
  PlatWindowDestroy(g_window);
  g_window = nullptr;
  g_clip = false;
  g_inactive = false;
  g_resume_due = false;
  // The video system is shut down after the window, and only if WinBegin started it.
  if (g_video_started) {
    PlatWindowQuit();
    g_video_started = false;
  }
}

void WinPumpMessages() {
  if (PlatEventsRunning()) {
    PlatWinEvent e;
    // Blocks here for as long as the game is inactive, still dispatching events; the focus event
    // is what ends the loop.
    while (g_inactive) {
      // Wakes now and then to see whether a second copy asked for the window.
      if (PlatWaitEvent(&e, 250))
        Dispatch(e);
      else
        CheckRestore();
    }
    CheckRestore();
    // Resumes before the waiting events are handled. The second call below covers focus lost and
    // regained within the polling loop.
    ResumeIfDue();
    while (PlatPollEvent(&e)) Dispatch(e);
    ResumeIfDue();
  }
  // Runs even when no event system is running.
  ScanPoll();
}

// While inactive the timed wait is skipped and the pump blocks until focus returns, so the call
// can outlast timeout_ms and then gives false.
bool WinWaitMessages(int timeout_ms) {
  bool came = false;
  if (PlatEventsRunning() && !g_inactive) {
    PlatWinEvent e;
    if (PlatWaitEvent(&e, timeout_ms)) {
      Dispatch(e);
      came = true;
    }
  }
  WinPumpMessages();
  return came;
}

void WinClipCursor(bool on) {
  g_clip = on;
  ApplyClip();
}

// The same function added twice takes both slots and is called twice; each removal frees one.
void WinAddListener(WinListener fn) {
  for (WinListener& slot : g_listeners) {
    if (!slot) {
      slot = fn;
      return;
    }
  }
}

void WinRemoveListener(WinListener fn) {
  for (WinListener& slot : g_listeners) {
    if (slot == fn) {
      slot = nullptr;
      return;
    }
  }
}

PlatWindow* WinGetHwnd() { return g_window; }
PlatWindow* WinGetSdlWindow() { return g_window; }
const char* WinGetTitle() { return kTitle; }

// This platform keeps no registry: there is nothing to write out.
void WinFlushRegistry() {}

uint32_t WinGetMsClock() { return PlatTicksMs(); }

void WinLogHardware() { SysListHardware("", LogLine); }

bool WinIsInactive() { return g_inactive; }

void WinSetActivationHooks(const WinActivationHooks& hooks) {
  // Checked before the copy, so incomplete hooks are not installed.
  ImportCheck("WinActivationHooks", {IMPORT_ENTRY(hooks, on_deactivate), IMPORT_ENTRY(hooks, on_resume)});
  g_activation = hooks;
  g_activation_installed = true;
}

bool WinPostMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) { return PlatPostUserEvent(msg, wparam, lparam); }

bool WinIsWindowed() { return g_windowed; }

// Without a window only the flag is stored, and WinBegin sets it anew from the environment. Full
// screen passes a size of 0 x 0.
void WinSetWindowed(bool windowed) {
  g_windowed = windowed;
  if (!g_window) return;
  int w = 0, h = 0;
  if (windowed) WindowedSize(&w, &h);
  PlatWindowSetWindowed(g_window, windowed, w, h);
  ApplyClip();
}

void WinSetFrameSize(int w, int h) {
  // The frame size is a divisor in WinWarpMouse, so zero and negative sizes are ignored.
  if (w <= 0 || h <= 0) return;
  g_frame_w = w;
  g_frame_h = h;
  ApplyClip();
}

void WinGetFrameSize(int* w, int* h) {
  int lw = 0, lh = 0;
  if (!PlatWindowLogicalSize(g_window, &lw, &lh)) {
    lw = g_frame_w;
    lh = g_frame_h;
  }
  *w = lw;
  *h = lh;
}

void WinLetterbox(int fw, int fh, int ow, int oh, int* x, int* y, int* w, int* h) {
  VideoLetterbox(fw, fh, ow, oh, x, y, w, h);
}

// With a 640 x 480 frame shown at x 240, 1440 wide, a window x of 960 gives (960 - 240) * 640 /
// 1440 = 320. Positions in the borders end on the nearest frame edge. The products are 64-bit so
// that they cannot overflow.
void WinMouseToFrame(int ex, int ey, int* fx, int* fy) {
  int fw, fh;
  WinGetFrameSize(&fw, &fh);
  int lw = 0, lh = 0;
  long long x = ex, y = ey;
  if (!PlatWindowLogicalSize(g_window, &lw, &lh)) {
    // Window coordinates: scale the letterboxed frame area ourselves (a
    // renderer with a logical size has done so already).
    int rx, ry, rw, rh;
    FrameRectInWindow(&rx, &ry, &rw, &rh);
    if (rw > 0 && rh > 0) {
      x = (x - rx) * fw;
      y = (y - ry) * fh;
      x = x >= 0 ? x / rw : -1;
      y = y >= 0 ? y / rh : -1;
    }
  }
  *fx = static_cast<int>(x < 0 ? 0 : (x >= fw ? fw - 1 : x));
  *fy = static_cast<int>(y < 0 ? 0 : (y >= fh ? fh - 1 : y));
}

void WinWarpMouse(int fx, int fy) {
  if (!g_window) return;
  int fw, fh, rx, ry, rw, rh;
  WinGetFrameSize(&fw, &fh);
  FrameRectInWindow(&rx, &ry, &rw, &rh);
  // The middle of the frame pixel, so that it maps back to the same pixel.
  int wx = rx + static_cast<int>((static_cast<long long>(fx) * rw + rw / 2) / fw);
  // In the same layout frame x 320 goes to 240 + (320 * 1440 + 720) / 640 = 961, which
  // WinMouseToFrame turns back into 320.
  int wy = ry + static_cast<int>((static_cast<long long>(fy) * rh + rh / 2) / fh);
  // Some window systems refuse to move a confined cursor: let it go for the move.
  if (g_clip) PlatWindowConfineMouse(g_window, nullptr);
  PlatWindowWarpMouse(g_window, wx, wy);
  // Puts back the confinement lifted for the move.
  ApplyClip();
}

bool WinSetClipboardText(const char* text) {
  if (!g_window || !text) return false;
  return PlatClipboardSetText(text);
}
