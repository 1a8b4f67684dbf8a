// What every race shares, for "race.res": the car parts drawn by the car
// objects (wheels still and spinning, hubs, needles, brake lights, disc
// glow, suspension arms), the horn ball, the test track's gate, and the
// effect textures (smoke and sparks, skid marks, splashes, wheels and
// shadows, the see-through view, damage).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "useful/geom.h"

namespace raceparts {

// Model names, and a model's 'MINF' payload (empty for an unknown name).
std::vector<std::string> ModelNames();
std::vector<uint8_t> Model(const std::string& name);

struct Texture {
  std::string name;
  std::vector<uint8_t> payload;  // 'TEX ' payload
};
std::vector<Texture> Textures();

// Where "wheels.tex" keeps its parts (u0, v0, u1, v1).
struct Region {
  float u0, v0, u1, v1;
};
constexpr Region kWheelFace{0.0f, 0.0f, 0.5f, 0.5f};
constexpr Region kWheelTread{0.5f, 0.0f, 1.0f, 0.25f};
constexpr Region kChequer{0.5f, 0.25f, 1.0f, 0.5f};
constexpr Region kWheelBlur{0.0f, 0.5f, 0.5f, 1.0f};
constexpr Region kRedLight{0.5f, 0.5f, 0.75f, 0.625f};
constexpr Region kGlow{0.5f, 0.625f, 0.75f, 0.75f};
constexpr Region kMetal{0.5f, 0.75f, 0.75f, 1.0f};
constexpr Region kShadow{0.75f, 0.5f, 1.0f, 1.0f};  // holds the texel (101/128, 82/128)

// A car's cockpit for its eye point: the interior ("<car>c.mod"), the
// steering wheel ("<car>w.mod", a ring about z facing the driver) and where
// the wheel and the rev and speed needles sit in the car's axes.
struct CockpitLayout {
  Point3D wheel, rev, speed;
};
CockpitLayout CockpitFor(const Point3D& eye);
std::vector<uint8_t> Cockpit(const Point3D& eye);
std::vector<uint8_t> SteeringWheel();

}  // namespace raceparts
