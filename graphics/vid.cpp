// Video back end: device search, modes, screens, page lock, flip, loss.
#include "graphics/vid.h"

#include <cstring>

#include "graphics/gx.h"
#include "graphics/vid_local.h"
#include "useful/log.h"
#include "useful/win.h"

// Drives the 16-bit display from device search to shutdown. VidBegin finds a 3D device and the
// modes it lists, VidSetMode switches the display and builds the flip chain and z-buffer, and a
// frame then goes through VidLockPage, VidUnlockPage and VidFlip. The first VidSetMode also
// measures video memory, which removes modes too large for the card and decides on triple
// buffering. The surface pointers are null while no mode is set. A failed lock or flip restores
// the surfaces and raises a flag that stays up until the next VidLockPage.
DDObject* vid_dd = nullptr;
DDSurface* vid_front = nullptr;
DDSurface* vid_back = nullptr;
DDSurface* vid_3d = nullptr;
DDSurface* vid_zbuffer = nullptr;
int vid_screen_wid = 0;
int vid_screen_hit = 0;
uint8_t vid_screen_format = GX_565;

namespace {

bool vid_ok = false;
bool has_3d = false;
bool use_primary = false;
bool active = true;
bool supported_modes[VIDEO_NUM_MODES];
bool first_mode = true;
int memory_class = 0;
int current_mode = VIDEO_UNKNOWN;
// Follows what make_screens was asked for, not the count the driver reports back; VidFlipDone
// relies on it.
int buffer_count = 2;
bool lost = false;

struct ModeSize {
  int w, h;
};
// Indexed by the VIDEO_ mode numbers, so the order must match them; entry 0 has no size and
// mark_mode skips it.
const ModeSize kModeSize[VIDEO_NUM_MODES] = {{0, 0}, {512, 384}, {640, 480}, {800, 600}, {1024, 768}, {320, 200}};

// Keeps the driver it was given when the driver has 3D hardware.
struct DriverSearch {
  // True accepts drivers listed with a GUID, false the one listed without, so passes with opposite
  // values cover the whole list.
  bool want_guid;
  bool found;
};

// Returning true keeps the enumeration going, false ends it. Reading the caps takes a live device,
// so one is created per candidate and destroyed again unless it has 3D; the one kept passes to
// vid_dd.
bool try_driver(const VideoGuid* guid, const char* name, const char* desc, void* ctx) {
  auto* search = (DriverSearch*)ctx;
  if (search->want_guid != (guid != nullptr)) return true;
  DDObject* d = ddCreate(guid);
  VideoCaps caps, emul;
  ddGetCaps(d, &caps, &emul);
  if (!(caps.caps & DDCAPS_3D)) {
    ddDestroy(d);
    return true;
  }
  vid_dd = d;
  has_3d = true;
  search->found = true;
  LogReport("vid: found 3D device: %s (%s)", name, desc);
  return false;
}

bool mark_mode(const VideoSurfaceDesc* d, void*) {
  for (int m = 1; m < VIDEO_NUM_MODES; ++m)
    if ((int)d->width == kModeSize[m].w && (int)d->height == kModeSize[m].h) supported_modes[m] = true;
  return true;
}

void measure_memory() {
  uint32_t total = 0, free = 0;
  ddAvailableMemory(vid_dd, DDSCAPS_VIDEOMEMORY, &total, &free);
  // 614400 is 640 * 480 * 2, one screen of the mode VidSetMode insists on for the first call. A
  // total of 3500000 becomes 4114400 and so lands in class 4 instead of 2.
  uint64_t bytes = (uint64_t)total + 614400;
  int c;
  if (bytes < 2000000)
    c = 0;
  else if (bytes < 4000000)
    c = 2;
  else if (bytes < 8000000)
    c = 4;
  else if (bytes < 16000000)
    c = 8;
  else
    c = 16;
  ddAvailableMemory(vid_dd, DDSCAPS_TEXTURE | DDSCAPS_LOCALVIDMEM, &total, &free);
  if (c > 2 && free < 2000000) LogReport("!!!! %d meg card with only %d texture ram", c, (int)(free / 1000000));
  ddAvailableMemory(vid_dd, DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM, &total, &free);
  // Non-local texture memory lifts the class by one step at most, and only from 4 or 8: class 4
  // with 5000000 free becomes 8 and is not tested again for 16.
  if (free > 0) {
    if (c == 4 && free > 4000000)
      c = 8;
    else if (c == 8 && free > 8000000)
      c = 16;
  }
  memory_class = c;
  LogReport("vid: %d meg card", c);
  // Takes away the modes above the class; 320x200 is not touched. Class 0 has no case and ends in
  // the panic.
  switch (c) {
    case 2:
      ASSERT(supported_modes[VIDEO_512x384x16]);
      supported_modes[VIDEO_640x480x16] = false;
      supported_modes[VIDEO_800x600x16] = false;
      supported_modes[VIDEO_1024x768x16] = false;
      break;
    case 4:
      supported_modes[VIDEO_800x600x16] = false;
      supported_modes[VIDEO_1024x768x16] = false;
      break;
    case 8:
      supported_modes[VIDEO_1024x768x16] = false;
      break;
    case 16:
      break;
    default:
      LogPanic("unknown megs of vram");
  }
}

void release_screens() {
  if (vid_zbuffer) ddDestroySurface(vid_zbuffer);
  // make_screens sets vid_3d to the same surface as vid_back, so without this test it would be
  // destroyed twice.
  if (vid_3d && vid_3d != vid_back) ddDestroySurface(vid_3d);
  if (vid_back) ddDestroySurface(vid_back);
  if (vid_front) ddDestroySurface(vid_front);
  vid_zbuffer = vid_3d = vid_back = vid_front = nullptr;
}

// Leaves no surface behind when it returns false, which lets VidSetMode call it again at once with
// fewer buffers. Failing to create the z-buffer is different: that ends the process.
bool make_screens(bool triple) {
  VideoSurfaceDesc d;
  d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
  d.back_buffer_count = triple ? 2 : 1;
  buffer_count = triple ? 3 : 2;
  vid_front = ddCreateSurface(vid_dd, &d);
  if (!vid_front) {
    LogReport("can't create screens");
    return false;
  }
  VideoSurfaceDesc got;
  ddSurfaceGetDescription(vid_front, &got);
  if ((got.flags & DDSD_BACKBUFFERCOUNT) && got.back_buffer_count == 2) LogReport("vid: triple buffer on");
  // 565 stands unless the driver reports RGB masks that say 555. Masks of neither layout fail the
  // call, because VidLockPage hands this format to the 2D canvas.
  vid_screen_format = GX_565;
  if (got.flags & DDSD_PIXELFORMAT) {
    const VideoPixelFormat& pf = got.pixel_format;
    if (pf.flags & DDPF_RGB) {
      if (pf.bit_count == 16 && pf.r_mask == 0xF800 && pf.g_mask == 0x07E0 && pf.b_mask == 0x001F) {
        vid_screen_format = GX_565;
      } else if (pf.bit_count == 16 && pf.r_mask == 0x7C00 && pf.g_mask == 0x03E0 && pf.b_mask == 0x001F) {
        vid_screen_format = GX_555;
      } else {
        LogReport("non-565, non-555 primary surface:");
        ddDestroySurface(vid_front);
        vid_front = nullptr;
        return false;
      }
    } else {
      LogReport("no rgb pixels");
    }
  } else {
    LogReport("no pixel format");
  }
  vid_back = ddSurfaceGetAttached(vid_front, DDSCAPS_BACKBUFFER);
  vid_3d = vid_back;
  if (!vid_back) {
    release_screens();
    return false;
  }

  VideoSurfaceDesc z;
  z.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
  z.width = (uint32_t)vid_screen_wid;
  z.height = (uint32_t)vid_screen_hit;
  z.zbuffer_bit_depth = 16;
  z.caps = DDSCAPS_ZBUFFER | (has_3d ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
  vid_zbuffer = ddCreateSurface(vid_dd, &z);
  if (!vid_zbuffer) {
    ddReportError("unable to create 16-bit zbuffer", dd_result);
    ddExitProcess(4);
  }
  if (has_3d) {
    VideoSurfaceDesc zd;
    ddSurfaceGetDescription(vid_zbuffer, &zd);
    if (!(zd.caps & DDSCAPS_VIDEOMEMORY)) {
      LogReport("zbuffer must be in video memory");
      release_screens();
      return false;
    }
  }
  ddSurfaceAddAttached(vid_3d, vid_zbuffer);
  return true;
}

void restore_surfaces() {
  ASSERT(vid_front != NULL);
  ASSERT(vid_zbuffer != NULL);
  lost = true;
  ddSurfaceRestore(vid_front);
  ddSurfaceRestore(vid_zbuffer);
}

}  // namespace

bool VidOK() { return vid_ok; }
void VidUsePrimary() { use_primary = true; }

bool VidBegin() {
  memset(supported_modes, 0, sizeof supported_modes);
  has_3d = false;
  vid_dd = nullptr;
  // Devices with a GUID are tried first; the one without is the fallback, or the only choice after
  // VidUsePrimary.
  if (!use_primary) {
    DriverSearch s{true, false};
    VideoEnumerateDrivers(try_driver, &s);
  }
  if (!vid_dd) {
    DriverSearch s{false, false};
    VideoEnumerateDrivers(try_driver, &s);
  }
  if (!has_3d) {
    LogReport("vid: no 3D hardware");
    ddExitProcess(4);
  }
  VideoSurfaceDesc d;
  d.flags = DDSD_CAPS | DDSD_PIXELFORMAT;
  d.caps = DDSCAPS_3DDEVICE;
  d.pixel_format.flags = DDPF_RGB;
  d.pixel_format.bit_count = 16;
  ddEnumModes(vid_dd, &d, mark_mode, nullptr);
  PlatWindow* window = WinGetSdlWindow();
  VideoSetWindow(window);
  VideoSetPumpHook(window ? WinPumpMessages : nullptr);
  ddSetExclusive(vid_dd, window);
  lost = false;
  memory_class = 0;
  first_mode = true;
  current_mode = VIDEO_UNKNOWN;
  active = true;
  vid_ok = true;
  return true;
}

void VidEnd() {
  ASSERT(VidOK());
  // The mode goes first because VidUnsetMode still needs vid_dd.
  VidUnsetMode();
  ddDestroy(vid_dd);
  vid_dd = nullptr;
  VideoSetPumpHook(nullptr);
  VideoSetWindow(nullptr);
  vid_ok = false;
}

bool VidSetMode(int vmode, bool triple) {
  ASSERT(VidOK());
  VidUnsetMode();
  // An out-of-range or unlisted mode turns into 640x480, so the range check below is left to catch
  // 320x200, which can be listed but lies past 1024x768 in the table.
  if (vmode < 0 || vmode >= VIDEO_NUM_MODES || !supported_modes[vmode]) vmode = VIDEO_640x480x16;
  vid_screen_format = GX_565;
  if (vmode < VIDEO_512x384x16 || vmode > VIDEO_1024x768x16) {
    LogReport("Passed invalid video mode");
    LogReport("Unable to set mode");
    return false;
  }
  vid_screen_wid = kModeSize[vmode].w;
  vid_screen_hit = kModeSize[vmode].h;
  if (!ddSetDisplayMode(vid_dd, vid_screen_wid, vid_screen_hit, 16)) {
    LogReport("Unable to set mode");
    return false;
  }
  // Measuring has to wait until the display is in 640x480x16 and must come before the new surfaces
  // take their share of the memory.
  if (first_mode) {
    ASSERT(vmode == VIDEO_640x480x16);
    measure_memory();
    first_mode = false;
  }
  // Overrides the caller: class 8 and up asks for three buffers, with two as the retry if that
  // fails.
  if (memory_class >= 8) triple = true;
  if (!make_screens(triple)) {
    LogReport("Unable to create surface(s)");
    bool ok = false;
    if (triple) {
      ok = make_screens(false);
      if (!ok) LogReport("Unable to create surface(s)");
    }
    if (!ok) {
      ddRestoreDisplayMode(vid_dd);
      return false;
    }
  }
  current_mode = vmode;
  WinSetFrameSize(vid_screen_wid, vid_screen_hit);
  return true;
}

void VidUnsetMode() {
  if (current_mode == VIDEO_UNKNOWN && !vid_front) return;
  release_screens();
  ddRestoreDisplayMode(vid_dd);
  current_mode = VIDEO_UNKNOWN;
}

// The page is emptied first, so it holds no stale pointer when this returns false. False alone
// does not mean loss: VidSurfaceLost tells it from an inactive display, and has to be asked before
// the next lock clears the flag.
bool VidLockPage(Canvas* page) {
  ASSERT(VidOK());
  ASSERT(vid_back);
  ASSERT(page != NULL);
  lost = false;
  page->format = 0;
  page->info = 0;
  page->bits = nullptr;
  page->wid = page->hit = page->wrap = 0;
  VideoPump();
  if (!active) return false;
  VideoSurfaceDesc d;
  if (ddSurfaceLock(vid_back, &d)) {
    if (!d.surface) {
      LogReport("NULL page pointer");
      return false;
    }
    gxCanvasWrap(page, vid_screen_format, d.surface, vid_screen_wid, vid_screen_hit, d.pitch);
    return true;
  }
  lost = true;
  restore_surfaces();
  return false;
}

void VidUnlockPage() {
  ASSERT(vid_back);
  ddSurfaceUnlock(vid_back);
}

void VidFlip(bool paced) {
  ASSERT(VidOK());
  ASSERT(vid_front);
  VideoPump();
  if (!active) return;
  if (!ddSurfaceFlip(vid_front, paced)) {
    restore_surfaces();
    lost = true;
  }
}

bool VidPacingActive() { return vid_dd && VideoPacingActive(vid_dd->dd); }

bool VidFlipDone() {
  // With three buffers there is a spare one to draw in while a flip is pending, so callers need
  // not wait.
  if (buffer_count == 3) return true;
  VideoPump();
  return vid_front && ddSurfaceFlipDone(vid_front);
}

bool VidModeSupported(int vmode) {
  ASSERT(vmode > VIDEO_UNKNOWN && vmode < VIDEO_NUM_MODES);
  return supported_modes[vmode];
}

bool VidHas3D() { return has_3d; }
int VidVramMegs() { return memory_class; }
int VidNumBuffers() { return buffer_count; }
bool VidSurfaceLost() { return lost; }

void VidReportTextureMem() {
  uint32_t total = 0, free = 0;
  VideoTextureMemory(vid_dd ? vid_dd->dd : nullptr, &total, &free);
  LogReport("texture mem: %d of %d", (int)free, (int)total);
}

void VidSetActive(bool a) { active = a; }
int VidCurrentMode() { return current_mode; }

void VidLoseSurfaces() {
  if (vid_dd) VideoLoseSurfaces(vid_dd->dd);
}
