// Video stand-in presentation: a flip turns the chain and shows the new
// front buffer in a window (straight into its surface, or through a
// renderer), hands it to the capture and the present hook.
#include "platform/video_internal.h"

#include <SDL.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Rows of a frame scaled into a rectangle of a window's 32-bit surface,
// nearest pixel: the frame rows [y0, y1) give the window rows they are the
// nearest of, each widened once and its copies taken from the first.
struct ScaledRows {
  const uint8_t* src;
  uint8_t* dst;        // the rectangle's first pixel
  const int* columns;  // the frame column of each rectangle column
  int src_pitch, dst_pitch, src_h, dw, dh;
  VideoFormat format;
};

// The first rectangle row whose nearest frame row is at or below frame row s.
int first_scaled_row(int s, int src_h, int dh) {
  const int64_t num = 2 * (int64_t)s * dh - src_h;
  return num <= 0 ? 0 : (int)((num + 2 * (int64_t)src_h - 1) / (2 * (int64_t)src_h));
}

void scaled_rows(const void* arg, int y0, int y1) {
  const ScaledRows& j = *static_cast<const ScaledRows*>(arg);
  thread_local std::vector<uint32_t> wide;
  const int src_w = j.columns ? j.columns[j.dw - 1] + 1 : 0;
  if ((int)wide.size() < src_w) wide.resize((size_t)src_w);
  const int d0 = first_scaled_row(y0, j.src_h, j.dh), d1 = first_scaled_row(y1, j.src_h, j.dh);
  int widened = -1;
  for (int y = d0; y < d1; ++y) {
    const int sy = (int)((2 * (int64_t)y + 1) * j.src_h / (2 * (int64_t)j.dh));
    uint32_t* d = reinterpret_cast<uint32_t*>(j.dst + (size_t)y * j.dst_pitch);
    if (sy == widened) {
      memcpy(d, d - j.dst_pitch / 4, (size_t)j.dw * 4);
      continue;
    }
    VideoExpandTo32(j.src + (size_t)sy * j.src_pitch, j.src_pitch, j.format, src_w, 1,
                    reinterpret_cast<uint8_t*>(wide.data()), src_w * 4);
    for (int x = 0; x < j.dw; ++x) d[x] = wide[(size_t)j.columns[x]];
    widened = sy;
  }
}

// The surface's pixels outside the rectangle made black (once for each
// surface and rectangle: nothing else draws there).
void clear_bars(VideoObject* dd, SDL_Surface* ws, const int rect[4]) {
  if (dd->bars_surface == ws && memcmp(dd->bars_rect, rect, sizeof dd->bars_rect) == 0) return;
  for (int y = 0; y < ws->h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(ws->pixels) + (size_t)y * ws->pitch);
    if (y < rect[1] || y >= rect[1] + rect[3]) {
      memset(row, 0, (size_t)ws->w * 4);
      continue;
    }
    memset(row, 0, (size_t)rect[0] * 4);
    memset(row + rect[0] + rect[2], 0, (size_t)(ws->w - rect[0] - rect[2]) * 4);
  }
  dd->bars_surface = ws;
  memcpy(dd->bars_rect, rect, sizeof dd->bars_rect);
}

