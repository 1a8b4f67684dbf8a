// Texture files, the texture cache and the texture manager.
#include <functional>

#include "graphics/color_local.h"
#include "graphics/tex_local.h"
#include "graphics/texture_local.h"
#include "render_fixture.h"
#include "testutil.h"

namespace gtest_render {
namespace {

// A payload built by texImagePayload must parse first, so that a refusal further down can be put
// down to the one thing its case changes.
TEST(TexFile, ParseRefusesBadPayloads) {
  TexWriteInfo info;
  info.max_mip = 4;
  std::vector<std::vector<uint16_t>> lv(4);
  // Level i is 1 << i texels on a side and holds 1 << (2 * i) texels, each set to i + 1. The value
  // read back therefore tells which level was returned: the 8 x 8 level is i = 3, so its last
  // texel, index 63, must be 4.
  for (int i = 0; i < 4; ++i) lv[(size_t)i].assign((size_t)1 << (2 * i), (uint16_t)(i + 1));
  std::vector<uint8_t> good = texImagePayload(info, lv);
  ASSERT_EQ(good.size(), texImageSize(4));
  EXPECT_EQ(texImageSize(1), 44u);
  EXPECT_EQ(texImageSize(9), 174828u);
  TexImage img;
  std::string err;
  ASSERT_TRUE(texParse(good.data(), good.size(), true, &img, &err)) << err;
  EXPECT_EQ(img.max_mip, 4);
  int actual;
  const uint16_t* l8 = get_mip_level(&img, 8, &actual);
  EXPECT_EQ(actual, 8);
  EXPECT_EQ(l8[63], 4);
  EXPECT_EQ(get_mip_level(&img, 2, &actual)[0], 2);
  EXPECT_EQ(actual, 4);
  // One way to spoil the good payload: cut or grow it to size bytes, then store value at offset
  // at. Cases that keep good.size() must be refused for their contents alone.
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    size_t size;
  };
  const Case cases[] = {
      {"short", 0, 0, 11},
      {"one byte short", 0, 0, good.size() - 1},
      {"one byte long", 0, 0, good.size() + 1},
      {"format 7", 0, 7, good.size()},
      {"lone alpha image", 0, TEX_ALPHA_OF, good.size()},
      {"wrap 4", 2, 4, good.size()},
      {"no levels", 8, 0, good.size()},
      {"ten levels", 8, 10, good.size()},
      {"keyed alpha without its second image", 0, TEX_KEYED_ALPHA, good.size()},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    b.resize(c.size, 0);
    // With at and value both 0 the case is about length only and no byte is written. "no levels"
    // still gets its write, because its offset 8 is not zero though its value is.
    if (c.at || c.value) b[c.at] = c.value;
    EXPECT_FALSE(texParse(b.data(), b.size(), true, &img, &err)) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
  }
  // format 3: the alpha image when alpha is supported, else the keyed one
  info.format = TEX_KEYED_ALPHA;
  std::vector<uint8_t> two = texImagePayload(info, lv, &lv);
  ASSERT_TRUE(texParse(two.data(), two.size(), true, &img, &err)) << err;
  EXPECT_EQ(img.format, TEX_ALPHA_OF);
  // The parsed image points into the caller's buffer, so the payload vector has to stay alive and
  // unresized for as long as the image is used.
  EXPECT_EQ(img.resource, two.data());
  ASSERT_TRUE(texParse(two.data(), two.size(), false, &img, &err));
  EXPECT_EQ(img.format, TEX_KEYED_ALPHA);
}

using TexDeath = Render;

TEST_F(TexDeath, OddLevelSizesStop) {
  // The image carries null data pointers, so the size has to be refused before any texel is looked
  // up. 3 is no power of two, and 512 is twice the 256 edge of a nine-level texture.
  TexImage img{TEX_SOLID, 1, 0, 0, 0, 3, nullptr, nullptr, false};
  int a;
  EXPECT_DEATH(get_mip_level(&img, 3, &a), "can't handle this size dest: 3");
  EXPECT_DEATH(get_mip_level(&img, 512, &a), "can't handle this size dest: 512");
}

TEST_F(Render, TransferIntoCanvases) {
  TexWriteInfo info;
  info.max_mip = 3;
  std::vector<std::vector<uint16_t>> lv(3);
  lv[0] = {0x1111};
  lv[1] = {0x2222, 0x2223, 0x2224, 0x2225};
  lv[2].resize(16);
  // Each step of 0x21 adds one to blue and one to the six-bit green. At i = 15 both are 15, so
  // nothing carries into the next field and the sixteen texels stay distinct.
  for (int i = 0; i < 16; ++i) lv[2][(size_t)i] = (uint16_t)(0xF800 + 0x21 * i);
  std::vector<uint8_t> payload = texImagePayload(info, lv);
  Put("t.tex", ResourceSingleImage(TEX_TYPE, TEX_VERSION, payload.data(), payload.size()));
  TexImage* t = texGet("t.tex");
  ASSERT_FALSE(t->placeholder);
  Canvas* c2 = Make(2, 2, GX_565);
  texTransfer(t, c2);
  EXPECT_EQ(At(c2, 0, 0), 0x2222u);
  EXPECT_EQ(At(c2, 1, 0), 0x2223u);
  EXPECT_EQ(At(c2, 1, 1), 0x2225u);
  Canvas* c4 = Make(4, 4, GX_555);
  texTransfer(t, c4);
  for (int i = 0; i < 16; ++i) {
    // The 555 canvas needs red and green moved down one bit, which drops green's lowest bit, while
    // blue stays put. For i = 1, 0xF821 shifts to 0x7C10, masks to 0x7C00 and gets blue 1 back,
    // giving 0x7C01.
    uint16_t p = lv[2][(size_t)i];
    EXPECT_EQ(At(c4, i % 4, i / 4), (uint32_t)(((p >> 1) & 0x7FE0) | (p & 0x1F)));
  }
  texRelease(t);
  // a missing file: light red at every size, one report naming it
  TexImage* m = texGet("missing.tex");
  EXPECT_TRUE(m->placeholder);
  EXPECT_TRUE(Logged("tex not found: missing.tex"));
  Canvas* c8 = Make(8, 8, GX_565);
  texTransfer(m, c8);
  // The far corner is read to show that the fill reaches the end of the canvas.
  EXPECT_EQ(At(c8, 7, 7), (uint32_t)gx_color16(GX_565, GX_LIGHTRED));
  texRelease(m);
}

// Damage that shows in a texture file's header or length: refused with a
// line naming the file, drawn light red, and the file left as it was.
// (A changed pixel cannot be told from a picture.)
TEST_F(Render, DamagedTextureFilesAreRefusedNamedAndKept) {
  TexWriteInfo info;
  info.max_mip = 4;
  std::vector<std::vector<uint16_t>> lv(4);
  for (int i = 0; i < 4; ++i) lv[(size_t)i].assign((size_t)1 << (2 * i), 0x1234);
  std::vector<uint8_t> payload = texImagePayload(info, lv);
  const std::vector<uint8_t> good = ResourceSingleImage(TEX_TYPE, TEX_VERSION, payload.data(), payload.size());
  // The payload follows the single-resource header, so body + n is payload byte n. The offsets 0,
  // 2 and 8 are the ones the parse test spoils for format, wrap and level count; there 4 ^ 0x40
  // turns four levels into 68.
  const size_t body = RES_SINGLE_HEADER_SIZE;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"zeroed", [](std::vector<uint8_t>& b) { std::fill(b.begin(), b.end(), 0); }},
      {"random bytes",
       [](std::vector<uint8_t>& b) {
         // The seed is fixed, so each run writes the same bytes and a failure can be repeated.
         uint32_t x = 12345;
         for (uint8_t& v : b) v = (uint8_t)((x = x * 1103515245u + 12345u) >> 16);
       }},
      {"file magic", [](std::vector<uint8_t>& b) { b[0] ^= 0x10; }},
      {"resource type", [](std::vector<uint8_t>& b) { b[5] ^= 0x01; }},
      {"resource version", [](std::vector<uint8_t>& b) { b[8] ^= 0x04; }},
      {"cookie", [](std::vector<uint8_t>& b) { b[17] ^= 0x80; }},
      {"format", [&](std::vector<uint8_t>& b) { b[body] = 9; }},
      {"wrap", [&](std::vector<uint8_t>& b) { b[body + 2] = 0x44; }},
      {"level count", [&](std::vector<uint8_t>& b) { b[body + 8] ^= 0x40; }},
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 100); }},
      {"grown", [](std::vector<uint8_t>& b) { b.resize(b.size() + 2, 0); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    Put("d.tex", bytes);
    // Lines left by the previous case also name d.tex, so the log has to be emptied before the
    // load for the check below to mean anything.
    gtest_gfx::LogLines().clear();
    TexImage* t = texGet("d.tex");
    EXPECT_TRUE(t->placeholder) << c.what;
    bool named = false;
    for (const std::string& l : gtest_gfx::LogLines()) named |= l.find("d.tex") != std::string::npos;
    EXPECT_TRUE(named) << c.what << ": no line names the file";
    texRelease(t);
    // The file is read back from the host and compared with the damaged bytes, not with the good
    // ones: a refused load must neither repair nor remove it.
    std::string now = ztest::ReadFile(kernel_->file("d.tex"));
    EXPECT_TRUE(now == std::string(bytes.begin(), bytes.end())) << c.what << ": the file was changed";
  }
  // The good file is still taken after the damaged ones.
  Put("d.tex", good);
  TexImage* t = texGet("d.tex");
  EXPECT_FALSE(t->placeholder);
  texRelease(t);
}

