// Video stand-in: the display object, its drivers, caps, cooperative level
// and display modes, and the names of the result codes.
#include "platform/video_internal.h"

#include <cstring>

#include "platform/capture.h"

using namespace video_internal;

namespace {

// Built from the same list as the code constants, so a name's index is its code minus
// VIDEO_ERR_BASE minus 1.
const char* const kResultNames[] = {
#define VIDEO_RESULT_NAME(n) #n,
    VIDEO_RESULT_LIST(VIDEO_RESULT_NAME)
#undef VIDEO_RESULT_NAME
};
static_assert(sizeof(kResultNames) / sizeof(kResultNames[0]) == VIDEO_RESULT_COUNT);

struct Mode {
  int w, h;
};
// The one table behind both enumeration and VideoSetDisplayMode, so a mode added here is offered
// and accepted alike.
const Mode kModes[] = {{512, 384}, {640, 480}, {800, 600}, {1024, 768}};

const VideoGuid kDriverGuid = {
    {0x5a, 0x52, 0x41, 0x53, 0x54, 0x33, 0x44, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};

}  // namespace

// DDERR_INVALIDPARAMS is fifth in the list: its code is the base plus 5, which reads index 4. The
// base itself has no name and gives nullptr.
const char* VideoResultName(VideoResult r) {
  if (r == DD_OK) return "DD_OK";
  if (r > VIDEO_ERR_BASE && r <= VIDEO_ERR_BASE + (uint32_t)VIDEO_RESULT_COUNT)
    return kResultNames[r - VIDEO_ERR_BASE - 1];
  return nullptr;
}

// Stopping early is no error: the result is DD_OK whether or not fn asked to end.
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
  // The GUID is compared by its bytes, so a caller's copy works. A null guid is accepted too, and
  // 3D support then still follows the settings, not the driver chosen.
  if (guid && memcmp(guid, &kDriverGuid, sizeof kDriverGuid) != 0) return DDERR_INVALIDDIRECTDRAWGUID;
  auto* dd = new VideoObject;
  dd->has_3d = !st.no_3d;
  *out = dd;
  return DD_OK;
}

// The loop relies on VideoSurfaceRelease taking the surface off dd->surfaces; otherwise it would
// not end. Surfaces go first because they belong to the object.
void VideoRelease(VideoObject* dd) {
  RasterFinishAll();  // queued 3D drawing lands first
  if (!dd) return;
  while (!dd->surfaces.empty()) VideoSurfaceRelease(dd->surfaces.back());
  release_presentation(dd);
  delete dd;
}

// Either output may be null. The free figure repeats the total, with nothing taken off for
// surfaces; the emulation record never offers 3D and reports no memory.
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

// Texture requests count as local unless the non-local flag is set. With 12 MB set and 3 MB used,
// 9 MB are free; use beyond the setting gives 0, as the unsigned subtraction would wrap.
VideoResult VideoGetAvailableVidMem(VideoObject* dd, uint32_t caps, uint32_t* total, uint32_t* free) {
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

// A refused request leaves the earlier level and window in place. A call without DDSCL_EXCLUSIVE
// drops exclusive mode, which VideoSetDisplayMode needs.
VideoResult VideoSetCooperativeLevel(VideoObject* dd, SDL_Window* w, uint32_t flags) {
  if (!dd) return DDERR_INVALIDOBJECT;
  if ((flags & DDSCL_EXCLUSIVE) && settings().refuse_exclusive) return DDERR_NOEXCLUSIVEMODE;
  dd->exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
  dd->coop_window = w;
  return DD_OK;
}

VideoResult VideoEnumDisplayModes(VideoObject* dd, const VideoSurfaceDesc* desc, VideoModeFn fn, void* ctx) {
  if (!dd || !fn) return DDERR_INVALIDPARAMS;
  // A bit count of 0 sets no limit; another depth than 16 matches nothing, which is success
  // without a call to fn.
  if (desc && (desc->flags & DDSD_PIXELFORMAT) && desc->pixel_format.bit_count != 16 &&
      desc->pixel_format.bit_count != 0)
    return DD_OK;
  VideoFormat f = settings().screen_format == VIDEO_FMT_555 ? VIDEO_FMT_555 : VIDEO_FMT_565;
  for (const Mode& m : kModes) {
    VideoSurfaceDesc d;
    d.flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_CAPS;
    d.width = (uint32_t)m.w;
    d.height = (uint32_t)m.h;
    // Two bytes per pixel: 640 wide gives 1280. The record lives on this stack, so fn must copy
    // what it wants to keep.
    d.pitch = m.w * 2;
    d.caps = DDSCAPS_3DDEVICE;
    d.pixel_format = VideoPixelFormatOf(f);
    if (!fn(&d, ctx)) break;
  }
  return DD_OK;
}

// Only records the size, and only in exclusive mode, so VideoSetCooperativeLevel must come first.
// The size must match a table entry exactly, at 16 bits; a failed call keeps the earlier mode.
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
