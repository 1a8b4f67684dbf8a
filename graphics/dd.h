// Wrapper records over the video stand-in: each operation makes one call,
// keeps its result in dd_result, reports a failure under its label followed
// by the result's name, and tells the caller whether it worked.
//
// This file holds the records, the display-object and surface operations,
// and the mip walk. The 3D device half (DD3D, DDViewport, DDMaterial and the
// texture load/select operations) is built with the renderer; its records
// are declared here so that the boundary stays in one place.
#pragma once

#include <cstdint>

#include "platform/video.h"
#include "platform/window_handle.h"

struct DDObject {
  VideoObject* dd = nullptr;
};

struct DDSurface {
  VideoSurface* surface = nullptr;
};

struct DDTexture {
  VideoSurface* surface = nullptr;
  VideoSurface* texture = nullptr;        // the texture interface of the same surface
  uint32_t handle = 0;                    // 0 until loaded
  VideoSurface* saved_surface = nullptr;  // the top level while a mip chain is walked
};

// Device-half objects, defined with the renderer.
struct DDDirect3D;
struct DDDevice3D;
struct DDViewportObject;
struct DDMaterialObject;

struct DD3D {
  DDDirect3D* direct_3d = nullptr;
  DDDevice3D* device_3d = nullptr;
};

struct DDViewport {
  DDViewportObject* viewport = nullptr;
};

struct DDMaterial {
  DDMaterialObject* material = nullptr;
  uint32_t handle = 0;
};

extern VideoResult dd_result;     // result of the last call made through this unit
extern DDDevice3D* my_device_3d;  // the 3D device in use; reset by ddCreate

// Failure reports: the label as one line, then the result's name (or
// "unknown error: %x").
void ddReportError(const char* label, VideoResult r);
const char* ddErrorName(VideoResult r);
// Ends the process at once with an exit code (2, 3 or 4): the log is flushed,
// nothing else is ended (other tasks are still running).
[[noreturn]] void ddExitProcess(int code);

// Display object.
DDObject* ddCreate(const VideoGuid* guid);  // failure: exit code 2
void ddDestroy(DDObject* d);
void ddGetCaps(DDObject* d, VideoCaps* driver, VideoCaps* emulation);
void ddAvailableMemory(DDObject* d, uint32_t caps, uint32_t* total, uint32_t* free);
void ddSetExclusive(DDObject* d, PlatWindow* window);  // refused: exit code 2
void ddEnumModes(DDObject* d, const VideoSurfaceDesc* desc, VideoModeFn fn, void* ctx);
bool ddSetDisplayMode(DDObject* d, int width, int height, int bits);
void ddRestoreDisplayMode(DDObject* d);
DDSurface* ddCreateSurface(DDObject* d, const VideoSurfaceDesc* desc);
DDTexture* ddCreateTextureSurface(DDObject* d, const VideoSurfaceDesc* desc);
void ddDestroySurface(DDSurface* s);
void ddDestroyTextureSurface(DDTexture* t);

// Surfaces (also the `surface` of a DDTexture, through a DDSurface view).
bool ddSurfaceLock(DDSurface* s, VideoSurfaceDesc* surf_d);
void ddSurfaceUnlock(DDSurface* s);
bool ddSurfaceFlip(DDSurface* s, bool paced = false);
bool ddSurfaceFlipDone(DDSurface* s);
void ddSurfaceGetDescription(DDSurface* s, VideoSurfaceDesc* out);
DDSurface* ddSurfaceGetAttached(DDSurface* s, uint32_t caps);
void ddSurfaceAddAttached(DDSurface* s, DDSurface* attach);
void ddSurfaceRestore(DDSurface* s);
void ddSurfaceBlitWhole(DDSurface* dest, DDSurface* src);
void ddSurfaceBlitFast(DDSurface* dest, int x, int y, DDSurface* src, int x1, int y1, int x2, int y2);
void ddSurfaceSetColorKey(DDSurface* s, uint16_t key);

// Mip walk over a texture: begin keeps the top level, next moves `surface`
// to the next smaller level (nullptr past the smallest, not reported), end
// restores the top level.
void ddMipBegin(DDTexture* t);
DDTexture* ddMipNext(DDTexture* t);
void ddMipEnd(DDTexture* t);
