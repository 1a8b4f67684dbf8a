// The texture cache's own side: its limits, start and end, empty textures,
// flushes and reloads, grabs, selection, the detail lowering after running
// out of texture memory, and the entry state.
#pragma once

#include "graphics/canvas.h"
#include "graphics/d3dlayer.h"
#include "graphics/texture.h"

constexpr int MAX_TEXTURE_NAME = 16;
constexpr int TEXTURE_CACHE_SIZE = 250;

bool textureBegin(int a, int b, int c);
void textureEnd();
TextureId textureCreate(const char* name, int variant, int size);
void textureDestroy(TextureId id);
void textureFlushAll();
void textureDropVideoAll(bool also_system);
void textureReloadAll(bool yes);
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
