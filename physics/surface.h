// Ground surfaces: the ids the ground tree's triangles carry, and what each
// does to a wheel running on it.
#pragma once

#include <cstdint>

// Surface ids are below 100; a body touching the ground reports the id as
// the collision class of what it touched.
enum class Surface : int {
  Road = 0,     // paved: full grip, skid marks
  Verge = 1,    // the edge strip of a generated track
  Gravel = 10,  // loose and bumpy
  Grass = 11,   // loose
  Kerb = 12,    // firm: neither marks nor spray
  Sand = 13,    // loose
  Water = 14,   // deep: a wheel finds no ground, a body floats
  Dirt = 15,    // loose
  Puddle = 21,  // always sprays, drags a little more
};

inline bool SurfaceIs(int id, Surface s) { return id == static_cast<int>(s); }
// Loose ground beside the track: gravel, grass, sand, water and dirt (the
// road, its verge, the kerbs and puddles are paved).
inline bool SurfaceIsLoose(int id) {
  return SurfaceIs(id, Surface::Gravel) || SurfaceIs(id, Surface::Grass) || SurfaceIs(id, Surface::Sand) ||
         SurfaceIs(id, Surface::Water) || SurfaceIs(id, Surface::Dirt);
}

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
