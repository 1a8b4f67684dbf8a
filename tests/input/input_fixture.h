// The kernel with the window and input modules begun, and helpers that feed
// SDL events to the message pump.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel_fixture.h"
#include "test_services.h"
#include "useful/joy.h"
#include "useful/key.h"
#include "useful/mouse.h"
#include "useful/scan.h"
#include "useful/win.h"

namespace ztest {

// Lives as long as one test's input modules. k_ is constructed before the constructor body and
// destroyed after the destructor body, so the kernel is up the whole time the modules are.
class InputScope {
 public:
  InputScope() : k_(KernelOptions{.bg = false, .except = false, .mem = true}) {
    WinSetActivationHooks(TestActivationHooks());
    WinBegin();
    KeyBegin();
    ScanBegin();
    MouseBegin();
    JoyBegin();
    // Whatever SDL queued at start (window shown, devices) is not the test's.
    WinPumpMessages();
    // The flushes must follow the pump: only the pump moves SDL's start-up events into the queues
    // that are emptied here.
    KeyFlush();
    MouseFlush();
  }
  // The modules end in the reverse of the order in which they began.
  ~InputScope() {
    JoyEnd();
    MouseEnd();
    ScanEnd();
    KeyEnd();
    WinEnd();
  }
  std::string LogText() const { return k_.LogText(); }

 private:
  KernelScope k_;
};

// The event is only queued, and nothing changes until WinPumpMessages runs. mod is sent as given
// and not worked out from keys pushed earlier, so the caller has to state the modifiers that
// belong to this key.
inline void PushKey(bool down, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = 0, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(WinGetSdlWindow());
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// SDL_strlcpy cuts text that is longer than the event's fixed array and always ends it with a
// zero.
inline void PushText(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = SDL_GetWindowID(WinGetSdlWindow());
  SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

inline void PushWindowEvent(Uint8 what, int d1 = 0, int d2 = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(WinGetSdlWindow());
  e.window.event = what;
  e.window.data1 = d1;
  e.window.data2 = d2;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

inline void PushMotion(int x, int y, uint32_t state = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(WinGetSdlWindow());
  e.motion.x = x;
  e.motion.y = y;
  e.motion.state = state;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

inline void PushButton(bool down, Uint8 button, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = SDL_GetWindowID(WinGetSdlWindow());
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// Returns the codes oldest first and leaves the queue empty. KeyHit decides when to stop, as
// KeyGet on an empty queue returns 0.
inline std::vector<KeyCode> DrainKeys() {
  std::vector<KeyCode> v;
  while (KeyHit()) v.push_back(KeyGet());
  return v;
}

}  // namespace ztest
