// Writes small valid images for the physics reader fuzzers: one folder per
// reader (bpp, bsp, sobl, phob) under the folder given.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "physics/ball.h"
#include "physics/bpp.h"
#include "physics/bpp_local.h"
#include "physics/bsp.h"
#include "physics/bsp_local.h"
#include "physics/checkpt.h"
#include "physics/phobroot.h"
#include "physics/phobroot_local.h"
#include "physics/phys_vec.h"
#include "physics/physics_local.h"
#include "physics/staticlist.h"
#include "physics/volume.h"
#include "physics/volume_local.h"

using pv::mk;

namespace {

// Save builds its paths from this, so main sets it before the first call.
std::string g_root;

// Creates no folders: dir must already exist under g_root, or fopen fails and the seed is reported
// as not written.
bool Save(const char* dir, const char* name, const std::vector<uint8_t>& img) {
  std::string path = g_root + "/" + dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "can't write %s\n", path.c_str());
    return false;
  }
  bool ok = fwrite(img.data(), 1, img.size(), f) == img.size();
  // fclose comes first so that the file is closed even after a short write, and its result counts
  // because buffered bytes may reach the disk only then.
  return fclose(f) == 0 && ok;
}

// Covers the square from -10 to 10 in x and z with n by n cells of two triangles each, so Grid(3)
// gives 18. n must not be 0, as it divides the side.
std::vector<BppTriangle> Grid(int n) {
  std::vector<BppTriangle> t;
  float step = 20.0f / n;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      float x0 = -10 + i * step, z0 = -10 + j * step, x1 = x0 + step, z1 = z0 + step;
      // Height depends on the plan point alone, so neighbouring cells meet at their shared
      // corners, rounding aside; at (10, 10) it is 1 + 5 = 6.
      auto y = [](float x, float z) { return 0.1f * x + 0.05f * z * z; };
      // Both triangles use the diagonal from (x0, z0) to (x1, z1), so together they fill the cell
      // without overlap.
      t.push_back(BppMakeTriangle(mk(x0, y(x0, z0), z0), mk(x1, y(x1, z0), z0), mk(x1, y(x1, z1), z1), 1));
      t.push_back(BppMakeTriangle(mk(x0, y(x0, z0), z0), mk(x1, y(x1, z1), z1), mk(x0, y(x0, z1), z1), 2));
    }
  return t;
}

// A zeroed record with its tag at byte 0 and its own length at byte 4; size must be at least 8.
std::vector<uint8_t> Record(uint32_t tag, size_t size) {
  std::vector<uint8_t> r(size, 0);
  pv::put_u32(r.data(), tag);
  pv::put_u32(r.data() + 4, (uint32_t)size);
  return r;
}

// Writes 1, 2, 3 and 4 as floats into bytes 8 to 23, so r must hold at least 24 bytes.
void Masses(std::vector<uint8_t>& r) {
  for (int k = 0; k < 4; k++) pv::put_f(r.data() + 8 + 4 * k, 1.0f + k);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: phys_seeds <folder>\n");
    return 2;
  }
  g_root = argv[1];
  // Results are gathered with &=, which doesn't short-circuit: after a failure the later seeds are
  // still attempted.
  bool ok = true;

  ok &= Save("bpp", "one", BppWrite(BppBuild(Grid(1))));
  ok &= Save("bpp", "grid3", BppWrite(BppBuild(Grid(3))));

  // Two triangles form the floor and two a wall at x = 5. The wall's plane cuts through both floor
  // triangles, so the builder meets polygons that lie on both sides of a plane.
  std::vector<BspPoly> walls = {
      BspMakePoly(mk(-10, 0, -10), mk(-10, 0, 10), mk(10, 0, 10)),
      BspMakePoly(mk(-10, 0, -10), mk(10, 0, 10), mk(10, 0, -10)),
      BspMakePoly(mk(5, 0, -10), mk(5, 10, -10), mk(5, 10, 10)),
      BspMakePoly(mk(5, 0, -10), mk(5, 10, 10), mk(5, 0, 10)),
  };
  ok &= Save("bsp", "floor_wall", BspWrite(BspBuild(walls)));
  ok &= Save("bsp", "one", BspWrite(BspBuild({walls[0]})));

  std::vector<SoblObjectDesc> objs(4);
  objs[0].id = 5;
  objs[0].volume_type = BOX_TYPE;
  objs[0].half[0] = 1.0f;
  objs[0].half[1] = 2.0f;
  objs[0].half[2] = 0.5f;
  objs[0].face_flags = 0x3f;
  objs[0].place.origin = mk(10, 0, 0);
  objs[1].id = 6;
  objs[2].id = 7;
  objs[2].volume_type = SPHERE_TYPE;
  objs[2].radius = 0.5f;
  objs[2].centre = mk(0, 1, 0);
  objs[2].place.origin = mk(-20, 0, 3);
  objs[3].id = 8;
  objs[3].volume_type = TUBE_TYPE;
  objs[3].radius = 0.2f;
  objs[3].half_length = 2.0f;
  objs[3].place.origin = mk(0, 0, 30);
  std::vector<uint8_t> img;
  std::string err;
  if (SoblWrite(objs, 5.0f, &img, &err))
    ok &= Save("sobl", "four", img);
  else
    ok = false;
  if (SoblWrite({}, 5.0f, &img, &err))
    ok &= Save("sobl", "empty", img);
  else
    ok = false;

  // An object stream: offset, record, ..., -1.
  std::vector<uint8_t> stat = Record(PHOB_STAT, STATIC_DATA_SIZE);
  std::vector<uint8_t> ball = Record(PHOB_BALL, BALL_DATA_SIZE);
  Masses(ball);
  pv::put_i32(ball.data() + 52, 3);
  std::vector<uint8_t> gate = Record(PHOB_CHKP, CHECKPOINT_DATA_SIZE);
  pv::put_v(gate.data() + 8, mk(-5, 0, 0));
  pv::put_v(gate.data() + 20, mk(5, 0, 0));
  std::vector<uint8_t> stream;
  // The offsets written are 0, 52 and 104, one before each record, and -1 closes the stream.
  int32_t off = 0;
  for (const auto* r : {&stat, &ball, &gate}) {
    stream.resize(stream.size() + 4);
    // The position is worked out after the resize, which may have moved the buffer.
    pv::put_i32(stream.data() + stream.size() - 4, off);
    stream.insert(stream.end(), r->begin(), r->end());
    off += 52;
  }
  stream.resize(stream.size() + 4);
  pv::put_i32(stream.data() + stream.size() - 4, -1);
  ok &= Save("phob", "stream", stream);
  // The ball and gate are also saved alone, since the phob fuzzer checks its input as a single
  // record too.
  ok &= Save("phob", "ball", ball);
  ok &= Save("phob", "gate", gate);
  return ok ? 0 : 1;
}
