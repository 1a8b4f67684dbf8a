// The built track sets of the installation: every file a race reads is
// there and agrees with the others (checkpoints on the road, the grid on
// the timing line, swinging objects with a model and a volume, sectors 1 to
// 3, the test track's quarter mile), the graphics tree's walk against a
// brute-force list, and every track begun and ended as races do.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "../render/render_fixture.h"
#include "ai/ilinefile.h"
#include "graphics/font.h"
#include "graphics/model_local.h"
#include "graphics/mr_local.h"
#include "graphics/stamp.h"
#include "graphics/tex.h"
#include "graphics/tex_local.h"
#include "physics/bpp.h"
#include "physics/staticlist.h"
#include "physics/terrain.h"
#include "physics/volume.h"
#include "physics/volume_local.h"
#include "race/carobj.h"
#include "race/graf.h"
#include "race/trackload.h"
#include "race/world.h"
#include "useful/strtab.h"

namespace {

using gtest_render::Render;

const char* const kCircuits[] = {"dundas", "kenyon", "uptown", "nfield", "hastings", "heaven", "limbo", "bemidji"};

// The renderer with the installation's data folder as the current folder.
class Installed : public Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    ResourceFreeAll();
    ResourceEnd();
    ASSERT_EQ(chdir(ZORVO_DATA_DIR), 0);
    ASSERT_TRUE(ResourceBegin(".", Root().c_str()));
    ResourceSetLoad("common.res");
  }
  void TearDown() override {
    TrackEnd();
    GrafFree();
    Render::TearDown();
  }
  std::vector<std::string> Tracks() {
    StringTable* t = StringTableLoad("tracks.tab");
    std::vector<std::string> out;
    for (int r = 0; r < StringTableNumRows(t); r++) out.push_back(StringTableCell(t, r, 0));
    StringTableFree(t);
    return out;
  }
  // Rows of a string table of the newest loaded set, column by column.
  std::vector<std::vector<std::string>> Table(const std::string& name) {
    StringTable* t = StringTableLoad(name.c_str());
    std::vector<std::vector<std::string>> out;
    for (int r = 0; r < StringTableNumRows(t); r++) {
      out.emplace_back();
      for (int c = 0; c < StringTableNumColumns(t); c++) out.back().push_back(StringTableCell(t, r, c));
    }
    StringTableFree(t);
    return out;
  }
};

struct Gate {
  std::string name;
  float x1, z1, x2, z2;
};

std::vector<Gate> Gates(const std::vector<std::vector<std::string>>& obt) {
  std::vector<Gate> out;
  for (size_t r = 1; r < obt.size(); r++) {
    char name[64];
    Gate g;
    if (sscanf(obt[r][0].c_str(), "obj checkpoint %63s %f,%f %f,%f", name, &g.x1, &g.z1, &g.x2, &g.z2) == 5) {
      g.name = name;
      out.push_back(g);
    }
  }
  return out;
}

int SurfaceAt(float x, float z) {
  Point3D g, n;
  int s = -1;
  return TerrainGetGround(x, z, &g, &n, &s) ? s : -1;
}

// Each computer driver's car wears its own livery: a 16-car field is told apart.
TEST_F(Installed, EveryDriverHasALiveryOfItsOwn) {
  ResourceSetLoad("race.res");
  std::set<std::vector<uint16_t>> seen;
  for (int driver = 0; driver < 16; driver++) {
    char name[48];
    WorldPaintTextureName(name, "zorvo", driver);
    ASSERT_TRUE(ResourceExists(name)) << name;
    TexImage* t = texGet(name);
    ASSERT_NE(t, nullptr) << name;
    int edge = 0;
    const uint16_t* top = get_mip_level(t, 256, &edge);
    ASSERT_EQ(edge, 256) << name;
    std::vector<uint16_t> px(top, top + 256 * 256);
    texRelease(t);
    EXPECT_TRUE(seen.insert(px).second) << name << " looks like another driver's";
  }
}

