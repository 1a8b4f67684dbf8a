// The race effects against a world of the test's own: a race clock, a
// camera, the effect switches and the list of objects the effects add.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel_fixture.h"
#include "race/fxdraw.h"
#include "race/fxevents.h"
#include "race/world_parts.h"
#include "race/world_parts_local.h"
#include "useful/random.h"

namespace fxtest {

class FxFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RandomBegin();
    RandomSeed(1802, 9373);
    Owner() = &objects;
    world.add_object = [](WorldObject* o) { Owner()->emplace_back(o); };
    MatrixIdentity(&world.camera);
    world.camera.origin = Point3D{0, 1, -10};
    FxSetWorld(&world);
    EventBegin();
  }
  void TearDown() override {
    EventBegin();
    objects.clear();
    FxSetWorld(nullptr);
    Owner() = nullptr;
    RandomEnd();
  }
  static std::vector<std::unique_ptr<WorldObject>>*& Owner() {
    static std::vector<std::unique_ptr<WorldObject>>* o = nullptr;
    return o;
  }
  ztest::KernelScope kernel;
  FxWorld world;
  std::vector<std::unique_ptr<WorldObject>> objects;
};

}  // namespace fxtest
