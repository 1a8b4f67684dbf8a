// The graphics tree: the writer's round trip, the reader's refusals, the
// walk's distance, visibility and facing rules, and the loader's repeated
// loads of one track set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../render/render_fixture.h"
#include "graphics/model_local.h"
#include "graphics/mr_local.h"
#include "physics/bpp.h"
#include "physics/bpp_local.h"
#include "physics/bsp.h"
#include "physics/bsp_local.h"
#include "race/graf.h"
#include "race/trackload.h"

namespace {

using gtest_gfx::Logged;
using gtest_render::Identity;
using gtest_render::QuadModel;
using gtest_render::Render;

// A 2 x 2 quad in the x-y plane around the origin, coloured, seen from +z
// (the side a facing model turns towards the camera).
std::vector<uint8_t> FacingQuad(uint32_t argb, const char* tex = "") {
  QuadModel q(tex);
  for (mrVertex& v : q.v) mrVertexSetColor(&v, argb);
  // Swapping two corners reverses each triangle's winding and so the side it is seen from.
  for (mrTriangle& t : q.t) std::swap(t.v2, t.v3);
  return mrModelInfoImage(&q.info);
}

// Builds a quad lying at y = 0 around (x, z), by turning the upright quad's y into an offset along
// z.
std::vector<uint8_t> GroundQuad(float x, float z, float half, uint32_t argb) {
  QuadModel q("", 0.0f, half);
  for (mrVertex& v : q.v) {
    // lay the quad flat, facing up
    float vx = v.x, vy = v.y;
    // The old x and y were copied first because v.y is cleared before v.z is worked out from it.
    v.x = x + vx;
    v.y = 0;
    v.z = z + vy;
    mrVertexSetColor(&v, argb);
  }
  for (mrTriangle& t : q.t) std::swap(t.v2, t.v3);
  return mrModelInfoImage(&q.info);
}

// root(vis, always) -> [ vis(test) -> [ dist(100, 20) -> model, dist(-1) -> model ],
//                        facing axis, facing dyno 7 ]
std::vector<uint8_t> SampleTree() {
  // The writer hands back a number for each inner node, which later calls take as the parent; -1
  // marks the root. The tests rely on the order the nodes get here: root 0, vis 1, the two
  // distance nodes 2 and 4 with their models 3 and 5, then the facing nodes 6 and 7.
  GrafWriter w;
  int root = w.Visibility(-1, false, Point3D{0, 0, 0}, 0);
  int vis = w.Visibility(root, true, Point3D{0, 0, 50}, 10);
  int d = w.Distance(vis, Point3D{0, 0, 50}, 100, 20);
  w.Model(d, GroundQuad(0, 50, 1, 0xFF00FF00u));
  // A near distance of -1 switches the node off at every distance, so its model must stay out of
  // the draw counts whatever the far distance is.
  int never = w.Distance(vis, Point3D{0, 0, 50}, 1000, -1);
  w.Model(never, GroundQuad(0, 50, 1, 0xFF0000FFu));
  w.Facing(root, GRAF_FACE_AXIS, Point3D{3, 1, 4}, 0, FacingQuad(0xFFFF0000u));
  w.Facing(root, GRAF_FACE_DYNO, Point3D{5, 0, 5}, 7, FacingQuad(0xFFFFFF00u));
  return w.Image();
}

TEST(GrafFormat, WriterAndReaderAgree) {
  ztest::KernelScope kernel(ztest::KernelOptions{false, false, true});
  std::vector<uint8_t> img = SampleTree();
  // the root's header, and the first child right behind the 32-byte root
  EXPECT_EQ(ResReadInt(&img[0]), GRAF_VISIBILITY);
  // In the image a link of 0 means no sibling; the parsed tree shows the same as -1. Byte 4 of a
  // node holds the sibling link and byte 8 the child link, both as offsets from the start of the
  // body.
  EXPECT_EQ(ResReadInt(&img[4]), 0);
  EXPECT_EQ(ResReadInt(&img[8]), 32);
  GrafTree t;
  std::string err;
  ASSERT_TRUE(GrafParse(img.data(), img.size(), GRAF_VERSION, &t, &err)) << err;
  ASSERT_EQ(t.nodes.size(), 8u);
  const int32_t kinds[8] = {1, 1, 2, 3, 2, 3, 4, 4};
  for (int i = 0; i < 8; i++) EXPECT_EQ(t.nodes[(size_t)i].kind, kinds[i]) << i;
  // links: root -> vis, vis -> dist -> model, dist -> never -> model; then the facing nodes
  EXPECT_EQ(t.nodes[0].child, 1);
  EXPECT_EQ(t.nodes[0].next, -1);
  EXPECT_EQ(t.nodes[1].child, 2);
  // The sibling of node 1 is 6, not 2, because nodes 2 to 5 are its own subtree and nodes are
  // numbered depth first.
  EXPECT_EQ(t.nodes[1].next, 6);
  EXPECT_EQ(t.nodes[2].next, 4);
  EXPECT_EQ(t.nodes[6].next, 7);
  EXPECT_EQ(t.nodes[7].next, -1);
  EXPECT_TRUE(t.nodes[1].test);
  EXPECT_FALSE(t.nodes[0].test);
  EXPECT_EQ(t.nodes[1].radius, 10.0f);
  // distances are squared for the walk; -1 stays
  EXPECT_EQ(t.nodes[2].far2, 10000.0f);
  EXPECT_EQ(t.nodes[2].near2, 400.0f);
  EXPECT_EQ(t.nodes[4].near2, -1.0f);
  EXPECT_EQ(t.nodes[6].mode, GRAF_FACE_AXIS);
  EXPECT_EQ(t.nodes[7].dyno_id, 7);
  EXPECT_EQ(t.nodes[6].position.z, 4.0f);
  ASSERT_TRUE(t.nodes[3].info);
  // Writing the parsed model out again must give the same bytes as the image that went into the
  // tree.
  EXPECT_EQ(mrModelInfoImage(t.nodes[3].info), GroundQuad(0, 50, 1, 0xFF00FF00u));
  EXPECT_EQ(mrVertexColor(t.nodes[6].info->vertices[0]), 0xFFFF0000u);
}

TEST(GrafFormat, DamagedTreesAreRefusedWithAReason) {
  ztest::KernelScope kernel(ztest::KernelOptions{false, false, true});
  const std::vector<uint8_t> good = SampleTree();
  GrafTree t;
  std::string err;
  ASSERT_TRUE(GrafParse(good.data(), good.size(), GRAF_VERSION, &t, &err));
  // Offsets come from the parsed good tree, so the cases below hit the intended node even if the
  // sizes of the models before it change.
  const uint32_t vis = t.nodes[1].offset, dist = t.nodes[2].offset, model = t.nodes[3].offset;
  const uint32_t axis = t.nodes[6].offset, dyno = t.nodes[7].offset;
  // The image is taken by value, so each case damages its own copy and good stays whole for the
  // next one.
  auto put = [&](std::vector<uint8_t> b, size_t at, uint32_t v) {
    ResPut32(&b[at], v);
    return b;
  };
  auto put_f = [&](std::vector<uint8_t> b, size_t at, float v) {
    memcpy(&b[at], &v, 4);
    return b;
  };
  // A small tree of visibility nodes: r (at 0) -> a (32) -> c (64); r -> b (96).
  GrafWriter sw;
  int r = sw.Visibility(-1, false, Point3D{0, 0, 0}, 0);
  int a = sw.Visibility(r, false, Point3D{0, 0, 0}, 0);
  // This node is b, added before c. The image puts a node's subtree right behind it, so c still
  // lands at 64 and b at 96.
  sw.Visibility(r, false, Point3D{0, 0, 0}, 0);
  sw.Visibility(a, false, Point3D{0, 0, 0}, 0);
  const std::vector<uint8_t> small = sw.Image();
  ASSERT_EQ(small.size(), 128u);
  std::vector<uint8_t> shared = put(small, 96 + 8, 64);   // b's child is c as well
  std::vector<uint8_t> overlap = put(small, 64 + 4, 80);  // c's sibling lies inside c
  // Each message is a part of the expected error text, so a case fails if the tree is refused for
  // some other reason. The patched offsets follow the node layout: a model's vertices begin 56
  // bytes into its node and take 32 bytes each, with y at 4, z at 8 and u at 24. A facing node has
  // its mode at 56 and its dyno id at 72.
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int version;
    const char* message;
  } cases[] = {
      {"version", good, 2, "bad graf version 2"},
      {"empty body", {}, 3, "too short for its root"},
      {"link past the end", put(good, vis + 4, (uint32_t)good.size()), 3, "points outside the body"},
      {"negative link", put(good, 8, 0xFFFFFFF0u), 3, "points outside the body"},
      {"unaligned link", put(good, vis + 4, axis + 2), 3, "is not a multiple of 4"},
      {"cycle", put(good, dist + 8, vis), 3, "reached twice"},
      {"sibling loop", put(good, axis + 4, axis), 3, "reached twice"},
      {"shared node", shared, 3, "reached twice"},
      {"overlapping nodes", overlap, 3, "overlap"},
      {"node cut off", std::vector<uint8_t>(good.begin(), good.begin() + dyno + 60), 3, "cut off"},
      {"arrays cut off", std::vector<uint8_t>(good.begin(), good.end() - 4), 3, "run past the end"},
      {"negative count", put(good, model + 16 + 16, 0xFFFFFFFFu), 3, "negative triangle count"},
      {"count too large", put(good, model + 16, 1000000), 3, "run past the end"},
      {"bad model data", put(good, model + 56 + 4 * 32 + 32 + 0, 0x00090000u), 3, "model node at"},
      {"NaN centre", put_f(good, vis + 16, NAN), 3, "not a number"},
      {"infinite distance", put_f(good, dist + 24, INFINITY), 3, "not a number"},
      {"NaN vertex", put_f(good, model + 56 + 4, NAN), 3, "vertex 0: y is nan"},
      {"vertex far out", put_f(good, model + 56 + 8, -4.7e21f), 3, "vertex 0: z is -4.7e+21 (outside -1e+06 to 1e+06)"},
      {"texture coordinate infinite", put_f(good, model + 56 + 24, INFINITY), 3, "vertex 0: u is inf"},
      {"centre far out", put_f(good, vis + 16, 3e7f), 3, "visibility node at"},
      {"facing mode 3", put(good, axis + 56, 3), 3, "bad facing mode 3"},
      {"dyno id 512", put(good, dyno + 72, 512), 3, "wrong facing id 512"},
      {"dyno id -1", put(good, dyno + 72, 0xFFFFFFFFu), 3, "wrong facing id -1"},
      {"two dyno models with one id", put(put(good, axis + 56, GRAF_FACE_DYNO), axis + 72, 7), 3,
       "two models with same id 7"},
  };
  for (const Case& c : cases) {
    GrafTree out;
    // Cleared so that the message of the case before cannot satisfy this one.
    err.clear();
    EXPECT_FALSE(GrafParse(c.image.data(), c.image.size(), c.version, &out, &err)) << c.what;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    // A refused tree must leave no half-read nodes behind for a caller to walk.
    EXPECT_TRUE(out.nodes.empty()) << c.what;
  }
}

