// Ground tree, collision tree and static object list: readers, writers,
// refusal of bad images, and the queries.
#include <algorithm>
#include <cmath>
#include <random>

#include "phys_test_util.h"
#include "physics/bpp_local.h"
#include "physics/bsp.h"
#include "physics/bsp_local.h"
#include "physics/phys_vec_local.h"
#include "physics/staticlist.h"
#include "physics/terrain.h"
#include "physics/terrain_local.h"
#include "physics/volume.h"
#include "physics/volume_local.h"

using namespace phystest;
using namespace pv;

namespace {

// A bumpy ground mesh over [-50, 50]^2: a grid of triangles with varying heights.
std::vector<BppTriangle> Bumpy(int n) {
  std::vector<BppTriangle> t;
  float step = 100.0f / n;
  auto h = [](float x, float z) { return 0.3f * sinf(x * 0.2f) + 0.2f * cosf(z * 0.3f); };
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      float x0 = -50 + i * step, z0 = -50 + j * step, x1 = x0 + step, z1 = z0 + step;
      Point3D a = P(x0, h(x0, z0), z0), b = P(x1, h(x1, z0), z0), c = P(x1, h(x1, z1), z1), d = P(x0, h(x0, z1), z1);
      t.push_back(BppMakeTriangle(a, b, c, (i + j) % 3));
      t.push_back(BppMakeTriangle(a, c, d, 1));
    }
  return t;
}

bool InPlan(const BppTriangle& t, float x, float z, float margin) {
  auto side = [](const Point3D& p, const Point3D& q, float x, float z) {
    return (q.x - p.x) * (z - p.z) - (q.z - p.z) * (x - p.x);
  };
  float s0 = side(t.v[0], t.v[1], x, z), s1 = side(t.v[1], t.v[2], x, z), s2 = side(t.v[2], t.v[0], x, z);
  return (s0 >= margin && s1 >= margin && s2 >= margin) || (s0 <= -margin && s1 <= -margin && s2 <= -margin);
}

}  // namespace

TEST(PhysGroundTree, RoundTripAndBruteForce) {
  BppTree built = BppBuild(Bumpy(12));
  std::vector<uint8_t> img = BppWrite(built);
  BppTree t;
  std::string err;
  ASSERT_TRUE(BppParse(img.data(), img.size(), &t, &err)) << err;
  EXPECT_EQ(BppWrite(t), img);
  BppSetCurrent(&t);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-49.9f, 49.9f);
  int checked = 0;
  for (int i = 0; i < 3000; i++) {
    float x = u(rng), z = u(rng);
    int want = -1;
    for (size_t k = 0; k < t.tris.size(); k++)
      if (InPlan(t.tris[k], x, z, 0.05f)) want = (int)k;  // clear of the 1 mm snap
    if (want < 0) continue;                               // too near an edge to tell
    checked++;
    Point3D g, n;
    int s;
    ASSERT_TRUE(TerrainGetGround(x, z, &g, &n, &s));
    const BppTriangle& w = t.tris[want];
    EXPECT_NEAR(g.y, -(w.a * x + w.c * z + w.d) / w.b, 1e-4f);
    EXPECT_EQ(s, w.surface) << x << " " << z;
    // The segment query finds the same ground.
    Point3D a = P(x, 5, z), b = P(x, -5, z), hit;
    ASSERT_TRUE(TerrainIntersect(&a, &b, &hit, &n));
    EXPECT_NEAR(hit.y, g.y, 2e-3f);
  }
  EXPECT_GT(checked, 2500);
  Point3D out = P(80, 1, 80);
  EXPECT_FALSE(TerrainSnapToGround(&out));
  EXPECT_EQ(TerrainGetHeight(80, 80), 0.0f);
  BppSetCurrent(nullptr);
}

