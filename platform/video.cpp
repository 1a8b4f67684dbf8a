// Video stand-in: memory surfaces, flip chain, z-buffer, textures, budget,
// presentation through SDL.
#include "platform/video.h"

#include <SDL.h>
#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/raster.h"
#include <vector>

#include "platform/capture.h"

namespace {

const char* const kResultNames[] = {
#define VIDEO_RESULT_NAME(n) #n,
    VIDEO_RESULT_LIST(VIDEO_RESULT_NAME)
#undef VIDEO_RESULT_NAME
};
static_assert(sizeof(kResultNames) / sizeof(kResultNames[0]) == VIDEO_RESULT_COUNT);

struct Mode {
  int w, h;
};
const Mode kModes[] = {{512, 384}, {640, 480}, {800, 600}, {1024, 768}};

VideoSettings g_settings;
bool g_settings_given = false;
bool g_env_read = false;
SDL_Window* g_window = nullptr;  // given by the window module
VideoPresentFn g_present_fn = nullptr;
void* g_present_ctx = nullptr;
void (*g_pump_fn)() = nullptr;
std::vector<VideoSurface*> g_handles;  // texture handle - 1 -> surface

const VideoGuid kDriverGuid = {{0x5a, 0x52, 0x41, 0x53, 0x54, 0x33, 0x44, 0x00, 0x10, 0x20,
                                0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};

}  // namespace

struct VideoObject {
  bool has_3d = false;
  bool exclusive = false;
  SDL_Window* coop_window = nullptr;
  int mode_w = 0, mode_h = 0;
  std::vector<VideoSurface*> surfaces;  // top-level surfaces it made
  uint32_t texture_used = 0;
  uint32_t frames = 0;
  // Presentation.
  SDL_Window* own_window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool own_renderer = false;
  SDL_Window* renderer_window = nullptr;
  SDL_Texture* texture = nullptr;
  int tex_w = 0, tex_h = 0;
  VideoFormat tex_fmt = VIDEO_FMT_NONE;
  uint32_t tex_sdl_fmt = 0;  // the texture's own format: 16-bit as the screen, or 32-bit
  bool present_failed = false;
  bool shown = false;
  bool sdl_video_started = false;
  bool direct = false;                  // the last frame went straight to the window's surface
  int vsync_state = 0;                  // 0 off, 1 on, -1 not offered
  bool pace_known = false, pace_allowed = false;
  std::chrono::steady_clock::time_point last_paced{};
  // a frame going to the window's surface on the rasterizer's threads, shown
  // by the next flip
  bool pending = false;
  SDL_Window* pending_win = nullptr;
  RasterTicket pending_ticket;
};

namespace {

VideoSettings& settings() {
  if (!g_settings_given && !g_env_read) VideoSettingsFromEnv();
  return g_settings;
}

bool parse_u32(const char* s, uint32_t* out) {
  if (!*s) return false;
  char* end = nullptr;
  unsigned long long v = strtoull(s, &end, 0);
  if (*end || v > 0xFFFFFFFFull) return false;
  *out = (uint32_t)v;
  return true;
}

VideoSurface* new_surface(VideoObject* dd, uint32_t caps, int w, int h, int pitch, VideoFormat f) {
  auto* s = new VideoSurface;
  s->owner = dd;
  s->caps = caps;
  s->width = w;
  s->height = h;
  s->pitch = pitch;
  s->format = f;
  size_t n = (size_t)pitch * (size_t)h;
  s->buffer = calloc(n ? n : 1, 1);
  s->pixels = (uint8_t*)s->buffer;
  s->mip_top = s;
  return s;
}

void free_surface(VideoSurface* s) {
  if (s->texture_handle && s->texture_handle <= g_handles.size())
    g_handles[s->texture_handle - 1] = nullptr;
  free(s->buffer);
  delete s;
}

// Every member of a surface's family: flip chain or mip levels (itself first).
void family(VideoSurface* s, std::vector<VideoSurface*>* out) {
  out->push_back(s);
  if (s->caps & DDSCAPS_PRIMARYSURFACE) {
    for (VideoSurface* c = s->chain_next; c && c != s; c = c->chain_next) out->push_back(c);
  }
  for (VideoSurface* m = s->mip_next; m; m = m->mip_next) out->push_back(m);
}

void fill_pattern(VideoSurface* s) {
  // Contents after a restore are undefined: a checker of magenta and green
  // shows code that relies on them.
  for (int y = 0; y < s->height; ++y) {
    auto* row = (uint16_t*)(s->pixels + (size_t)y * s->pitch);
    for (int x = 0; x < s->width; ++x) {
      if (s->format == VIDEO_FMT_Z16)
        row[x] = 0x5A5A;
      else
        row[x] = (((x >> 3) ^ (y >> 3)) & 1) ? 0xF81F : 0x07E0;
    }
  }
}

// The injected one-shot failures of lock and flip.
VideoResult injected(VideoObject* dd) {
  VideoSettings& st = settings();
  if (st.lose_next) {
    st.lose_next = false;
    if (dd) VideoLoseSurfaces(dd);
    return DDERR_SURFACELOST;
  }
  if (st.still_drawing > 0) {
    --st.still_drawing;
    return DDERR_WASSTILLDRAWING;
  }
  return DD_OK;
}

void fill_desc(const VideoSurface* s, VideoSurfaceDesc* d) {
  *d = VideoSurfaceDesc{};
  d->flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  d->width = (uint32_t)s->width;
  d->height = (uint32_t)s->height;
  d->pitch = s->pitch;
  d->caps = s->caps;
  d->pixel_format = VideoPixelFormatOf(s->format);
  if (s->format == VIDEO_FMT_Z16) {
    d->flags |= DDSD_ZBUFFERBITDEPTH;
    d->zbuffer_bit_depth = 16;
  }
  if (s->caps & DDSCAPS_PRIMARYSURFACE) {
    int n = 0;
    for (VideoSurface* c = s->chain_next; c && c != s; c = c->chain_next) ++n;
    d->flags |= DDSD_BACKBUFFERCOUNT;
    d->back_buffer_count = (uint32_t)n;
  }
  if (s->caps & DDSCAPS_MIPMAP) {
    d->flags |= DDSD_MIPMAPCOUNT;
    d->mip_map_count = (uint32_t)s->mip_count;
  }
  if (s->has_color_key) {
    d->flags |= DDSD_CKSRCBLT;
    d->src_color_key_low = d->src_color_key_high = s->color_key;
  }
}

bool format_offered(VideoFormat f) {
  const VideoSettings& st = settings();
  switch (f) {
    case VIDEO_FMT_565:
    case VIDEO_FMT_555:
      return !st.no_solid_format;
    case VIDEO_FMT_1555:
      return !st.no_transparent_format;
    case VIDEO_FMT_4444:
      return !st.no_alpha_format;
    default:
      return false;
  }
}

int screen_pitch(int w) {
  int pad = std::max(0, settings().pitch_pad);
  return w * 2 + (pad + 1) / 2 * 2;
}

void detach_zbuffer_everywhere(VideoObject* dd, VideoSurface* z) {
  for (VideoSurface* top : dd->surfaces) {
    std::vector<VideoSurface*> fam;
    family(top, &fam);
    for (VideoSurface* s : fam)
      if (s->zbuffer == z) s->zbuffer = nullptr;
  }
}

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

}  // namespace

void VideoExpandTo32(const uint8_t* src, int src_pitch, VideoFormat format, int width, int height,
                     uint8_t* dst, int dst_pitch) {
  // Every channel is widened by repeating its top bits (a 5 or 6-bit value
  // scaled to 0..255), eight pixels at a time on 16-bit lanes.
  const bool is555 = format == VIDEO_FMT_555;
  const __m128i m5 = _mm_set1_epi16(31), m6 = _mm_set1_epi16(63), ff00 = _mm_set1_epi16((short)0xFF00);
  for (int y = 0; y < height; y++) {
    const uint8_t* s = src + (size_t)y * src_pitch;
    uint32_t* d = reinterpret_cast<uint32_t*>(dst + (size_t)y * dst_pitch);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * x));
      __m128i r, g;
      if (is555) {
        r = _mm_and_si128(_mm_srli_epi16(p, 10), m5);
        g = _mm_and_si128(_mm_srli_epi16(p, 5), m5);
        g = _mm_or_si128(_mm_slli_epi16(g, 3), _mm_srli_epi16(g, 2));
      } else {
        r = _mm_srli_epi16(p, 11);
        g = _mm_and_si128(_mm_srli_epi16(p, 5), m6);
        g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
      }
      const __m128i b = _mm_and_si128(p, m5);
      r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
      const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
      const __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b8);  // green, blue
      const __m128i ar = _mm_or_si128(r, ff00);                    // alpha, red
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_unpacklo_epi16(gb, ar));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4), _mm_unpackhi_epi16(gb, ar));
    }
    for (; x < width; x++) {
      const uint32_t p = (uint32_t)s[2 * x] | (uint32_t)s[2 * x + 1] << 8;
      uint32_t r, g, b = p & 31;
      if (is555) {
        r = (p >> 10) & 31;
        g = (p >> 5) & 31;
        g = g << 3 | g >> 2;
      } else {
        r = p >> 11;
        g = (p >> 5) & 63;
        g = g << 2 | g >> 4;
      }
      d[x] = 0xFF000000u | (r << 3 | r >> 2) << 16 | g << 8 | (b << 3 | b >> 2);
    }
  }
}