// Fixture for the tests that draw. The bias, multiplier and visibility limit are settings that
// outlast a single draw and that some tests change, so SetUp puts them back before each test. The
// tree is freed before the base class takes the renderer down.
class GrafDrawing : public Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    // The bias enters the distance test squared, so 2 adds 4 to the squared distance.
    GrafSetDistanceBias(2.0f);
    GrafSetLodMultiplier(1.0f);
    GrafSetVisibilityLimit(2000.0f);
  }
  void TearDown() override {
    GrafFree();
    Render::TearDown();
  }
  // Wraps a bare tree body as a single resource and loads it as the current tree. It returns void
  // because ASSERT_EQ leaves a function with a plain return.
  void Load(const std::vector<uint8_t>& image) {
    Put("test.grf", ResourceSingleImage(GRAF_TYPE, GRAF_VERSION, image.data(), image.size()));
    ASSERT_EQ(GrafLoad("test.grf"), 1);
  }
  // Draws the tree from `from` looking at `to`; returns what the walk did.
  GrafDrawStats Draw(Point3D from, Point3D to) {
    // The clip range, viewport and camera must be set before GrafDraw, since the walk tests its
    // nodes against them. The far clip of 2000 equals the limit from SetUp, so a test that lowers
    // the limit sees the limit alone at work.
    mrBeginFrame();
    mrSetClip(0.5f, 2000.0f, 1.2217305f);
    mrSetBackground(0, 0, 0);
    mrSetViewport(0, 0, 640, 480, true);
    mrModelSetRange(0.0f, 2000.0f);
    mrLookAt(&from, &to);
    GrafDraw();
    mrEndFrame();
    return GrafLastDrawStats();
  }
};