TEST(PhysGroundTree, QueryEdgeCases) {
  // One node splitting at x = 1: less side (x <= 1) triangle 0, great side triangle 1 (vertical).
  BppTree t;
  t.tris.push_back(BppMakeTriangle(P(-10, 2, -10), P(10, 2, -10), P(0, 2, 10), 0));
  t.tris.push_back(BppMakeTriangle(P(0, 0, 0), P(0, 5, 0), P(0, 0, 5), 3));
  t.nodes.push_back(BppNode{1, 0, -1, 0, 1, -1, -1});
  BppSetCurrent(&t);
  EXPECT_EQ(BppFindLeaf(t, 1.0f, 0.0f), 0);  // on the line: less side
  EXPECT_EQ(BppFindLeaf(t, 1.01f, 0.0f), 1);
  EXPECT_EQ(TerrainGetHeight(5.0f, 0.0f), 0.0f);  // vertical triangle: no ground
  // 1.0004 is located as 1.000 (less side) and still evaluated at 1.0004.
  Point3D g, n;
  int s;
  ASSERT_TRUE(TerrainGetGround(1.0004f, 0.0f, &g, &n, &s));
  EXPECT_EQ(g.x, 1.0004f);
  // A segment ending on the plane inside the triangle crosses at its end;
  // one lying along the ground above it crosses nothing.
  Point3D a = P(0, 5, 0), e = P(0, 2, 0), hit;
  ASSERT_TRUE(TerrainIntersect(&a, &e, &hit, &n));
  EXPECT_EQ(hit.y, 2.0f);
  Point3D p0 = P(-2, 3, 0), p1 = P(0.5f, 3, 0);
  EXPECT_FALSE(TerrainIntersect(&p0, &p1, &hit, &n));
  BppSetCurrent(nullptr);
}

TEST(PhysGroundTree, BadImagesAreRefused) {
  BppTree t = BppBuild(Bumpy(2));
  std::vector<uint8_t> good = BppWrite(t);
  size_t nodes = BPP_HEADER_SIZE + t.tris.size() * BPP_TRIANGLE_SIZE;
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
    size_t cut;
  } cases[] = {
      {"short header", 0, 0, 10},
      {"triangle count too large", 0, 100000, 0},
      {"negative triangle count", 0, -1, 0},
      {"root outside", 16, 9999, 0},
      {"less child outside", nodes + 20, 9999, 0},
      {"leaf triangle outside", nodes + 12, 9999, 0},
      {"great child back to the root: cycle", nodes + 24, 0, 0},
      {"partial node", 0, 0, 3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> img = good;
    if (c.cut)
      img.resize(c.cut == 10 ? 10 : img.size() - c.cut);
    else if (std::string(c.what).find("leaf") != std::string::npos) {
      // Make node 0's less side a leaf with a bad triangle.
      put_i32(img.data() + nodes + 20, -1);
      put_i32(img.data() + c.at, c.value);
    } else {
      put_i32(img.data() + c.at, c.value);
    }
    BppTree out;
    std::string err;
    EXPECT_FALSE(BppParse(img.data(), img.size(), &out, &err)) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
  }
}

TEST(PhysCollisionTree, RoundTripQueriesAndRefusals) {
  // A floor and a wall at x = 5.
  std::vector<BspPoly> tris = {
      BspMakePoly(P(-10, 0, -10), P(-10, 0, 10), P(10, 0, 10)),
      BspMakePoly(P(-10, 0, -10), P(10, 0, 10), P(10, 0, -10)),
      BspMakePoly(P(5, 0, -10), P(5, 10, -10), P(5, 10, 10)),
      BspMakePoly(P(5, 0, -10), P(5, 10, 10), P(5, 0, 10)),
  };
  BspTree built = BspBuild(tris);
  std::vector<uint8_t> img = BspWrite(built);
  BspTree t;
  std::string err;
  ASSERT_TRUE(BspParse(img.data(), img.size(), &t, &err)) << err;
  EXPECT_EQ(BspWrite(t), img);
  BspSetCurrent(&t);
  Point3D s = P(0, 1, 0), e = P(9, 1, 0), hit, n;
  ASSERT_GE(BspSegmentCast(&s, &e, &hit), 0);
  EXPECT_NEAR(hit.x, 5.0f, 1e-4f);
  // Starting on a polygon inside its edges: hit at the start.
  Point3D on = P(1, 0, 1), below = P(1, -3, 1);
  ASSERT_GE(BspSegmentCast(&on, &below, &hit), 0);
  EXPECT_EQ(hit.y, 0.0f);
  // Parallel to the floor, above it: misses the floor (and the wall is not reached).
  Point3D a = P(-5, 2, 0), b = P(2, 2, 0);
  EXPECT_LT(BspSegmentCast(&a, &b, &hit), 0);
  // Nearest: 0.5 above the floor within 1; exactly r away is not found.
  Point3D p = P(0, 0.5f, 0);
  ASSERT_GE(BspNearest(&p, 1.0f, &hit, &n), 0);
  EXPECT_NEAR(n.y, 1.0f, 1e-5f);
  Point3D q = P(0, 2.0f, 0);
  EXPECT_LT(BspNearest(&q, 2.0f, &hit, &n), 0);
  BspSetCurrent(nullptr);

  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } bad[] = {
      {"polygon offset 0", 0, 0},
      {"polygon outside", 0, 1u << 30},
      {"child outside", 4, 1u << 30},
      {"child is the root", 4, 0},
  };
  for (const Case& c : bad) {
    std::vector<uint8_t> m = img;
    put_u32(m.data() + c.at, c.value);
    if (std::string(c.what) == "child is the root") {
      // The first child slot pointing back to node 0 at offset 0 reads as "none";
      // point node 0's child at node 1 and node 1's child back at node 1.
      put_u32(m.data() + 4, 12);
      put_u32(m.data() + 12 + 4, 12);
    }
    BspTree o;
    EXPECT_FALSE(BspParse(m.data(), m.size(), &o, &err)) << c.what;
  }
}

