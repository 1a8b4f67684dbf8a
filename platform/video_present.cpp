// Video stand-in presentation: a flip turns the chain and shows the new
// front buffer in a window (straight into its surface, or through a
// renderer), hands it to the capture and the present hook.
#include "platform/video_internal.h"

#include <SDL.h>

#include <cstring>

#include "platform/capture.h"

using namespace video_internal;

namespace {

SDL_Window* g_window = nullptr;  // given by the window module
VideoPresentFn g_present_fn = nullptr;
void* g_present_ctx = nullptr;
void (*g_pump_fn)() = nullptr;

// Rows of a frame to a window's surface.
struct RowsToWindow {
  const uint8_t* src;
  uint8_t* dst;
  int src_pitch, dst_pitch, width;
  VideoFormat format;
  bool same;  // the same 16-bit format: copied
};

void rows_to_window(const void* arg, int y0, int y1) {
  const RowsToWindow& j = *static_cast<const RowsToWindow*>(arg);
  const uint8_t* s = j.src + (size_t)y0 * j.src_pitch;
  uint8_t* d = j.dst + (size_t)y0 * j.dst_pitch;
  if (!j.same) {
    VideoExpandTo32(s, j.src_pitch, j.format, j.width, y1 - y0, d, j.dst_pitch);
    return;
  }
  for (int y = y0; y < y1; ++y, s += j.src_pitch, d += j.dst_pitch) memcpy(d, s, (size_t)j.width * 2);
}

// Shows a frame of the window's own size by writing it straight into the
// window's surface: no scaling, one widening pass (none for a 16-bit one).
// With `later`, the rows go to the window's surface on the rasterizer's
// threads behind the frame's drawing, and the next flip shows them.
bool present_direct(VideoObject* dd, SDL_Window* win, const VideoSurface* front, bool later) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(win, &ww, &wh);
  if (ww != front->width || wh != front->height) return false;
  if (dd->renderer && !dd->own_renderer) return false;  // someone else draws there
  if (dd->renderer) {
    if (dd->texture) SDL_DestroyTexture(dd->texture);
    SDL_DestroyRenderer(dd->renderer);
    dd->texture = nullptr;
    dd->renderer = nullptr;
    dd->renderer_window = nullptr;
    dd->vsync_state = 0;
  }
  SDL_Surface* ws = SDL_GetWindowSurface(win);
  if (!ws || ws->w != front->width || ws->h != front->height) return false;
  const uint32_t f = ws->format->format;
  const uint32_t same = front->format == VIDEO_FMT_555 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565;
  const bool is32 = f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888;
  if (later && !SDL_MUSTLOCK(ws) && (f == same || is32)) {
    const RowsToWindow job{front->pixels, static_cast<uint8_t*>(ws->pixels), front->pitch, ws->pitch,
                           front->width, front->format, f == same};
    if (RasterQueueRowsAll(rows_to_window, &job, sizeof job, front->height, &dd->pending_ticket)) {
      dd->pending = true;
      dd->pending_win = win;
      dd->direct = true;
      return true;
    }
  }
  RasterFinishAll();
  if (SDL_MUSTLOCK(ws) && SDL_LockSurface(ws) != 0) return false;
  bool done = true;
  if (f == same) {
    for (int y = 0; y < front->height; ++y)
      memcpy(static_cast<uint8_t*>(ws->pixels) + (size_t)y * ws->pitch,
             front->pixels + (size_t)y * front->pitch, (size_t)front->width * 2);
  } else if (is32) {
    VideoExpandTo32(front->pixels, front->pitch, front->format, front->width, front->height,
                    static_cast<uint8_t*>(ws->pixels), ws->pitch);
  } else {
    done = false;
  }
  if (SDL_MUSTLOCK(ws)) SDL_UnlockSurface(ws);
  if (!done) return false;
  dd->direct = true;
  SDL_UpdateWindowSurface(win);
  return true;
}

}  // namespace

