// Fuzzes the static-object-list reader: a list it accepts must answer
// neighbourhood walks anywhere on the plan with objects of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "physics/phys_vec.h"
#include "physics/staticlist.h"

using pv::mk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string err;
  std::unique_ptr<StaticObjectList> l(SoblParse(data, size, &err));
  if (!l) {
    if (err.empty()) abort();
    return 0;
  }
  const Point3D pts[] = {mk(0, 0, 0), mk(1e30f, 0, -1e30f), mk(-12.5f, 0, 40.0f), mk(__builtin_nanf(""), 0, 1)};
  int seen = 0;
  for (const Point3D& p : pts)
    l->ForEachNear(p, [&](StaticObject* o) {
      if (!o) abort();
      seen += o->id & 1;
    });
  l->Find(seen);
  return 0;
}
