// Model files, instances, drawing, deferred drawing, the reflection pass and
// vertex lighting.
#include <cmath>

#include "graphics/light_local.h"
#include "graphics/model_local.h"
#include "graphics/mrfeature_local.h"
#include "graphics/texture_local.h"
#include "render_fixture.h"

namespace gtest_render {
namespace {

// Gives the bytes that mrModelInfoParse reads, so that a test can damage a valid model at a known
// offset.
std::vector<uint8_t> Payload(const QuadModel& q) { return mrModelInfoImage(&q.info); }

TEST(ModelFile, BadDataIsRefusedWithAReason) {
  ztest::KernelScope kernel(ztest::KernelOptions{false, false, true});
  QuadModel q("paint.tex");
  std::vector<uint8_t> good = Payload(q);
  char err[128];
  mrModelInfo* mi = mrModelInfoParse(good.data(), good.size(), 1, "q", err, sizeof err);
  ASSERT_TRUE(mi) << err;
  EXPECT_EQ(mi->vertex_count, 4);
  EXPECT_STREQ(mi->surfaces[0].texture, "paint.tex");
  mrModelInfoFree(mi);
  // offsets in the payload: header 40, vertices 128, surface 32, triangles 16
  const size_t surf = 40 + 128, tri = surf + 32;
  struct Case {
    const char* what;
    size_t at;
    int16_t value;
    int extra;  // bytes added to the payload
  };
  // The quad has 4 vertices and 2 triangles, so a vertex end of 5, a triangle end of 3 and an
  // index of 7 are each out of range, while an end of 0 leaves a surface with nothing in it.
  const Case cases[] = {
      {"one byte long", 0, 0, 1},
      {"negative vertex count", 0, -1, 0},
      {"vertex range past the end", surf + 26, 5, 0},
      {"empty vertex range", surf + 26, 0, 0},
      {"triangle range past the end", surf + 30, 3, 0},
      {"no triangles", surf + 30, 0, 0},
      {"index outside the surface", tri + 2, 7, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    b.resize(b.size() + (size_t)c.extra, 0);
    // The first row has offset and value 0 and is not patched; only its extra byte makes it wrong.
    if (c.at || c.value) memcpy(&b[c.at], &c.value, 2);
    // The count is four bytes wide. Patching two of them would turn 4 into 65535 and not into a
    // negative number, so all four are filled with 0xFF to make -1.
    if (c.value == -1) memset(&b[0], 0xFF, 4);
    // Clearing the text first keeps the reason from an earlier row from passing for this one.
    err[0] = 0;
    EXPECT_EQ(mrModelInfoParse(b.data(), b.size(), 1, "q", err, sizeof err), nullptr) << c.what;
    EXPECT_NE(err[0], 0) << c.what;
  }
  // Vertex values that cannot be drawn, said by vertex and field; normals and
  // the lighting kind count only for models drawn lit (prelit models keep
  // their colour in the normal's middle word).
  struct FloatCase {
    const char* what;
    size_t at;
    float value;
    bool lit_only;
    const char* said;
  };
  const float inf = INFINITY, nan = NAN;
  // Vertex n starts at 40 + 32 * n, with the position at 0, the normal at 12 and the texture
  // coordinates at 24. So 40 + 32 + 8 is z of vertex 1, and 40 + 32 * 3 + 20 is normal z of vertex
  // 3.
  const FloatCase floats[] = {
      {"position far out", 40 + 32 * 2 + 0, -4.7e21f, false, "vertex 2: x is -4.7e+21 (outside -1e+06 to 1e+06)"},
      {"position not a number", 40 + 32 + 8, nan, false, "vertex 1: z is nan"},
      {"texture coordinate infinite", 40 + 24, inf, false, "vertex 0: u is inf"},
      {"texture coordinate far out", 40 + 28, 2e4f, false, "vertex 0: v is 20000"},
      {"normal not a number", 40 + 12, nan, true, "vertex 0: normal x is nan"},
      {"normal far out", 40 + 32 * 3 + 20, 3.0f, true, "vertex 3: normal z is 3"},
  };
  for (const FloatCase& c : floats) {
    for (bool lit : {false, true}) {
      std::vector<uint8_t> b = good;
      memcpy(&b[c.at], &c.value, 4);
      err[0] = 0;
      mi = mrModelInfoParse(b.data(), b.size(), 1, "q", err, sizeof err, lit);
      // The model is accepted in one combination only, a bad normal read for prelit drawing. Bad
      // positions and texture coordinates are refused either way.
      EXPECT_EQ(mi != nullptr, c.lit_only && !lit) << c.what;
      if (mi)
        mrModelInfoFree(mi);
      else
        EXPECT_NE(strstr(err, c.said), nullptr) << c.what << ": " << err;
    }
  }
  {
    std::vector<uint8_t> b = good;
    b[surf + 16] = 3;
    mi = mrModelInfoParse(b.data(), b.size(), 1, "q", err, sizeof err, false);
    EXPECT_TRUE(mi);
    mrModelInfoFree(mi);
    EXPECT_EQ(mrModelInfoParse(b.data(), b.size(), 1, "q", err, sizeof err, true), nullptr);
    EXPECT_NE(strstr(err, "surface 0: lighting kind 3"), nullptr) << err;
  }
  // the edges of the ranges are kept
  {
    std::vector<uint8_t> b = good;
    // The limits are inclusive: a value equal to the limit loads, with either sign.
    const float edge[3] = {MODEL_COORD_MAX, -MODEL_UV_MAX, -MODEL_NORMAL_MAX};
    memcpy(&b[40], &edge[0], 4);
    memcpy(&b[40 + 24], &edge[1], 4);
    memcpy(&b[40 + 12], &edge[2], 4);
    mi = mrModelInfoParse(b.data(), b.size(), 1, "q", err, sizeof err, true);
    EXPECT_TRUE(mi) << err;
    mrModelInfoFree(mi);
  }
  // an unterminated texture name is ended at 15 characters
  std::vector<uint8_t> b = good;
  // Sixteen letters fill the whole name field and leave no room for the terminator. The parser
  // gives up the last one, so later string calls stop inside the field.
  memset(&b[surf], 'a', 16);
  mi = mrModelInfoParse(b.data(), b.size(), 1, "q", err, sizeof err);
  ASSERT_TRUE(mi);
  EXPECT_EQ(strlen(mi->surfaces[0].texture), 15u);
  mrModelInfoFree(mi);
  // a header alone with all counts 0
  std::vector<uint8_t> empty(40, 0);
  mi = mrModelInfoParse(empty.data(), empty.size(), 1, "e", err, sizeof err);
  ASSERT_TRUE(mi);
  EXPECT_EQ(mi->vertices, nullptr);
  EXPECT_EQ(mi->surfaces, nullptr);
  EXPECT_EQ(mi->anims, nullptr);
  mrModelInfoFree(mi);
}

TEST_F(Render, LoadConvertsVersionZeroOnceAndRefusesBadFiles) {
  // These fields hold values that the conversion of a version 0 file has to rewrite: b17 goes from
  // 2 to 1, f20 and f6 go to 0.
  QuadModel q;
  q.s.b17 = 2;
  q.s.f20 = 7;
  q.t[0].f6 = 9;
  PutModel("old.mod", &q.info, 0);
  mrModel* a = mrModelLoad("old.mod");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->mip->surfaces[0].b17, 1);
  EXPECT_EQ(a->mip->surfaces[0].f20, 0);
  EXPECT_EQ(a->mip->triangles[0].f6, 0);
  // The log is emptied so that a conversion message from the first load cannot be taken for one
  // from the second. Both instances share one model info, already converted, and a second
  // conversion would work on changed data.
  gtest_gfx::LogLines().clear();
  mrModel* b = mrModelLoad("old.mod");
  EXPECT_EQ(b->mip, a->mip);
  EXPECT_FALSE(Logged("converting"));
  mrModelDestroy(b);
  mrModelDestroy(a);
  QuadModel bad;
  // The quad has vertices 0 to 3, so 9 is outside. A damaged file gives null and a log line, which
  // the caller can handle; a file that does not exist stops the program.
  bad.t[1].v3 = 9;
  PutModel("bad.mod", &bad.info);
  EXPECT_EQ(mrModelLoad("bad.mod"), nullptr);
  EXPECT_TRUE(Logged("bad model bad.mod: triangle 1: vertex outside its surface"));
  EXPECT_DEATH(mrModelLoad("none.mod"), "Couldn't load ModelInfo none.mod");
}

TEST_F(Render, InstancesSubstitutionCopiesAndExtent) {
  TexWriteInfo info;
  info.max_mip = 3;
  PutTex("envmap.tex", info, 0xFFFF);
  PutTex("paint.tex", info, 0xF800);
  PutTex("red.tex", info, 0xF800);
  QuadModel q("paint.tex");
  PutModel("quad.mod", &q.info);
  // The value -5 marks an id that was not written. The second table row names a texture the model
  // does not use, so its id has to stay as it is.
  TextureId bound = -5, unused = -5;
  mrTextureSubst table[2] = {{"paint.tex", "red.tex", 3, &bound}, {"nothing", "red.tex", 0, &unused}};
  mrModel* m = mrModelLoadSubst("quad.mod", table, 2);
  ASSERT_TRUE(m);
  EXPECT_NE(env_map_id, -1);
  EXPECT_STREQ(m->surfaces->name, "red.tex");
  EXPECT_EQ(m->surfaces->variant, 3);
  EXPECT_EQ(bound, m->surfaces->texture);
  EXPECT_EQ(unused, -5);
  int refs = textureRefCount(bound);
  // Applying the same table again must take and drop references in equal number. A count that grew
  // here would keep the texture from ever reaching zero.
  mrModelSetSubst(m, table, 2);
  EXPECT_EQ(textureRefCount(bound), refs);
  // indices relative to the surface, vertices lit from the buffer start
  EXPECT_EQ(m->vert_index[5], 3);
  EXPECT_EQ(m->surfaces->vertices, mrLitVerts());
  const float rot[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  mrModel* c = mrModelCopyTransformed(m, rot);
  mrVertex* v;
  int n;
  mrModelGetVertices(c, &v, &n);
  ASSERT_EQ(n, 4);
  // vertex (-1, 1, 0) -> -1 * (0,0,-1) + 1 * (0,1,0) = (0, 1, 1)
  EXPECT_FLOAT_EQ(v[0].x, 0.0f);
  EXPECT_FLOAT_EQ(v[0].y, 1.0f);
  EXPECT_FLOAT_EQ(v[0].z, 1.0f);
  EXPECT_FLOAT_EQ(v[0].nz, -1.0f);  // normals as they were
  float e[6];
  // The turn maps x to -z, so the quad's width from -1 to 1 becomes its depth, the last pair of
  // the extent.
  mrModelGetExtent(c, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]);
  EXPECT_FLOAT_EQ(e[4], -1.0f);
  EXPECT_FLOAT_EQ(e[5], 1.0f);
  mrModelDestroyCopy(c);
  mrModel* empty = mrModelCreate("empty", 0);
  mrModelInfo none{0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
  mrModelSetInfo(empty, &none, 7);
  // The search starts with the minimum at 10000 and the maximum at -10000. Without vertices
  // nothing narrows them, so an empty model reports a minimum above its maximum and callers must
  // not take the difference as a size.
  mrModelGetExtent(empty, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]);
  EXPECT_EQ(e[0], 10000.0f);
  EXPECT_EQ(e[1], -10000.0f);
  mrModelFree(empty);
  // The id is kept in a local because destroying the last model that uses the map sets env_map_id
  // back to -1; its reference count could not be looked up afterwards. The next load takes the map
  // again.
  TextureId env = env_map_id;
  mrModelDestroy(m);
  EXPECT_EQ(env_map_id, -1);
  EXPECT_EQ(textureRefCount(env), 0);
  m = mrModelLoad("quad.mod");
  EXPECT_NE(env_map_id, -1);
  mrModelDestroy(m);
}

// A camera at the origin looking along +z.
void LookAhead() {
  Place cam = Identity();
  mrSetCamera(&cam);
}

TEST_F(Render, DrawCullsByPlaneAndRange) {
  QuadModel q;
  mrModel* m = mrModelCreate("quad", 2);
  mrModelSetInfo(m, &q.info, 7);
  mrFeatureOff(MR_LIGHTING);  // plain white
  struct Case {
    float z;
    float near_d, far_d;
    bool drawn;
  };
  // The near distance counts as inside and the far one does not: at 10 the quad is drawn for 10 to
  // 20, but not for 0 to 10. Ranges that meet at one distance therefore never draw two models or
  // none. The first row is behind the camera and is dropped whatever the range.
  const Case cases[] = {
      {-0.2f, 0, 1000, false}, {10, 0, 10, false}, {10, 10, 20, true}, {10, 0, 1000, true}, {10, 11, 20, false}};
  for (const Case& c : cases) {
    mrBeginFrame();
    LookAhead();
    mrSetViewport(0, 0, 640, 480, true);
    mrModelSetRange(c.near_d, c.far_d);
    Place p = Identity(0, 0, c.z);
    mrModelDraw(m, &p);
    mrEndFrame();
    EXPECT_EQ(Pixel(320, 240) == 0xFFFF, c.drawn) << c.z << " " << c.near_d << " " << c.far_d;
  }
  mrFeatureOn(MR_LIGHTING);
}

TEST_F(Render, DeferredDrawingPutsAlphaTexturesLast) {
  TexWriteInfo solid;
  solid.max_mip = 3;
  PutTex("blue.tex", solid, 0x001F);
  TexWriteInfo alpha = solid;
  alpha.format = TEX_ALPHA;
  PutTex("glass.tex", alpha, 0x8F00);  // half-transparent red
  QuadModel qa("glass.tex", 0, 1), qb("blue.tex", 0, 1);
  for (QuadModel* q : {&qa, &qb})
    for (mrVertex& v : q->v) mrVertexSetColor(&v, 0x00FFFFFF);
  mrModel* ma = mrModelCreate("a", 2);
  mrModel* mb = mrModelCreate("b", 2);
  // Prelit models take their colour from the vertices, set to white above, so the picture shows
  // the plain texture colours with no sunlight mixed in.
  mrModelSetInfoPrelit(ma, &qa.info, 7);
  mrModelSetInfoPrelit(mb, &qb.info, 7);
  mrBeginFrame();
  LookAhead();
  mrSetViewport(0, 0, 640, 480, true);
  Place p = Identity(0, 0, 5);
  // Both quads share this place, so they cover the same pixels at the same depth and only the
  // drawing order decides the colour. In queue order the solid blue would end up over the red.
  mrModelSetPlace(&p);
  mrModelDeferBegin();
  mrModelDrawNoCull(ma);  // queued first, drawn last
  mrModelDrawNoCull(mb);
  mrModelDeferEnd();
  mrEndFrame();
  // Texture alpha 8 of 15 is about 0.53, so red comes to about 136 and the blue behind it to about
  // 119. Either one alone would fail one of the two checks.
  uint32_t c = Rgb(320, 240);
  EXPECT_GT((c >> 16) & 0xFF, 100u);  // red over
  EXPECT_GT(c & 0xFF, 100u);          // blue
  // every list is empty again
  mrModelDeferBegin();
  mrModelDeferEnd();
}

TEST_F(Render, DeferredDrawingTakesEveryCacheId) {
  // ids far beyond 118 are queued and drawn
  std::vector<TextureId> filler;
  // The filler entries use up the low ids, so the texture loaded next gets one above 118; the
  // check on the surface's texture makes sure that it did.
  for (int i = 0; i < 150; ++i) filler.push_back(textureCreate(("f" + std::to_string(i)).c_str(), 0, 128));
  TexWriteInfo info;
  info.max_mip = 3;
  PutTex("late.tex", info, 0x07E0);
  QuadModel q("late.tex");
  for (mrVertex& v : q.v) mrVertexSetColor(&v, 0x00FFFFFF);
  mrModel* m = mrModelCreate("late", 2);
  mrModelSetInfoPrelit(m, &q.info, 7);
  EXPECT_GT(m->surfaces->texture, 118);
  mrBeginFrame();
  LookAhead();
  mrSetViewport(0, 0, 640, 480, true);
  Place p = Identity(0, 0, 5);
  mrModelSetPlace(&p);
  mrModelDeferBegin();
  mrModelDrawNoCull(m);
  mrModelDeferEnd();
  mrEndFrame();
  EXPECT_EQ(Pixel(320, 240), 0x07E0);
  mrModelFree(m);
  for (TextureId id : filler) textureDestroy(id);
}

TEST_F(Render, ReflectionPassUsesTheEnvironmentMapAdditively) {
  TexWriteInfo info;
  info.max_mip = 3;
  PutTex("envmap.tex", info, 0x4208);  // dark grey
  PutTex("body.tex", info, 0x8000);    // dark red
  QuadModel q("body.tex", 0, 1, 1);
  mrModel* m = mrModelCreate("car", 2);
  mrModelSetInfo(m, &q.info, 7);
  // The reflection pass draws the same surfaces with the environment map. The surface's own
  // texture is noted here to check that it is back afterwards, together with model alpha, blend
  // mode and lighting, since a leftover would spoil the next model drawn.
  TextureId own = m->surfaces->texture;
  mrBeginFrame();
  LookAhead();
  mrSetViewport(0, 0, 640, 480, true);
  mrModelSetEnvMap(true);
  Place p = Identity(0, 0, 10);
  mrModelDraw(m, &p);
  mrModelSetEnvMap(false);
  mrEndFrame();
  EXPECT_EQ(m->surfaces->texture, own);
  EXPECT_FALSE(mrModelAlphaIsOn());
  EXPECT_EQ(featureStackBlend(), MR_BLEND_NORMAL);
  EXPECT_EQ(light_state.env_map, 0);
  // base pass dark red, plus grey times alpha 0.5: green and blue appear
  uint32_t c = Rgb(320, 240);
  EXPECT_GT((c >> 8) & 0xFF, 10u);
  EXPECT_GT((c >> 16) & 0xFF, (c >> 8) & 0xFF);
  EXPECT_DEATH(
      {
        mrBeginFrame();
        mrModelSetEnvMap(true);
        Place far = Identity(0, 0, 30);
        mrModelDraw(m, &far);
      },
      "mrModelDraw\\(\\): !");
}

TEST_F(Render, LightingFormulas) {
  lightSetNight(false);
  // The table fits 70 * (i / 255)^10 with the fraction cut off: 240 gives 38.2 and so 38, 200
  // gives 6.2 and so 6. At 167 the result is just above 1 and at 166 just below, which makes 167
  // the first entry that is not black.
  EXPECT_EQ(light_specular[255], 0x464646u);
  EXPECT_EQ(light_specular[240] & 0xFF, 38u);
  EXPECT_EQ(light_specular[200] & 0xFF, 6u);
  EXPECT_EQ(light_specular[166], 0u);
  EXPECT_NE(light_specular[167], 0u);
  struct Fog {
    bool night;
    float d;
    int f;
  };
  const Fog fogs[] = {{false, 300, 255},  {false, 1000, 148}, {false, 1500, 128},
                      {false, 4000, 128}, {true, 100, 255},   {true, 400, 128}};
  for (const Fog& f : fogs) {
    lightSetNight(f.night);
    // The function takes the squared distance, which saves a square root per vertex. 255 is no fog
    // and 128 the lowest value, already reached at 400 by night.
    EXPECT_EQ(lightFogFactor(f.d * f.d), f.f) << f.night << " " << f.d;
  }
  // beyond float range (a vertex far out, squared) the fog still covers half
  EXPECT_EQ(lightFogFactor(INFINITY), 128);
  EXPECT_EQ(lightFogFactor(NAN), 128);
  // Converting an infinite or NaN float to int is undefined in C++, so these have to be caught
  // before the cast. Ordinary values round to the nearest: 382.6 gives 383.
  EXPECT_EQ(lightNearest(-INFINITY), 0);
  EXPECT_EQ(lightNearest(NAN), 0);
  EXPECT_EQ(lightNearest(INFINITY), 1000000);
  EXPECT_EQ(lightNearest(382.6f), 383);
  EXPECT_EQ(mr_render_state.fog_color, 0u);
  lightSetNight(false);
  EXPECT_EQ(mr_render_state.fog_color, 0x8C8CA0u);
  // sun straight up in model space: a normal towards it is full white, away grey 128
  Place cam = Identity(0, 0, -10);
  mrSetCamera(&cam);
  Place p = Identity();
  lightSetAlpha(1.0f);
  lightSetPlace(&p);
  mrVertex v[3] = {
      {0, 0, 0, 0, 0.9961947f, -0.0871557f, 0, 0}, {0, 0, 0, 0, -1, 0, 0, 0}, {1, 2, 3, 0, 1, 0, 0.25f, 0.5f}};
  mrSurface s{};
  // The range is half open: vertices 1 and 2 are lit and land in out[0] and out[1], while out[2]
  // keeps its zero. The output is counted from the start of the range, not from the vertex number.
  s.vert_start = 1;
  s.vert_stop = 3;
  D3DLVERTEX out[3] = {};
  lightVertices(&s, v, out);  // written from out[0]
  EXPECT_EQ(out[0].color, 0xFF808080u);
  EXPECT_EQ(out[1].color, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(out[1].z, 3.0f);
  EXPECT_FLOAT_EQ(out[1].u, 0.25f);
  EXPECT_EQ(out[2].color, 0u);
  s.vert_start = 0;
  s.vert_stop = 1;
  lightVertices(&s, v, out);
  EXPECT_EQ(out[0].color, 0xFFFFFFFFu);  // index 383
  // full bright ignores the model alpha
  lightSetAlpha(0.5f);
  // 0.5 * 255 is 127.5 and the fraction is cut off.
  EXPECT_EQ(light_state.alpha_byte, 127);
  s.lighting = 2;
  lightVertices(&s, v, out);
  EXPECT_EQ(out[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(out[0].specular, 0xFF000000u);
  lightSetAlpha(1.0f);
  // the headlights are only taken at night
  lightSetHeadlight(3, &p);
  EXPECT_EQ(light_state.headlight[3].frames_left, 0);
  // routine choice
  struct Choice {
    bool fog, spec;
    int env;
    const char *lit, *pre;
  };
  const Choice ch[] = {{false, false, 0, "light_nofog_plain", "light_pre_nofog_plain"},
                       {false, true, 0, "light_nofog_specular", "light_pre_nofog_someenv"},
                       {true, false, 2, "light_fog_envmap", "light_pre_fog_env"},
                       {true, false, 0, "light_fog_plain", "light_pre_fog_plain"}};
  // The lit and the prelit routine are both chosen from the same three settings. They are compared
  // after all three setters have run, so each setter has to keep the choice up to date with the
  // values the others left.
  for (const Choice& c : ch) {
    lightSetFog(c.fog);
    lightSetSpecular(c.spec);
    lightSetEnvMap(c.env);
    EXPECT_STREQ(lightRoutineName(light_state.lit), c.lit);
    EXPECT_STREQ(lightRoutineName(light_state.prelit), c.pre);
  }
  lightEnable(false);
  EXPECT_STREQ(lightRoutineName(light_state.lit), "light_none");
}

}  // namespace
}  // namespace gtest_render
