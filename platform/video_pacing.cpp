// Video stand-in pacing: paced presents wait for the display's refresh or
// the settings' frame cap.
#include "platform/video_internal.h"

#include <SDL.h>

#include <cstring>
#include <thread>

using namespace video_internal;

namespace video_internal {

// Waits until a paced present is due: the renderer's vsync where it has
// one, and a sleep to the settings' cap behind it (vsync does not wait where
// no display refreshes, and a window's own surface has none).
void pace(VideoObject* dd, bool paced) {
  if (dd->renderer && dd->vsync_state != -1 && dd->vsync_state != (paced ? 1 : 0))
    dd->vsync_state = SDL_RenderSetVSync(dd->renderer, paced ? 1 : 0) == 0 ? (paced ? 1 : 0) : -1;
  if (!paced) return;
  const int hz = settings().menu_fps;
  if (hz <= 0) return;
  const auto period = std::chrono::nanoseconds(1000000000 / hz);
  auto now = std::chrono::steady_clock::now();
  auto due = dd->last_paced + period;
  if (now < due) {
    std::this_thread::sleep_until(due);
    now = due;
  }
  dd->last_paced = now;
}

}  // namespace video_internal

bool VideoPacingActive(VideoObject* dd) {
  if (!dd || settings().headless || settings().menu_fps <= 0) return false;
  if (!dd->pace_known) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    const char* drv = SDL_GetCurrentVideoDriver();
    dd->pace_allowed = !(drv && strcmp(drv, "dummy") == 0);
    dd->pace_known = true;
  }
  return dd->pace_allowed;
}