TEST_F(GrafDrawing, DistanceNodesShowTheirChildrenInTheirRange) {
  GrafWriter w;
  int root = w.Visibility(-1, false, Point3D{0, 0, 0}, 0);
  int d = w.Distance(root, Point3D{0, 0, 0}, 100, 20);
  w.Model(d, GroundQuad(0, 0, 1, 0xFF00FF00u));
  // Its range would cover every distance tried below if the near value were not -1, so a walk that
  // ignored the mark would count one model too many.
  int never = w.Distance(root, Point3D{0, 0, 0}, 1e6f, -1);
  w.Model(never, GroundQuad(0, 0, 1, 0xFF00FF00u));
  Load(w.Image());
  // shown when 20^2 <= (d^2 + 2^2) x multiplier^2 < 100^2
  struct Case {
    // With multiplier 1, 19.8 gives 392.04 + 4 = 396.04, below 400 and hidden, while 19.95 gives
    // about 402 and is shown. With multiplier 2 the sum counts four times: 49.9 gives 2494.01 x 4
    // = 9976.04 and is shown, 50 gives 2504 x 4 = 10016 and is hidden.
    float lod, dist;
    int shown;
  } cases[] = {
      {1, 19.8f, 0}, {1, 19.95f, 1}, {1, 60, 1},    {1, 99.97f, 1}, {1, 99.99f, 0}, {1, 500, 0},
      {2, 9.7f, 0},  {2, 10.0f, 1},  {2, 49.9f, 1}, {2, 50.0f, 0},  {2, 99.97f, 0},
  };
  for (const Case& c : cases) {
    GrafSetLodMultiplier(c.lod);
    // The camera lies in the plane of the flat quad, so the check rests on the walk's count and
    // not on pixels.
    GrafDrawStats st = Draw(Point3D{0, 0, -c.dist}, Point3D{0, 0, 0});
    EXPECT_EQ(st.models_drawn, c.shown) << "multiplier " << c.lod << ", distance " << c.dist;
  }
}

