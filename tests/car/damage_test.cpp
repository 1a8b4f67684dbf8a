// Body damage on the car's models: dents moving vertices, the damage grid,
// the lower-detail models following, repair, replay events, the wheels'
// damage vertices, collision spheres from the body's extent, model ids.
#include <cmath>
#include <cstring>

#include "car_models.h"
#include "physics/car_local.h"
#include "physics/phobroot_local.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "physics/phys_vec_local.h"
#include "physics/volume.h"

using namespace cartest;
using namespace pv;

namespace {

// The main plate: x -1..1 in 0.1 m cells, z -2..2, at model height 0.5.
ModelData MainPlate(float u1 = 1.0f) {
  ModelData d;
  d.Plate(-1, -2, 1, 2, 0.5f, 20, 40, 0.0f, u1);
  return d;
}

Point3D Pos(const mrVertex& v) { return mk(v.x, v.y, v.z); }

int VertexAt(mrModel* m, float x, float z) {
  mrVertex* v;
  int n;
  mrModelGetVertices(m, &v, &n);
  for (int k = 0; k < n; k++)
    if (fabsf(v[k].x - x) < 1e-4f && fabsf(v[k].z - z) < 1e-4f) return k;
  ADD_FAILURE() << "no vertex at " << x << "," << z;
  return 0;
}

float Drop(mrModel* pristine, mrModel* live, int k) {
  mrVertex *p, *l;
  int n;
  mrModelGetVertices(pristine, &p, &n);
  mrModelGetVertices(live, &l, &n);
  return p[k].y - l[k].y;
}

// A race with damage on, the renderer, and one car whose body models are made
// by the test (model 0 given; the others absent unless added before Start).
struct DamageRace {
  RaceDamage damage{true};  // before the race's own kernel begins
  CarWorld w;
  GfxScope gfx;
  BodyModels models;
  Car* Start(const char* car = "zorvo") {
    auto rec = PlayerRecord(car, P(0, 0.6f, 0));
    models.Into(&rec);
    w.Begin({rec});
    return w.GetCar();
  }
};

}  // namespace

TEST(CarDamage, DentsMoveTheVerticesWithinReach) {
  DamageRace r;
  r.models.Copy(0, MainPlate().Make("plate"));
  Car* c = r.Start();
  ASSERT_TRUE(c);
  mrModel *p0 = r.models.pristine[0], *l0 = r.models.live[0];
  int centre = VertexAt(l0, 0, 0), near = VertexAt(l0, 0.3f, 0), out = VertexAt(l0, 0.3f, 0.2f);
  // The hit point in world coordinates above the plate's centre.
  Point3D bo;
  c->PointToWorld(&bo, &PhobAccess::BodyOffset(c));
  Point3D above = add(bo, P(0, 1.5f, 0));
  g_events.clear();
  PhysReplaySetEventSink(Sink);
  c->Impact(P(0, -741.6f, 0), above, 0);  // not above the threshold
  EXPECT_FALSE(CarPartsOf(*c).hit_flag);
  EXPECT_EQ(Drop(p0, l0, centre), 0.0f);
  EXPECT_TRUE(g_events.empty());
  // 800 N s: (800 - 741.6666) x 0.0026966294 x 0.016 = 0.0025 m per pass.
  const float twice = 2 * (800 - 741.6666f) * 0.0026966294f * PHYS_TICK_S;
  c->Impact(P(0, -800, 0), above, 0);
  EXPECT_TRUE(CarPartsOf(*c).hit_flag);
  EXPECT_NEAR(Drop(p0, l0, centre), twice, 1e-6f);
  EXPECT_NEAR(Drop(p0, l0, near), twice, 1e-6f);  // 0.3 m aside, within reach twice
  EXPECT_EQ(Drop(p0, l0, out), 0.0f);             // just outside the 0.6 m reach
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0][0], CAR_EVENT_DENT);
  Point3D ep, ej;
  int en;
  CarDecodeDent(&g_events[0][1], &ep, &ej, &en);
  EXPECT_EQ(en, c->car_number);
  EXPECT_NEAR(ep.y, 1.5f, 0.05f);
  EXPECT_NEAR(ej.y, -800.0f, 1.0f);
  PhysReplaySetEventSink(nullptr);
  // The largest move, 0.64 m, carries the nearest vertex out of reach for
  // the second pass: it moves once.
  CarRepair(*c);
  c->Deform(P(0, -20000, 0), P(0, 1.5f, 0));
  EXPECT_NEAR(Drop(p0, l0, centre), 0.64f, 1e-5f);
  EXPECT_NEAR(Drop(p0, l0, near), 0.64f, 1e-5f);
  // A network car's dent marks the grid and moves nothing.
  CarRepair(*c);
  c->Dent(P(0, -20000, 0), P(0, 1.5f, 0), true);
  EXPECT_EQ(Drop(p0, l0, centre), 0.0f);
  int marked = 0;
  for (uint16_t row : CarPartsOf(*c).damage_grid) marked += __builtin_popcount(row);
  EXPECT_GT(marked, 0);
}