TEST_F(Installed, TheTrackTableNamesEveryTrackSet) {
  std::vector<std::string> tracks = Tracks();
  ASSERT_EQ(tracks.size(), 9u);
  for (int i = 0; i < 8; i++) EXPECT_EQ(tracks[(size_t)i], kCircuits[i]) << "track number " << i;
  EXPECT_EQ(tracks[8], "hell");
  StringTable* t = StringTableLoad("tracks.tab");
  ASSERT_GE(StringTableNumColumns(t), 3);
  for (int r = 0; r < StringTableNumRows(t); r++) {
    std::string title = StringTableCell(t, r, 1), info = StringTableCell(t, r, 2);
    EXPECT_EQ(title.rfind("Tracks:", 0), 0u) << title;
    EXPECT_EQ(title.substr(title.size() - 6), ":Title");
    EXPECT_EQ(info.substr(info.size() - 5), ":Info");
  }
  StringTableFree(t);
}

TEST_F(Installed, EveryTrackSetHoldsWhatARaceReads) {
  for (const std::string& track : Tracks()) {
    SCOPED_TRACE(track);
    const bool circuit = track != "hell";
    ASSERT_TRUE(TrackSetLoad(track.c_str()));
    for (const char* name : {"track.grf", "track.bpp", "track.bsp", "track.sol", "track.obt", "camera.tab", "sky1.tex",
                             "sky2.tex", "sky3.tex", "sky4.tex", "trackmap.stp"})
      EXPECT_TRUE(ResourceExists((track + ".trk/" + name).c_str())) << name;
    // The graphics tree reads, and keeps to the renderer's budget of models.
    int version = 0, size = 0;
    const void* data = ResourceGetBasic((track + ".trk/track.grf").c_str(), GRAF_TYPE, &version, &size);
    ASSERT_TRUE(data);
    GrafTree tree;
    std::string err;
    ASSERT_TRUE(GrafParse(data, (size_t)size, version, &tree, &err)) << err;
    ResourceForget(data);
    std::set<int> dyno;
    int models = 0;
    for (const GrafNode& n : tree.nodes) {
      if (n.info && n.info->surface_count > 0) models++;
      if (n.kind == GRAF_FACING && n.mode == GRAF_FACE_DYNO) dyno.insert(n.dyno_id);
    }
    EXPECT_LE(models, 1000);
    // The sky's colour pixel (index 129 of the top level) is there, in 5:6:5.
    TexImage* sky = texGet((track + ".trk/sky1.tex").c_str());
    ASSERT_TRUE(sky);
    int edge = 0;
    EXPECT_TRUE(get_mip_level(sky, 1 << (sky->max_mip - 1), &edge));
    EXPECT_GE(edge * edge, 130);
    EXPECT_EQ(sky->format, TEX_SOLID);
    texRelease(sky);
    Stamp* map = gxStampGet((track + ".trk/trackmap.stp").c_str());
    ASSERT_TRUE(map);
    EXPECT_GE(gxStampWidth(map), 200);
    gxStampRelease(map);
    // TV cameras: seven columns, at most 31 rows, known kinds.
    std::vector<std::vector<std::string>> cams = Table(track + ".trk/camera.tab");
    EXPECT_GE(cams.size(), 3u);
    EXPECT_LE(cams.size(), 31u);
    for (const auto& row : cams) {
      ASSERT_GE(row.size(), 7u);
      EXPECT_TRUE(row[0] == "fixed" || row[0] == "pan" || row[0] == "pan_zoom" || row[0] == "chase") << row[0];
    }
    // The object list: lines of at most 255 characters, gates across the
    // road, and every swinging object with a model and a volume to take over.
    ASSERT_TRUE(BppLoad((track + ".trk/track.bpp").c_str()));
    StaticObjectList* sol = StaticObjectListLoad((track + ".trk/track.sol").c_str());
    ASSERT_TRUE(sol);
    std::vector<std::vector<std::string>> obt = Table(track + ".trk/track.obt");
    ASSERT_GE(obt.size(), 3u);
    EXPECT_EQ(obt.back()[0], "end");
    std::set<int> wobbles;
    for (size_t r = 1; r < obt.size(); r++) {
      const std::string& line = obt[r][0];
      EXPECT_LE(line.size(), 255u);
      char kind[64];
      int id = -1;
      if (sscanf(line.c_str(), "obj wobble %63s %d", kind, &id) == 2) {
        EXPECT_TRUE(!strcmp(kind, "pole") || !strcmp(kind, "flap")) << line;
        EXPECT_TRUE(dyno.count(id)) << "no model for " << line;
        StaticObject* o = sol->Find(id);
        ASSERT_TRUE(o) << "no static object for " << line;
        EXPECT_TRUE(o->volume_type == SPHERE_TYPE || o->volume_type == TUBE_TYPE) << line;
        wobbles.insert(id);
      }
    }
    EXPECT_EQ(wobbles, dyno) << "every dyno model belongs to a swinging object";
    std::vector<Gate> gates = Gates(obt);
    for (const Gate& g : gates) {
      EXPECT_EQ(SurfaceAt((g.x1 + g.x2) / 2, (g.z1 + g.z2) / 2), 0) << g.name << " is not across the road";
      EXPECT_NE(SurfaceAt(g.x1, g.z1), 0) << g.name << " does not reach past the road";
      EXPECT_NE(SurfaceAt(g.x2, g.z2), 0) << g.name << " does not reach past the road";
    }
    ILineFile line;
    bool has_line = ILineFileLoad((track + ".trk/track.ild").c_str(), &line);
    EXPECT_EQ(has_line, circuit);
    if (circuit) {
      EXPECT_TRUE(ResourceExists((track + ".trk/default.ili").c_str()));
      ASSERT_GE(gates.size(), 1u);
      EXPECT_EQ(gates[0].name, "start");
      // The start gate crosses the first segment's start: laps count there.
      EXPECT_NEAR((gates[0].x1 + gates[0].x2) / 2, line.segs[0].x, 1.0f);
      EXPECT_NEAR((gates[0].z1 + gates[0].z2) / 2, line.segs[0].z, 1.0f);
      // Sectors 1, 2 and 3 in order round the lap.
      int sector = 1;
      EXPECT_EQ(line.segs[0].sector, 1);
      for (const ILSegRecord& s : line.segs) {
        EXPECT_TRUE(s.sector == sector || s.sector == sector + 1) << "sector " << (int)s.sector;
        sector = s.sector;
      }
      EXPECT_EQ(sector, 3);
      const ILSegRecord& last = line.segs.back();
      float total = last.distance + last.length;
      EXPECT_GT(total, 2000.0f);
      EXPECT_LT(total, 6000.0f);
      // Sixteen grid slots behind the line stand on the road.
      for (int k = 0; k < 16; k++) {
        float d = total - (15.0f * k + 28.0f);
        size_t i = 0;
        while (i + 1 < line.segs.size() && line.segs[i + 1].distance < d) i++;
        const ILSegRecord& s = line.segs[i];
        float f = (d - s.distance) / s.length;
        const ILSegRecord& n = line.segs[(i + 1) % line.segs.size()];
        float x = s.x + (n.x - s.x) * f, z = s.z + (n.z - s.z) * f;
        float tx = n.x - s.x, tz = n.z - s.z, tl = std::sqrt(tx * tx + tz * tz);
        float side = k % 2 == 0 ? 4.0f : -4.0f;
        EXPECT_EQ(SurfaceAt(x + side * tz / tl, z - side * tx / tl), 0) << "grid slot " << k;
      }
    } else {
      // The quarter mile along +z.
      ASSERT_EQ(gates.size(), 3u);
      EXPECT_EQ(gates[0].name, "pre_start");
      EXPECT_EQ(gates[1].name, "start");
      EXPECT_EQ(gates[2].name, "finish");
      EXPECT_LT(gates[0].z1, gates[1].z1);
      EXPECT_NEAR(gates[2].z1 - gates[1].z1, 402.3f, 0.05f);
      // The strip repeats every 1000 m from 50 m before the start: road all the way.
      for (float z = gates[1].z1 - 60; z < gates[1].z1 + 1060; z += 25) EXPECT_EQ(SurfaceAt(0, z), 0) << z;
    }
    StaticObjectListFree(sol);
    BppFree();
    TrackSetUnload(track.c_str());
  }
}

