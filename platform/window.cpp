/*
 * Wraps SDL's video and event calls so that callers see plain values and PlatWinEvent records.
 * Polling and waiting both take one SDL event and pass it through Translate, which uses the small
 * mapping helpers above it. Posted messages travel through the same SDL queue under an event type
 * registered by PlatWindowCreate and kept in g_user_type; while that is 0, posts are refused. Call
 * PlatWindowInit before creating a window, and create the window before posting.
 */
#include "platform/window.h"

#include <SDL.h>

#include <atomic>
#include <cstring>

#include "platform/fpu.h"
#include "platform/sdl_keymap.h"

namespace {

std::atomic<uint32_t> g_user_type{0};  // the registered event type of posted messages

// Copies only the held modifiers named here; SDL's lock states, such as caps lock, are dropped.
uint16_t Mods(uint16_t sdl) {
  uint16_t m = 0;
  if (sdl & KMOD_LSHIFT) m |= PLAT_MOD_LSHIFT;
  if (sdl & KMOD_RSHIFT) m |= PLAT_MOD_RSHIFT;
  if (sdl & KMOD_LCTRL) m |= PLAT_MOD_LCTRL;
  if (sdl & KMOD_RCTRL) m |= PLAT_MOD_RCTRL;
  if (sdl & KMOD_LALT) m |= PLAT_MOD_LALT;
  if (sdl & KMOD_RALT) m |= PLAT_MOD_RALT;
  if (sdl & KMOD_MODE) m |= PLAT_MOD_ALTGR;
  return m;
}

// Takes SDL's mask of held buttons, where several bits may be set at once; Button below takes the
// number of a single button instead.
int Buttons(uint32_t state) {
  int b = 0;
  if (state & SDL_BUTTON_LMASK) b |= PLAT_BUTTON_LEFT;
  if (state & SDL_BUTTON_RMASK) b |= PLAT_BUTTON_RIGHT;
  if (state & SDL_BUTTON_MMASK) b |= PLAT_BUTTON_MIDDLE;
  return b;
}

// Gives 0 for the extra buttons, which Translate uses to drop the event.
int Button(uint8_t sdl) {
  switch (sdl) {
    case SDL_BUTTON_LEFT:
      return PLAT_BUTTON_LEFT;
    case SDL_BUTTON_RIGHT:
      return PLAT_BUTTON_RIGHT;
    case SDL_BUTTON_MIDDLE:
      return PLAT_BUTTON_MIDDLE;
    default:
      return 0;
  }
}

PlatWinEventType WindowEvent(uint8_t event) {
  switch (event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      return PWE_FOCUS_GAINED;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      return PWE_FOCUS_LOST;
    // SDL sends SIZE_CHANGED for resizes by the user and by the program alike, while its RESIZED
    // event leaves out the program's own.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      return PWE_RESIZED;
    case SDL_WINDOWEVENT_CLOSE:
      return PWE_CLOSE;
    default:
      return PWE_NONE;
  }
}

// The plain record of an SDL event; PWE_NONE for events of no interest.
PlatWinEvent Translate(const SDL_Event& s) {
  // Starts as PWE_NONE with all fields zero, so each case fills in only what its type carries and
  // an unhandled event needs no work.
  PlatWinEvent e;
  uint32_t user = g_user_type.load(std::memory_order_relaxed);
  switch (s.type) {
    case SDL_QUIT:
      e.type = PWE_QUIT;
      break;
    case SDL_WINDOWEVENT:
      e.type = WindowEvent(s.window.event);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      e.type = s.type == SDL_KEYDOWN ? PWE_KEY_DOWN : PWE_KEY_UP;
      e.scan = SdlScancodeToScan(s.key.keysym.scancode);
      e.vk = SdlKeyToVirtual(s.key.keysym.sym, s.key.keysym.scancode, s.key.keysym.mod);
      e.repeat = s.key.repeat != 0;
      e.mod = Mods(s.key.keysym.mod);
      break;
    case SDL_TEXTINPUT:
      e.type = PWE_TEXT;
      // The copy below takes SDL's whole text array, so the build must stop if the record's array
      // is ever made smaller.
      static_assert(sizeof e.text >= sizeof s.text.text, "text event");
      memcpy(e.text, s.text.text, sizeof s.text.text);
      e.text[sizeof e.text - 1] = 0;
      break;
    case SDL_MOUSEMOTION:
      e.type = PWE_MOUSE_MOVE;
      e.x = s.motion.x;
      e.y = s.motion.y;
      e.buttons = Buttons(s.motion.state);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      e.buttons = Button(s.button.button);
      // Leaves the type at PWE_NONE, so a press of a side button reaches the caller as an event to
      // ignore.
      if (!e.buttons) break;
      e.type = s.type == SDL_MOUSEBUTTONDOWN ? PWE_MOUSE_DOWN : PWE_MOUSE_UP;
      e.x = s.button.x;
      e.y = s.button.y;
      break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      e.type = s.type == SDL_JOYDEVICEADDED ? PWE_JOY_ADDED : PWE_JOY_REMOVED;
      e.joy = s.jdevice.which;
      break;
    default:
      // The test for nonzero keeps an event of type 0 from passing as a posted message while no
      // type is registered.
      if (user && s.type == user) {
        e.type = PWE_USER;
        e.code = static_cast<uint32_t>(s.user.code);
        e.wparam = reinterpret_cast<uintptr_t>(s.user.data1);
        e.lparam = reinterpret_cast<intptr_t>(s.user.data2);
      }
      break;
  }
  return e;
}

}  // namespace