namespace {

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

// Shows the frame the last flip queued for the window's surface.
void finish_pending(VideoObject* dd) {
  if (!dd->pending) return;
  dd->pending = false;
  RasterWaitTicket(dd->pending_ticket);
  SDL_UpdateWindowSurface(dd->pending_win);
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

VideoResult create_primary(VideoObject* dd, const VideoSurfaceDesc* d, VideoSurface** out) {
  const VideoSettings& st = settings();
  if (!dd->mode_w) return DDERR_NOEXCLUSIVEMODE;
  for (VideoSurface* s : dd->surfaces)
    if (s->caps & DDSCAPS_PRIMARYSURFACE) return DDERR_PRIMARYSURFACEALREADYEXISTS;
  uint32_t backs = (d->flags & DDSD_BACKBUFFERCOUNT) ? d->back_buffer_count : 0;
  if ((d->caps & DDSCAPS_FLIP) && (backs < 1 || backs > 2)) return DDERR_INVALIDPARAMS;
  if (!(d->caps & DDSCAPS_FLIP)) backs = 0;
  if (st.fail_primary) return DDERR_GENERIC;
  if (backs == 2 && st.fail_triple) return DDERR_OUTOFVIDEOMEMORY;
  int w = dd->mode_w, h = dd->mode_h, pitch = screen_pitch(w);
  VideoFormat f = st.screen_format == VIDEO_FMT_555 ? VIDEO_FMT_555 : VIDEO_FMT_565;
  uint32_t common = d->caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE);
  common |= DDSCAPS_VIDEOMEMORY;
  VideoSurface* front = new_surface(dd, common | DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER, w,
                                    h, pitch, f);
  VideoSurface* prev = front;
  for (uint32_t i = 0; i < backs; ++i) {
    uint32_t caps = common | (i == 0 ? DDSCAPS_BACKBUFFER : 0);
    VideoSurface* b = new_surface(dd, caps, w, h, pitch, f);
    b->is_complex_child = true;
    prev->chain_next = b;
    if (i == 0) front->back = b;
    prev = b;
  }
  if (backs) prev->chain_next = front;
  dd->surfaces.push_back(front);
  *out = front;
  return DD_OK;
}

VideoResult create_zbuffer(VideoObject* dd, const VideoSurfaceDesc* d, VideoSurface** out) {
  const VideoSettings& st = settings();
  if (!(d->flags & DDSD_WIDTH) || !(d->flags & DDSD_HEIGHT) || d->width == 0 || d->height == 0 ||
      d->width > 4096 || d->height > 4096)
    return DDERR_INVALIDPARAMS;
  uint32_t depth = (d->flags & DDSD_ZBUFFERBITDEPTH) ? d->zbuffer_bit_depth : 16;
  if (depth != 16) return DDERR_INVALIDPIXELFORMAT;
  if (st.fail_zbuffer) return DDERR_NOZBUFFERHW;
  uint32_t caps = DDSCAPS_ZBUFFER;
  if ((d->caps & DDSCAPS_VIDEOMEMORY) && !st.zbuffer_in_system_memory)
    caps |= DDSCAPS_VIDEOMEMORY;
  else
    caps |= DDSCAPS_SYSTEMMEMORY;
  VideoSurface* z = new_surface(dd, caps, (int)d->width, (int)d->height,
                                screen_pitch((int)d->width), VIDEO_FMT_Z16);
  dd->surfaces.push_back(z);
  *out = z;
  return DD_OK;
}

VideoResult create_texture(VideoObject* dd, const VideoSurfaceDesc* d, VideoSurface** out) {
  const VideoSettings& st = settings();
  if (!(d->flags & DDSD_WIDTH) || !(d->flags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
  int edge = (int)d->width;
  if (d->width != d->height || edge < 1 || edge > 256 || (edge & (edge - 1)))
    return DDERR_INVALIDPARAMS;
  VideoFormat f = VIDEO_FMT_565;
  if (d->flags & DDSD_PIXELFORMAT) f = VideoFormatFromPixelFormat(d->pixel_format);
  if (f == VIDEO_FMT_NONE || f == VIDEO_FMT_Z16) return DDERR_INVALIDPIXELFORMAT;
  if (!format_offered(f)) return DDERR_UNSUPPORTEDFORMAT;
  int levels = 1;
  if (d->caps & DDSCAPS_MIPMAP) {
    if (st.no_mipmap) return DDERR_NOMIPMAPHW;
    levels = (d->flags & DDSD_MIPMAPCOUNT) ? (int)d->mip_map_count : 1;
    if (levels < 1 || levels > 9 || (edge >> (levels - 1)) < 1) return DDERR_INVALIDPARAMS;
  }
  uint32_t bytes = 0;
  for (int i = 0; i < levels; ++i) {
    int e = edge >> i;
    bytes += (uint32_t)(e * e * 2);
  }
  bool video = (d->caps & DDSCAPS_VIDEOMEMORY) != 0;
  if (video && (uint64_t)dd->texture_used + bytes > st.texture_budget) return DDERR_OUTOFVIDEOMEMORY;
  uint32_t caps = d->caps & (DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX |
                             DDSCAPS_ALLOCONLOAD | DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY);
  if (!video) caps |= DDSCAPS_SYSTEMMEMORY;
  VideoSurface* top = nullptr;
  VideoSurface* prev = nullptr;
  for (int i = 0; i < levels; ++i) {
    int e = edge >> i;
    VideoSurface* s = new_surface(dd, caps, e, e, e * 2, f);
    s->mip_count = levels - i;
    if (d->flags & DDSD_CKSRCBLT) {
      s->has_color_key = true;
      s->color_key = d->src_color_key_low;
    }
    if (prev) {
      prev->mip_next = s;
      s->is_complex_child = true;
      s->mip_top = top;
    } else {
      top = s;
    }
    prev = s;
  }
  if (video) {
    top->vram_bytes = bytes;
    dd->texture_used += bytes;
  }
  dd->surfaces.push_back(top);
  *out = top;
  return DD_OK;
}

VideoResult create_plain(VideoObject* dd, const VideoSurfaceDesc* d, VideoSurface** out) {
  if (!(d->flags & DDSD_WIDTH) || !(d->flags & DDSD_HEIGHT) || d->width == 0 || d->height == 0 ||
      d->width > 4096 || d->height > 4096)
    return DDERR_INVALIDPARAMS;
  VideoFormat f = settings().screen_format == VIDEO_FMT_555 ? VIDEO_FMT_555 : VIDEO_FMT_565;
  if (d->flags & DDSD_PIXELFORMAT) f = VideoFormatFromPixelFormat(d->pixel_format);
  if (f == VIDEO_FMT_NONE || f == VIDEO_FMT_Z16) return DDERR_INVALIDPIXELFORMAT;
  uint32_t caps = d->caps | DDSCAPS_OFFSCREENPLAIN;
  VideoSurface* s = new_surface(dd, caps, (int)d->width, (int)d->height, (int)d->width * 2, f);
  dd->surfaces.push_back(s);
  *out = s;
  return DD_OK;
}

}  // namespace

const char* VideoResultName(VideoResult r) {
  if (r == DD_OK) return "DD_OK";
  if (r > VIDEO_ERR_BASE && r <= VIDEO_ERR_BASE + (uint32_t)VIDEO_RESULT_COUNT)
    return kResultNames[r - VIDEO_ERR_BASE - 1];
  return nullptr;
}

VideoPixelFormat VideoPixelFormatOf(VideoFormat f) {
  VideoPixelFormat pf;
  switch (f) {
    case VIDEO_FMT_565:
      pf.flags = DDPF_RGB;
      pf.bit_count = 16;
      pf.r_mask = 0xF800;
      pf.g_mask = 0x07E0;
      pf.b_mask = 0x001F;
      break;
    case VIDEO_FMT_555:
      pf.flags = DDPF_RGB;
      pf.bit_count = 16;
      pf.r_mask = 0x7C00;
      pf.g_mask = 0x03E0;
      pf.b_mask = 0x001F;
      break;
    case VIDEO_FMT_1555:
      pf.flags = DDPF_RGB | DDPF_ALPHAPIXELS;
      pf.bit_count = 16;
      pf.r_mask = 0x7C00;
      pf.g_mask = 0x03E0;
      pf.b_mask = 0x001F;
      pf.a_mask = 0x8000;
      break;
    case VIDEO_FMT_4444:
      pf.flags = DDPF_RGB | DDPF_ALPHAPIXELS;
      pf.bit_count = 16;
      pf.r_mask = 0x0F00;
      pf.g_mask = 0x00F0;
      pf.b_mask = 0x000F;
      pf.a_mask = 0xF000;
      break;
    case VIDEO_FMT_Z16:
      pf.flags = DDPF_ZBUFFER;
      pf.bit_count = 16;
      pf.r_mask = 0xFFFF;
      break;
    default:
      break;
  }
  return pf;
}

VideoFormat VideoFormatFromPixelFormat(const VideoPixelFormat& pf) {
  if (pf.bit_count != 16) return VIDEO_FMT_NONE;
  if (pf.flags & DDPF_ZBUFFER) return VIDEO_FMT_Z16;
  if (!(pf.flags & DDPF_RGB)) return VIDEO_FMT_NONE;
  static const VideoFormat kAll[] = {VIDEO_FMT_565, VIDEO_FMT_555, VIDEO_FMT_1555, VIDEO_FMT_4444};
  for (VideoFormat f : kAll) {
    VideoPixelFormat o = VideoPixelFormatOf(f);
    bool alpha = (pf.flags & DDPF_ALPHAPIXELS) != 0;
    uint32_t am = alpha ? pf.a_mask : 0;
    if (o.r_mask == pf.r_mask && o.g_mask == pf.g_mask && o.b_mask == pf.b_mask && o.a_mask == am)
      return f;
  }
  return VIDEO_FMT_NONE;
}

VideoSettings& VideoGetSettings() { return settings(); }

void VideoSetSettings(const VideoSettings& s) {
  g_settings = s;
  g_settings_given = true;
}

bool VideoParseSettings(const char* text, VideoSettings* s) {
  if (!text) return true;
  std::string all(text);
  size_t pos = 0;
  bool ok = true;
  while (pos <= all.size()) {
    size_t comma = all.find(',', pos);
    if (comma == std::string::npos) comma = all.size();
    std::string word = all.substr(pos, comma - pos);
    pos = comma + 1;
    while (!word.empty() && word.front() == ' ') word.erase(word.begin());
    while (!word.empty() && word.back() == ' ') word.pop_back();
    if (word.empty()) continue;
    std::string key = word, val;
    size_t eq = word.find('=');
    if (eq != std::string::npos) {
      key = word.substr(0, eq);
      val = word.substr(eq + 1);
    }
    uint32_t n = 0;
    bool has_num = eq != std::string::npos && parse_u32(val.c_str(), &n);
    if (key == "no3d") s->no_3d = true;
    else if (key == "noexclusive") s->refuse_exclusive = true;
    else if (key == "nozbuffer") s->fail_zbuffer = true;
    else if (key == "zsysmem") s->zbuffer_in_system_memory = true;
    else if (key == "nosolid") s->no_solid_format = true;
    else if (key == "noalpha") s->no_alpha_format = true;
    else if (key == "notransparent") s->no_transparent_format = true;
    else if (key == "nomip") s->no_mipmap = true;
    else if (key == "555") s->screen_format = VIDEO_FMT_555;
    else if (key == "565") s->screen_format = VIDEO_FMT_565;
    else if (key == "lose") s->lose_next = true;
    else if (key == "nosetmode") s->fail_set_mode = true;
    else if (key == "notriple") s->fail_triple = true;
    else if (key == "noprimary") s->fail_primary = true;
    else if (key == "noobject") s->fail_object = true;
    else if (key == "nodevice") s->fail_device = true;
    else if (key == "headless") s->headless = true;
    else if (key == "windowed") s->windowed = true;
    else if (key == "nodirect") s->no_direct = true;
    else if (key == "menufps" && has_num && n <= 1000) s->menu_fps = (int)n;
    else if (key == "threads" && has_num && n <= 16) s->raster_threads = (int)n;
    else if (key == "blend" && has_num && n <= 2) s->blend_level = (int)n;
    else if (key == "pitchpad" && has_num && n <= 4096) s->pitch_pad = (int)n;
    else if (key == "vram" && has_num) s->vidmem_total = n;
    else if (key == "localtex" && has_num) s->local_texture_free = n;
    else if (key == "nonlocaltex" && has_num) s->nonlocal_texture_free = n;
    else if (key == "texmem" && has_num) s->texture_budget = n;
    else if (key == "stilldrawing" && has_num && n <= 1000) s->still_drawing = (int)n;
    else ok = false;
  }
  return ok;
}

void VideoSettingsFromEnv() {
  g_env_read = true;
  const char* e = getenv("ZORVO_VIDEO");
  if (e && !VideoParseSettings(e, &g_settings))
    fprintf(stderr, "video: ZORVO_VIDEO has an unknown setting: %.160s\n", e);
}

VideoResult VideoEnumerateDrivers(VideoDriverFn fn, void* ctx) {
  if (!fn) return DDERR_INVALIDPARAMS;
  if (!settings().no_3d) {
    if (!fn(&kDriverGuid, "zrast", "Software 3D rasterizer", ctx)) return DD_OK;
  }
  fn(nullptr, "display", "Primary Display Driver", ctx);
  return DD_OK;
}

VideoResult VideoCreate(const VideoGuid* guid, VideoObject** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  const VideoSettings& st = settings();
  CaptureFromEnv();
  if (st.fail_object) return DDERR_NODIRECTDRAWHW;
  if (guid && memcmp(guid, &kDriverGuid, sizeof kDriverGuid) != 0) return DDERR_INVALIDDIRECTDRAWGUID;
  auto* dd = new VideoObject;
  dd->has_3d = !st.no_3d;
  *out = dd;
  return DD_OK;
}

void VideoRelease(VideoObject* dd) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!dd) return;
  while (!dd->surfaces.empty()) VideoSurfaceRelease(dd->surfaces.back());
  release_presentation(dd);
  delete dd;
}