TEST(PhysStaticList, RoundTripAndContents) {
  ztest::KernelScope k(MemKernel());
  std::vector<SoblObjectDesc> objs(4);
  for (auto& o : objs) identity(o.place);
  objs[0].id = 5;
  objs[0].volume_type = BOX_TYPE;
  objs[0].place.origin = P(10, 1, 0);
  objs[0].half[0] = 1;
  objs[0].half[1] = 1;
  objs[0].half[2] = 1;
  objs[0].face_flags = 1;
  objs[1].id = 6;
  objs[1].volume_type = 0;
  objs[2].id = 7;
  objs[2].volume_type = SPHERE_TYPE;
  objs[2].radius = 0.5f;
  objs[2].centre = P(0, 1, 0);
  objs[2].place.origin = P(-20, 0, 3);
  objs[3].id = 8;
  objs[3].volume_type = TUBE_TYPE;
  objs[3].radius = 0.2f;
  objs[3].half_length = 2.0f;
  objs[3].place.origin = P(0, 0, 30);
  std::vector<uint8_t> img;
  std::string err;
  ASSERT_TRUE(SoblWrite(objs, 5.0f, &img, &err)) << err;
  // Garbage in a sphere's world centre is recomputed at load.
  put_f(img.data() + SOBL_HEADER_SIZE + 2 * SOBL_OBJECT_SIZE + 60 + 44, 12345.0f);
  std::unique_ptr<StaticObjectList> l(SoblParse(img.data(), img.size(), &err));
  ASSERT_TRUE(l) << err;
  ASSERT_EQ(l->Count(), 4);
  EXPECT_EQ(l->objects[1]->id, -1);
  EXPECT_EQ(l->Find(6), nullptr);
  EXPECT_EQ(l->Find(5)->volume->coll_class, STATIC_CLASS);
  EXPECT_EQ(static_cast<BoxVolume*>(l->Find(5)->volume)->face_flags, 1u);
  SphereVolume* sp = static_cast<SphereVolume*>(l->Find(7)->volume);
  EXPECT_NEAR(sp->world_centre.x, -20.0f, 1e-5f);
  EXPECT_NEAR(sp->world_centre.y, 1.0f, 1e-5f);
  TubeVolume* tb = static_cast<TubeVolume*>(l->Find(8)->volume);
  EXPECT_EQ(tb->coll_class, STATIC_CLASS);
  EXPECT_EQ(tb->end1.coll_class, VOLUME_CLASS);
  EXPECT_NEAR(tb->end2.centre.z, -2.0f, 1e-6f);
  // Each object is found from near it, and only there.
  auto near = [&](float x, float z, int id) {
    bool found = false;
    l->ForEachNear(P(x, 0, z), [&](StaticObject* o) { found |= o->id == id; });
    return found;
  };
  EXPECT_TRUE(near(12, 0, 5));
  EXPECT_TRUE(near(-21, 3, 7));
  EXPECT_TRUE(near(0, 28, 8));

  // Spread out, the tree lists an object only on the paths near it.
  std::vector<SoblObjectDesc> spread(6);
  for (size_t i = 0; i < spread.size(); i++) {
    identity(spread[i].place);
    spread[i].place.origin = P(i * 1000.0f, 0, 0);
    spread[i].id = (int)i;
    spread[i].volume_type = SPHERE_TYPE;
    spread[i].radius = 1;
  }
  std::vector<uint8_t> simg;
  ASSERT_TRUE(SoblWrite(spread, 5.0f, &simg, &err));
  std::unique_ptr<StaticObjectList> sl(SoblParse(simg.data(), simg.size(), &err));
  ASSERT_TRUE(sl);
  bool seen[6] = {};
  sl->ForEachNear(P(3000, 0, 2), [&](StaticObject* o) { seen[o->id] = true; });
  EXPECT_TRUE(seen[3]);
  EXPECT_FALSE(seen[5]);

  // An empty list: only the root.
  std::vector<uint8_t> empty;
  ASSERT_TRUE(SoblWrite({}, 5.0f, &empty, &err));
  std::unique_ptr<StaticObjectList> e(SoblParse(empty.data(), empty.size(), &err));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->nodes.size(), 1u);
}