bool PlatWindowInit() {
  // Keeps a full-screen window from minimizing when it loses the focus.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  PlatFpuMaskScope untrapped;  // SDL's threads must not inherit our traps
  // Window surfaces (the splash, frames of the window's size) are the
  // system's own framebuffer, not a 3D renderer's texture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
}

void PlatWindowQuit() { SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS); }

bool PlatEventsRunning() { return SDL_WasInit(SDL_INIT_EVENTS) != 0; }

SDL_Window* PlatWindowCreate(const char* title, int w, int h, bool windowed) {
  // Masks the traps until the function returns, so it covers any thread SDL starts while making
  // the window.
  PlatFpuMaskScope untrapped;
  uint32_t flags = SDL_WINDOW_SHOWN | (windowed ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_Window* win = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!win) return nullptr;
  SDL_SetWindowMinimumSize(win, 320, 240);
  // SDL returns (Uint32)-1 when it has no event types left; that is stored as 0, which makes
  // PlatPostUserEvent refuse. Each window registers a new type, so messages still queued under an
  // earlier one come out as PWE_NONE.
  uint32_t type = SDL_RegisterEvents(1);
  g_user_type.store(type == static_cast<uint32_t>(-1) ? 0 : type, std::memory_order_relaxed);
  SDL_ShowCursor(SDL_DISABLE);
  SDL_DisableScreenSaver();
  SDL_StartTextInput();
  SDL_RaiseWindow(win);
  return win;
}

void PlatWindowDestroy(SDL_Window* w) {
  // Done even for a null window, so that later posts are refused rather than queued for a window
  // that is gone.
  g_user_type.store(0, std::memory_order_relaxed);
  if (!w) return;
  SDL_SetWindowMouseRect(w, nullptr);
  SDL_ShowCursor(SDL_ENABLE);
  SDL_DestroyWindow(w);
}

void PlatWindowSize(SDL_Window* w, int* width, int* height) {
  *width = *height = 0;
  if (w) SDL_GetWindowSize(w, width, height);
}

bool PlatDesktopSize(SDL_Window* w, int* width, int* height) {
  // SDL gives a negative index when it can't tell the display; the first display is then used, as
  // it is without a window.
  int display = w ? SDL_GetWindowDisplayIndex(w) : 0;
  SDL_DisplayMode desk{};
  if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &desk) != 0 || desk.w <= 0 || desk.h <= 0) return false;
  *width = desk.w;
  *height = desk.h;
  return true;
}

void PlatWindowConfineMouse(SDL_Window* w, const int* rect) {
  if (!w) return;
  if (!rect) {
    SDL_SetWindowMouseRect(w, nullptr);
    return;
  }
  SDL_Rect r{rect[0], rect[1], rect[2], rect[3]};
  SDL_SetWindowMouseRect(w, &r);
}

void PlatCursorShow(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void PlatWindowRestoreAndRaise(SDL_Window* w) {
  if (!w) return;
  SDL_RestoreWindow(w);
  SDL_RaiseWindow(w);
}

void PlatWindowSetWindowed(SDL_Window* w, bool windowed, int width, int height) {
  if (!w) return;
  // Full screen has to end first: SDL doesn't change the resizable state of a full-screen window.
  // A window created full screen lacks that flag, so it is set here before the size and position.
  SDL_SetWindowFullscreen(w, windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  if (!windowed) return;
  SDL_SetWindowResizable(w, SDL_TRUE);
  SDL_SetWindowSize(w, width, height);
  SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

// Only looks up a renderer that already exists. SDL reports 0 x 0 when no logical size was set,
// and that counts as false too.
bool PlatWindowLogicalSize(SDL_Window* w, int* width, int* height) {
  *width = *height = 0;
  if (!w) return false;
  SDL_Renderer* r = SDL_GetRenderer(w);
  if (!r) return false;
  SDL_RenderGetLogicalSize(r, width, height);
  return *width > 0 && *height > 0;
}

void PlatWindowWarpMouse(SDL_Window* w, int x, int y) {
  if (w) SDL_WarpMouseInWindow(w, x, y);
}

bool PlatClipboardSetText(const char* text) { return text && SDL_SetClipboardText(text) == 0; }

uint32_t PlatTicksMs() { return SDL_GetTicks(); }

// True means an event was taken, even one translated to PWE_NONE. A loop that drains the queue
// must therefore go by the return value and not stop at PWE_NONE.
bool PlatPollEvent(PlatWinEvent* e) {
  SDL_Event s;
  if (!SDL_PollEvent(&s)) return false;
  *e = Translate(s);
  return true;
}

// An event of no interest also ends the wait, so true can come before the time limit with a record
// of type PWE_NONE.
bool PlatWaitEvent(PlatWinEvent* e, int timeout_ms) {
  SDL_Event s;
  if (!SDL_WaitEventTimeout(&s, timeout_ms)) return false;
  *e = Translate(s);
  return true;
}

// The two parameters ride in SDL's pointer fields and are never followed as pointers; whoever
// posts an address must keep it valid until the event is read. The code passes through a signed
// field and back, so 0x80000001 arrives unchanged.
bool PlatPostUserEvent(uint32_t code, uintptr_t wparam, intptr_t lparam) {
  uint32_t type = g_user_type.load(std::memory_order_relaxed);
  if (!type) return false;
  SDL_Event e{};
  e.type = type;
  e.user.code = static_cast<Sint32>(code);
  e.user.data1 = reinterpret_cast<void*>(wparam);
  e.user.data2 = reinterpret_cast<void*>(lparam);
  return SDL_PushEvent(&e) == 1;
}