VideoResult VideoGetCaps(VideoObject* dd, VideoCaps* driver, VideoCaps* emulation) {
  if (!dd) return DDERR_INVALIDOBJECT;
  const VideoSettings& st = settings();
  if (driver) {
    driver->caps = DDCAPS_BLT | DDCAPS_COLORKEY | (dd->has_3d ? DDCAPS_3D : 0);
    driver->vidmem_total = st.vidmem_total;
    driver->vidmem_free = st.vidmem_total;
  }
  if (emulation) {
    *emulation = VideoCaps{};
    emulation->caps = DDCAPS_BLT | DDCAPS_COLORKEY;
  }
  return DD_OK;
}

VideoResult VideoGetAvailableVidMem(VideoObject* dd, uint32_t caps, uint32_t* total,
                                    uint32_t* free) {
  if (!dd || !total || !free) return DDERR_INVALIDPARAMS;
  const VideoSettings& st = settings();
  if (caps & DDSCAPS_TEXTURE) {
    if (caps & DDSCAPS_NONLOCALVIDMEM) {
      *total = *free = st.nonlocal_texture_free;
    } else {
      *total = st.local_texture_free;
      *free = st.local_texture_free > dd->texture_used ? st.local_texture_free - dd->texture_used : 0;
    }
    return DD_OK;
  }
  *total = st.vidmem_total;
  *free = st.vidmem_total;
  return DD_OK;
}

