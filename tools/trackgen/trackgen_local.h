// What the track description parser and the generator share.
#pragma once

#include <string>

#include "physics/phys_vec.h"
#include "physics/volume.h"
#include "physics/volume_local.h"
#include "tools/trackgen/trackgen.h"

namespace trackgen_local {

using namespace pv;

inline bool Fail(std::string* err, int line, const std::string& why) {
  if (err) *err = "line " + std::to_string(line) + ": " + why;
  return false;
}

inline bool Fail(std::string* err, const std::string& why) {
  if (err) *err = why;
  return false;
}

// A vertical tube of radius r from the ground at `foot` up to `top` metres
// (the volume's axis, row 2, points down, so that a wobble's tilt limit
// keeps it near upright).
inline SoblObjectDesc Tube(const Point3D& foot, float r, float top, int id) {
  SoblObjectDesc o;
  identity(o.place);
  set_row(o.place, 0, mk(1, 0, 0));
  set_row(o.place, 1, mk(0, 0, 1));
  set_row(o.place, 2, mk(0, -1, 0));
  o.place.origin = add(foot, mk(0, top / 2, 0));
  o.volume_type = TUBE_TYPE;
  o.radius = r;
  o.half_length = top / 2;
  o.id = id;
  return o;
}

}  // namespace trackgen_local