TEST_F(GrafDrawing, VisibilityNodesDropWhatIsBehindTheCameraOrBeyondTheLimit) {
  GrafWriter w;
  int root = w.Visibility(-1, false, Point3D{0, 0, 0}, 0);
  // The two visibility nodes have the same sphere and differ only in the test flag, so the
  // difference between a count of 2 and of 1 is the test itself.
  int v = w.Visibility(root, true, Point3D{0, 0, 100}, 10);
  w.Model(v, GroundQuad(0, 100, 1, 0xFF00FF00u));
  int always = w.Visibility(root, false, Point3D{0, 0, 100}, 10);
  w.Model(always, GroundQuad(0, 100, 1, 0xFF00FF00u));
  Load(w.Image());
  // The cameras look along +z at constant height, so the depth of the sphere's centre is just the
  // difference in z, here 100.
  EXPECT_EQ(Draw(Point3D{0, 1, 0}, Point3D{0, 1, 10}).models_drawn, 2);
  // 115 m behind the sphere's centre, looking away: only the untested node
  EXPECT_EQ(Draw(Point3D{0, 1, 215}, Point3D{0, 1, 300}).models_drawn, 1);
  // a sphere 9 m behind the camera plane still reaches in front of it
  EXPECT_EQ(Draw(Point3D{0, 1, 109}, Point3D{0, 1, 200}).models_drawn, 2);
  // The sphere's radius is added to the limit: depth 100 is not below 50 + 10, so the tested node
  // drops out. With 150 it is below 160 and comes back.
  GrafSetVisibilityLimit(50.0f);
  EXPECT_EQ(Draw(Point3D{0, 1, 0}, Point3D{0, 1, 10}).models_drawn, 1);
  GrafSetVisibilityLimit(150.0f);
  EXPECT_EQ(Draw(Point3D{0, 1, 0}, Point3D{0, 1, 10}).models_drawn, 2);
}