TEST_F(Installed, TimingAndRacingLinesAgreeWithTheirCurves) {
  for (const char* track : kCircuits) {
    SCOPED_TRACE(track);
    ASSERT_TRUE(TrackSetLoad(track));
    for (const char* name : {"track.ild", "default.ili"}) {
      ILineFile l;
      ASSERT_TRUE(ILineFileLoad((std::string(track) + ".trk/" + name).c_str(), &l)) << name;
      float d = 0;
      for (size_t i = 0; i < l.segs.size(); i++) {
        const ILSegRecord &s = l.segs[i], &n = l.segs[(i + 1) % l.segs.size()];
        // the stored length is the Hermite curve's, the distances add up
        float arc = 0, px = s.x, pz = s.z;
        for (int k = 1; k <= 100; k++) {
          float f = k / 100.0f, f2 = f * f, f3 = f2 * f;
          float x =
              (2 * f3 - 3 * f2 + 1) * s.x + (f3 - 2 * f2 + f) * s.tx + (-2 * f3 + 3 * f2) * n.x + (f3 - f2) * n.tx;
          float z =
              (2 * f3 - 3 * f2 + 1) * s.z + (f3 - 2 * f2 + f) * s.tz + (-2 * f3 + 3 * f2) * n.z + (f3 - f2) * n.tz;
          arc += std::hypot(x - px, z - pz);
          px = x, pz = z;
        }
        EXPECT_NEAR(s.length, arc, 0.01f * arc + 0.05f) << name << " segment " << i;
        EXPECT_NEAR(s.distance, d, 0.5f) << name << " segment " << i;
        d += s.length;
        EXPECT_GT(s.speed, 5.0f);
        EXPECT_LT(s.speed, 90.0f);
        EXPECT_GT(s.width, 8.0f);
      }
    }
    TrackSetUnload(track);
  }
}

