// The physics world on a generated track: bodies on the ground, against the
// walls, obstacles, wobbles and checkpoints, stepped by the task's passes.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "phys_test_util.h"
#include "physics/ball.h"
#include "physics/bpp_local.h"
#include "physics/checkpt.h"
#include "physics/collide_local.h"
#include "physics/obstacle.h"
#include "physics/phys_replay_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "physics/terrain.h"
#include "physics/volume.h"
#include "tools/trackgen/trackgen.h"
#include "useful/resource.h"
#include "useful/stream.h"

using namespace phystest;
using namespace pv;

namespace {

const char* kStraight = R"(
name straight
width 20
verge 8
walls 1
wall_height 1.2
point 0 -200
point 0 400
tube 5 1 50 0.2 1.0 77
)";

// A race of the given records on a track built from a description, stepped
// on this thread without the background task.
class World {
 public:
  World(const std::string& desc, const std::vector<std::vector<unsigned char>>& recs) : k_(MemKernel()) {
    EXPECT_TRUE(getcwd(cwd_, sizeof cwd_));
    EXPECT_EQ(chdir(k_.root().c_str()), 0);
    EXPECT_TRUE(ResourceBegin(".", "."));
    TrackDesc d;
    std::string err;
    EXPECT_TRUE(TrackParse(desc, &d, &err)) << err;
    EXPECT_TRUE(TrackGenerate(d, &build_, &err)) << err;
    ResourceSetWriter w;
    EXPECT_TRUE(w.Add("track.bpp", BPP_TYPE, BPP_VERSION, build_.bpp.data(), build_.bpp.size(), false, &err));
    EXPECT_TRUE(
        w.Add("track.sol", SOBL_TYPE, STATIC_OBJECT_LIST_VER, build_.sol.data(), build_.sol.size(), false, &err));
    std::vector<uint8_t> img = w.Build();
    ztest::WriteFile(k_.file("test.trk"), std::string(img.begin(), img.end()));
    ResourceSetLoad("test.trk");
    BppLoad("track.bpp");
    PhysTaskSetStaticListName("track.sol");
    stream_ = MemStreamCreate(PHYSICS_STREAM_SIZE);
    MemStreamPtr* p = MemStreamOpen(stream_);
    int off = 0;
    for (const auto& r : recs) {
      MemStreamPutInt(p, off);
      MemStreamPutBytes(p, r.data(), (int)r.size());
      off += 52;
    }
    MemStreamPutInt(p, -1);
    MemStreamClose(p);
    PhysicsSetTickCount(0);
    PhysTaskBegin(stream_);
  }
  ~World() {
    PhysTaskEnd();
    MemStreamFree(stream_);
    BppFree();
    ResourceFreeAll();
    ResourceEnd();
    PhysTaskSetStaticListName("track.sol");
    if (chdir(cwd_) != 0) ADD_FAILURE();
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; i++) {
      PhysTaskCollide();
      PhysTaskStepObjects();
      PhysicsAddTick();
    }
  }
  PhobDyno* Dyno(int i) { return PhysTaskGetPhob(i)->AsDyno(); }
  ztest::KernelScope k_;
  TrackBuild build_;

 private:
  char cwd_[4096] = {};
  MemStream* stream_ = nullptr;
};

std::vector<unsigned char> BallRec(const Point3D& at, int slot) {
  std::vector<unsigned char> r(BALL_DATA_SIZE);
  PhobMakeBallData(r.data(), 5000, 20000, at, 20, 5000, 0.6f, 10, slot);
  return r;
}

std::vector<unsigned char> ObstacleRec(const Point3D& at, int kind, float size = 1.0f) {
  std::vector<unsigned char> r(OBSTACLE_DATA_SIZE);
  PhobMakeObstacleData(r.data(), 200, 100, at, 0, P(size, size, size), kind);
  return r;
}

}  // namespace