TEST(PhysStaticList, BadImagesAreRefused) {
  ztest::KernelScope k(MemKernel());
  std::vector<SoblObjectDesc> objs(6);
  for (size_t i = 0; i < objs.size(); i++) {
    identity(objs[i].place);
    objs[i].place.origin = P(i * 1000.0f, 0, 0);
    objs[i].volume_type = SPHERE_TYPE;
    objs[i].radius = 1;
  }
  std::vector<uint8_t> good;
  std::string err;
  ASSERT_TRUE(SoblWrite(objs, 5.0f, &good, &err));
  int32_t m = get_i32(good.data() + 4);
  size_t idx = SOBL_HEADER_SIZE + objs.size() * SOBL_OBJECT_SIZE;
  size_t nodes = idx + m * 2;
  struct Case {
    const char* what;
    size_t at;
    int bytes;
    uint32_t value;
  } cases[] = {
      {"object count too large", 0, 4, 1000},
      {"index count too large", 4, 4, 100000},
      {"unknown volume type", SOBL_HEADER_SIZE + 52, 4, 0x41424344},
      {"index names no object", idx, 2, 60000},
      {"node entries past the index list", nodes + 2, 2, 60000},
      {"children outside the table", nodes + 4, 2, 65000},
      {"child leads back to the root", nodes + 8 * 1 + 4, 2, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> img = good;
    if (c.bytes == 4)
      put_u32(img.data() + c.at, c.value);
    else
      put_u16(img.data() + c.at, (uint16_t)c.value);
    if (std::string(c.what) == "child leads back to the root") {
      // Node 1 (a child of the root) gets the root's own children.
      uint16_t rc = get_u16(img.data() + nodes + 4);
      if (rc == 0) continue;
      put_u16(img.data() + nodes + 8 * rc + 4, rc);
    }
    std::unique_ptr<StaticObjectList> l(SoblParse(img.data(), img.size(), &err));
    EXPECT_FALSE(l) << c.what;
  }
}

// The start grid only shortens the walk: every point, on lines, on cell
// borders, outside the ground and not a number, finds the leaf the walk
// from the root finds.
TEST(PhysGroundTree, StartGridFindsTheRootWalkLeaf) {
  for (float turn : {0.0f, 0.5236f, 1.1f}) {
    std::vector<BppTriangle> tris = Bumpy(12);
    float cs = cosf(turn), sn = sinf(turn);
    for (BppTriangle& t : tris) {
      for (Point3D& v : t.v) v = P(1200 + v.x * cs - v.z * sn, v.y, -800 + v.x * sn + v.z * cs);
      t = BppMakeTriangle(t.v[0], t.v[1], t.v[2], t.surface);
    }
    BppTree t = BppBuild(tris);
    ASSERT_FALSE(t.grid.cells.empty());
    BppTree plain = t;
    plain.grid = BppGrid{};
    std::vector<std::pair<float, float>> pts;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-70, 70);
    for (int i = 0; i < 20000; i++) {
      float x = u(rng), z = u(rng);
      if (i % 3 == 0) x = roundf(x / (100.0f / 12)) * (100.0f / 12);  // on the mesh lines
      pts.push_back({1200 + x * cs - z * sn, -800 + x * sn + z * cs});
    }
    const BppGrid& g = t.grid;
    for (int i = 0; i <= g.nx; i++)
      for (float dz : {0.0f, 1.3f, 7.7f}) {
        float x = g.x0 + i / g.inv_cell;
        pts.push_back({x, g.z0 + dz});
        pts.push_back({nextafterf(x, -INFINITY), g.z0 + i / g.inv_cell * 0.5f + dz});
      }
    for (const BppNode& nd : t.nodes) {
      if (fabsf(nd.b) < 0.5f) continue;
      float x = 1200 + u(rng);
      pts.push_back({x, -(nd.a * x + nd.c) / nd.b});  // on a node's line
    }
    pts.push_back({NAN, 0});
    pts.push_back({INFINITY, -800});
    pts.push_back({1200, -INFINITY});
    pts.push_back({1e9f, 1e9f});
    for (auto [x, z] : pts) ASSERT_EQ(BppFindLeaf(t, x, z), BppFindLeaf(plain, x, z)) << turn << " " << x << " " << z;
  }
}

