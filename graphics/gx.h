// The graphics engine's front: module start and end, video modes, page lock
// and flip, and the texture operations. Includes the whole 2D library.
#pragma once

#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "graphics/color.h"
#include "graphics/draw2d.h"
#include "graphics/font.h"
#include "graphics/stamp.h"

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

void gxBegin();
void gxEnd();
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
// What the graphics engine calls above itself, installed once at begin:
// drawn onto every page just before it is presented, over whatever screen
// drew it, while FlipOverlayWanted() says so (a notice the player must see).
// Until it is installed no page has an overlay.
struct GraphicsImports {
  bool (*FlipOverlayWanted)();
  void (*FlipOverlayDraw)();
};
void gxSetImports(const GraphicsImports& imports);
// The window's activation changes: the game lost focus (the surfaces are let
// go) and is active again (the textures' video copies are dropped). Nothing
// while the engine is not begun.
void gxDeactivate();
void gxResume();
// True when the surfaces were lost and restored since the last page lock.
bool gxWasLost();

typedef int TextureId;
TextureId gxTextureGet(const char* name, int variant);
void gxTextureRelease(TextureId id);
TextureId gxTextureCreate(const char* name, int variant, int size);
void gxTextureDestroy(TextureId id);
bool gxTextureGrab(TextureId id, Canvas* cp);
void gxTextureUngrab();
