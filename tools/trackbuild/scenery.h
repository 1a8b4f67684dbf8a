// The track's graphics tree: the road with its markings, kerbs, run-off and
// walls in stretches with two levels of detail, the landscape around it in
// tiles, water, buildings, grandstands, trees and bushes that turn to the
// camera, and the models of the poles and boards that swing when hit.
#pragma once

#include <string>
#include <vector>

#include "texture.h"
#include "tools/trackgen/trackgen.h"

namespace trackbuild {

struct SceneryStats {
  int nodes = 0, models = 0, facing = 0, dyno = 0, triangles = 0;
};

// Ground heights of the landscape (the road's surroundings), shared with
// the placing of cameras and objects.
class Landscape {
 public:
  Landscape(const TrackDesc& desc, const TrackBuild& build, const Theme& theme);
  // Height of the ground at (x, z); under the track's ground it lies a
  // little lower, so that the road is always on top.
  float Height(float x, float z) const;
  // Distance from (x, z) to the nearest track section's centre, and that
  // section; `clear` is how far the point lies outside the track's ground.
  float Nearest(float x, float z, int* section, float* clear) const;
  // Whether a disc of radius r at (x, z) keeps `margin` off the track's ground.
  bool Clear(float x, float z, float r, float margin) const;
  float Base() const { return base_; }
  void Bounds(float* x0, float* z0, float* x1, float* z1) const;

 private:
  float Land(float x, float z) const;  // the landscape without the track
  float BandFloor(float x, float z, float radius) const;
  const TrackDesc& d_;
  const TrackBuild& b_;
  const Theme& th_;
  float base_ = 0, bx0_ = 0, bz0_ = 0, bx1_ = 0, bz1_ = 0;
  float cell_ = 24;
  int gw_ = 0, gh_ = 0;
  std::vector<std::vector<int>> grid_;  // sections whose centre lies in each cell
  std::vector<int> Near(float x, float z, float radius) const;
};

// Builds the tree; false with the reason.
bool MakeScenery(const TrackDesc& desc, const TrackBuild& build, const Theme& theme, const Landscape& land,
                 std::vector<uint8_t>* graf, SceneryStats* stats, std::string* err);

}  // namespace trackbuild