TEST_F(GrafDrawing, FacingModelsTurnToTheCameraWithinTheirRange) {
  GrafWriter w;
  int root = w.Visibility(-1, false, Point3D{0, 0, 0}, 0);
  w.Facing(root, GRAF_FACE_AXIS, Point3D{0, 0, 0}, 0, FacingQuad(0xFFFF0000u));
  // It hangs 100 m above the red quad, so each camera below aims at one of them. In the range
  // check at the end it is about 315 m from the camera at z = -299, which is why one model is
  // drawn there and not two.
  w.Facing(root, GRAF_FACE_CAMERA, Point3D{0, 100, 0}, 0, FacingQuad(0xFF0000FFu));
  Load(w.Image());
  // The axis-facing quad is seen from every side; the middle of the picture is red.
  const Point3D sides[] = {{0, 0, -10}, {10, 0, 0}, {0, 0, 10}, {-7, 3, -7}};
  for (const Point3D& from : sides) {
    GrafDrawStats st = Draw(from, Point3D{0, 0, 0});
    // Entry 0 counts models facing the camera and entry 1 those facing about their axis. Both are
    // listed here although the camera aims only at the red one.
    EXPECT_EQ(st.facing_listed[0], 1);
    EXPECT_EQ(st.facing_listed[1], 1);
    uint32_t c = Rgb(320, 240);
    // Red is in bits 16 to 23 of the pixel and blue in the lowest 8.
    EXPECT_GT((c >> 16) & 0xFF, 200u) << from.x << "," << from.z << " " << std::hex << c;
  }
  // The camera-facing quad is seen from above and from the side.
  for (const Point3D& from : {Point3D{0, 110, 0.01f}, Point3D{-8, 100, 0}, Point3D{6, 94, 6}}) {
    // The first camera stands 0.01 off the vertical through the quad, so the line of sight does
    // not run exactly along the y axis, where a look-at camera has no defined sideways direction.
    Draw(from, Point3D{0, 100, 0});
    uint32_t c = Rgb(320, 240);
    EXPECT_GT(c & 0xFF, 200u) << from.x << "," << from.y << " " << std::hex << c;
  }
  // 299 m away: drawn; 300 m: not
  EXPECT_EQ(Draw(Point3D{0, 0, -299}, Point3D{0, 0, 0}).facing_drawn, 1);
  EXPECT_EQ(Draw(Point3D{0, 0, -300}, Point3D{0, 0, 0}).facing_drawn, 0);
}

