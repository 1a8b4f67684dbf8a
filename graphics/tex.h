// Texture files: 'TEX ' resources (".tex"), version 3. A square picture
// with its mip levels from 1 x 1 up to 256 x 256 at fixed offsets, 16-bit
// pixels, and a 12-byte header (format, mipmapped, wrap, kind, colour key,
// level count). Also the writer the builders and tests use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/canvas.h"

constexpr uint32_t TEX_TYPE = 0x54455820;  // 'TEX '
constexpr int TEX_VERSION = 3;
constexpr size_t TEX_HEADER_SIZE = 12;

enum {
  TEX_SOLID = 0,      // 5:6:5
  TEX_KEYED = 1,      // 5:6:5, pixels equal to the key are transparent
  TEX_ALPHA = 2,      // 4:4:4:4
  TEX_KEYED_ALPHA = 3,  // keyed 5:6:5 followed by its 4:4:4:4 version
  TEX_ALPHA_OF = 4,   // the second image of a format-3 payload
};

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

// Writer: levels[i] holds the 2^i x 2^i picture (row by row) for i < max_mip.
// A format-3 image takes `alpha_levels` (4:4:4:4) as its second image.
struct TexWriteInfo {
  uint8_t format = TEX_SOLID;
  uint8_t mipmapped = 1;
  uint8_t wrap = 0;
  uint8_t kind = 0;
  uint16_t color_key = 0;
  int max_mip = 9;
};
std::vector<uint8_t> texImagePayload(const TexWriteInfo& info,
                                     const std::vector<std::vector<uint16_t>>& levels,
                                     const std::vector<std::vector<uint16_t>>* alpha_levels = nullptr);
// Box-filtered mip chain of a 5:6:5 or 4:4:4:4 picture of edge 2^(m-1).
std::vector<std::vector<uint16_t>> texMakeMips(const std::vector<uint16_t>& top, int max_mip,
                                               bool is4444);
