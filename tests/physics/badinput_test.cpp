// Bounded random damage to valid images of every reader: each damaged image
// is refused or, when it still reads, queried without harm.
#include <random>

#include "phys_test_util.h"
#include "physics/bpp_local.h"
#include "physics/bsp.h"
#include "physics/bsp_local.h"
#include "physics/obstacle.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "physics/staticlist.h"
#include "physics/terrain.h"
#include "physics/terrain_local.h"
#include "physics/volume.h"
#include "tools/trackgen/trackgen.h"

using namespace phystest;
using namespace pv;

namespace {

// Damage starts from images that are known to be good and spoils each one in one randomly chosen
// way. The description below is parsed and generated into a ground image, a collision image and an
// object list, and fresh damage is applied to each on every pass. A reader may refuse the result,
// but whatever it accepts is made current where needed and queried at once. The second test does
// the same to a stream of obstacle records, after checking single bad fields. Fixed seeds make
// every run draw the same damage.
const char* kDesc =
    "name bad\nclosed 1\nspacing 10\nwidth 12\nverge 4\npoint 0 0\npoint 0 100\npoint 60 140\npoint 120 80\n"
    "point 100 0\nsphere 5 1 5 1\ntube -20 1 20 0.2 1\nbox 30 1 30 1 1 1\n";

std::vector<uint8_t> Damage(const std::vector<uint8_t>& in, std::mt19937& rng) {
  std::vector<uint8_t> v = in;
  switch (rng() % 4) {
    case 0:  // a few flipped bytes
      // The bound is drawn again on each pass, so between one and four flips happen, with short
      // runs likelier. The XOR value is 1 to 255, never 0, so each flip really changes its byte.
      for (int k = 0; k < 1 + (int)(rng() % 4) && !v.empty(); k++) v[rng() % v.size()] ^= (uint8_t)(1 + rng() % 255);
      break;
    case 1:  // cut short
      v.resize(rng() % (v.size() + 1));
      break;
    case 2:  // a wild 32-bit word at a word boundary
      if (v.size() >= 4) {
        size_t at = (rng() % (v.size() / 4)) * 4;
        // Half the words are fully random and half are small, from -16 to 47 in wrapped unsigned
        // form, since values near zero look like plausible counts and indices and reach deeper
        // checks.
        uint32_t w = (rng() % 2) ? rng() : (uint32_t)(int32_t)(rng() % 64) - 16;
        put_u32(v.data() + at, w);
      }
      break;
    default:  // bytes appended
      for (int k = 0; k < 1 + (int)(rng() % 40); k++) v.push_back((uint8_t)rng());
      break;
  }
  return v;
}

}  // namespace

TEST(PhysBadInput, DamagedTrackImages) {
  ztest::KernelScope k(MemKernel());
  TrackDesc d;
  TrackBuild b;
  std::string err;
  ASSERT_TRUE(TrackParse(kDesc, &d, &err)) << err;
  ASSERT_TRUE(TrackGenerate(d, &b, &err)) << err;
  std::mt19937 rng(1234);
  int read_back[3] = {0, 0, 0};
  for (int i = 0; i < 1500; i++) {
    std::vector<uint8_t> g = Damage(b.bpp, rng);
    BppTree t;
    if (BppParse(g.data(), g.size(), &t, &err)) {
      read_back[0]++;
      BppSetCurrent(&t);
      for (int q = 0; q < 20; q++) {
        Point3D p = P((float)(rng() % 300) - 100, 5, (float)(rng() % 300) - 100), e = P(p.x, -5, p.z), hit, n, foot;
        int s;
        TerrainGetHeight(p.x, p.z);
        TerrainIntersectSurface(&p, &e, &hit, &n, &s);
        TerrainNearGround(&p, 10.0f, &foot, &n, &s);
      }
      // The current tree points at the local t, so it is cleared before t goes out of scope.
      BppSetCurrent(nullptr);
    }
    std::vector<uint8_t> c = Damage(b.bsp, rng);
    BspTree bt;
    if (BspParse(c.data(), c.size(), &bt, &err)) {
      read_back[1]++;
      BspSetCurrent(&bt);
      Point3D p = P((float)(rng() % 200) - 50, 0.5f, (float)(rng() % 200) - 50), e = P(p.x + 30, 0.5f, p.z), hit;
      BspSegmentCast(&p, &e, &hit);
      BspSetCurrent(nullptr);
    }
    std::vector<uint8_t> o = Damage(b.sol, rng);
    std::unique_ptr<StaticObjectList> l(SoblParse(o.data(), o.size(), &err));
    if (l) {
      read_back[2]++;
      int seen = 0;
      l->ForEachNear(P((float)(rng() % 200) - 50, 0, (float)(rng() % 200) - 50), [&](StaticObject*) { seen++; });
      // A damaged index may name one object many times, so the bound is 64 calls per object, and a
      // list without objects must give none.
      EXPECT_LE(seen, l->Count() * 64);
    }
  }
  // Damage that misses the structure (a vertex, a float) still reads.
  EXPECT_GT(read_back[0], 0);
  EXPECT_GT(read_back[1], 0);
  EXPECT_GT(read_back[2], 0);
}

TEST(PhysBadInput, CreationRecordsAndStreams) {
  unsigned char ob[OBSTACLE_DATA_SIZE];
  PhobMakeObstacleData(ob, 200, 100, P(0, 1, 0), 0, P(1, 1, 1), OBSTACLE_BALL);
  std::string err;
  EXPECT_TRUE(PhobValidateRecord(ob, sizeof ob, &err)) << err;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"size 7", 4, 7},
      {"size past the buffer", 4, 400},
      {"size over 484", 4, 600},
      {"short obstacle", 4, 40},
      {"zero mass", 8, 0},
      {"negative inertia", 16, 0xbf800000u},
      {"unknown tag", 0, FOURCC("ZZZZ")},
  };
  // Each case patches a fresh copy, so exactly one field is wrong. Values are raw bits: 0xbf800000
  // is the float -1.
  for (const Case& c : cases) {
    unsigned char r[OBSTACLE_DATA_SIZE];
    memcpy(r, ob, sizeof r);
    put_u32(r + c.at, c.value);
    EXPECT_FALSE(PhobValidateRecord(r, sizeof r, &err)) << c.what;
  }
  // A stream of valid records, then random damage to it.
  std::vector<uint8_t> s;
  for (int i = 0; i < 5; i++) {
    unsigned char off[4];
    put_i32(off, i * 52);
    s.insert(s.end(), off, off + 4);
    s.insert(s.end(), ob, ob + sizeof ob);
  }
  unsigned char end[4];
  put_i32(end, -1);
  s.insert(s.end(), end, end + 4);
  ASSERT_TRUE(PhysValidateStream(s.data(), s.size(), &err)) << err;
  // Dropping the last 4 bytes leaves five whole records, so only the missing -1 can cause the
  // refusal.
  EXPECT_FALSE(PhysValidateStream(s.data(), s.size() - 4, &err));  // no end mark
  std::mt19937 rng(99);
  int accepted = 0;
  for (int i = 0; i < 3000; i++) {
    std::vector<uint8_t> d = Damage(s, rng);
    accepted += PhysValidateStream(d.data(), d.size(), &err);
  }
  EXPECT_GT(accepted, 0);
}
