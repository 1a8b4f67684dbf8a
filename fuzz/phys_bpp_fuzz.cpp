// Fuzzes the ground-tree reader: a tree it accepts must survive lookups of
// any plan point and write back to an image it accepts again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "physics/bpp.h"
#include "physics/bpp_local.h"
#include "physics/phys_vec.h"
#include "physics/phys_vec_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BppTree t;
  std::string err;
  if (!BppParse(data, size, &t, &err)) {
    if (err.empty()) abort();  // every refusal says why
    return 0;
  }
  const float pts[][2] = {{0, 0}, {1e30f, -1e30f}, {-3.5f, 7.25f}, {__builtin_nanf(""), 0}};
  for (const auto& q : pts) {
    int tri = BppFindLeaf(t, q[0], q[1]);
    if (tri < -1 || tri >= (int)t.tris.size()) abort();
  }
  if (size >= 8) {
    int tri = BppFindLeaf(t, pv::get_f(data), pv::get_f(data + 4));
    if (tri < -1 || tri >= (int)t.tris.size()) abort();
  }
  std::vector<uint8_t> img = BppWrite(t);
  BppTree again;
  if (!BppParse(img.data(), img.size(), &again, &err)) abort();
  if (again.tris.size() != t.tris.size() || again.nodes.size() != t.nodes.size()) abort();
  return 0;
}