TEST(PhysGroundTree, StartGridOfAnotherTreeIsIgnored) {
  BppTree t = BppBuild(Bumpy(4));
  ASSERT_FALSE(t.grid.cells.empty());
  // The nodes replaced by hand: one line at x = 1, the stale grid unused.
  t.nodes.assign(1, BppNode{1, 0, -1, 0, 1, -1, -1});
  t.root = 0;
  EXPECT_EQ(BppFindLeaf(t, 0.0f, 0.0f), 0);
  EXPECT_EQ(BppFindLeaf(t, 30.0f, 20.0f), 1);
  BppIndex(&t);
  EXPECT_EQ(BppFindLeaf(t, 30.0f, 20.0f), 1);
}

// A leaf cache only saves walks: a wheel's path of small steps over lines
// and cells, jumps, points off the ground and not a number, another tree
// at the same cache, a tree changed and indexed again, and walks too deep to
// keep all find the leaf of the plain walk.
TEST(PhysGroundTree, LeafCacheFindsTheWalkLeaf) {
  BppTree a = BppBuild(Bumpy(12)), b = BppBuild(Bumpy(5));
  ASSERT_NE(a.serial, b.serial);
  // A chain of 40 lines x = i: the point at x = 39.5 is 40 steps down.
  BppTree deep;
  for (int i = 0; i < 40; i++) {
    deep.nodes.push_back(BppNode{1, 0, -(float)i, i, i == 39 ? 40 : -1, -1, i == 39 ? -1 : i + 1});
    deep.tris.push_back(Bumpy(1)[0]);
  }
  deep.tris.push_back(Bumpy(1)[0]);
  deep.root = 0;
  BppIndex(&deep);
  std::mt19937 rng(5);
  std::normal_distribution<float> step(0, 0.4f);
  std::uniform_real_distribution<float> jump(-60, 60);
  BppLeafCache cache;
  float x = 0, z = 0;
  for (int i = 0; i < 20000; i++) {
    if (i % 500 == 0) x = jump(rng), z = jump(rng);
    x += step(rng);
    z += step(rng);
    const BppTree& t = (i / 1000) % 3 == 0 ? a : (i / 1000) % 3 == 1 ? b : deep;
    float qx = &t == &deep ? fabsf(x) : x;
    ASSERT_EQ(BppFindLeafCached(t, qx, z, &cache), BppFindLeaf(t, qx, z)) << i << " " << qx << " " << z;
  }
  for (auto [px, pz] : {std::pair<float, float>{NAN, 0}, {0, NAN}, {INFINITY, 1}, {1e9f, -1e9f}, {3, 3}})
    EXPECT_EQ(BppFindLeafCached(a, px, pz, &cache), BppFindLeaf(a, px, pz)) << px << " " << pz;
  // The same nodes changed by hand and indexed again: the cached walk is
  // not trusted.
  BppFindLeafCached(a, 3, 3, &cache);
  for (BppNode& nd : a.nodes) std::swap(nd.less_tri, nd.great_tri), std::swap(nd.less, nd.great);
  BppIndex(&a);
  EXPECT_EQ(BppFindLeafCached(a, 3, 3, &cache), BppFindLeaf(a, 3, 3));
}