// Which models and facing models the walk must meet for the camera last
// set: every node whose ancestors all pass their tests.
struct Expected {
  int models = 0, facing[2] = {0, 0};
};

Expected BruteForce(const GrafTree& t, const Point3D& cam, const Point3D& fwd, float bias2, float lod2, float limit) {
  std::vector<int> parent(t.nodes.size(), -1);
  for (size_t i = 0; i < t.nodes.size(); i++)
    for (int c = t.nodes[i].child; c >= 0; c = t.nodes[(size_t)c].next) parent[(size_t)c] = (int)i;
  auto passes = [&](const GrafNode& n) {
    if (n.kind == GRAF_DISTANCE) {
      if (n.near2 == -1.0f) return false;
      float dx = cam.x - n.centre.x, dy = cam.y - n.centre.y, dz = cam.z - n.centre.z;
      float d = (dx * dx + dy * dy + dz * dz + bias2) * lod2;
      return n.near2 <= d && d < n.far2;
    }
    if (n.kind == GRAF_VISIBILITY && n.test) {
      float depth = (n.centre.x - cam.x) * fwd.x + (n.centre.y - cam.y) * fwd.y + (n.centre.z - cam.z) * fwd.z;
      return -n.radius <= depth && depth < std::min(mrGetFarClip(), limit) + n.radius;
    }
    return true;
  };
  Expected e;
  for (size_t i = 0; i < t.nodes.size(); i++) {
    const GrafNode& n = t.nodes[i];
    if (!n.model) continue;
    bool seen = true;
    for (int p = parent[i]; p >= 0 && seen; p = parent[(size_t)p]) seen = passes(t.nodes[(size_t)p]);
    if (!seen) continue;
    if (n.kind == GRAF_MODEL)
      e.models++;
    else if (n.mode == GRAF_FACE_CAMERA)
      e.facing[0]++;
    else if (n.mode == GRAF_FACE_AXIS)
      e.facing[1]++;
  }
  return e;
}