TEST(CarDamage, GridMarksTheDentedTextureCells) {
  struct Case {
    const char* what;
    float u1;          // u across the plate runs 0..u1
    float hit_x;       // hit above this plate x, at z = 0
    uint16_t columns;  // expected columns of the rows hit
  };
  // 800 N s reaches plate vertices up to 0.3 m aside; v runs 0.375..0.625
  // with the margins: rows 5 to 8.
  const Case cases[] = {
      {"centre", 1.0f, 0.0f, 0x07F0},                       // u 0.30..0.70: columns 4-10
      {"texture coordinates past 1", 6.0f, -0.6f, 0xFFF8},  // u 0.25..2.15: columns 3-15 only
  };
  for (const Case& k : cases) {
    DamageRace r;
    r.models.Copy(0, MainPlate(k.u1).Make("plate"));
    Car* c = r.Start();
    ASSERT_TRUE(c);
    CarRepair(*c);
    c->Deform(P(0, -800, 0), P(k.hit_x / 1.3f, 1.5f, 0));
    for (int row = 0; row < 16; row++)
      EXPECT_EQ(CarPartsOf(*c).damage_grid[row], row >= 5 && row <= 8 ? k.columns : 0) << k.what << " row " << row;
  }
}

TEST(CarDamage, OnlyTheFirstSurfaceMarksTheGrid) {
  DamageRace r;
  ModelData d;
  d.Plate(-0.2f, 10, 0.2f, 10.4f, 0.5f, 2, 2);  // surface 0, far from the hit
  d.Plate(-1, -2, 1, 2, 0.5f, 20, 40);
  r.models.Copy(0, d.Make("two"));
  Car* c = r.Start();
  ASSERT_TRUE(c);
  c->Deform(P(0, -800, 0), P(0, 1.5f, 0));
  EXPECT_GT(Drop(r.models.pristine[0], r.models.live[0], VertexAt(r.models.live[0], 0, 0)), 0.004f);
  for (uint16_t row : CarPartsOf(*c).damage_grid) EXPECT_EQ(row, 0);
}

TEST(CarDamage, LowerDetailModelsFollowAndRepairRestoresAll) {
  DamageRace r;
  r.models.Copy(0, MainPlate().Make("plate0"));
  // Model 1: a coarser plate whose vertices lie 0.03 m off model 0's.
  ModelData lod;
  lod.Plate(-0.97f, -2, 1.03f, 2, 0.5f, 10, 20);
  r.models.Copy(1, lod.Make("plate1"));
  Car* c = r.Start();
  ASSERT_TRUE(c);
  mrModel *p1 = r.models.pristine[1], *l1 = r.models.live[1];
  // Model 0 maps to itself; model 1's vertices to their nearest model-0 vertex.
  ASSERT_TRUE(CarPartsOf(*c).vertex_maps[0] && CarPartsOf(*c).vertex_maps[1]);
  EXPECT_EQ(CarPartsOf(*c).vertex_maps[0][123], 123);
  EXPECT_EQ(CarPartsOf(*c).vertex_maps[1][0], VertexAt(r.models.live[0], -1, -2));
  EXPECT_EQ(CarPartsOf(*c).vertex_maps[1][VertexAt(l1, 0.03f, 0)], VertexAt(r.models.live[0], 0, 0));
  EXPECT_EQ(CarPartsOf(*c).vertex_maps[2], nullptr);  // absent models have no map
  c->Deform(P(0, -800, 0), P(0, 1.5f, 0));
  // The model-1 vertex over the dent moves as its model-0 vertex did; one far
  // from it keeps its own place.
  EXPECT_NEAR(Drop(p1, l1, VertexAt(l1, 0.03f, 0)),
              Drop(r.models.pristine[0], r.models.live[0], VertexAt(r.models.live[0], 0, 0)), 1e-6f);
  mrVertex *pv, *lv;
  int n;
  mrModelGetVertices(p1, &pv, &n);
  mrModelGetVertices(l1, &lv, &n);
  int far = VertexAt(l1, 0.83f, 1.8f);
  EXPECT_EQ(lv[far].x, pv[far].x);
  EXPECT_EQ(lv[far].z, pv[far].z);
  // Live copies own their vertices: the pristine ones never move.
  EXPECT_EQ(pv[VertexAt(p1, 0.03f, 0)].y, 0.5f);
  CarRepair(*c);
  EXPECT_FALSE(CarPartsOf(*c).hit_flag);
  for (uint16_t row : CarPartsOf(*c).damage_grid) EXPECT_EQ(row, 0);
  for (int i = 0; i < 2; i++) {
    mrVertex *a, *b;
    int na, nb;
    mrModelGetVertices(r.models.pristine[i], &a, &na);
    mrModelGetVertices(r.models.live[i], &b, &nb);
    ASSERT_EQ(na, nb);
    for (int k = 0; k < na; k++) ASSERT_EQ(len2(sub(Pos(a[k]), Pos(b[k]))), 0.0f) << i << " " << k;
  }
}