TEST_F(GrafDrawing, DynoModelsAreHandedOutByIdAndNotDrawnByTheTree) {
  Load(SampleTree());
  // The tree keeps these models for its caller, which looks them up by the id given to the writer
  // and places and draws them itself.
  mrModel* m = GrafGetDynoModel(7);
  ASSERT_TRUE(m);
  EXPECT_EQ(mrVertexColor(m->mip->vertices[0]), 0xFFFFFF00u);
  GrafDrawStats st = Draw(Point3D{5, 1, -5}, Point3D{5, 0, 5});
  EXPECT_EQ(st.facing_listed[0] + st.facing_listed[1], 1);  // the axis-facing one only
  // Asking for an id that the tree lacks, or one outside the range, ends the program instead of
  // returning null. Each death check runs in a child process, so this test goes on afterwards.
  EXPECT_DEATH(GrafGetDynoModel(3), "");
  EXPECT_DEATH(GrafGetDynoModel(512), "");
}

// A track set with a tree, a ground tree and a collision tree.
std::vector<uint8_t> TrackSet(bool with_tree, const std::vector<uint8_t>& tree) {
  // Two triangles sharing a diagonal make a 100 m square of ground around the origin; the single
  // wall polygon stands beyond it at z = 60.
  std::vector<BppTriangle> g = {BppMakeTriangle(Point3D{-50, 0, -50}, Point3D{50, 0, -50}, Point3D{50, 0, 50}, 0),
                                BppMakeTriangle(Point3D{-50, 0, -50}, Point3D{50, 0, 50}, Point3D{-50, 0, 50}, 0)};
  std::vector<BspPoly> walls = {BspMakePoly(Point3D{0, 0, 60}, Point3D{1, 0, 60}, Point3D{0, 1, 60})};
  std::vector<uint8_t> bpp = BppWrite(BppBuild(g)), bsp = BspWrite(BspBuild(walls));
  ResourceSetWriter w;
  std::string err;
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(w.Add("track.bpp", BPP_TYPE, BPP_VERSION, bpp.data(), bpp.size(), false, &err));
  EXPECT_TRUE(w.Add("track.bsp", BSP_TYPE, BSP_VERSION, bsp.data(), bsp.size(), false, &err));
  if (with_tree) {
    EXPECT_TRUE(w.Add("track.grf", GRAF_TYPE, GRAF_VERSION, tree.data(), tree.size(), true, &err));
  }
  return w.Build();
}

TEST_F(GrafDrawing, ATrackSetThatStaysLoadedServesRaceAfterRace) {
  Put("oval.trk", TrackSet(true, SampleTree()));
  // The set is loaded once, outside the loop, so every race after the first begins from resource
  // data that an earlier race has already used. A begin that altered or released that data would
  // show from the second race on.
  ASSERT_TRUE(TrackSetLoad("oval"));
  for (int race = 1; race <= 10; race++) {
    ASSERT_TRUE(TrackBegin("oval")) << race;
    // every race gets live models: the dyno model is there and draws
    mrModel* m = GrafGetDynoModel(7);
    ASSERT_TRUE(m) << race;
    ASSERT_TRUE(m->mip) << race;
    EXPECT_EQ(m->mip->vertex_count, 4) << race;
    ASSERT_TRUE(BppGetCurrent());
    mrBeginFrame();
    mrSetClip(0.5f, 2000.0f, 1.2217305f);
    mrSetViewport(0, 0, 640, 480, true);
    Point3D from{0, 2, 0}, to{0, 0, 50};
    mrLookAt(&from, &to);
    TrackDraw();
    // The model's place is the caller's to give; this is the position of node 7 in the sample
    // tree.
    Place at = Identity(5, 0, 5);
    mrModelDraw(m, &at);
    mrEndFrame();
    // The camera is 2 up and 50 away from the distance nodes: 4 + 2500 + 4 = 2508 lies between 400
    // and 10000, so the first model is drawn and the switched-off one is not. The dyno model drawn
    // by hand does not enter the tree's count.
    EXPECT_EQ(GrafLastDrawStats().models_drawn, 1) << race;
    TrackEnd();
    // TrackEnd must take down all the models of the race, so a model pointer such as m must be
    // fetched again after the next TrackBegin.
    EXPECT_EQ(mrModelList(), nullptr) << "race " << race << " left models behind";
  }
  TrackSetUnload("oval");
}

