// Fuzzes the collision-tree reader: a tree it accepts must survive segment
// casts and nearest-point queries and write back to an image it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "physics/bsp.h"
#include "physics/bsp_local.h"
#include "physics/phys_vec.h"

using pv::mk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BspTree t;
  std::string err;
  if (!BspParse(data, size, &t, &err)) {
    if (err.empty()) abort();
    return 0;
  }
  for (const BspNode& n : t.nodes) {
    if (n.poly < 0 || n.poly >= (int)t.polys.size()) abort();
    // Children are checked only against the upper bound, so a negative index passes here, while a
    // negative poly aborts above.
    if (n.front >= (int)t.nodes.size() || n.back >= (int)t.nodes.size()) abort();
  }
  // The queries take no tree argument and work on the one set here; it is unset again below,
  // before t goes out of scope.
  BspSetCurrent(&t);
  // The pairs make a vertical segment through the origin, a hugely long one along x, and one of
  // zero length.
  const Point3D a[] = {mk(0, 10, 0), mk(-1e20f, 0, 0), mk(3, -2, 1)};
  const Point3D b[] = {mk(0, -10, 0), mk(1e20f, 0, 0), mk(3, -2, 1)};
  for (int k = 0; k < 3; k++) {
    Point3D hit, out, normal;
    int h = BspSegmentCast(&a[k], &b[k], &hit);
    if (h < -1 || h >= (int)t.polys.size()) abort();
    h = BspNearest(&a[k], 5.0f, &out, &normal);
    if (h < -1 || h >= (int)t.polys.size()) abort();
  }
  BspSetCurrent(nullptr);
  std::vector<uint8_t> img = BspWrite(t);
  BspTree again;
  if (!BspParse(img.data(), img.size(), &again, &err)) abort();
  if (again.nodes.size() != t.nodes.size()) abort();
  return 0;
}