void VideoSetWindow(SDL_Window* w) { g_window = w; }

VideoResult VideoSetCooperativeLevel(VideoObject* dd, SDL_Window* w, uint32_t flags) {
  if (!dd) return DDERR_INVALIDOBJECT;
  if ((flags & DDSCL_EXCLUSIVE) && settings().refuse_exclusive) return DDERR_NOEXCLUSIVEMODE;
  dd->exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
  dd->coop_window = w;
  return DD_OK;
}

VideoResult VideoEnumDisplayModes(VideoObject* dd, const VideoSurfaceDesc* desc, VideoModeFn fn,
                                  void* ctx) {
  if (!dd || !fn) return DDERR_INVALIDPARAMS;
  if (desc && (desc->flags & DDSD_PIXELFORMAT) && desc->pixel_format.bit_count != 16 &&
      desc->pixel_format.bit_count != 0)
    return DD_OK;
  VideoFormat f = settings().screen_format == VIDEO_FMT_555 ? VIDEO_FMT_555 : VIDEO_FMT_565;
  for (const Mode& m : kModes) {
    VideoSurfaceDesc d;
    d.flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_CAPS;
    d.width = (uint32_t)m.w;
    d.height = (uint32_t)m.h;
    d.pitch = m.w * 2;
    d.caps = DDSCAPS_3DDEVICE;
    d.pixel_format = VideoPixelFormatOf(f);
    if (!fn(&d, ctx)) break;
  }
  return DD_OK;
}

