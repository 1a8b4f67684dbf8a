// The graphics engine's front: module start and end, video modes, page lock
// and flip, and the texture operations. Includes the whole 2D library.
#pragma once

#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "graphics/color.h"
#include "graphics/draw2d.h"
#include "graphics/font.h"
#include "graphics/stamp.h"
#include "useful/sync.h"

typedef int VIDEO_MODE;
enum {
  VIDEO_UNKNOWN = 0,
  VIDEO_512x384x16 = 1,
  VIDEO_640x480x16 = 2,
  VIDEO_800x600x16 = 3,
  VIDEO_1024x768x16 = 4,
  VIDEO_320x200x16 = 5,  // recorded by the mode list only
  VIDEO_NUM_MODES = 6,
};

extern VIDEO_MODE gx_mode;
extern int gx_screen_wid;
extern int gx_screen_hit;
extern SyncCookie gx_cookie;

void gxBegin();
void gxEnd();
// Nothing in the game calls this; kept with the rest of the interface.
void gxUsePrimaryDevice();
void gxSetMode(VIDEO_MODE mode);
void gxUnsetMode();
void gxSwitchMode(VIDEO_MODE mode);
bool gxLockPage(Canvas* page);
void gxUnlockPage();
void gxFlip();
// A menu's flip: shown at most at the display's refresh rate.
void gxFlipPaced();
// True when paced flips are paced (a window on a real display), so that a
// screen may wait for input instead of drawing unchanged frames.
bool gxPacingActive();
// Nothing in the game calls this; kept with the rest of the interface.
bool gxFlipDone();
// What the graphics engine calls above itself, installed once at begin:
// drawn onto every page just before it is presented, over whatever screen
// drew it, while FlipOverlayWanted() says so (a notice the player must see).
// Until it is installed no page has an overlay.
struct GraphicsImports {
  bool (*FlipOverlayWanted)();
  void (*FlipOverlayDraw)();
};
void gxSetImports(const GraphicsImports& imports);
void gxResume();
// True when the surfaces were lost and restored since the last page lock.
bool gxWasLost();
// A video_mode value from the options file, as a mode gx can set: 1 to 4,
// anything else the menus' 640 x 480.
VIDEO_MODE gxClampVideoMode(int value);

typedef int TextureId;
TextureId gxTextureGet(const char* name, int variant);
void gxTextureRelease(TextureId id);
TextureId gxTextureCreate(const char* name, int variant, int size);
void gxTextureDestroy(TextureId id);
// Nothing in the game calls this; kept with the rest of the interface.
void gxTextureFlushAll();
// Nothing in the game calls these three; kept with the rest of the interface.
void gxTextureCopy(TextureId src, TextureId dest, float left, float top, float right, float bottom);
void gxTextureAlphaBlit(const char* alpha_src_name, TextureId id);
void gxTextureRefresh(TextureId id);
// Nothing in the game calls this; kept with the rest of the interface.
void gxTextureEvict(TextureId id);
bool gxTextureGrab(TextureId id, Canvas* cp);
void gxTextureUngrab();
// Nothing in the game calls this; kept with the rest of the interface.
void gxTextureReload(TextureId id);
// Nothing in the game calls this; kept with the rest of the interface.
int gxTextureSize(TextureId id);

// The module check of every gx operation (entry and exit).
struct GxCheck {
  const char* file;
  int line;
  GxCheck(const char* f, int l) : file(f), line(l) { SyncUnsafeEnter(gx_cookie, file, line); }
  ~GxCheck() { SyncUnsafeLeave(gx_cookie, file, line); }
};
#define GX_CHECK() GxCheck gx_check_(__FILE__, __LINE__)
