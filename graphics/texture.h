// The texture cache: (name, variant) pairs as small TextureIds with a
// reference count, a system copy loaded at the first get and a video copy
// loaded at the first selection; running out of texture memory raises a
// flag that the next 3D frame answers by lowering the detail of all.
#pragma once

#include "graphics/canvas.h"
#include "graphics/d3dlayer.h"

constexpr int MAX_TEXTURE_NAME = 16;
constexpr int TEXTURE_CACHE_SIZE = 250;

bool textureBegin(int a, int b, int c);
void textureEnd();
TextureId textureGet(const char* name, int variant);
void textureRelease(TextureId id);
TextureId textureCreate(const char* name, int variant, int size);
void textureDestroy(TextureId id);
void textureFlushAll();
void textureDropVideoAll(bool also_system);
void textureReloadAll(bool yes);
void textureCopy(TextureId src, TextureId dest, float left, float top, float right, float bottom);
void textureAlphaBlit(const char* alpha_src_name, TextureId id);
void textureRefresh(TextureId id);
void textureEvict(TextureId id);
bool textureGrab(TextureId id, Canvas* cp);
void textureUngrab();
void textureReload(TextureId id);
int textureSize(TextureId id);
bool textureSelect(TextureId id);
bool textureHasAlpha(TextureId id);
bool textureOutOfSpace();
void textureResetDerez();
void textureDerez();
// False once a de-rez can lower no texture any further.
bool textureCanDerez();
void textureFrame();
// Entry state (tests).
int textureRefCount(TextureId id);
bool textureInVideo(TextureId id);
int textureLevels(TextureId id);  // level count of the system copy, 0 without one
