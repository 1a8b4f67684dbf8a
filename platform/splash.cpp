/*
 * Shows one picture in a borderless SDL window until PlatSplashDestroy takes it down. The static
 * window pointer tells whether the splash is up; while it is set, one reference on SDL's video
 * subsystem is held, and the failure paths give that reference back.
 */
#include "platform/splash.h"

#include <SDL.h>

namespace {
SDL_Window* window = nullptr;
}

bool PlatSplashShow(const char* title, const char* bmp_path, int w, int h) {
  if (window) return true;
  // Window surfaces are the system's own framebuffer: SDL would otherwise
  // keep them in a 3D renderer's texture (software 3D under X, many threads).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_Surface* pic = SDL_LoadBMP(bmp_path);
  if (!pic) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    // Centres by hand: a 1920 wide desktop and a 640 wide window give x = 640.
    x = (mode.w - w) / 2;
    y = (mode.h - h) / 2;
  }
  window = SDL_CreateWindow(title, x, y, w, h, SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_SHOWN);
  if (!window) {
    SDL_FreeSurface(pic);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_Surface* screen = SDL_GetWindowSurface(window);
  if (screen) {
    SDL_Rect r{0, 0, w, h};
    SDL_BlitSurface(pic, &r, screen, nullptr);
    SDL_UpdateWindowSurface(window);
  }
  SDL_FreeSurface(pic);
  // Handles the window system's pending events once, since no event loop runs here.
  SDL_PumpEvents();
  return true;
}

void PlatSplashDestroy() {
  if (!window) return;
  SDL_DestroyWindow(window);
  window = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
