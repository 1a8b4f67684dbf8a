// Wrappers over the video stand-in: display object, surfaces, mip walk.
#include "graphics/dd.h"

#include <cstdio>
#include <new>

#include "platform/thread.h"
#include "useful/log.h"
#include "useful/mem.h"

// Thin wrappers that turn calls on video objects into small heap records the rest of the graphics
// code passes around. An operation makes its video call, leaves the result in the shared
// dd_result, and reports failures mostly through failed, which logs a label and the result's name.
// A display object must exist before surfaces are made from it, and records made here go back
// through the matching destroy function. A mip walk temporarily changes which level a texture
// record points at, so it has to be ended before the texture is destroyed.
VideoResult dd_result = DD_OK;
DDDevice3D* my_device_3d = nullptr;

namespace {

// Placement new on MemAlloc memory runs the default member initialisers, so a new record starts
// with null pointers. Such records must be freed with dd_delete, not with plain delete.
template <typename T>
T* dd_new() {
  void* p = MemAlloc(sizeof(T));
  return new (p) T();
}

// The counterpart of dd_new: the destructor runs first, then the memory goes back through MemFree.
// Null is accepted.
template <typename T>
void dd_delete(T* p) {
  if (!p) return;
  p->~T();
  MemFree(p);
}

// Returns true on failure so a caller can bail out in one line. The result is stored on success
// too, so dd_result never keeps an older error past this call; a null label suppresses the report.
bool failed(const char* label, VideoResult r) {
  dd_result = r;
  if (r == DD_OK) return false;
  if (label) ddReportError(label, r);
  return true;
}

}  // namespace

const char* ddErrorName(VideoResult r) {
  // Shared by all calls: the text for an unknown code lasts only until the next unknown code is
  // formatted. The longest text needs 15 characters, 8 hex digits and the terminator, 24 of the 32
  // bytes.
  static char unknown[32];
  const char* n = VideoResultName(r);
  if (n) return n;
  snprintf(unknown, sizeof unknown, "unknown error: %x", (unsigned)r);
  return unknown;
}

void ddReportError(const char* label, VideoResult r) {
  LogReport("%s", label);
  LogReport("%s", ddErrorName(r));
}

void ddExitProcess(int code) {
  fflush(nullptr);
  PlatExitNow(code);
}

DDObject* ddCreate(const VideoGuid* guid) {
  VideoObject* v = nullptr;
  dd_result = VideoCreate(guid, &v);
  // Failure does not return to the caller, so the record below is only made around an object that
  // was created.
  if (dd_result != DD_OK) {
    LogReport("Unable to create DirectDraw Object");
    ddExitProcess(2);
  }
  DDObject* d = dd_new<DDObject>();
  d->dd = v;
  // A device pointer left from an earlier display object must not be carried over to the new one.
  my_device_3d = nullptr;
  return d;
}

void ddDestroy(DDObject* d) {
  if (!d) return;
  VideoRelease(d->dd);
  dd_delete(d);
}

void ddGetCaps(DDObject* d, VideoCaps* driver, VideoCaps* emulation) {
  ASSERT(d);
  failed("get avail vidmem", VideoGetCaps(d->dd, driver, emulation));
}

void ddAvailableMemory(DDObject* d, uint32_t caps, uint32_t* total, uint32_t* free) {
  ASSERT(d);
  *total = *free = 0;
  // Both outputs are zeroed beforehand, so a call that fails without writing them leaves 0 rather
  // than stale numbers.
  failed("get avail vidmem", VideoGetAvailableVidMem(d->dd, caps, total, free));
}

