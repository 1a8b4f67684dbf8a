// Body models for car tests: the renderer brought up headless, model ids
// for the creation record, a flat test plate, and a race with damage on.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "car_world.h"
#include "graphics/gx.h"
#include "graphics/model.h"
#include "graphics/model_local.h"
#include "graphics/mr.h"
#include "graphics/mr_local.h"
#include "physics/phys_vec.h"
#include "platform/video.h"
#include "test_services.h"

namespace cartest {

// The renderer on the headless video stand-in, for as long as it lives.
class GfxScope {
 public:
  GfxScope() {
    VideoSettings s;
    s.headless = true;
    VideoSetSettings(s);
    gxBegin();
    mrBegin();
    gxSetMode(VIDEO_640x480x16);
    EXPECT_TRUE(mr_ok());
  }
  ~GfxScope() {
    while (mrModel* m = mrModelList()) {
      if (m->from_resource)
        mrModelDestroy(m);  // also lets go of the resource's data
      else
        mrModelFree(m);
    }
    gxUnsetMode();
    mrEnd();
    gxEnd();
  }
};

// A race with damage on (or off) for as long as it lives; later tests in
// this process race without damage.
struct RaceDamage {
  explicit RaceDamage(bool on) : on_(on) { RaceOptions(on, 2); }
  ~RaceDamage() {
    if (on_) RaceOptions(false, 2);
  }

 private:
  bool on_;
};

// Model data: one or more surfaces of vertices and triangles.
struct ModelData {
  std::vector<mrVertex> v;
  std::vector<mrSurface> s;
  std::vector<mrTriangle> t;
  // A flat plate at height y, corners (x0, z0)..(x1, z1), nx x nz cells;
  // u runs u0..u1 along x and v 0..1 along z. One surface of its own.
  void Plate(float x0, float z0, float x1, float z1, float y, int nx, int nz, float u0 = 0, float u1 = 1) {
    mrSurface sf{};
    sf.vert_start = (int16_t)v.size();
    sf.tri_start = (int16_t)t.size();
    int base = (int)v.size();
    for (int j = 0; j <= nz; j++)
      for (int i = 0; i <= nx; i++) {
        float a = (float)i / nx, b = (float)j / nz;
        v.push_back(mrVertex{x0 + (x1 - x0) * a, y, z0 + (z1 - z0) * b, 0, 1, 0, u0 + (u1 - u0) * a, b});
      }
    for (int j = 0; j < nz; j++)
      for (int i = 0; i < nx; i++) {
        uint16_t k = (uint16_t)(base + j * (nx + 1) + i);
        t.push_back(mrTriangle{k, (uint16_t)(k + 1), (uint16_t)(k + nx + 2), 0});
        t.push_back(mrTriangle{k, (uint16_t)(k + nx + 2), (uint16_t)(k + nx + 1), 0});
      }
    sf.vert_stop = (int16_t)v.size();
    sf.tri_stop = (int16_t)t.size();
    s.push_back(sf);
  }
  // A model that owns a copy of this data.
  mrModel* Make(const char* name) const {
    mrModelInfo mi{(int32_t)v.size(),
                   const_cast<mrVertex*>(v.data()),
                   (int32_t)s.size(),
                   const_cast<mrSurface*>(s.data()),
                   (int32_t)t.size(),
                   const_cast<mrTriangle*>(t.data()),
                   0,
                   nullptr,
                   0,
                   nullptr};
    std::vector<uint8_t> img = mrModelInfoImage(&mi);
    char err[128] = "";
    mrModelInfo* own = mrModelInfoParse(img.data(), img.size(), 1, name, err, sizeof err);
    EXPECT_TRUE(own) << err;
    mrModel* m = mrModelCreate(name, own->triangle_count);
    mrModelSetInfo(m, own, 7);
    m->owns_info = 1;
    return m;
  }
};

// The body models of one car: pristine ones and their live copies.
struct BodyModels {
  mrModel* pristine[5] = {};
  mrModel* live[5] = {};
  // Puts the models' ids into a creation record (models absent: id 0).
  void Into(std::vector<unsigned char>* rec) const {
    for (int i = 0; i < 5; i++) {
      pv::put_u32(rec->data() + 440 + 4 * i, pristine[i] ? mrModelRegister(pristine[i]) : 0);
      pv::put_u32(rec->data() + 460 + 4 * i, live[i] ? mrModelRegister(live[i]) : 0);
    }
  }
  void Copy(int i, mrModel* p) {
    pristine[i] = p;
    live[i] = mrModelCopy(p);
  }
};

}  // namespace cartest