TEST(CarDamage, ReplayEventsDentAndTakeDentsOut) {
  DamageRace r;
  r.models.Copy(0, MainPlate().Make("plate"));
  Car* c = r.Start();
  ASSERT_TRUE(c);
  mrModel *p0 = r.models.pristine[0], *l0 = r.models.live[0];
  int centre = VertexAt(l0, 0, 0);
  unsigned char ev[CAR_DENT_EVENT_SIZE];
  CarEncodeDent(ev, P(0, 1.5f, 0), P(0, -5000, 0), c->car_number);
  EXPECT_EQ(CarPlayDentEvent(ev, 0), CAR_DENT_EVENT_SIZE);
  EXPECT_GT(Drop(p0, l0, centre), 0.1f);
  EXPECT_TRUE(CarPartsOf(*c).hit_flag);
  // A jump backwards over the dent takes it out again.
  EXPECT_EQ(CarPlayDentEvent(ev, 2), CAR_DENT_EVENT_SIZE);
  EXPECT_EQ(Drop(p0, l0, centre), 0.0f);
  EXPECT_FALSE(CarPartsOf(*c).hit_flag);
  // Events for cars that are not in the race are passed over.
  for (int n : {5, 15, 200}) {
    CarEncodeDent(ev, P(0, 1.5f, 0), P(0, -5000, 0), n);
    EXPECT_EQ(CarPlayDentEvent(ev, 0), CAR_DENT_EVENT_SIZE) << n;
    unsigned char reset[2] = {(unsigned char)n, 0};
    EXPECT_EQ(CarPlayResetEvent(reset, 0), 2) << n;
  }
  EXPECT_EQ(Drop(p0, l0, centre), 0.0f);
  // The installed handlers play forwards; the reset event repairs.
  CarEncodeDent(ev, P(0, 1.5f, 0), P(0, -5000, 0), c->car_number);
  EXPECT_EQ(PhysReplayGetHandler(CAR_EVENT_DENT)(ev), CAR_DENT_EVENT_SIZE);
  EXPECT_GT(Drop(p0, l0, centre), 0.1f);
  unsigned char reset[2] = {(unsigned char)c->car_number, 0};
  EXPECT_EQ(PhysReplayGetHandler(CAR_EVENT_RESET)(reset), 2);
  EXPECT_EQ(Drop(p0, l0, centre), 0.0f);
}