void ddSetExclusive(DDObject* d, PlatWindow* window) {
  ASSERT(d);
  dd_result = VideoSetCooperativeLevel(d->dd, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
  if (dd_result != DD_OK) {
    LogReport("Unable to get exclusive mode");
    ddExitProcess(2);
  }
}

void ddEnumModes(DDObject* d, const VideoSurfaceDesc* desc, VideoModeFn fn, void* ctx) {
  ASSERT(d);
  dd_result = VideoEnumDisplayModes(d->dd, desc, fn, ctx);
  if (dd_result != DD_OK) LogReport("can't enum modes");
}

bool ddSetDisplayMode(DDObject* d, int width, int height, int bits) {
  ASSERT(d);
  dd_result = VideoSetDisplayMode(d->dd, width, height, bits);
  // Unlike a refused exclusive mode, this is left to the caller, who can go on and try another
  // mode.
  if (dd_result != DD_OK) {
    LogReport("Unable to set video mode");
    return false;
  }
  return true;
}

void ddRestoreDisplayMode(DDObject* d) {
  ASSERT(d);
  dd_result = VideoRestoreDisplayMode(d->dd);
}

DDSurface* ddCreateSurface(DDObject* d, const VideoSurfaceDesc* desc) {
  ASSERT(d);
  VideoSurface* s = nullptr;
  VideoResult r = VideoCreateSurface(d->dd, desc, &s);
  // The caps field only counts when DDSD_CAPS marks it as filled in, so the flag is tested first.
  bool texture = (desc->flags & DDSD_CAPS) && (desc->caps & DDSCAPS_TEXTURE);
  if (r == DDERR_OUTOFVIDEOMEMORY && texture) {
    dd_result = r;  // the texture manager lowers the detail; not reported
    return nullptr;
  }
  if (failed("unable to create surface", r)) return nullptr;
  DDSurface* w = dd_new<DDSurface>();
  w->surface = s;
  return w;
}

DDTexture* ddCreateTextureSurface(DDObject* d, const VideoSurfaceDesc* desc) {
  ASSERT(d);
  VideoSurface* s = nullptr;
  VideoResult r = VideoCreateSurface(d->dd, desc, &s);
  // Running out of video memory is returned silently here whatever the description says, since
  // this function only makes textures.
  if (r == DDERR_OUTOFVIDEOMEMORY) {
    dd_result = r;
    return nullptr;
  }
  if (failed("unable to create surface", r)) return nullptr;
  // On this path dd_result still holds DD_OK from the creation, so callers must test the returned
  // pointer.
  if (!(s->caps & DDSCAPS_TEXTURE)) {
    // No texture interface: a record without one would fail at its first
    // load or select, so none is handed out.
    LogReport("query texture interface");
    VideoSurfaceRelease(s);
    return nullptr;
  }
  DDTexture* t = dd_new<DDTexture>();
  // Both fields name the same surface, which is why destroying the record releases it only once.
  t->surface = s;
  t->texture = s;
  return t;
}

void ddDestroySurface(DDSurface* s) {
  if (!s) return;
  VideoSurfaceRelease(s->surface);
  dd_delete(s);
}

void ddDestroyTextureSurface(DDTexture* t) {
  if (!t) return;
  // During a walk, surface points at a smaller level; releasing then would hit that level instead
  // of the top one.
  ASSERT(t->saved_surface == NULL);
  VideoSurfaceRelease(t->surface);
  dd_delete(t);
}

bool ddSurfaceLock(DDSurface* s, VideoSurfaceDesc* surf_d) {
  ASSERT(s && s->surface != NULL);
  ASSERT(surf_d != NULL);
  VideoResult r;
  // Retries without pause while the surface is busy, so the caller blocks until the lock succeeds
  // or fails for another reason.
  do {
    r = VideoSurfaceLock(s->surface, surf_d);
  } while (r == DDERR_WASSTILLDRAWING);
  dd_result = r;
  if (r == DD_OK) return true;
  if (r == DDERR_SURFACELOST)
    LogReport("lost surface on lock!");
  else
    ddReportError("surface lock", r);
  return false;
}

void ddSurfaceUnlock(DDSurface* s) {
  ASSERT(s && s->surface != NULL);
  dd_result = VideoSurfaceUnlock(s->surface);
}

bool ddSurfaceFlip(DDSurface* s, bool paced) {
  ASSERT(s && s->surface != NULL);
  VideoResult r;
  do {
    r = VideoSurfaceFlip(s->surface, DDFLIP_WAIT | (paced ? VIDEO_FLIP_PACED : 0));
  } while (r == DDERR_WASSTILLDRAWING);
  dd_result = r;
  // Only a lost surface returns false, the case a caller can answer with ddSurfaceRestore.
  if (r == DDERR_SURFACELOST) {
    LogReport("lost surface on flip!");
    return false;
  }
  return true;  // every other result counts as flipped
}

bool ddSurfaceFlipDone(DDSurface* s) {
  ASSERT(s && s->surface != NULL);
  dd_result = VideoSurfaceGetFlipStatus(s->surface, DDGFS_ISFLIPDONE);
  // A single poll that does not wait. False means either still flipping or an error; dd_result
  // tells them apart.
  return dd_result == DD_OK;
}

void ddSurfaceGetDescription(DDSurface* s, VideoSurfaceDesc* out) {
  ASSERT(s && s->surface != NULL);
  failed("get surface desc", VideoSurfaceGetDesc(s->surface, out));
}

DDSurface* ddSurfaceGetAttached(DDSurface* s, uint32_t caps) {
  ASSERT(s && s->surface != NULL);
  VideoSurface* a = nullptr;
  if (failed("unable to get back buffer", VideoSurfaceGetAttached(s->surface, caps, &a))) return nullptr;
  // Each call allocates a new record, even for the same attached surface, and the caller owns it.
  DDSurface* w = dd_new<DDSurface>();
  w->surface = a;
  return w;
}

void ddSurfaceAddAttached(DDSurface* s, DDSurface* attach) {
  ASSERT(s && s->surface != NULL);
  ASSERT(attach);
  failed("unable to add surface", VideoSurfaceAddAttached(s->surface, attach->surface));
}

void ddSurfaceRestore(DDSurface* s) {
  ASSERT(s && s->surface != NULL);
  failed("Restore", VideoSurfaceRestore(s->surface));
}

void ddSurfaceBlitWhole(DDSurface* dest, DDSurface* src) {
  ASSERT(dest && dest->surface != NULL);
  ASSERT(src != NULL);
  ASSERT(src->surface != NULL);
  failed("ds blit", VideoSurfaceBlt(dest->surface, src->surface, DDBLT_WAIT | DDBLT_ASYNC));
}

void ddSurfaceBlitFast(DDSurface* dest, int x, int y, DDSurface* src, int x1, int y1, int x2, int y2) {
  ASSERT(dest && dest->surface != NULL);
  ASSERT(src != NULL);
  ASSERT(src->surface != NULL);
  failed("blit", VideoSurfaceBltFast(dest->surface, x, y, src->surface, x1, y1, x2, y2, DDBLTFAST_WAIT));
}

void ddSurfaceSetColorKey(DDSurface* s, uint16_t key) {
  ASSERT(s && s->surface != NULL);
  // Low and high ends of the key range are equal, so exactly one colour is keyed.
  failed("set color key", VideoSurfaceSetColorKey(s->surface, DDCKEY_SRCBLT, key, key));
}

void ddMipBegin(DDTexture* t) {
  ASSERT(t && t->surface != NULL);
  t->saved_surface = t->surface;
}

DDTexture* ddMipNext(DDTexture* t) {
  ASSERT(t && t->surface != NULL);
  VideoSurface* next = nullptr;
  VideoResult r = VideoSurfaceGetAttached(t->surface, DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, &next);
  dd_result = r;
  // The normal end of the chain: dd_result keeps DDERR_NOTFOUND and the record stays on the
  // smallest level until ddMipEnd. With three levels, ddMipNext returns the record twice and then
  // null.
  if (r == DDERR_NOTFOUND) return nullptr;
  if (failed("get attached surface", r)) return nullptr;
  // The same record is moved rather than a new one made, so the caller frees nothing per level.
  t->surface = next;
  return t;
}

void ddMipEnd(DDTexture* t) {
  ASSERT(t);
  // Without a walk in progress there is nothing saved and the current surface is left alone.
  if (t->saved_surface) t->surface = t->saved_surface;
  t->saved_surface = nullptr;
}