TEST(PhysWorld, GroundTreeOfTheGeneratedTracksAgainstBruteForce) {
  for (const char* name : {"hell", "dundas"}) {
    std::ifstream in(std::string(ZORVO_SOURCE_DIR) + "/data/tracks/" + name + ".txt");
    std::stringstream ss;
    ss << in.rdbuf();
    TrackDesc d;
    TrackBuild b;
    std::string err;
    ASSERT_TRUE(TrackParse(ss.str(), &d, &err)) << err;
    ASSERT_TRUE(TrackGenerate(d, &b, &err)) << err;
    BppTree t;
    ASSERT_TRUE(BppParse(b.bpp.data(), b.bpp.size(), &t, &err)) << err;
    BppSetCurrent(&t);
    int checked = 0;
    for (size_t i = 0; i < b.centre.size(); i += 3) {
      // Points across the road at each sampled centre point.
      for (float off : {-7.3f, -2.1f, 0.4f, 3.3f, 12.6f}) {
        Point3D c = b.centre[i];
        float x = c.x + off * 0.7f, z = c.z + off * 0.7f;
        // Brute force: the triangles whose plan holds the point clearly.
        int hits = 0;
        float want = 0;
        for (const BppTriangle& tr : t.tris) {
          auto side = [&](const Point3D& p, const Point3D& q) {
            return (q.x - p.x) * (z - p.z) - (q.z - p.z) * (x - p.x);
          };
          float s0 = side(tr.v[0], tr.v[1]), s1 = side(tr.v[1], tr.v[2]), s2 = side(tr.v[2], tr.v[0]);
          float m = 0.05f;
          if ((s0 > m && s1 > m && s2 > m) || (s0 < -m && s1 < -m && s2 < -m)) {
            hits++;
            want = -(tr.a * x + tr.c * z + tr.d) / tr.b;
          }
        }
        if (hits != 1) continue;  // off the ground, on an edge, or where verges overlap
        checked++;
        Point3D g, n;
        int s;
        ASSERT_TRUE(TerrainGetGround(x, z, &g, &n, &s)) << name << " " << x << " " << z;
        EXPECT_NEAR(g.y, want, 1e-3f) << name << " " << x << " " << z;
      }
    }
    EXPECT_GT(checked, 100) << name;
    BppSetCurrent(nullptr);
  }
}

TEST(PhysWorld, BallDropsBouncesAndSettles) {
  World w(kStraight, {BallRec(P(0, 3.0f, 0), 0)});
  PhobDyno* b = w.Dyno(0);
  float r = 20 * 0.0254f;
  float top_after_impact = -1, lowest = 10;
  bool hit = false;
  for (int i = 0; i < 400; i++) {
    w.Tick();
    float y = b->place.origin.y;
    lowest = fminf(lowest, y);
    if (!hit && y < r) hit = true;
    if (hit && b->velocity.y > 0) top_after_impact = fmaxf(top_after_impact, y);
  }
  EXPECT_TRUE(hit);
  EXPECT_LT(top_after_impact, 3.0f);  // no energy from nowhere
  // At rest the spring carries the weight: r - m g / k above the ground.
  float k = 0.36f * 5000 * 175.19684f;
  float rest = r - b->mass * 9.81f / k;
  EXPECT_NEAR(b->place.origin.y, rest, 0.01f);
  EXPECT_LT(len(b->velocity), 0.01f);
  EXPECT_GT(lowest, 0.0f);
}

TEST(PhysWorld, BodiesAtRestDoNotDrift) {
  World w(kStraight, {BallRec(P(0, 0.5f, 10), 0), ObstacleRec(P(4, 0.5f, 20), OBSTACLE_BOX)});
  w.Tick(400);
  PhobDyno* ball = w.Dyno(0);
  PhobDyno* box = w.Dyno(1);
  Point3D b0 = ball->place.origin, x0 = box->place.origin;
  w.Tick(10000);
  EXPECT_LT(len(sub(ball->place.origin, b0)), 1e-3f);
  EXPECT_LT(len(sub(box->place.origin, x0)), 1e-3f);
  EXPECT_GT(box->place.origin.y, 0.3f);  // stands on its corners
}

TEST(PhysWorld, BoxAgainstAWallStops) {
  World w(kStraight, {ObstacleRec(P(12, 0.6f, 100), OBSTACLE_BOX)});
  Obstacle* o = static_cast<Obstacle*>(w.Dyno(0));
  w.Tick(60);
  o->velocity = P(8, 0, 0);  // towards the right wall (inner face at x = 18)
  o->Wake();
  float most = 0;
  for (int i = 0; i < 300; i++) {
    w.Tick();
    most = fmaxf(most, o->place.origin.x);
  }
  EXPECT_LT(most, 18.0f);  // never through the wall
  EXPECT_GT(most, 16.0f);  // it did reach it
  EXPECT_LE(o->velocity.x, 0.01f);
  EXPECT_LT(len(o->velocity), 0.5f);
}