TEST_F(Render, CacheIdsCountsAndNames) {
  TexWriteInfo info;
  info.max_mip = 9;
  PutTex("road.tex", info, 0x7BEF);
  // An empty name yields the null texture rather than an error, and releasing that id is allowed,
  // so callers need no special case for untextured surfaces.
  EXPECT_EQ(textureGet("", 0), TEXTURE_NULL);
  textureRelease(TEXTURE_NULL);
  // Names match whatever their case, so a and b share one entry with a count of 2. The different
  // second argument gives c an entry of its own, which does not add to that count.
  TextureId a = textureGet("road.tex", 0), b = textureGet("ROAD.TEX", 0), c = textureGet("road.tex", 1);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(textureRefCount(a), 2);
  EXPECT_EQ(textureSize(TEXTURE_NULL), 4);
  EXPECT_EQ(textureSize(a), 256);
  textureRelease(a);
  textureRelease(b);
  // The id can still be queried once its count is 0, but one more release is fatal, as the death
  // check below shows.
  EXPECT_EQ(textureRefCount(a), 0);
  textureRelease(c);
  // The name is exactly 16 characters long and fails the strict length test. The parentheses are
  // escaped because the expected message is a regular expression.
  EXPECT_DEATH(textureGet("sixteen_chars.tx", 0), "strlen\\(name\\) < MAX_TEXTURE_NAME");
  EXPECT_DEATH(textureRelease(a), "too many removes from cache entry");
  // Ungrabbing with nothing grabbed is logged and survived, unlike a release too many.
  textureUngrab();
  EXPECT_TRUE(Logged("releasing no texture?"));
}