// Shows a frame by writing it straight into the window's surface: of the
// window's own size with one widening pass (none for a 16-bit one), of
// another size (where `scale`) scaled to the largest rectangle of its shape
// with bars beside it. With `later`, the rows go to the window's surface on
// the rasterizer's threads behind the frame's drawing, and the next flip
// shows them.
bool present_direct(VideoObject* dd, SDL_Window* win, const VideoSurface* front, bool later, bool scale) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(win, &ww, &wh);
  const bool same_size = ww == front->width && wh == front->height;
  if (!same_size && !scale) return false;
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
  if (!ws) return false;
  const bool same = ws->w == front->width && ws->h == front->height;
  if (!same && !scale) return false;
  const uint32_t f = ws->format->format;
  const uint32_t same_fmt = front->format == VIDEO_FMT_555 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565;
  const bool is32 = f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888;
  if (!same && !is32) return false;
  ScaledRows sj{};
  int rect[4] = {0, 0, ws->w, ws->h};
  if (!same) {
    VideoLetterbox(front->width, front->height, ws->w, ws->h, &rect[0], &rect[1], &rect[2], &rect[3]);
    if (rect[2] <= 0 || rect[3] <= 0) return false;
    if (dd->scale_src_w != front->width || dd->scale_dst_w != rect[2]) {
      dd->scale_columns.resize((size_t)rect[2]);
      for (int x = 0; x < rect[2]; ++x)
        dd->scale_columns[(size_t)x] = (int)((2 * (int64_t)x + 1) * front->width / (2 * (int64_t)rect[2]));
      dd->scale_src_w = front->width;
      dd->scale_dst_w = rect[2];
    }
    sj = ScaledRows{front->pixels, nullptr,   dd->scale_columns.data(),
                    front->pitch,  ws->pitch, front->height,
                    rect[2],       rect[3],   front->format};
  }
  if (later && !SDL_MUSTLOCK(ws) && (f == same_fmt || is32)) {
    bool queued;
    if (same) {
      const RowsToWindow job{
          front->pixels, static_cast<uint8_t*>(ws->pixels), front->pitch, ws->pitch, front->width, front->format,
          f == same_fmt};
      queued = RasterQueueRowsAll(rows_to_window, &job, sizeof job, front->height, &dd->pending_ticket);
    } else {
      clear_bars(dd, ws, rect);
      sj.dst = static_cast<uint8_t*>(ws->pixels) + (size_t)rect[1] * ws->pitch + (size_t)rect[0] * 4;
      queued = RasterQueueRowsAll(scaled_rows, &sj, sizeof sj, front->height, &dd->pending_ticket);
    }
    if (queued) {
      dd->pending = true;
      dd->pending_win = win;
      dd->direct = same;
      dd->scaled = !same;
      return true;
    }
  }
  RasterFinishAll();
  if (SDL_MUSTLOCK(ws) && SDL_LockSurface(ws) != 0) return false;
  bool done = true;
  if (!same) {
    clear_bars(dd, ws, rect);
    sj.dst = static_cast<uint8_t*>(ws->pixels) + (size_t)rect[1] * ws->pitch + (size_t)rect[0] * 4;
    scaled_rows(&sj, 0, front->height);
  } else if (f == same_fmt) {
    for (int y = 0; y < front->height; ++y)
      memcpy(static_cast<uint8_t*>(ws->pixels) + (size_t)y * ws->pitch, front->pixels + (size_t)y * front->pitch,
             (size_t)front->width * 2);
  } else if (is32) {
    VideoExpandTo32(front->pixels, front->pitch, front->format, front->width, front->height,
                    static_cast<uint8_t*>(ws->pixels), ws->pitch);
  } else {
    done = false;
  }
  if (SDL_MUSTLOCK(ws)) {
    SDL_UnlockSurface(ws);
    dd->bars_surface = nullptr;  // a locked surface may move its pixels
  }
  if (!done) return false;
  dd->direct = same;
  dd->scaled = !same;
  SDL_UpdateWindowSurface(win);
  return true;
}

bool contains_word(const char* text, const char* word) {
  if (!text) return false;
  const size_t n = strlen(word);
  for (const char* p = text; *p; ++p)
    if (SDL_strncasecmp(p, word, n) == 0) return true;
  return false;
}

// A device node of a graphics driver under /dev: a direct rendering device
// or a vendor's own.
bool gpu_device_present() {
  static const bool present = [] {
    if (access("/dev/nvidiactl", F_OK) == 0) return true;
    DIR* d = opendir("/dev/dri");
    if (!d) return false;
    bool any = false;
    while (dirent* e = readdir(d))
      if (strncmp(e->d_name, "card", 4) == 0 || strncmp(e->d_name, "renderD", 7) == 0) any = true;
    closedir(d);
    return any;
  }();
  return present;
}

// What the renderer SDL made for the window draws with.
VideoRendererDescription describe(SDL_Renderer* r) {
  VideoRendererDescription d;
  d.gpu_device = true;
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(r, &info) != 0) return d;
  d.renderer = info.name;
  d.renderer_flags = info.flags;
  if (info.name && strncmp(info.name, "opengl", 6) == 0) {
    // the renderer's context is the current one after it is made
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get) d.gl_renderer = reinterpret_cast<const char*>(get(0x1F01));  // GL_RENDERER
  }
  return d;
}

