// The graphics engine's own side: its module check, the calls nothing above
// it makes, the options file's mode and a pixel inverted in place.
#pragma once

#include "graphics/gx.h"
#include "useful/sync.h"

extern SyncCookie gx_cookie;

// Nothing in the game calls this; kept with the rest of the interface.
void gxUsePrimaryDevice();
// Nothing in the game calls this; kept with the rest of the interface.
bool gxFlipDone();
// A video_mode value from the options file, as a mode gx can set: 1 to 4,
// anything else the menus' 640 x 480.
VIDEO_MODE gxClampVideoMode(int value);

// Nothing in the game calls this; kept with the rest of the interface.
void gxTextureFlushAll();
// Nothing in the game calls these three; kept with the rest of the interface.
void gxTextureCopy(TextureId src, TextureId dest, float left, float top, float right, float bottom);
void gxTextureAlphaBlit(const char* alpha_src_name, TextureId id);
void gxTextureRefresh(TextureId id);
// Nothing in the game calls this; kept with the rest of the interface.
void gxTextureEvict(TextureId id);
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

// A pixel of the current page inverted in place.
void gxInvertPixel(int x, int y);