TEST(PhysWorld, ObstaclesSleepAndWake) {
  World w(kStraight, {ObstacleRec(P(0, 1.0f, 60), OBSTACLE_BALL), BallRec(P(-6, 0.6f, 60), 1)});
  Obstacle* o = static_cast<Obstacle*>(w.Dyno(0));
  PhobDyno* ball = w.Dyno(1);
  EXPECT_TRUE(o->awake);
  w.Tick(150);  // falls, settles, then a second at rest
  EXPECT_FALSE(o->awake);
  EXPECT_EQ(len(o->velocity), 0.0f);
  Point3D asleep = o->place.origin;
  w.Tick(100);
  EXPECT_EQ(o->place.origin.y, asleep.y);  // gravity does not act while asleep
  ball->velocity = P(6, 0, 0);
  bool woke = false;
  for (int i = 0; i < 200 && !woke; i++) {
    w.Tick();
    woke = o->awake;
  }
  EXPECT_TRUE(woke);
  w.Tick(60);
  EXPECT_GT(o->place.origin.x, 0.1f);  // knocked along
}

TEST(PhysWorld, BodyThroughACheckpointCrossesOnce) {
  std::vector<unsigned char> cp(CHECKPOINT_DATA_SIZE);
  PhobMakeCheckPointData(cp.data(), P(-10, 0, 50), P(10, 0, 50));
  World w(kStraight, {BallRec(P(0, 0.5f, 20), 0), cp});
  PhobDyno* b = w.Dyno(0);
  CheckPoint* gate = static_cast<CheckPoint*>(PhysTaskGetPhob(1));
  w.Tick(100);
  b->velocity = P(0, 0, 15);
  int crossings = 0;
  for (int i = 0; i < 400; i++) {
    Point3D from = b->place.origin;
    w.Tick();
    if (gate->IsCrossed(from, b->place.origin)) crossings++;
  }
  EXPECT_GT(b->place.origin.z, 60.0f);
  EXPECT_EQ(crossings, 1);
}

TEST(PhysWorld, WobbleSwingsAboutItsOrigin) {
  std::vector<unsigned char> wob(WOBBLE_DATA_SIZE);
  PhobMakeWobbleData(wob.data(), 100, 50, 77, 0.0f);
  World w(kStraight, {wob, BallRec(P(2, 1.0f, 50), 0)});
  Wobble* pole = static_cast<Wobble*>(w.Dyno(0));
  PhobDyno* ball = w.Dyno(1);
  Point3D origin = pole->place.origin;
  w.Tick(30);
  ball->velocity = P(8, 0, 0);
  bool swung = false;
  for (int i = 0; i < 200; i++) {
    w.Tick();
    swung |= pole->swing_ticks > 0;
    EXPECT_EQ(pole->place.origin.x, origin.x);
    // Held at -0.0872 before the rows are normalised again.
    EXPECT_LE(row(pole->place, 2).y, -0.086f);
  }
  EXPECT_TRUE(swung);
  EXPECT_EQ(pole->swing_ticks, 0);
  EXPECT_EQ(len(pole->angular_velocity), 0.0f);
  EXPECT_GT(row(pole->place, 2).y, -0.99f);  // it was knocked over, as far as the limit lets it
}

namespace {

// The crash events recorded: where, and how loud.
struct CrashEvent {
  Point3D at;
  float loudness;
};
std::vector<CrashEvent>& Crashes() {
  static std::vector<CrashEvent> c;
  return c;
}
void RecordCrash(int type, const void* data, int) {
  const unsigned char* e = static_cast<const unsigned char*>(data);
  if (type == REV_CRASH) Crashes().push_back({get_v(e + 4), get_f(e + 16)});
}

// The test track's cones: three rows of four across its right-hand run-off,
// set down 4 m over the ground as the world places its obstacles, with the
// cone model's extent and mass.
std::vector<std::vector<unsigned char>> TestTrackCones() {
  std::vector<std::vector<unsigned char>> recs;
  const float m = 8, dx = 0.4f, dy = 0.6f, dz = 0.4f;
  for (float z : {-1011.5f, -8.7f, 994.0f})
    for (float x : {11.0f, 13.0f, 15.0f, 17.0f}) {
      std::vector<unsigned char> r(OBSTACLE_DATA_SIZE);
      PhobMakeObstacleData(r.data(), m, 0, P(x, 4.0f, z), 0, P(dx, dy, dz), OBSTACLE_BALL);
      put_f(r.data() + 12, m * dy * dy * 10.749798f);
      put_f(r.data() + 16, m * dz * dz * 10.749798f);
      put_f(r.data() + 20, m * dx * dx * 10.749798f);
      recs.push_back(r);
    }
  return recs;
}

}  // namespace