TEST_F(GrafDrawing, ATrackWithoutADrawableTreeIsNotBegun) {
  GrafWriter w;
  int root = w.Visibility(-1, false, Point3D{0, 0, 0}, 0);
  // Two models under one id make lookup by id ambiguous, which the reader refuses.
  w.Facing(root, GRAF_FACE_DYNO, Point3D{0, 0, 0}, 3, FacingQuad(0xFFFFFFFFu));
  w.Facing(root, GRAF_FACE_DYNO, Point3D{1, 0, 0}, 3, FacingQuad(0xFFFFFFFFu));
  Put("bare.trk", TrackSet(false, {}));
  Put("twins.trk", TrackSet(true, w.Image()));
  // A set with no tree at all still loads; its absence is found only when the track is begun. A
  // tree that is present but bad is already refused at the load, as the second set shows.
  ASSERT_TRUE(TrackSetLoad("bare"));
  EXPECT_FALSE(TrackBegin("bare"));
  EXPECT_TRUE(Logged("has no graphics tree"));
  EXPECT_FALSE(TrackIsBegun());
  TrackSetUnload("bare");
  // A refused tree refuses the set at its load, and the set is not kept.
  EXPECT_FALSE(TrackSetLoad("twins"));
  EXPECT_TRUE(Logged("Can't load the track set \"twins.trk\": track.grf: two models with same id 3"));
  EXPECT_FALSE(ResourceExists("twins.trk/track.grf"));
  // Loaded around the check, it does not begin either.
  ASSERT_TRUE(ResourceSetTryLoad("twins.trk"));
  // TrackBegin must reject the bad tree by itself and not count on TrackSetLoad having checked it.
  EXPECT_FALSE(TrackBegin("twins"));
  ResourceSetUnload("twins.trk");
  EXPECT_EQ(mrModelList(), nullptr);
  // names that cannot be track sets
  for (const char* bad : {"", "../hell", "toolongname", "a b", "c:x"}) {
    EXPECT_FALSE(TrackSetLoad(bad)) << bad;
  }
  // A well-formed name without a file behind it fails as well, with a plain false.
  EXPECT_FALSE(TrackSetLoad("absent"));
}

TEST_F(GrafDrawing, SkyHeightsByTrack) {
  Put("nfield.trk", TrackSet(true, SampleTree()));
  Put("heaven.trk", TrackSet(true, SampleTree()));
  Put("dundas.trk", TrackSet(true, SampleTree()));
  struct Case {
    // The second name is written with a capital although the set was stored in lower case, so
    // loading, beginning and the choice of sky height must all ignore case.
    const char* track;
    float bottom;
  } cases[] = {{"nfield", -75}, {"Heaven", -40}, {"dundas", -25}};
  for (const Case& c : cases) {
    ASSERT_TRUE(TrackSetLoad(c.track)) << c.track;
    // The sky heights are read between TrackBegin and TrackEnd, while this track is the current
    // one.
    ASSERT_TRUE(TrackBegin(c.track));
    EXPECT_EQ(TrackSkyBottom(), c.bottom) << c.track;
    EXPECT_EQ(TrackSkyTop(), 200.0f);
    TrackEnd();
    TrackSetUnload(c.track);
  }
}

}  // namespace