VideoResult VideoSetDisplayMode(VideoObject* dd, int width, int height, int bits) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!dd) return DDERR_INVALIDOBJECT;
  if (!dd->exclusive) return DDERR_NOEXCLUSIVEMODE;
  if (settings().fail_set_mode) return DDERR_UNSUPPORTEDMODE;
  bool known = false;
  for (const Mode& m : kModes) known |= (m.w == width && m.h == height);
  if (!known || bits != 16) return DDERR_INVALIDMODE;
  dd->mode_w = width;
  dd->mode_h = height;
  return DD_OK;
}

VideoResult VideoRestoreDisplayMode(VideoObject* dd) {
  if (!dd) return DDERR_INVALIDOBJECT;
  dd->mode_w = dd->mode_h = 0;
  return DD_OK;
}

void VideoGetDisplayMode(VideoObject* dd, int* width, int* height) {
  if (width) *width = dd ? dd->mode_w : 0;
  if (height) *height = dd ? dd->mode_h : 0;
}

VideoResult VideoCreateSurface(VideoObject* dd, const VideoSurfaceDesc* desc, VideoSurface** out) {
  if (!dd || !desc || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  uint32_t caps = (desc->flags & DDSD_CAPS) ? desc->caps : 0;
  VideoSurfaceDesc d = *desc;
  d.caps = caps;
  if (caps & DDSCAPS_PRIMARYSURFACE) return create_primary(dd, &d, out);
  if (caps & DDSCAPS_ZBUFFER) return create_zbuffer(dd, &d, out);
  if (caps & DDSCAPS_TEXTURE) return create_texture(dd, &d, out);
  return create_plain(dd, &d, out);
}

void VideoSurfaceRelease(VideoSurface* s) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!s || s->is_complex_child) return;
  VideoObject* dd = s->owner;
  auto it = std::find(dd->surfaces.begin(), dd->surfaces.end(), s);
  if (it == dd->surfaces.end()) return;
  dd->surfaces.erase(it);
  if (s->format == VIDEO_FMT_Z16) detach_zbuffer_everywhere(dd, s);
  if (s->vram_bytes) dd->texture_used -= std::min(dd->texture_used, s->vram_bytes);
  std::vector<VideoSurface*> fam;
  family(s, &fam);
  for (VideoSurface* m : fam) free_surface(m);
}

