// What the Direct3D layer shows above the graphics library: texture ids and
// the device's capabilities as the renderer's record.
#pragma once

#include <cstdint>

typedef int TextureId;
constexpr TextureId TEXTURE_NULL = -1;

struct mrDriverCaps {
  uint8_t can_filter;
  uint8_t can_trilinear;
  int32_t blend_level;
  uint8_t unused_1;
  uint8_t can_mip_linear;
  uint8_t unused_2;
};

// The capabilities the renderer keeps (zero until a device was read).
extern mrDriverCaps mr_driver_caps;
