// The graphics engine's front: module, modes, page lock and flip.
#include "graphics/gx.h"

#include "graphics/gx_local.h"
#include "graphics/mr_local.h"
#include "graphics/stamp_local.h"
#include "graphics/texture_local.h"
#include "graphics/vid_local.h"
#include "platform/fpu.h"
#include "platform/video.h"
#include "useful/imports.h"
#include "useful/log.h"

// Keeps the mode, screen size and module cookie shared by the engine's front, and hands mode, page
// and flip calls to the back end between entry and exit checks. gxBegin comes first, as it makes
// the cookie those checks use; then a mode is set, and each frame locks a page, draws, unlocks and
// flips. A flip draws the installed overlay before presenting. A zero cookie marks the engine as
// not begun, so activation changes are ignored.
VIDEO_MODE gx_mode = VIDEO_UNKNOWN;
int gx_screen_wid = 0;
int gx_screen_hit = 0;
SyncCookie gx_cookie = 0;

namespace {

// VIDEO_UNKNOWN and VIDEO_320x200x16 have no size here and end in the panic.
void set_screen_size(VIDEO_MODE mode) {
  switch (mode) {
    case VIDEO_512x384x16:
      gx_screen_wid = 512;
      gx_screen_hit = 384;
      break;
    case VIDEO_640x480x16:
      gx_screen_wid = 640;
      gx_screen_hit = 480;
      break;
    case VIDEO_800x600x16:
      gx_screen_wid = 800;
      gx_screen_hit = 600;
      break;
    case VIDEO_1024x768x16:
      gx_screen_wid = 1024;
      gx_screen_hit = 768;
      break;
    default:
      LogPanic("unknown video mode");
  }
}

// The back end sets 640 x 480 in place of a mode the card does not offer:
// the screen size and mode follow what it made, so that nothing is laid out
// or rendered beyond the screens.
void follow_back_end() {
  gx_mode = VidCurrentMode();
  gx_screen_wid = vid_screen_wid;
  gx_screen_hit = vid_screen_hit;
}

}  // namespace

void gxBegin() {
  gx_cookie = SyncUnsafeBegin("gx");
  GX_CHECK();
  VidBegin();
  gx_page = nullptr;
  PlatFpuSetSinglePrecision(true);
}

void gxEnd() {
  {
    // The inner braces end this check before SyncUnsafeEnd, because its destructor still uses the
    // cookie.
    GX_CHECK();
    gx_page = nullptr;
    VidEnd();
  }
  SyncUnsafeEnd(gx_cookie, __FILE__, __LINE__);
  gx_cookie = 0;
  gx_mode = VIDEO_UNKNOWN;
}

void gxUsePrimaryDevice() { VidUsePrimary(); }

void gxDeactivate() {
  if (gx_cookie) VidLoseSurfaces();
}

void gxResume() {
  if (gx_cookie) textureDropVideoAll(false);
}

void gxSetMode(VIDEO_MODE mode) {
  GX_CHECK();
  // gx_mode holds what the back end made, so after a fallback to 640 x 480 a second request for
  // 1024 x 768 passes this test and is tried again.
  if (mode == gx_mode) return;
  set_screen_size(mode);
  if (!VidSetMode(mode, mode == VIDEO_512x384x16))
    LogPanic("gxSetMode: the video mode %dx%d cannot be set", gx_screen_wid, gx_screen_hit);
  follow_back_end();
  palConvertBuiltin();
  mrModeSet();
}

void gxUnsetMode() {
  GX_CHECK();
  mrModeUnset();
  VidUnsetMode();
  gx_mode = VIDEO_UNKNOWN;
}

void gxSwitchMode(VIDEO_MODE mode) {
  {
    GX_CHECK();
    if (mode != gx_mode) {
      set_screen_size(mode);
      mrModeSwitchBefore();
      if (!VidSetMode(mode, mode == VIDEO_512x384x16))
        LogPanic("gxSwitchMode: the video mode %dx%d cannot be set", gx_screen_wid, gx_screen_hit);
      follow_back_end();
      mrModeSwitchAfter();
    }
  }
  // The check above has left the module by now, since gxLockPage and gxUnlockPage enter it
  // themselves. The clear runs even when the mode did not change.
  Canvas temp;
  if (gxLockPage(&temp)) {
    gxClear(GX_BLACK);
    gxUnlockPage();
  }
  // temp ends with this function, so it must not stay the current page.
  gxSetPage(nullptr);
}

bool gxLockPage(Canvas* page) {
  GX_CHECK();
  if (!VidLockPage(page)) return false;
  gxSetPage(page);
  return true;
}

void gxUnlockPage() {
  GX_CHECK();
  VidUnlockPage();
}

namespace {
GraphicsImports g_imports{};

void DrawOverlay() {
  if (!g_imports.FlipOverlayWanted || !g_imports.FlipOverlayWanted()) return;
  Canvas* prev = gx_page;
  Canvas page;
  if (!VidLockPage(&page)) return;
  gxSetPage(&page);
  g_imports.FlipOverlayDraw();
  VidUnlockPage();
  gxSetPage(prev);
}
}  // namespace

void gxSetImports(const GraphicsImports& imports) {
  // DrawOverlay tests only FlipOverlayWanted for null, so FlipOverlayDraw has to be set along with
  // it.
  ImportCheck("GraphicsImports", {IMPORT_ENTRY(imports, FlipOverlayWanted), IMPORT_ENTRY(imports, FlipOverlayDraw)});
  g_imports = imports;
}

void gxFlip() {
  GX_CHECK();
  DrawOverlay();
  VidFlip();
}

void gxFlipPaced() {
  GX_CHECK();
  DrawOverlay();
  VidFlip(true);
}

bool gxPacingActive() { return VidOK() && VidPacingActive(); }

bool gxFlipDone() {
  GX_CHECK();
  return VidFlipDone();
}

bool gxWasLost() {
  GX_CHECK();
  return VidSurfaceLost();
}

// Values outside the range do not go to the nearest mode: 5 gives 640 x 480, not 1024 x 768.
VIDEO_MODE gxClampVideoMode(int value) {
  if (value >= VIDEO_512x384x16 && value <= VIDEO_1024x768x16) return value;
  return VIDEO_640x480x16;
}