TEST_F(Installed, TheTreeWalkMeetsWhatABruteForceListMeets) {
  for (const char* track : {"dundas", "uptown", "nfield", "hell"}) {
    SCOPED_TRACE(track);
    ASSERT_TRUE(TrackSetLoad(track));
    ASSERT_TRUE(TrackBegin(track));
    const GrafTree* t = GrafCurrent();
    ASSERT_TRUE(t);
    const float lods[] = {1.0f, 1.5f, 2.0f};
    int k = 0;
    for (float x = -400; x <= 1200; x += 400)
      for (float z = -600; z <= 600; z += 300, k++) {
        Point3D from{x, TerrainGetHeight(x, z) + 3.0f, z},
            to{x + 50.0f * std::sin(k * 0.7f), from.y - 2, z + 50.0f * std::cos(k * 0.7f)};
        float lod = lods[k % 3];
        GrafSetLodMultiplier(lod);
        GrafSetVisibilityLimit(1500.0f);
        mrBeginFrame();
        mrSetClip(0.35f, 1500.0f, 1.2217305f);
        mrSetViewport(0, 0, 640, 480, true);
        mrLookAt(&from, &to);
        TrackDraw();
        mrEndFrame();
        const float* v = mrGetView();
        Expected e = BruteForce(*t, from, Point3D{v[2], v[6], v[10]}, 4.0f, lod * lod, 1500.0f);
        const GrafDrawStats& st = GrafLastDrawStats();
        EXPECT_EQ(st.models_drawn, e.models) << "camera " << k;
        EXPECT_EQ(st.facing_listed[0], e.facing[0]) << "camera " << k;
        EXPECT_EQ(st.facing_listed[1], e.facing[1]) << "camera " << k;
        EXPECT_EQ(st.facing_dropped, 0);
      }
    TrackEnd();
    TrackSetUnload(track);
  }
}

TEST_F(Installed, EveryTrackBeginsAndEndsRaceAfterRace) {
  for (const std::string& track : Tracks()) {
    SCOPED_TRACE(track);
    ASSERT_TRUE(TrackSetLoad(track.c_str()));
    for (int race = 0; race < 2; race++) {
      ASSERT_TRUE(TrackBegin(track.c_str()));
      EXPECT_EQ(TrackSkyBottom(), TrackSkyBottomFor(track.c_str()));
      int n = 0;
      for (mrModel* m = mrModelList(); m; m = m->next) n++;
      EXPECT_LE(n, 1000) << "models of the track";
      TrackEnd();
      EXPECT_EQ(mrModelList(), nullptr);
    }
    TrackSetUnload(track.c_str());
  }
}

}  // namespace

