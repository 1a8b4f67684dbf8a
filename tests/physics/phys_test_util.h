// Helpers of the physics tests: flat ground, creation records, a referee
// that counts what the physics asks of it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "physics/bpp.h"
#include "physics/bpp_local.h"
#include "physics/phobdyno.h"
#include "physics/phobdyno_local.h"
#include "physics/phys_vec.h"
#include "useful/joy.h"
#include "useful/key.h"
#include "useful/mouse.h"
#include "useful/options.h"
#include "useful/scan.h"
#include "useful/win.h"

namespace phystest {

// The kernel with the counted heap (physics objects allocate from it).
inline ztest::KernelOptions MemKernel() {
  ztest::KernelOptions o;
  o.mem = true;
  return o;
}

inline Point3D P(float x, float y, float z) { return pv::mk(x, y, z); }

// The options module over the generated defaults, with "c:\" as the
// current folder, for as long as it lives (the physics reads and stores its
// CONTROL and PHYSICS items there).
struct OptionsHere {
  char cwd[4096] = {};
  explicit OptionsHere(const ztest::KernelScope& k) {
    EXPECT_TRUE(getcwd(cwd, sizeof cwd));
    ztest::WriteFile(k.file("options.def"), ztest::ReadFile(std::string(ZORVO_DATA_DIR) + "/options.def"));
    EXPECT_EQ(chdir(k.root().c_str()), 0);
    OptBegin();
  }
  ~OptionsHere() {
    OptEnd();
    if (chdir(cwd) != 0) ADD_FAILURE();
  }
};

// The window and the input devices the player input polls, for as long as
// it lives (a kernel must be up).
struct InputHere {
  InputHere() {
    WinBegin();
    KeyBegin();
    ScanBegin();
    MouseBegin();
    JoyBegin();
  }
  ~InputHere() {
    JoyEnd();
    MouseEnd();
    ScanEnd();
    KeyEnd();
    WinEnd();
  }
};

// A square of ground [x0, x1] x [z0, z1] at height y as two triangles.
inline void AddQuad(std::vector<BppTriangle>& t, float x0, float z0, float x1, float z1, float y, int surface) {
  t.push_back(BppMakeTriangle(P(x0, y, z0), P(x1, y, z0), P(x1, y, z1), surface));
  t.push_back(BppMakeTriangle(P(x0, y, z0), P(x1, y, z1), P(x0, y, z1), surface));
}

// Flat asphalt at y = 0 over +-500 m, with a water pool at x in [100, 200].
struct FlatGround {
  BppTree tree;
  explicit FlatGround(bool water = false) {
    std::vector<BppTriangle> t;
    if (water) {
      AddQuad(t, -500, -500, 100, 500, 0, 0);
      AddQuad(t, 100, -500, 200, 500, 0, 14);
      AddQuad(t, 200, -500, 500, 500, 0, 0);
    } else {
      AddQuad(t, -500, -500, 500, 500, 0, 0);
    }
    tree = BppBuild(t);
    BppSetCurrent(&tree);
  }
  ~FlatGround() { BppSetCurrent(nullptr); }
};

// A bare rigid body record: mass in kg and inertias in kg m^2 given in SI.
inline std::vector<unsigned char> DynoRecord(float mass_kg, float inertia_si) {
  std::vector<unsigned char> r(DYNO_DATA_SIZE);
  PhobMakeDynoData(r.data(), FOURCC("TEST"), DYNO_DATA_SIZE, mass_kg / 0.4545f, inertia_si / 0.042279862f,
                   inertia_si / 0.042279862f, inertia_si / 0.042279862f);
  return r;
}
inline const PhobData* Rec(const std::vector<unsigned char>& r) { return reinterpret_cast<const PhobData*>(r.data()); }

// Runs a statement that must stop the program with `text` in the log.
#define EXPECT_PHYS_FATAL(kernel, stmt, text)                                          \
  do {                                                                                 \
    EXPECT_DEATH(stmt, "");                                                            \
    EXPECT_NE((kernel).LogText().find(text), std::string::npos) << (kernel).LogText(); \
  } while (0)

}  // namespace phystest
