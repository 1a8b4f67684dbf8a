// The texture manager: picks the device's texture formats, loads ".tex"
// files into system-memory texture surfaces with their mip chains (lowering
// the detail on small cards and after running out of texture memory),
// copies them into video memory, selects them with their wrap modes, and
// serves the paint kit (empty textures, region copies, alpha blits, grabs).
#pragma once

#include <cstdint>

#include "graphics/canvas.h"
#include "graphics/dd.h"
#include "graphics/tex_local.h"

enum { DX_TEXTURE_SOLID = 0, DX_TEXTURE_TRANSPARENT = 1, DX_TEXTURE_ALPHA = 2, DX_MAX_TEXTURE_FORMATS = 3 };

struct TextureFormat {
  bool is_valid;
  VideoPixelFormat pixel_format;
  uint8_t gx_format;
};
extern TextureFormat texture_formats[DX_MAX_TEXTURE_FORMATS];

struct tmapTexture {
  int format;
  int size;
  int num;
  TexImage* tex;
  uint8_t tex_format, mipmapped, wrap, kind;
  uint16_t color_key;
  int max_mip;
  DDTexture* dx_surface;
  tmapTexture* next;
};

void tmapBegin();
void tmapEnd();
void tmapSetDerez(bool raise);
int tmapGetDerez();
bool tmapLoad(const char* name, tmapTexture** out);
bool tmapCreate(tmapTexture** out, int size);
bool tmapToVideo(tmapTexture* sys, tmapTexture** out);
void tmapFreeSystem(tmapTexture* t);
void tmapFreeVideo(tmapTexture* t);
void tmapRefresh(tmapTexture* sys, tmapTexture* vid);
void tmapSelect(tmapTexture* vid);
void tmapCopyRegion(tmapTexture* src, tmapTexture* dest, float left, float top, float right, float bottom);
bool tmapGrab(tmapTexture* t, Canvas* page);
void tmapUngrab();
bool tmapHasAlpha(const tmapTexture* t);
int tmapSize(const tmapTexture* t);
void tmapAlphaBlit(const char* alpha_name, tmapTexture* t);
void tmapLogFormat(const VideoPixelFormat* pf);