// Points high over the ground skip the walk; every answer, near and far,
// steep ground and none included, is the one the plain walk gives.
TEST(PhysGroundTree, NearGroundSkipsOnlyWhatIsFarAbove) {
  std::vector<BppTriangle> tris = Bumpy(10);
  // A steep wall and a raised block beside the bumpy square.
  tris.push_back(BppMakeTriangle(P(60, 0, 0), P(61, 30, 0), P(60, 0, 10), 2));
  tris.push_back(BppMakeTriangle(P(70, 5, 0), P(80, 5, 0), P(70, 5, 10), 1));
  BppTree t = BppBuild(tris);
  BppTree plain = t;
  plain.grid = BppGrid{};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> ux(-60, 90), uz(-60, 60), uy(-2, 12), ud(0.05f, 2.0f);
  int skipped = 0;
  for (int i = 0; i < 20000; i++) {
    Point3D p = P(ux(rng), uy(rng), uz(rng));
    float d = ud(rng);
    skipped += BppClearAbove(t, p.x, p.y, p.z, d);
    Point3D f1 = P(9, 9, 9), n1 = f1, f2 = f1, n2 = f1;
    int s1 = -7, s2 = -7;
    BppSetCurrent(&t);
    bool a = TerrainNearGround(&p, d, &f1, &n1, &s1);
    BppSetCurrent(&plain);
    bool b = TerrainNearGround(&p, d, &f2, &n2, &s2);
    ASSERT_EQ(a, b) << p.x << " " << p.y << " " << p.z << " " << d;
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(f1.y, f2.y);
    EXPECT_EQ(n1.y, n2.y);
  }
  BppSetCurrent(nullptr);
  EXPECT_GT(skipped, 5000);                         // the skip is taken where it can be
  EXPECT_FALSE(BppClearAbove(plain, 0, 50, 0, 1));  // no grid, no skip
}

// A group of spheres skips its walks only where every sphere's own test
// would have: groups high and low, over flat, steep and no ground.
TEST(PhysGroundTree, GroupClearOnlyWhereEverySphereIs) {
  std::vector<BppTriangle> tris = Bumpy(10);
  tris.push_back(BppMakeTriangle(P(60, 0, 0), P(61, 30, 0), P(60, 0, 10), 2));
  tris.push_back(BppMakeTriangle(P(70, 5, 0), P(80, 5, 0), P(70, 5, 10), 1));
  BppTree t = BppBuild(tris);
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> ux(-60, 90), uz(-60, 60), uy(-2, 14), off(-2.5f, 2.5f), ur(0.05f, 0.8f);
  int skipped = 0;
  for (int i = 0; i < 20000; i++) {
    Point3D o = P(ux(rng), uy(rng), uz(rng));
    Point3D c[8];
    float r[8];
    float x0 = INFINITY, z0 = INFINITY, x1 = -INFINITY, z1 = -INFINITY, bottom = INFINITY, rmax = 0, h = 0;
    for (int k = 0; k < 8; k++) {
      c[k] = P(o.x + off(rng), o.y + 0.3f * off(rng), o.z + off(rng));
      r[k] = ur(rng);
      x0 = std::min(x0, c[k].x), x1 = std::max(x1, c[k].x);
      z0 = std::min(z0, c[k].z), z1 = std::max(z1, c[k].z);
      bottom = std::min(bottom, c[k].y - r[k]);
      rmax = std::max(rmax, r[k]);
      h = std::max(h, fabsf(c[k].y));
    }
    if (!BppBoxClearAbove(t, x0, z0, x1, z1, bottom, rmax, h)) continue;
    skipped++;
    for (int k = 0; k < 8; k++)
      ASSERT_TRUE(BppClearAbove(t, c[k].x, c[k].y, c[k].z, r[k]))
          << i << " sphere " << k << " at " << c[k].x << " " << c[k].y << " " << c[k].z << " r " << r[k];
  }
  EXPECT_GT(skipped, 3000);  // the group skip is taken where it can be
  BppTree plain = t;
  plain.grid = BppGrid{};
  EXPECT_FALSE(BppBoxClearAbove(plain, 0, 0, 1, 1, 50, 1, 50));         // no grid
  EXPECT_FALSE(BppBoxClearAbove(t, 1e6f, 0, 1e6f + 1, 1, 50, 1, 50));   // off the grid
  EXPECT_FALSE(BppBoxClearAbove(t, NAN, 0, 1, 1, 50, 1, 50));           // no place
  EXPECT_FALSE(BppBoxClearAbove(t, 59.5f, 2, 61.5f, 4, 40, 0.5f, 40));  // over the steep wall
}
