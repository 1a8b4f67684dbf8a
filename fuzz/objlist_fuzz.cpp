// Fuzzes the track object list reader: the rows of a list (one per input
// line) must be read without touching memory outside them, every object it
// reports must carry finite numbers, and a refused list must say why.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "race/objlist.h"
#include "race/objlist_local.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

class Sink : public ObjListSink {
 public:
  void Car(float x, float z) override { Check(std::isfinite(x) && std::isfinite(z)); }
  void Obstacle(int shape, const char* model, float x, float z, float heading, float mass) override {
    Check(shape >= 0 && shape <= 2 && model && model[0]);
    Check(std::isfinite(x) && std::isfinite(z) && std::isfinite(heading) && mass > 0.0f);
  }
  void Wobble(int kind, int) override { Check(kind == 0 || kind == 1); }
  void StaticBox(const Place& p, const Point3D& s) override {
    for (float v : p.m) Check(std::isfinite(v));
    Check(std::isfinite(p.origin.x) && std::isfinite(s.x) && std::isfinite(s.z));
  }
  void Checkpoint(const char* name, float x1, float z1, float x2, float z2) override {
    Check(name && name[0] && std::isfinite(x1) && std::isfinite(z1) && std::isfinite(x2) && std::isfinite(z2));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> rows;
  std::string cur;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n') {
      rows.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(data[i] ? (char)data[i] : ' ');
    }
  }
  rows.push_back(cur);
  auto row = [&rows](int r) { return r >= 0 && r < (int)rows.size() ? rows[(size_t)r].c_str() : nullptr; };
  Sink sink;
  std::string fatal;
  for (bool skip : {false, true}) {
    ObjListOptions o;
    o.skip_statics = skip;
    if (!ObjListParse((int)rows.size(), row, o, &sink, &fatal)) Check(!fatal.empty());
  }
  Place frame;
  if (ObjListStartFrame((int)rows.size(), row, true, &frame))
    for (float v : frame.m) Check(std::isfinite(v));
  return 0;
}
