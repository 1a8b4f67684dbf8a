// Texture files: 'TEX ' resources (".tex"), version 3. A square picture
// with its mip levels from 1 x 1 up to 256 x 256 at fixed offsets, 16-bit
// pixels, and a 12-byte header (format, mipmapped, wrap, kind, colour key,
// level count). Also the writer the builders and tests use.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t TEX_TYPE = 0x54455820;  // 'TEX '
constexpr int TEX_VERSION = 3;

enum {
  TEX_SOLID = 0,        // 5:6:5
  TEX_KEYED = 1,        // 5:6:5, pixels equal to the key are transparent
  TEX_ALPHA = 2,        // 4:4:4:4
  TEX_KEYED_ALPHA = 3,  // keyed 5:6:5 followed by its 4:4:4:4 version
  TEX_ALPHA_OF = 4,     // the second image of a format-3 payload
};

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
std::vector<uint8_t> texImagePayload(const TexWriteInfo& info, const std::vector<std::vector<uint16_t>>& levels,
                                     const std::vector<std::vector<uint16_t>>* alpha_levels = nullptr);