// Level counts chosen at load.
struct LevelCase {
  const char* what;
  int max_mip, kind, derez, mipmapped;
  const char* vram;  // video setting
  // The expected level count and the edge of the largest level after loading, which may be lower
  // than the file's.
  int levels, size;
};

class TmapLevels : public Render, public ::testing::WithParamInterface<LevelCase> {
  void Configure(VideoSettings* s) override { VideoParseSettings(GetParam().vram, s); }
};

TEST_P(TmapLevels, LoadLowersDetail) {
  const LevelCase& c = GetParam();
  mrFeatureOn(MR_MIPMAP);
  TexWriteInfo info;
  info.max_mip = c.max_mip;
  info.kind = (uint8_t)c.kind;
  info.mipmapped = (uint8_t)c.mipmapped;
  PutTex("x.tex", info, 0x1234);
  // Each call lowers the detail by one more step, so the setting has to be built up before the
  // load that uses it.
  for (int i = 0; i < c.derez; ++i) tmapSetDerez(true);
  tmapTexture* t = nullptr;
  ASSERT_TRUE(tmapLoad("x.tex", &t));
  EXPECT_EQ(t->num, c.levels) << c.what;
  EXPECT_EQ(t->size, c.size) << c.what;
  // tmapSize goes by the file and ignores the lowering: a nine-level file gives 256 even where
  // t->size is 128 or 8.
  EXPECT_EQ(tmapSize(t), 1 << (c.max_mip - 1)) << c.what;
  tmapFreeSystem(t);
}

