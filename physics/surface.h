// Ground surfaces: the ids the ground tree's triangles carry, and what each
// does to a wheel running on it.
#pragma once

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

// Loose ground beside the track: gravel, grass, sand, water and dirt (the
// road, its verge, the kerbs and puddles are paved).
inline bool SurfaceIsLoose(int id) {
  return id == static_cast<int>(Surface::Gravel) || id == static_cast<int>(Surface::Grass) ||
         id == static_cast<int>(Surface::Sand) || id == static_cast<int>(Surface::Water) ||
         id == static_cast<int>(Surface::Dirt);
}