VideoResult VideoSurfaceLock(VideoSurface* s, VideoSurfaceDesc* desc) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!s || !desc) return DDERR_INVALIDPARAMS;
  VideoResult r = injected(s->owner);
  if (r != DD_OK) return r;
  if (s->lost) return DDERR_SURFACELOST;
  ++s->lock_count;
  fill_desc(s, desc);
  desc->flags |= DDSD_LPSURFACE;
  desc->surface = s->pixels;
  return DD_OK;
}

VideoResult VideoSurfaceUnlock(VideoSurface* s) {
  if (!s) return DDERR_INVALIDPARAMS;
  if (s->lock_count <= 0) return DDERR_NOTLOCKED;
  --s->lock_count;
  return DD_OK;
}

VideoResult VideoSurfaceGetDesc(VideoSurface* s, VideoSurfaceDesc* desc) {
  if (!s || !desc) return DDERR_INVALIDPARAMS;
  fill_desc(s, desc);
  return DD_OK;
}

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

VideoResult VideoSurfaceGetAttached(VideoSurface* s, uint32_t caps, VideoSurface** out) {
  if (!s || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (caps & DDSCAPS_BACKBUFFER) {
    if (!s->back) return DDERR_NOTFOUND;
    *out = s->back;
    return DD_OK;
  }
  if (caps & DDSCAPS_MIPMAP) {
    if (!s->mip_next) return DDERR_NOTFOUND;
    *out = s->mip_next;
    return DD_OK;
  }
  if (caps & DDSCAPS_ZBUFFER) {
    if (!s->zbuffer) return DDERR_NOTFOUND;
    *out = s->zbuffer;
    return DD_OK;
  }
  return DDERR_NOTFOUND;
}

VideoResult VideoSurfaceAddAttached(VideoSurface* s, VideoSurface* zbuffer) {
  if (!s || !zbuffer) return DDERR_INVALIDPARAMS;
  if (zbuffer->format != VIDEO_FMT_Z16) return DDERR_CANNOTATTACHSURFACE;
  if (zbuffer->width != s->width || zbuffer->height != s->height) return DDERR_CANNOTATTACHSURFACE;
  if (s->zbuffer) return DDERR_SURFACEALREADYATTACHED;
  s->zbuffer = zbuffer;
  return DD_OK;
}

VideoResult VideoSurfaceRestore(VideoSurface* s) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!s) return DDERR_INVALIDPARAMS;
  std::vector<VideoSurface*> fam;
  family(s, &fam);
  for (VideoSurface* m : fam) {
    if (m->lost) {
      m->lost = false;
      fill_pattern(m);
    }
  }
  return DD_OK;
}