// ZORVO_FRAME_TIMES=<file>: the time of every flip, microseconds of the
// steady clock a line, for the benchmarks of the game's own frames.
void record_frame_time() {
  static FILE* out = [] {
    const char* path = getenv("ZORVO_FRAME_TIMES");
    FILE* f = path && path[0] ? fopen(path, "w") : nullptr;
    if (f) setvbuf(f, nullptr, _IOLBF, 0);
    return f;
  }();
  if (!out) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  fprintf(out, "%lld\n", (long long)std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

}  // namespace

bool VideoRendererIsSoftware(const VideoRendererDescription& d) {
  if (!d.gpu_device) return true;
  if (!d.renderer) return false;
  if (d.renderer_flags & SDL_RENDERER_SOFTWARE) return true;
  if (strcmp(d.renderer, "software") == 0) return true;
  for (const char* word : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"})
    if (contains_word(d.gl_renderer, word)) return true;
  return false;
}

void VideoLetterbox(int fw, int fh, int ow, int oh, int* x, int* y, int* w, int* h) {
  if (fw <= 0 || fh <= 0 || ow <= 0 || oh <= 0) {
    *x = *y = 0;
    *w = ow > 0 ? ow : 0;
    *h = oh > 0 ? oh : 0;
    return;
  }
  long long wide = static_cast<long long>(ow) * fh;
  long long tall = static_cast<long long>(oh) * fw;
  if (wide > tall) {  // output wider than the frame: bars left and right
    *h = oh;
    *w = static_cast<int>(static_cast<long long>(fw) * oh / fh);
  } else {
    *w = ow;
    *h = static_cast<int>(static_cast<long long>(fh) * ow / fw);
  }
  *x = (ow - *w) / 2;
  *y = (oh - *h) / 2;
}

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
  record_frame_time();
  if (paced || CaptureActive() || g_present_fn) RasterFinishAll();
  CapturePresentedFrame(front->pixels, front->width, front->height, front->pitch, front->format);
  if (g_present_fn)
    g_present_fn(front->pixels, front->width, front->height, front->pitch, front->format, g_present_ctx);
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
      dd->own_window = SDL_CreateWindow("Zorvo Racing", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, front->width,
                                        front->height, flags);
      if (!dd->own_window) {
        dd->present_failed = true;
        return;
      }
    }
    win = dd->own_window;
  }
  // Pacing is for windows someone looks at; the dummy driver runs unpaced.
  paced = paced && VideoPacingActive(dd);
  // Frames of another size than the window's are scaled into its surface
  // where the renderer would draw in software anyway: without a graphics
  // driver that is known before one is made.
  const bool to_surface = !settings().no_direct;
  if (to_surface && dd->software_window == 0 && !gpu_device_present()) dd->software_window = 1;
  if (to_surface && present_direct(dd, win, front, !paced, dd->software_window == 1)) {
    pace(dd, paced);
    dd->shown = true;
    return;
  }
  RasterFinishAll();
  dd->direct = false;
  dd->scaled = false;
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
    if (to_surface && dd->own_renderer && dd->software_window == 0) {
      dd->software_window = VideoRendererIsSoftware(describe(dd->renderer)) ? 1 : -1;
      if (dd->software_window == 1 && present_direct(dd, win, front, !paced, true)) {
        pace(dd, paced);
        dd->shown = true;
        return;
      }
    }
  }
  // A texture in the window's own 32-bit format, filled by a table lookup
  // per pixel, spares the renderer a per-pixel format conversion inside its
  // (scaled) copy, which in software costs more than drawing the frame.
  uint32_t want = front->format == VIDEO_FMT_555 ? SDL_PIXELFORMAT_RGB555 : SDL_PIXELFORMAT_RGB565;
  uint32_t wf = SDL_GetWindowPixelFormat(win);
  if (wf == SDL_PIXELFORMAT_RGB888 || wf == SDL_PIXELFORMAT_ARGB8888) want = wf;
  if (!dd->texture || dd->tex_w != front->width || dd->tex_h != front->height || dd->tex_fmt != front->format ||
      dd->tex_sdl_fmt != want) {
    if (dd->texture) SDL_DestroyTexture(dd->texture);
    dd->texture = SDL_CreateTexture(dd->renderer, want, SDL_TEXTUREACCESS_STREAMING, front->width, front->height);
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
    VideoExpandTo32(front->pixels, front->pitch, front->format, front->width, front->height, static_cast<uint8_t*>(tp),
                    tpitch);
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

bool VideoPresentedScaled(VideoObject* dd) { return dd && dd->scaled; }

void VideoSetPumpHook(void (*fn)()) { g_pump_fn = fn; }

void VideoPump() {
  if (g_pump_fn) g_pump_fn();
}