namespace video_internal {

void release_presentation(VideoObject* dd) {
  if (dd->pending) RasterWaitTicket(dd->pending_ticket);
  dd->pending = false;
  if (dd->texture) SDL_DestroyTexture(dd->texture);
  if (dd->renderer && dd->own_renderer) SDL_DestroyRenderer(dd->renderer);
  if (dd->own_window) SDL_DestroyWindow(dd->own_window);
  dd->texture = nullptr;
  dd->renderer = nullptr;
  dd->own_window = nullptr;
  dd->renderer_window = nullptr;
  if (dd->sdl_video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  dd->sdl_video_started = false;
}

// Shows the frame the last flip queued for the window's surface.
void finish_pending(VideoObject* dd) {
  if (!dd->pending) return;
  dd->pending = false;
  RasterWaitTicket(dd->pending_ticket);
  SDL_UpdateWindowSurface(dd->pending_win);
}

// Shows the new front buffer. Unpaced frames may still be drawn: those that
// go straight to the window's surface are shown by the next flip.
void present(VideoObject* dd, VideoSurface* front, bool paced) {
  ++dd->frames;
  if (paced || CaptureActive() || g_present_fn) RasterFinishAll();
  CapturePresentedFrame(front->pixels, front->width, front->height, front->pitch, front->format);
  if (g_present_fn)
    g_present_fn(front->pixels, front->width, front->height, front->pitch, front->format,
                 g_present_ctx);
  if (settings().headless || dd->present_failed) return;

  SDL_Window* win = g_window ? g_window : dd->coop_window;
  if (!win) {
    if (!dd->own_window) {
      if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
          dd->present_failed = true;
          return;
        }
        dd->sdl_video_started = true;
      }
      uint32_t flags = settings().windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP;
      dd->own_window = SDL_CreateWindow("Zorvo Racing", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, front->width, front->height,
                                        flags);
      if (!dd->own_window) {
        dd->present_failed = true;
        return;
      }
    }
    win = dd->own_window;
  }
  // Pacing is for windows someone looks at; the dummy driver runs unpaced.
  paced = paced && VideoPacingActive(dd);
  if (!settings().no_direct && present_direct(dd, win, front, !paced)) {
    pace(dd, paced);
    dd->shown = true;
    return;
  }
  RasterFinishAll();
  if (dd->direct) {
    // the window's surface goes with the size it was made for
    dd->direct = false;
  }
  if (dd->renderer && dd->renderer_window != win) {
    if (dd->texture) SDL_DestroyTexture(dd->texture);
    if (dd->own_renderer) SDL_DestroyRenderer(dd->renderer);
    dd->texture = nullptr;
    dd->renderer = nullptr;
    dd->vsync_state = 0;
  }
  if (!dd->renderer) {
    // A window keeps one renderer: take the one it has, else make it.
    dd->renderer = SDL_GetRenderer(win);
    dd->own_renderer = dd->renderer == nullptr;
    if (!dd->renderer) dd->renderer = SDL_CreateRenderer(win, -1, 0);
    if (!dd->renderer) dd->renderer = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    if (!dd->renderer) {
      dd->present_failed = true;
      return;
    }
    dd->renderer_window = win;
    dd->vsync_state = 0;
  }
  // A texture in the window's own 32-bit format, filled by a table lookup
  // per pixel, spares the renderer a per-pixel format conversion inside its
  // (scaled) copy, which in software costs more than drawing the frame.
  uint32_t want = front->format == VIDEO_FMT_555 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565;
  uint32_t wf = SDL_GetWindowPixelFormat(win);
  if (wf == SDL_PIXELFORMAT_RGB888 || wf == SDL_PIXELFORMAT_ARGB8888) want = wf;
  if (!dd->texture || dd->tex_w != front->width || dd->tex_h != front->height ||
      dd->tex_fmt != front->format || dd->tex_sdl_fmt != want) {
    if (dd->texture) SDL_DestroyTexture(dd->texture);
    dd->texture = SDL_CreateTexture(dd->renderer, want, SDL_TEXTUREACCESS_STREAMING, front->width,
                                    front->height);
    if (!dd->texture) {
      dd->present_failed = true;
      return;
    }
    dd->tex_w = front->width;
    dd->tex_h = front->height;
    dd->tex_fmt = front->format;
    dd->tex_sdl_fmt = want;
    SDL_RenderSetLogicalSize(dd->renderer, front->width, front->height);
  }
  void* tp = nullptr;
  int tpitch = 0;
  if (SDL_BYTESPERPIXEL(want) == 4 && SDL_LockTexture(dd->texture, nullptr, &tp, &tpitch) == 0) {
    VideoExpandTo32(front->pixels, front->pitch, front->format, front->width, front->height,
                    static_cast<uint8_t*>(tp), tpitch);
    SDL_UnlockTexture(dd->texture);
  } else {
    SDL_UpdateTexture(dd->texture, nullptr, front->pixels, front->pitch);
  }
  // The frame covers the whole output when both have one shape (the logical
  // size then scales to all of it); only bars beside it need clearing.
  int ow = 0, oh = 0;
  bool covers = SDL_GetRendererOutputSize(dd->renderer, &ow, &oh) == 0 &&
                (int64_t)ow * front->height == (int64_t)oh * front->width;
  if (!covers) {
    SDL_SetRenderDrawColor(dd->renderer, 0, 0, 0, 255);
    SDL_RenderClear(dd->renderer);
  }
  SDL_RenderCopy(dd->renderer, dd->texture, nullptr, nullptr);
  pace(dd, paced);
  SDL_RenderPresent(dd->renderer);
  dd->shown = true;
}

}  // namespace video_internal