// For mip-mapped files the size is 1 << (levels - 1). Six steps down from nine levels would leave
// three, but lowering stops at four, hence size 8; a file that starts with three is left alone.
// Without mip-mapping there is one level, yet the step still halves 256 to 128. Kind 1 ignores the
// de-rez step, and kind 2 loses a level on the smaller card.
INSTANTIATE_TEST_SUITE_P(
    Cases, TmapLevels,
    ::testing::Values(LevelCase{"kind 2 on a class-4 card", 9, 2, 0, 1, "vram=4194304", 8, 128},
                      LevelCase{"kind 2 on a class-16 card", 9, 2, 0, 1, "vram=16777216", 9, 256},
                      LevelCase{"de-rez 1, kind 0", 9, 0, 1, 1, "vram=16777216", 8, 128},
                      LevelCase{"de-rez 1, kind 1", 9, 1, 1, 1, "vram=16777216", 9, 256},
                      LevelCase{"de-rez 6 stops at four levels", 9, 0, 6, 1, "vram=16777216", 4, 8},
                      LevelCase{"a three-level file keeps its three", 3, 0, 6, 1, "vram=16777216", 3, 4},
                      LevelCase{"not mip-mapped: one level", 9, 0, 1, 0, "vram=16777216", 1, 128}));

TEST_F(Render, WrapModesAndRegionCopy) {
  // Bit 1 of the wrap value decides render state 44 and bit 0 decides state 45; a clear bit gives
  // 1 and a set bit 3. Wrap 2 therefore expects {3, 1}.
  const int expect[4][2] = {{1, 1}, {1, 3}, {3, 1}, {3, 3}};
  for (int w = 0; w < 4; ++w) {
    TexWriteInfo info;
    info.max_mip = 3;
    info.wrap = (uint8_t)w;
    std::string name = "w" + std::to_string(w) + ".tex";
    PutTex(name, info, 0xFFFF);
    TextureId id = textureGet(name.c_str(), 0);
    ASSERT_TRUE(textureSelect(id));
    EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 44), (uint32_t)expect[w][0]) << w;
    EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 45), (uint32_t)expect[w][1]) << w;
    textureRelease(id);
  }
  // a region copy with left = right copies nothing
  TextureId a = textureCreate("paint_a", 0, 128), b = textureCreate("paint_b", 0, 128);
  Canvas ca;
  ASSERT_TRUE(textureGrab(a, &ca));
  gxSetPage(&ca);
  gxClear(GX_WHITE);
  textureUngrab();
  Canvas cb;
  ASSERT_TRUE(textureGrab(b, &cb));
  gxSetPage(&cb);
  gxClear(GX_BLACK);
  textureUngrab();
  textureCopy(a, b, 0.5f, 0.0f, 0.5f, 1.0f);
  ASSERT_TRUE(textureGrab(b, &cb));
  // Column 64 is 0.5 * 128, where the empty region lies, so a copy that rounded up to one column
  // would show here.
  EXPECT_EQ(At(&cb, 64, 10), 0u);
  textureUngrab();
  textureCopy(a, b, 0.25f, 0.0f, 0.5f, 1.0f);
  ASSERT_TRUE(textureGrab(b, &cb));
  // The region 0.25 to 0.5 of 128 texels covers columns 32 up to 64: column 40 has turned white,
  // and column 70 is still black.
  EXPECT_EQ(At(&cb, 40, 10), 0xFFFFu);
  EXPECT_EQ(At(&cb, 70, 10), 0u);
  textureUngrab();
  EXPECT_DEATH(textureCreate("paint_a", 0, 128), "already there: can't create texture: paint_a");
  textureDestroy(a);
  textureDestroy(b);
}