TEST(CarDamage, WheelsFollowTheirDamageVertices) {
  DamageRace r;
  r.models.Copy(0, MainPlate().Make("plate"));
  Car* c = r.Start();
  ASSERT_TRUE(c);
  // Each wheel follows the vertex nearest x = -+0.4 x width at its axle.
  float x = 0.4f * 70 * 0.0254f;
  const float want_x[4] = {-x, x, -x, x};
  for (int i = 0; i < WHEEL_MAX; i++) {
    ASSERT_GE(CarPartsOf(*c).damage_vertex_index[i], 0) << i;
    EXPECT_EQ(CarPartsOf(*c).wheels[i].mount_offset, &CarPartsOf(*c).damage_vertex[i]) << i;
    EXPECT_NEAR(CarPartsOf(*c).damage_vertex[i].x, want_x[i], 0.05f) << i;
    EXPECT_NEAR(CarPartsOf(*c).damage_vertex[i].z, i < 2 ? CarPartsOf(*c).front_point.z : CarPartsOf(*c).rear_point.z,
                0.05f)
        << i;
  }
  // A hard dent at the left front corner bends that wheel only.
  c->Deform(P(0, -20000, 0),
            P(CarPartsOf(*c).damage_vertex[0].x / 1.3f, 1.5f, CarPartsOf(*c).damage_vertex[0].z / 1.3f));
  EXPECT_GT(len(sub(CarPartsOf(*c).damage_vertex[0], CarPartsOf(*c).wheels[0].rest_offset)), 0.05f);
  r.w.Tick(1);
  EXPECT_TRUE(CarPartsOf(*c).wheels[0].bent);
  for (int i = 1; i < WHEEL_MAX; i++) EXPECT_FALSE(CarPartsOf(*c).wheels[i].bent) << i;
  EXPECT_TRUE(c->HasBentWheel());
  CarRepair(*c);
  EXPECT_FALSE(c->HasBentWheel());
  EXPECT_EQ(len(sub(CarPartsOf(*c).damage_vertex[0], CarPartsOf(*c).wheels[0].rest_offset)), 0.0f);
}

TEST(CarDamage, WithDamageOffTheWheelsShareAZeroVector) {
  RaceDamage damage(false);
  CarWorld w;
  GfxScope gfx;
  BodyModels models;
  models.Copy(0, MainPlate().Make("plate"));
  auto rec = PlayerRecord("zorvo", P(0, 0.6f, 0));
  models.Into(&rec);
  w.Begin({rec});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  for (int i = 0; i < WHEEL_MAX; i++) {
    EXPECT_EQ(CarPartsOf(*c).wheels[i].mount_offset, CarPartsOf(*c).wheels[0].mount_offset);
    EXPECT_EQ(len2(*CarPartsOf(*c).wheels[i].mount_offset), 0.0f);
  }
  // The body still dents (a replay may show it) and mends two seconds later.
  c->Deform(P(0, -20000, 0), P(0, 1.5f, 0));
  CarPartsOf(*c).hit_time = PhysicsGetTime();
  EXPECT_GT(Drop(models.pristine[0], models.live[0], VertexAt(models.live[0], 0, 0)), 0.5f);
  w.Tick(140);
  EXPECT_FALSE(CarPartsOf(*c).hit_flag);
  EXPECT_EQ(Drop(models.pristine[0], models.live[0], VertexAt(models.live[0], 0, 0)), 0.0f);
}

TEST(CarDamage, CollisionSpheresComeFromTheBodyExtent) {
  struct Case {
    const char* what;
    float half_width;  // of the plate
    float x;           // lateral extent the spheres use
  };
  const Case cases[] = {{"plate", 1.0f, 1.0f}, {"wider than 2 m a side", 3.0f, 2.0f}};
  for (const Case& k : cases) {
    DamageRace r;
    ModelData d;
    d.Plate(-k.half_width, -2, k.half_width, 2.2f, 0.5f, 10, 20);
    r.models.Copy(0, d.Make("plate"));
    Car* c = r.Start();
    ASSERT_TRUE(c);
    ASSERT_EQ(PhobAccess::NumVolumes(c), 1);
    SphereGroup* g = dynamic_cast<SphereGroup*>(PhobAccess::Volumes(c)[0]);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->num_spheres, 12);
    const Point3D& bo = PhobAccess::BodyOffset(c);
    float y0 = 0.5f + bo.y, z0 = -2 + bo.z, z1 = 2.2f + bo.z, zm = (z0 + z1) / 2;
    struct Want {
      int i;
      Point3D c;
      float radius;
    };
    const Want want[] = {
        {0, P(-(k.x - 0.4f), y0 + 0.4f, z1 - 0.4f), 0.4f},
        {1, P(0, y0 + 0.4f, z1 - 0.4f), 0.4f},
        {5, P(k.x - 0.4f, y0 + 0.4f, (zm + z1 - 0.4f) / 2), 0.4f},
        {7, P(k.x - 0.6f, y0 + 0.6f, zm), 0.6f},
        {8, P(-(k.x - 0.5f), y0 + 0.5f, (zm + z0 + 0.5f) / 2), 0.5f},
        {11, P(k.x - 0.5f, y0 + 0.5f, z0 + 0.5f), 0.5f},
    };
    for (const Want& w : want) {
      EXPECT_LT(len(sub(g->spheres[w.i]->rest_centre, w.c)), 1e-5f) << k.what << " sphere " << w.i;
      EXPECT_EQ(g->spheres[w.i]->radius, w.radius) << k.what << " sphere " << w.i;
    }
  }
}