VideoResult VideoSurfaceBlt(VideoSurface* dest, VideoSurface* src, uint32_t flags) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!dest || !src) return DDERR_INVALIDPARAMS;
  if (dest->lost || src->lost) return DDERR_SURFACELOST;
  if (dest->width != src->width || dest->height != src->height || dest->format != src->format)
    return DDERR_INVALIDPARAMS;
  size_t row = (size_t)src->width * 2;
  for (int y = 0; y < src->height; ++y)
    memmove(dest->pixels + (size_t)y * dest->pitch, src->pixels + (size_t)y * src->pitch, row);
  return DD_OK;
}

VideoResult VideoSurfaceBltFast(VideoSurface* dest, int x, int y, VideoSurface* src, int x1,
                                int y1, int x2, int y2, uint32_t flags) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!dest || !src) return DDERR_INVALIDPARAMS;
  if (dest->lost || src->lost) return DDERR_SURFACELOST;
  if (dest->format != src->format) return DDERR_INVALIDPIXELFORMAT;
  if (x1 < 0 || y1 < 0 || x2 > src->width || y2 > src->height || x1 >= x2 || y1 >= y2)
    return DDERR_INVALIDRECT;
  int w = x2 - x1, h = y2 - y1;
  if (x < 0 || y < 0 || x + w > dest->width || y + h > dest->height) return DDERR_INVALIDRECT;
  for (int r = 0; r < h; ++r)
    memmove(dest->pixels + (size_t)(y + r) * dest->pitch + (size_t)x * 2,
            src->pixels + (size_t)(y1 + r) * src->pitch + (size_t)x1 * 2, (size_t)w * 2);
  return DD_OK;
}

