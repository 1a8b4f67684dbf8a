/*
 * Judges from environment variables and standard error whether a box would be seen, so SDL's video
 * need not be started first.
 */
#include "platform/msgbox.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

void PlatWarningBox(const char* caption, const char* text) {
  const char* drv = getenv("SDL_VIDEODRIVER");
  bool display = getenv("DISPLAY") || getenv("WAYLAND_DISPLAY");
  if (display && !(drv && strcmp(drv, "dummy") == 0) && isatty(2) != 0)
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption, text, nullptr);
}