TEST(CarDamage, ModelIdsNameLiveModelsOnly) {
  CarWorld w;
  {
    GfxScope gfx;
    EXPECT_EQ(mrModelFromId(0), nullptr);
    EXPECT_EQ(mrModelFromId(12345), nullptr);
    mrModel* a = MainPlate().Make("a");
    mrModel* b = mrModelCopy(a);
    uint32_t ia = mrModelRegister(a), ib = mrModelRegister(b);
    EXPECT_NE(ia, 0u);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(mrModelRegister(a), ia);
    EXPECT_EQ(mrModelFromId(ia), a);
    EXPECT_EQ(mrModelFromId(ib), b);
    mrModelDestroyCopy(b);
    EXPECT_EQ(mrModelFromId(ib), nullptr);
    // A new model in the freed record gets a new id; the old one stays ended.
    mrModel* c = mrModelCopy(a);
    EXPECT_NE(mrModelRegister(c), ib);
    EXPECT_EQ(mrModelFromId(ib), nullptr);
  }
}

TEST(CarDamage, ModelsThatDifferInVertexCountStopTheProgram) {
  DamageRace r;
  r.models.pristine[0] = MainPlate().Make("plate");
  ModelData other;
  other.Plate(-1, -2, 1, 2, 0.5f, 10, 10);
  r.models.live[0] = other.Make("other");
  auto rec = PlayerRecord("zorvo", P(0, 0.6f, 0));
  r.models.Into(&rec);
  EXPECT_DEATH(r.w.Begin({rec}), "");
  EXPECT_NE(r.w.k_.LogText().find("vcount1 == vcount"), std::string::npos) << r.w.k_.LogText();
}

TEST(CarDamage, CarsWithoutModelsKeepDataSizedSpheres) {
  CarWorld w;
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  SphereGroup* g = dynamic_cast<SphereGroup*>(PhobAccess::Volumes(c)[0]);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->num_spheres, 12);
  // Half the car's width of 70 in, the first sphere 0.4 m inside it.
  EXPECT_NEAR(g->spheres[0]->rest_centre.x, -(70 * 0.0254f * 0.5f - 0.4f), 1e-5f);
  for (uint16_t* m : CarPartsOf(*c).vertex_maps) EXPECT_EQ(m, nullptr);
}

TEST(CarDamage, TheGeneratedCarDentsItsOwnBody) {
  DamageRace r;
  for (int i = 0; i < 5; i++) {
    char name[32];
    snprintf(name, sizeof name, "zorvo%d.mod", i);
    mrModel* m = mrModelLoad(name);
    ASSERT_TRUE(m) << name;
    r.models.Copy(i, m);
  }
  Car* c = r.Start();
  ASSERT_TRUE(c);
  for (int i = 0; i < 5; i++) {
    mrVertex* v;
    int n;
    mrModelGetVertices(r.models.live[i], &v, &n);
    ASSERT_TRUE(CarPartsOf(*c).vertex_maps[i]) << i;
    EXPECT_EQ(CarPartsOf(*c).vertex_map_size[i], n) << i;
  }
  // The spheres span the body: its widest point is the wheels' outer faces.
  float ext[6];
  mrModelGetExtent(r.models.pristine[0], &ext[0], &ext[1], &ext[2], &ext[3], &ext[4], &ext[5]);
  SphereGroup* g = dynamic_cast<SphereGroup*>(PhobAccess::Volumes(c)[0]);
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->spheres[2]->rest_centre.x, ext[1] - 0.4f, 1e-5f);
  EXPECT_NEAR(g->spheres[0]->rest_centre.z, ext[5] + PhobAccess::BodyOffset(c).z - 0.4f, 1e-5f);
  // A hard hit on the left front corner bends the left front wheel.
  const Point3D corner = CarPartsOf(*c).damage_vertex[0];
  c->Deform(P(0.3f, 0, -15000), P(corner.x / 1.3f, (corner.y - 1) / 1.3f + 1, corner.z / 1.3f));
  int marked = 0;
  for (uint16_t row : CarPartsOf(*c).damage_grid) marked += __builtin_popcount(row);
  EXPECT_GT(marked, 0);
  r.w.Tick(1);
  EXPECT_TRUE(CarPartsOf(*c).wheels[0].bent);
  EXPECT_FALSE(CarPartsOf(*c).wheels[1].bent);
  CarRepair(*c);
  EXPECT_FALSE(c->HasBentWheel());
}
