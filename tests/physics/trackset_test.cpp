// The track sets the builder made for the installation, and the loaders'
// refusal of missing or wrong resources.
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
  struct Case {
    const char* set;
    float x, z;
    int walls_at_least;
  } cases[] = {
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
  struct Case {
    const char* name;
    size_t at;
    int32_t value;
    std::string line;
  } cases[] = {
      {"less.bpp", nodes + 20, last + 1,
       "node 0: less is outside range (" + std::to_string(last + 1) + " < 0 || " + std::to_string(last + 1) + " > " +
           std::to_string(last) + ")"},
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

// On every built track the start grid changes no answer: the leaf of a
// lookup, cached or not, is the one a walk from the root finds, and a
// sphere the grid's bound calls clear of the ground is clear of it.
TEST(PhysTrackSet, GridLookupsAreTheRootWalksOnEveryTrack) {
  ztest::KernelScope k(MemKernel());
  InFolder f(ZORVO_DATA_DIR);
  auto root_leaf = [](const BppTree& t, float x, float z) {
    int32_t cur = t.root;
    for (;;) {
      const BppNode& nd = t.nodes[cur];
      bool great = nd.a * x + nd.b * z + nd.c > 0;
      int32_t next = great ? nd.great : nd.less;
      if (next < 0) return great ? nd.great_tri : nd.less_tri;
      cur = next;
    }
  };
  for (const char* set : {"hell.trk", "dundas.trk", "bemidji.trk", "hastings.trk", "heaven.trk", "kenyon.trk",
                          "limbo.trk", "nfield.trk", "uptown.trk"}) {
    SCOPED_TRACE(set);
    ResourceSetLoad(set);
    const BppTree* tp = BppLoad("track.bpp");
    ASSERT_TRUE(tp);
    const BppTree& t = *tp;
    EXPECT_FALSE(t.grid.cells.empty());
    float lox = INFINITY, loz = INFINITY, hix = -INFINITY, hiz = -INFINITY;
    for (const BppTriangle& tr : t.tris)
      for (const Point3D& v : tr.v) {
        lox = std::min(lox, v.x), hix = std::max(hix, v.x);
        loz = std::min(loz, v.z), hiz = std::max(hiz, v.z);
      }
    // Points a little past the ground's edges too, in rows a car drives
    // along (the cache keeps the last walk), each off the lattice.
    const float step = 1.3f;
    uint32_t seed = 1;
    auto jitter = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return (float)(seed >> 8) * (1.0f / 16777216.0f);
    };
    BppLeafCache cache;
    int leaf_wrong = 0, cached_wrong = 0, bound_wrong = 0, clear = 0;
    for (float z = loz - 10; z <= hiz + 10; z += step)
      for (float x = lox - 10; x <= hix + 10; x += step) {
        float px = x + jitter() * step, pz = z + jitter() * step;
        int want = root_leaf(t, px, pz);
        leaf_wrong += BppFindLeaf(t, px, pz) != want;
        cached_wrong += BppFindLeafCached(t, px, pz, &cache) != want;
        Point3D g, n;
        int s;
        if (!TerrainGetGround(px, pz, &g, &n, &s)) continue;
        for (float dy : {0.05f, 0.4f, 1.0f, 3.0f})
          for (float dist : {0.1f, 0.5f}) {
            if (!BppClearAbove(t, px, g.y + dy, pz, dist)) continue;
            clear++;
            bound_wrong += !(dy * n.y > dist);
          }
      }
    EXPECT_EQ(leaf_wrong, 0);
    EXPECT_EQ(cached_wrong, 0);
    EXPECT_EQ(bound_wrong, 0);
    EXPECT_GT(clear, 0) << "the bound spares no walk";
    BppFree();
    ResourceSetUnload(set);
  }
}