namespace {

// The see-through view's spring copy reaches from its mount to the lower arm
// whatever the suspension does: the top of the real spring model is raised
// by the formula for the wheel's height, from the rest model each frame (not
// from the last frame's stretch), and its foot stays where it is.
TEST_F(Installed, TheSeeThroughSpringStretchesWithTheSuspension) {
  ResourceSetLoad("race.res");
  mrModel* rest = mrModelLoad("arm_sl.mod");
  ASSERT_TRUE(rest);
  mrModel* spring = mrModelCopy(rest);
  // e = front tyre radius + the wheel centre's height: the wheel down (an
  // extended spring), at rest and pushed up.
  struct Case {
    float e, raise;
  } cases[] = {{0.05f, 0.0f}, {0.16f, 0.0f}, {0.30f, 0.0f}};
  for (Case& c : cases) {
    float angle = std::atan2(-0.3f, 0.88f - c.e);
    c.raise = (0.52f - (c.e - 0.16f)) / std::cos(angle) - 0.5f;
    EXPECT_NEAR(CarSpringRaise(c.e), c.raise, 1e-5f) << c.e;
  }
  EXPECT_GT(cases[0].raise, cases[1].raise) << "a wheel further down stretches the spring";
  EXPECT_GT(cases[1].raise, cases[2].raise);
  for (int pass = 0; pass < 2; pass++)
    for (const Case& c : cases) {
      CarSpringStretch(rest, spring, CarSpringRaise(c.e));
      float x0, x1, y0, y1, z0, z1;
      mrModelGetExtent(spring, &x0, &x1, &y0, &y1, &z0, &z1);
      EXPECT_NEAR(y0, 0.0f, 0.011f) << c.e << ": the foot stays on its mount";
      EXPECT_NEAR(y1, 0.5f + c.raise, 0.011f) << c.e << " pass " << pass;
    }
  mrModelFree(spring);
  mrModelDestroy(rest);
  // The status bubble that the AI view draws behind a car's status text.
  Stamp* bubble = gxStampGet("thought.stp");
  ASSERT_TRUE(bubble);
  EXPECT_GE(gxStampWidth(bubble), 96) << "room for a status text";
  EXPECT_GE(gxStampHeight(bubble), gxDebugTextHeight() + 8);
  gxStampRelease(bubble);
  ResourceSetUnload("race.res");
}

TEST_F(Installed, RacePartsHaveTheirShapesAndTextures) {
  ResourceSetLoad("race.res");
  struct Shape {
    const char* name;
    float x0, x1, y0, y1, z0, z1;  // extents, to a centimetre
  } shapes[] = {
      {"wheel_1.mod", -0.125f, 0.125f, -0.33f, 0.33f, -0.33f, 0.33f},
      {"wheel_3.mod", -0.125f, 0.125f, -0.33f, 0.33f, -0.33f, 0.33f},
      {"fwheel_2.mod", -0.125f, 0.125f, -0.33f, 0.33f, -0.33f, 0.33f},
      {"arm_ul.mod", 0.0f, 0.55f, -0.015f, 0.015f, -0.025f, 0.025f},  // from the hub inwards
      {"arm_lr.mod", -0.57f, 0.0f, -0.015f, 0.015f, -0.025f, 0.025f},
      {"arm_sl.mod", -0.045f, 0.045f, 0.0f, 0.5f, -0.045f, 0.045f},  // stands up from its mount
      {"needle.mod", -0.004f, 0.004f, -0.012f, 0.09f, 0.0f, 0.0f},   // points up, flat
      {"ball.mod", -0.508f, 0.508f, -0.508f, 0.508f, -0.508f, 0.508f},
      {"checkpt1.mod", -11.15f, 11.15f, 0.0f, 5.0f, -0.15f, 0.15f},
  };
  for (const Shape& s : shapes) {
    mrModel* m = mrModelLoad(s.name);
    ASSERT_TRUE(m) << s.name;
    float e[6];
    mrModelGetExtent(m, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]);
    const float want[6] = {s.x0, s.x1, s.y0, s.y1, s.z0, s.z1};
    for (int k = 0; k < 6; k++) EXPECT_NEAR(e[k], want[k], 0.011f) << s.name << " extent " << k;
    mrModelDestroy(m);
  }
  for (const char* name : {"spin_l.mod", "spin_r.mod", "diskglow.mod", "wheel_2.mod", "fwheel_1.mod", "fwheel_3.mod",
                           "arm_ur.mod", "arm_ll.mod", "arm_sr.mod"}) {
    mrModel* m = mrModelLoad(name);
    ASSERT_TRUE(m) << name;
    mrModelDestroy(m);
  }
  // The brake lights sit at the back of the car.
  mrModel* b = mrModelLoad("brakelt.mod");
  ASSERT_TRUE(b);
  float x0, x1, y0, y1, z0, z1;
  mrModelGetExtent(b, &x0, &x1, &y0, &y1, &z0, &z1);
  EXPECT_LT(z1, -2.0f);
  EXPECT_LT(x0, -0.5f);
  EXPECT_GT(x1, 0.5f);
  mrModelDestroy(b);
  // Effect textures: smoke, sparks, skids and splashes blend; the shadow's
  // texel of the wheel texture is dark.
  for (const char* name : {"effects.tex", "skid.tex", "splash.tex", "xray.tex", "damage.tex"}) {
    TexImage* t = texGet(name);
    ASSERT_TRUE(t) << name;
    EXPECT_EQ(t->format, TEX_ALPHA) << name;
    texRelease(t);
  }
  TexImage* fx = texGet("effects.tex");
  int edge = 0;
  const uint16_t* px = get_mip_level(fx, 128, &edge);
  ASSERT_EQ(edge, 128);
  // the middle of the first light smoke frame is opaque and light; the
  // middle of a spark is bright; below the sparks nothing shows
  EXPECT_GT(px[8 * 128 + 8] >> 12, 8);
  EXPECT_GT((px[8 * 128 + 8] >> 8) & 15, 11);
  EXPECT_GT(px[40 * 128 + 8] >> 12, 12);
  EXPECT_EQ(px[100 * 128 + 50] >> 12, 0);
  texRelease(fx);
  TexImage* w = texGet("wheels.tex");
  const uint16_t* wp = get_mip_level(w, 128, &edge);
  ASSERT_EQ(edge, 128);
  uint16_t dark = wp[82 * 128 + 101];
  EXPECT_LT(dark >> 11, 5);
  EXPECT_LT((dark >> 5) & 63, 10);
  texRelease(w);
  ResourceSetUnload("race.res");
}

}  // namespace