// A texture budget for about two full textures: drawing eight makes the
// renderer lower the detail until they fit, and the preload ends.
class SmallBudget : public Render {
  // 174828 is texImageSize(9), so the budget is 349656 against 1398624 for eight full payloads.
  // With one level fewer, the texels of one texture take 43690 bytes and eight take 349520.
  void Configure(VideoSettings* s) override { s->texture_budget = 2 * 174828; }
};

TEST_F(SmallBudget, DetailIsLoweredUntilTexturesFitAndPreloadEnds) {
  mrFeatureOn(MR_MIPMAP);
  std::vector<QuadModel> quads;
  // Each QuadModel's info points at the vertices, surface and triangles inside the same object.
  // Without the reserve, a growing vector would move the elements and leave those pointers aimed
  // at freed memory.
  quads.reserve(8);
  for (int i = 0; i < 8; ++i) {
    TexWriteInfo info;
    info.max_mip = 9;
    std::string name = "big" + std::to_string(i) + ".tex";
    PutTex(name, info, (uint16_t)(0x1000 * i));
    quads.emplace_back(name.c_str());
  }
  std::vector<mrModel*> models;
  for (QuadModel& q : quads) {
    // The models are not freed here: the fixture's TearDown frees whatever is still in the model
    // list.
    mrModel* m = mrModelCreate("quad", 2);
    mrModelSetInfo(m, &q.info, 7);
    models.push_back(m);
  }
  mrModelPreload();
  EXPECT_FALSE(textureOutOfSpace());
  EXPECT_TRUE(Logged("out of texture space, de-rezing!"));
  TextureId id = models[0]->surfaces->texture;
  EXPECT_LT(textureLevels(id), 9);
  EXPECT_EQ(textureSize(id), 256);  // the file's size, not lowered
  // Being in video memory is checked for the whole set after the preload, so textures that fit
  // merely by pushing one another out would fail.
  for (mrModel* m : models) EXPECT_TRUE(textureInVideo(m->surfaces->texture));
}

class TinyBudget : public Render {
  // Four levels hold 1 + 4 + 16 + 64 = 85 texels, or 170 bytes, so even the lowest detail cannot
  // fit in 64.
  void Configure(VideoSettings* s) override { s->texture_budget = 64; }
};

TEST_F(TinyBudget, PreloadGivesUpAtTheLowestDetail) {
  mrFeatureOn(MR_MIPMAP);
  TexWriteInfo info;
  info.max_mip = 9;
  PutTex("huge.tex", info, 0x1234);
  QuadModel q("huge.tex");
  mrModel* m = mrModelCreate("quad", 2);
  mrModelSetInfo(m, &q.info, 7);
  mrModelPreload();  // returns
  EXPECT_TRUE(Logged("out of texture space at the lowest detail"));
  // Four is the same floor the de-rez cases above reach; the preload has to stop there instead of
  // lowering and retrying for ever.
  EXPECT_EQ(textureLevels(m->surfaces->texture), 4);
}

}  // namespace
}  // namespace gtest_render
