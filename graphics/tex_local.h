// Texture files as the texture manager reads them: the header size, loaded
// images with their levels, the parser, the cache fetch, transfers into
// canvases and the mip chain builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/canvas.h"
#include "graphics/tex.h"

constexpr size_t TEX_HEADER_SIZE = 12;

// One image of a loaded texture.
struct TexImage {
  uint8_t format;
  uint8_t mipmapped;
  uint8_t wrap;  // 0 wrap u and v, 1 wrap u clamp v, 2 clamp u wrap v, 3 clamp both
  uint8_t kind;
  uint16_t color_key;
  int32_t max_mip;
  const uint8_t* levels;  // the level data (after the header); null for the placeholder
  const void* resource;   // what texRelease hands back to the resource cache
  bool placeholder;
};

// The byte size of an image with m levels (1 .. 9; 0 for anything else).
size_t texImageSize(int max_mip);

// Checks a payload; false (err set) for a bad size, count or format.
bool texParse(const void* data, size_t size, bool want_alpha, TexImage* out, std::string* err);

TexImage* texGet(const char* name);
void texRelease(TexImage* p);
// The level stored for an edge (1, 2 and 4 share the 4 x 4 block layout).
const uint16_t* get_mip_level(const TexImage* tex, int edge, int* actual);
void texTransfer(const TexImage* tex, Canvas* dest);
void texAlphaBlit(const TexImage* tex, Canvas* dest);
// The level for an edge in a pixel format (5:5:5 gives a reduced copy).
const uint16_t* texRead(const TexImage* tex, int edge, uint8_t format);

// Box-filtered mip chain of a 5:6:5 or 4:4:4:4 picture of edge 2^(m-1).
std::vector<std::vector<uint16_t>> texMakeMips(const std::vector<uint16_t>& top, int max_mip, bool is4444);
