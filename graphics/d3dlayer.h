// What the Direct3D layer shows above the graphics library: texture ids and
// the blend level of the device.
#pragma once

#include <cstdint>

typedef int TextureId;
constexpr TextureId TEXTURE_NULL = -1;

// The blend level of the device the renderer read (0 until one was read).
int mrBlendLevel();