// Twelve cones landing in the same tick are more pairs than there are crash
// sounds: each still sounds at most once in half a second while it rests on
// the ground, and once they sleep they record nothing. A body driven into a
// cone still makes a crash where it meets it.
TEST(PhysWorld, ConesSetDownTogetherSoundOnceAndAreQuietAtRest) {
  std::vector<std::vector<unsigned char>> recs = TestTrackCones();
  recs.push_back(BallRec(P(0, 0.6f, -20), 0));  // on the road, out of the way
  World w(ztest::ReadFile(std::string(ZORVO_SOURCE_DIR) + "/data/tracks/hell.txt"), recs);
  const int cones = 12;
  PhobDyno* ball = w.Dyno(cones);
  Crashes().clear();
  PhysReplaySetEventSink(RecordCrash);
  // The cones' ground contacts: on the ground beside the road.
  auto on_cone = [](const CrashEvent& c) { return c.at.x > 10.5f && c.at.y < 0.15f; };
  auto cone_crashes = [&] { return (int)std::count_if(Crashes().begin(), Crashes().end(), on_cone); };
  w.Tick(190);  // land at 0.86 s, rest for a second, sleep
  for (int i = 0; i < cones; i++) {
    Obstacle* o = static_cast<Obstacle*>(w.Dyno(i));
    EXPECT_FALSE(o->awake) << "cone " << i;
    EXPECT_LT(o->place.origin.y, 0.5f) << "cone " << i << " is not down";
  }
  // One crash each on landing and one half a second later, the second
  // hardly louder than nothing.
  EXPECT_GE(cone_crashes(), cones);
  EXPECT_LE(cone_crashes(), 2 * cones);
  for (const CrashEvent& c : Crashes())
    if (on_cone(c)) {
      EXPECT_LT(c.loudness, 0.01f);
    }

  Crashes().clear();
  w.Tick(625);  // ten seconds at rest
  EXPECT_EQ(cone_crashes(), 0);

  // The ball rolls down the run-off into the first cone of the middle row.
  Crashes().clear();
  ball->place.origin.x = 11;
  ball->velocity = P(0, 0, 8);
  bool hit = false;
  for (int i = 0; i < 200 && !hit; i++) {
    w.Tick();
    for (const CrashEvent& c : Crashes()) hit = hit || (c.at.y > 0.15f && fabsf(c.at.x - 11) < 0.5f);
  }
  EXPECT_TRUE(hit) << "no crash where the ball met the cone";
  EXPECT_TRUE(static_cast<Obstacle*>(w.Dyno(4))->awake);
  PhysReplaySetEventSink(nullptr);
}

// A restart puts the settled cones back at their start places, 4 m up: they
// fall and settle again instead of hanging there.
TEST(PhysWorld, ConesFallAgainAfterARestart) {
  World w(ztest::ReadFile(std::string(ZORVO_SOURCE_DIR) + "/data/tracks/hell.txt"), TestTrackCones());
  w.Tick(190);
  std::vector<float> settled;
  for (int i = 0; i < 12; i++) settled.push_back(w.Dyno(i)->place.origin.y);
  PhysTaskReset();
  EXPECT_GT(w.Dyno(0)->place.origin.y, 3.0f);  // back at the start place
  w.Tick(190);
  for (int i = 0; i < 12; i++) {
    EXPECT_NEAR(w.Dyno(i)->place.origin.y, settled[i], 0.05f) << "cone " << i;
    EXPECT_FALSE(static_cast<Obstacle*>(w.Dyno(i))->awake) << "cone " << i;
  }
}
