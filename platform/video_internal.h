// The video stand-in's own parts: the display object and what its files
// share. Nothing outside the video files includes this.
#pragma once

#include <chrono>
#include <vector>

#include "platform/raster.h"
#include "platform/video.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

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
  bool direct = false;             // the last frame went straight to the window's surface
  bool scaled = false;             // the last frame was scaled into the window's surface
  int software_window = 0;         // frames of another size: 1 scaled into the window's
                                   // surface, -1 through a renderer, 0 not chosen yet
  std::vector<int> scale_columns;  // the frame column of each window column drawn
  int scale_src_w = 0, scale_dst_w = 0;
  SDL_Surface* bars_surface = nullptr;  // the surface and frame rectangle whose bars are black
  int bars_rect[4] = {0, 0, 0, 0};
  int vsync_state = 0;  // 0 off, 1 on, -1 not offered
  bool pace_known = false, pace_allowed = false;
  std::chrono::steady_clock::time_point last_paced{};
  // a frame going to the window's surface on the rasterizer's threads, shown
  // by the next flip
  bool pending = false;
  SDL_Window* pending_win = nullptr;
  RasterTicket pending_ticket;
};

namespace video_internal {

// Settings: the ones given, else those of ZORVO_VIDEO (read once).
VideoSettings& settings();
// The injected one-shot failures of lock and flip.
VideoResult injected(VideoObject* dd);

// Every member of a surface's family: flip chain or mip levels (itself first).
void family(VideoSurface* s, std::vector<VideoSurface*>* out);
bool format_offered(VideoFormat f);

// Presentation of a flip's new front buffer, and what it holds.
void present(VideoObject* dd, VideoSurface* front, bool paced);
void finish_pending(VideoObject* dd);
void release_presentation(VideoObject* dd);
// Waits until a paced present is due.
void pace(VideoObject* dd, bool paced);

}  // namespace video_internal