VideoResult VideoSurfaceSetColorKey(VideoSurface* s, uint32_t flags, uint16_t low, uint16_t high) {
  if (!s) return DDERR_INVALIDPARAMS;
  if (!(flags & DDCKEY_SRCBLT)) return DDERR_UNSUPPORTED;
  if (low != high) return DDERR_NOCOLORKEYHW;  // only single keys
  s->has_color_key = true;
  s->color_key = low;
  return DD_OK;
}

void VideoLoseSurfaces(VideoObject* dd) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!dd) return;
  for (VideoSurface* top : dd->surfaces) {
    std::vector<VideoSurface*> fam;
    family(top, &fam);
    for (VideoSurface* s : fam)
      if (!(s->caps & DDSCAPS_SYSTEMMEMORY)) s->lost = true;
  }
}

VideoResult VideoEnumTextureFormats(VideoObject* dd, VideoTextureFormatFn fn, void* ctx) {
  if (!dd || !fn) return DDERR_INVALIDPARAMS;
  const VideoSettings& st = settings();
  VideoFormat solid = st.screen_format == VIDEO_FMT_555 ? VIDEO_FMT_555 : VIDEO_FMT_565;
  VideoFormat list[] = {solid, VIDEO_FMT_1555, VIDEO_FMT_4444};
  for (VideoFormat f : list) {
    if (!format_offered(f)) continue;
    VideoPixelFormat pf = VideoPixelFormatOf(f);
    if (!fn(&pf, ctx)) break;
  }
  return DD_OK;
}

VideoResult VideoTextureLoad(VideoSurface* dest, VideoSurface* src) {
  if (!dest || !src) return DDERR_INVALIDPARAMS;
  if (!(dest->caps & DDSCAPS_TEXTURE) || !(src->caps & DDSCAPS_TEXTURE)) return D3DERR_TEXTURE_LOAD_FAILED;
  if (dest->width != src->width || dest->format != src->format || dest->mip_count != src->mip_count)
    return D3DERR_TEXTURE_LOAD_FAILED;
  VideoSurface* d = dest;
  for (VideoSurface* s = src; s && d; s = s->mip_next, d = d->mip_next) {
    if (d->lost || s->lost) return DDERR_SURFACELOST;
    VideoResult r = VideoSurfaceBlt(d, s, 0);
    if (r != DD_OK) return r;
  }
  return DD_OK;
}

uint32_t VideoTextureGetHandle(VideoSurface* t) {
  if (!t) return 0;
  if (!t->texture_handle) {
    g_handles.push_back(t);
    t->texture_handle = (uint32_t)g_handles.size();
  }
  return t->texture_handle;
}

VideoSurface* VideoTextureFromHandle(uint32_t handle) {
  if (handle == 0 || handle > g_handles.size()) return nullptr;
  return g_handles[handle - 1];
}

void VideoTextureMemory(VideoObject* dd, uint32_t* total, uint32_t* free) {
  uint32_t t = settings().texture_budget;
  uint32_t used = dd ? dd->texture_used : 0;
  if (total) *total = t;
  if (free) *free = t > used ? t - used : 0;
}

void VideoSetPresentHook(VideoPresentFn fn, void* ctx) {
  g_present_fn = fn;
  g_present_ctx = ctx;
}

uint32_t VideoFrameCount(VideoObject* dd) { return dd ? dd->frames : 0; }

bool VideoShownInWindow(VideoObject* dd) { return dd && dd->shown; }

bool VideoPresentedDirect(VideoObject* dd) { return dd && dd->direct; }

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

void VideoSetPumpHook(void (*fn)()) { g_pump_fn = fn; }

void VideoPump() {
  if (g_pump_fn) g_pump_fn();
}
