// The track sets the builder made for the installation, and the loaders'
// refusal of missing or wrong resources.
#include <unistd.h>

#include <vector>

#include "phys_test_util.h"
#include "physics/bpp_local.h"
#include "physics/bsp.h"
#include "physics/staticlist.h"
#include "physics/terrain.h"
#include "useful/resource.h"

using namespace phystest;
using namespace pv;

namespace {

class InFolder {
 public:
  explicit InFolder(const std::string& dir) {
    EXPECT_TRUE(getcwd(cwd_, sizeof cwd_));
    EXPECT_EQ(chdir(dir.c_str()), 0);
    EXPECT_TRUE(ResourceBegin(".", "."));
  }
  ~InFolder() {
    ResourceFreeAll();
    ResourceEnd();
    if (chdir(cwd_) != 0) ADD_FAILURE();
  }

 private:
  char cwd_[4096] = {};
};

}  // namespace

TEST(PhysTrackSet, BuiltTracksLoad) {
  ztest::KernelScope k(MemKernel());
  InFolder f(ZORVO_DATA_DIR);
  struct Case { const char* set; float x, z; int walls_at_least; } cases[] = {
      {"hell.trk", 0.0f, 900.0f, 700},
      {"dundas.trk", 0.0f, 150.0f, 500},
  };
  for (const Case& c : cases) {
    ResourceSetLoad(c.set);
    ASSERT_TRUE(BppLoad("track.bpp")) << c.set;
    Point3D g, n;
    int s = -1;
    EXPECT_TRUE(TerrainGetGround(c.x, c.z, &g, &n, &s)) << c.set;
    EXPECT_EQ(s, 0) << c.set;  // on the road
    EXPECT_NEAR(n.y, 1.0f, 1e-3f);
    ASSERT_TRUE(BspLoad("track.bsp")) << c.set;
    StaticObjectList* l = StaticObjectListLoad("track.sol");
    ASSERT_TRUE(l);
    EXPECT_GE(l->Count(), c.walls_at_least) << c.set;
    // A point on the road is near the walls of its stretch; the walls pass
    // is handed the same volumes in the same order.
    std::vector<Volume*> near, volumes;
    l->ForEachNear(P(c.x, 0, c.z), [&](StaticObject* o) {
      if (o->volume) near.push_back(o->volume);
    });
    l->ForEachVolumeNear(P(c.x, 0, c.z), [&](Volume* v) { volumes.push_back(v); });
    EXPECT_FALSE(near.empty()) << c.set;
    EXPECT_EQ(volumes, near) << c.set;
    StaticObjectListFree(l);
    BspFree();
    BppFree();
    ResourceSetUnload(c.set);
  }
}

TEST(PhysTrackSetDeath, MissingAndWrongVersions) {
  ztest::KernelScope k(MemKernel());
  InFolder f(k.root());
  std::vector<uint8_t> sol;
  std::string err;
  ASSERT_TRUE(SoblWrite({}, 4.0f, &sol, &err));
  ResourceSetWriter w;
  ASSERT_TRUE(w.Add("old.sol", SOBL_TYPE, 1, sol.data(), sol.size(), false, &err));
  ASSERT_TRUE(w.Add("old.bpp", BPP_TYPE, 1, sol.data(), sol.size(), false, &err));
  std::vector<uint8_t> img = w.Build();
  ztest::WriteFile(k.file("old.trk"), std::string(img.begin(), img.end()));
  ResourceSetLoad("old.trk");
  EXPECT_PHYS_FATAL(k, StaticObjectListLoad("none.sol"), "Can't load static object list");
  EXPECT_PHYS_FATAL(k, StaticObjectListLoad("old.sol"), "ver == STATIC_OBJECT_LIST_VER");
  EXPECT_PHYS_FATAL(k, BppLoad("none.bpp"), "bpp not found: none.bpp");
  EXPECT_PHYS_FATAL(k, BppLoad("old.bpp"), "bad bpp version");
}

// A child index outside the node table is reported in the loader's four lines.
TEST(PhysTrackSetDeath, GroundTreeChildOutsideItsNodes) {
  ztest::KernelScope k(MemKernel());
  InFolder f(k.root());
  BppTree t = BppBuild({BppMakeTriangle(P(0, 0, 0), P(10, 0, 0), P(10, 0, 10), 0),
                        BppMakeTriangle(P(0, 0, 0), P(10, 0, 10), P(0, 0, 10), 0),
                        BppMakeTriangle(P(10, 0, 0), P(20, 0, 0), P(20, 0, 10), 0)});
  std::vector<uint8_t> img = BppWrite(t);
  const size_t nodes = BPP_HEADER_SIZE + t.tris.size() * BPP_TRIANGLE_SIZE;
  const int32_t last = (int32_t)t.nodes.size() - 1;
  struct Case { const char* name; size_t at; int32_t value; std::string line; } cases[] = {
      {"less.bpp", nodes + 20, last + 1, "node 0: less is outside range (" + std::to_string(last + 1) + " < 0 || " +
                                             std::to_string(last + 1) + " > " + std::to_string(last) + ")"},
      {"great.bpp", nodes + 24, -2, "node 0: great is outside range (-2 < 0 || -2 > " + std::to_string(last) + ")"},
  };
  ResourceSetWriter w;
  std::string err;
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = img;
    memcpy(bad.data() + c.at, &c.value, 4);
    ASSERT_TRUE(w.Add(c.name, BPP_TYPE, BPP_VERSION, bad.data(), bad.size(), false, &err)) << err;
  }
  std::vector<uint8_t> set = w.Build();
  ztest::WriteFile(k.file("bad.trk"), std::string(set.begin(), set.end()));
  ResourceSetLoad("bad.trk");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t from = k.LogText().size();
    EXPECT_DEATH(BppLoad(c.name), "");
    // The death ran in a child: the report is read from the shared log.
    std::string log = k.LogText().substr(std::min(from, k.LogText().size()));
    const std::string rule = "------------------------";
    size_t a = log.find(rule), b = log.find("fixup_tree: bogus data?"), l = log.find(c.line),
           e = log.find(rule, l == std::string::npos ? 0 : l), p = log.find("PLEASE ALERT AN ENGINEER IMMEDIATELY.");
    EXPECT_TRUE(a < b && b < l && l < e && e < p && p != std::string::npos) << log;
  }
}
