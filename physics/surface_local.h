// What each surface does to a wheel, inside the physics.
#pragma once

#include <cstdint>

#include "physics/surface.h"

inline bool SurfaceIs(int id, Surface s) { return id == static_cast<int>(s); }

// What a wheel leaves on a surface (the wheel's flags).
enum class SurfaceMarks : uint8_t {
  Skid,  // skid marks while the tyre slides
  SprayWhenSliding,
  None,
  Spray,  // spray at any slide
};

// What a surface does to a wheel.
struct SurfaceProps {
  float grip;            ///< factor on the tyre's grip; the slip's reference speed is 10 x grip m/s
  float drag;            ///< ground drag per newton of tyre load
  float roughness;       ///< factor on the suspension's road roughness
  float mild_roughness;  ///< the same for a wheel set to mild roughness (network cars)
  int8_t effect;         ///< the wheel's surface effect here (5 on loose ground); -1 keeps the last one
  SurfaceMarks marks;    ///< what the wheel leaves on it
};

// The properties of a surface id; ids without an entry of their own share
// one set.
const SurfaceProps& SurfacePropsOf(int id);
