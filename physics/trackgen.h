// Track generation from a small text description: the road and ground mesh,
// walls and objects, and from them the ground tree, the collision tree and
// the static object list. Used by the track builder and by tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/bpp.h"
#include "physics/bsp.h"
#include "physics/staticlist.h"

struct TrackPoint {
  float x, y, z;  // centre line, metres
  float width;    // road width
  float bank;     // degrees, positive lifts the left edge
};

struct TrackDesc {
  std::string name;
  bool closed = false;  // a circuit: the last point joins the first
  float spacing = 5.0f;  // centre-line sample spacing, metres
  float width = 12.0f;
  float verge = 6.0f;
  bool walls = true;
  float wall_height = 1.0f;
  std::vector<TrackPoint> points;
  std::vector<SoblObjectDesc> objects;
};

constexpr int SURFACE_ROAD = 0;
constexpr int SURFACE_VERGE = 1;

// Reads a description; false with the line and reason in `err`.
// Lines: "name N", "closed 0|1", "spacing M", "width M", "verge M",
// "walls 0|1", "wall_height M",
// "point X Z [Y [WIDTH [BANK]]]", "box X Y Z HX HY HZ [HEADING [ID]]",
// "sphere X Y Z R [ID]", "tube X Y Z R HALF [ID]" (a pole: axis vertical);
// '#' starts a comment.
bool TrackParse(const std::string& text, TrackDesc* out, std::string* err);

struct TrackBuild {
  std::vector<BppTriangle> ground;     // road and verges
  std::vector<SoblObjectDesc> statics;  // walls, then the described objects
  std::vector<Point3D> centre;          // the sampled centre line
  std::vector<uint8_t> bpp, bsp, sol;  // resource images
};

// Generates everything; false with a reason in `err`.
bool TrackGenerate(const TrackDesc& desc, TrackBuild* out, std::string* err);