VideoResult VideoSurfaceFlip(VideoSurface* primary, uint32_t flags) {
  // queued 3D drawing lands before the frame is read, which for an unpaced
  // flip straight to the window's surface is on the rasterizer's threads
  if (!primary) return DDERR_INVALIDPARAMS;
  finish_pending(primary->owner);
  if (!(primary->caps & DDSCAPS_PRIMARYSURFACE) || !primary->chain_next) return DDERR_NOTFLIPPABLE;
  VideoResult r = injected(primary->owner);
  if (r != DD_OK) return r;
  std::vector<VideoSurface*> chain;
  family(primary, &chain);
  for (VideoSurface* c : chain) {
    if (c->lost) return DDERR_SURFACELOST;
    if (c->lock_count) return DDERR_SURFACEBUSY;
  }
  // The buffer behind the back buffer becomes the front; the rest move up.
  uint8_t* p0 = chain[0]->pixels;
  void* b0 = chain[0]->buffer;
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    chain[i]->pixels = chain[i + 1]->pixels;
    chain[i]->buffer = chain[i + 1]->buffer;
  }
  chain.back()->pixels = p0;
  chain.back()->buffer = b0;
  VideoPump();
  present(primary->owner, primary, (flags & VIDEO_FLIP_PACED) != 0);
  return DD_OK;
}

VideoResult VideoSurfaceGetFlipStatus(VideoSurface* s, uint32_t flags) {
  if (!s) return DDERR_INVALIDPARAMS;
  return DD_OK;
}

void VideoSetWindow(SDL_Window* w) { g_window = w; }

void VideoSetPresentHook(VideoPresentFn fn, void* ctx) {
  g_present_fn = fn;
  g_present_ctx = ctx;
}

uint32_t VideoFrameCount(VideoObject* dd) { return dd ? dd->frames : 0; }

bool VideoShownInWindow(VideoObject* dd) { return dd && dd->shown; }

bool VideoPresentedDirect(VideoObject* dd) { return dd && dd->direct; }

void VideoSetPumpHook(void (*fn)()) { g_pump_fn = fn; }

void VideoPump() {
  if (g_pump_fn) g_pump_fn();
}
