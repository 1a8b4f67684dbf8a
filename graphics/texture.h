// The texture cache: (name, variant) pairs as small TextureIds with a
// reference count, a system copy loaded at the first get and a video copy
// loaded at the first selection; running out of texture memory raises a
// flag that the next 3D frame answers by lowering the detail of all.
#pragma once

#include "graphics/d3dlayer.h"

TextureId textureGet(const char* name, int variant);
void textureRelease(TextureId id);
void textureCopy(TextureId src, TextureId dest, float left, float top, float right, float bottom);
void textureAlphaBlit(const char* alpha_src_name, TextureId id);
void textureRefresh(TextureId id);
void textureEvict(TextureId id);
