// The 3D front end, render features and states, and the Direct3D layer on
// the headless device.
#include "graphics/d3dlayer_local.h"
#include "graphics/light_local.h"
#include "graphics/mr_local.h"
#include "graphics/mrfeature_local.h"
#include "graphics/texture_local.h"
#include "render_fixture.h"

namespace gtest_render {
namespace {

// With near 1 and far 1000, the depth terms are far / (far - near) = 1000 / 999 = 1.001001 and
// minus near times that, -1.001001. The 1 in p[11] and 0 in p[15] make w the view depth, so the
// divide by w gives perspective.
TEST_F(Render, ProjectionMirrorAndViewport) {
  mrSetClip(1.0f, 1000.0f, 1.2217305f);
  const float* p = mrGetProjection();
  EXPECT_NEAR(p[0], 1.40041f, 1e-5);
  EXPECT_NEAR(p[5], 1.40041f, 1e-5);
  EXPECT_NEAR(p[10], 1.001001f, 1e-6);
  EXPECT_NEAR(p[14], -1.001001f, 1e-6);
  EXPECT_EQ(p[11], 1.0f);
  EXPECT_EQ(p[15], 0.0f);
  // Setting the mirror is a state, not a toggle: the second call with the same value must not
  // negate p[0] again, or it would come out positive. The two calls with false check the same on
  // the way back.
  mrSetMirror(true);
  mrSetMirror(true);
  EXPECT_LT(mrGetProjection()[0], 0.0f);
  EXPECT_TRUE(mrFeatureIsOn(MR_MIRROR));
  mrSetMirror(false);
  EXPECT_GT(mrGetProjection()[0], 0.0f);
  mrSetMirror(false);
  EXPECT_GT(mrGetProjection()[0], 0.0f);
  // the device got the same projection
  float dev[16];
  D3DDeviceGetTransform(my_device_3d, 3, dev);
  EXPECT_EQ(memcmp(dev, mrGetProjection(), sizeof dev), 0);

  // Odd sizes are halved as integers: 641 / 2 gives 320 and 481 / 2 gives 240, for the half sizes
  // and the centre alike.
  mrSetViewport(0, 0, 641, 481, false);
  const MrViewport& vp = mrGetViewport();
  EXPECT_EQ(vp.half_width, 320);
  EXPECT_EQ(vp.half_height, 240);
  EXPECT_EQ(vp.centre_x, 320);
  EXPECT_EQ(vp.centre_y, 240);
  // Half green is 127.5 on the byte scale and has to come out as 0x80, so plain truncation to 0x7F
  // would fail here. Alpha is filled in as 0xFF.
  mrSetBackground(1.0f, 0.5f, 0.0f);
  EXPECT_EQ(mrGetBackground(), 0xFFFF8000u);
}

TEST_F(Render, CameraQueriesAndLookAt) {
  Place cam = Identity();
  mrSetCamera(&cam);
  struct Case {
    Point3D p;
    float radius;
    bool in_front, in_range;
  };
  // With the camera at the origin, z is the view depth. In front begins at about -0.1, not at 0.
  // The depth range runs from -radius up to but not including 1000 + radius, so a sphere that only
  // reaches into it still counts: z = -5 with radius 5 is in, 1005 with radius 5 is out, 1004.9 is
  // in.
  const Case cases[] = {
      {{0, 0, -0.1f}, 0, true, false}, {{0, 0, -0.11f}, 0, false, false}, {{0, 0, 0}, 0, true, true},
      {{3, 4, 999.9f}, 0, true, true}, {{0, 0, 1000}, 0, true, false},    {{0, 0, -5}, 5, false, true},
      {{0, 0, 1005}, 5, true, false},  {{0, 0, 1004.9f}, 5, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mrInFront(&c.p), c.in_front) << c.p.z;
    EXPECT_EQ(mrInDepthRange(&c.p, c.radius), c.in_range) << c.p.z << " r " << c.radius;
  }
  Point3D q{3, 4, 0};
  EXPECT_FLOAT_EQ(mrDistance(&q), 5.0f);
  EXPECT_FLOAT_EQ(mrDistanceSqr(&q), 25.0f);

  // Forward is (-1, -1, -1) / sqrt(3), each part -0.57735. Right is world up crossed with forward,
  // (-1, 0, 1) / sqrt(2), which gives -0.70711, 0 and 0.70711; the opposite cross order would flip
  // both signs and mirror the picture.
  Point3D from{100, 100, 100}, to{0, 0, 0};
  mrLookAt(&from, &to);
  const float* v = mrGetView();  // columns hold right, up, forward
  EXPECT_NEAR(v[2], -0.57735f, 1e-5);
  EXPECT_NEAR(v[6], -0.57735f, 1e-5);
  EXPECT_NEAR(v[10], -0.57735f, 1e-5);
  EXPECT_NEAR(v[0], -0.70711f, 1e-5);
  EXPECT_NEAR(v[4], 0.0f, 1e-6);
  EXPECT_NEAR(v[8], 0.70711f, 1e-5);
  EXPECT_GT(v[5], 0.0f);  // up has a positive y
  // the origin projects to the centre of the screen
  Point3D s;
  ASSERT_TRUE(mrProject(&to, &s));
  EXPECT_NEAR(s.x, 320.0f, 1e-3);
  EXPECT_NEAR(s.y, 240.0f, 1e-3);
  // a point behind the camera is off screen and gives homogeneous values
  Point3D behind{200, 200, 200};
  // The output is written even when the result is false, so a caller has to test the return value
  // before using s as screen coordinates.
  EXPECT_FALSE(mrProject(&behind, &s));
  EXPECT_LT(s.z, 0.0f);
}

using RenderDeath = Render;

TEST_F(RenderDeath, CameraOutsideTheLegalRangeStops) {
  // The limits themselves are illegal, values just inside are not. Near 100000 a float has steps
  // of 1/128, so 99999.99 is stored as about 99999.992 and stays below the limit.
  Place p = Identity(99999.99f, 0, -99999.99f);
  mrSetCamera(&p);
  for (float bad : {100000.0f, -100000.0f}) {
    Place q = Identity(0, bad, 0);
    EXPECT_DEATH(mrSetCamera(&q), "new_place.origin.y < MAX_LEGAL");
  }
  Point3D a{1, 1, 1};
  // Equal points leave a forward vector of length zero. With the target straight above, forward is
  // parallel to world up and their cross product, the right vector, is zero instead; both stop in
  // the same normalisation.
  EXPECT_DEATH(mrLookAt(&a, &a), "VectorNormalize: vector is zero-length");
  Point3D up{1, 5, 1};
  EXPECT_DEATH(mrLookAt(&a, &up), "VectorNormalize: vector is zero-length");
  EXPECT_DEATH(mrSetClip(10.0f, 5.0f, 1.0f), "far_clip > near_clip");
}

TEST_F(Render, FeatureStackAndRecord) {
  EXPECT_EQ(featureStackMask(), 0xD93);
  EXPECT_EQ(featureStackDepth(), 0);
  // already on: the stack bit only, no state change
  mrRenderState before = mr_render_state;
  mrFeatureOn(MR_ZTEST);
  EXPECT_EQ(memcmp(&before, &mr_render_state, sizeof before), 0);
  // This feature lives in the stack mask only: mrFeatureIsOn still says false, so the mask has to
  // be read to see it.
  mrFeatureOn(MR_FEATURE_8);
  EXPECT_FALSE(mrFeatureIsOn(MR_FEATURE_8));
  EXPECT_TRUE(featureStackMask() & MR_FEATURE_8);
  // Saved and restored with the rest: a level's own setting comes back.
  mrFeaturePush();
  // On is saved at the first level, off at the second. The first pop therefore brings back off
  // although the feature was switched on in between, and the second pop brings back on.
  mrFeatureOff(MR_FEATURE_8);
  mrFeaturePush();
  mrFeatureOn(MR_FEATURE_8);
  mrFeaturePop();
  EXPECT_FALSE(featureStackMask() & MR_FEATURE_8);
  mrFeaturePop();
  EXPECT_TRUE(featureStackMask() & MR_FEATURE_8);
  // push, change, pop restores
  mrFeaturePush();
  mrFeatureOff(MR_ZWRITE);
  mrFeatureOn(MR_FOG);
  mrSetBlend(MR_BLEND_ADD);
  EXPECT_FALSE(mrFeatureIsOn(MR_ZWRITE));
  EXPECT_EQ(mr_render_state.blend, 1);
  // Fog is held twice, in the feature mask and in the lighting state. A pop has to update both, or
  // vertices would go on being lit with fog after the feature is gone.
  EXPECT_TRUE(light_state.fog);
  mrFeaturePop();
  EXPECT_TRUE(mrFeatureIsOn(MR_ZWRITE));
  EXPECT_FALSE(mrFeatureIsOn(MR_FOG));
  EXPECT_FALSE(light_state.fog);
  EXPECT_EQ(mr_render_state.blend, 0);
  // Depth 7 is the last legal level. The death checks run their statement in a child process, so
  // the failed push leaves this stack at 7 and seven pops empty it exactly.
  for (int i = 0; i < 7; ++i) mrFeaturePush();
  EXPECT_EQ(featureStackDepth(), 7);
  EXPECT_DEATH(mrFeaturePush(), "stack_ptr < MAX_STACK-1");
  for (int i = 0; i < 7; ++i) mrFeaturePop();
  EXPECT_DEATH(mrFeaturePop(), "stack_ptr > 0");
  EXPECT_DEATH(mrFeatureOn(3), "unknown feature");
  EXPECT_DEATH(mrSetBlend(3), "unknown blend mode");
}

class RenderBlend1 : public Render {
  void Configure(VideoSettings* s) override { s->blend_level = 1; }
};

// The fallback is made when the mode is set, so the stack holds normal blending as well as the
// render record, and a later push and pop cannot bring additive blending back.
TEST_F(RenderBlend1, BlendLevelOneForcesNormalBlending) {
  EXPECT_EQ(mr_driver_caps.blend_level, 1);
  mrSetBlend(MR_BLEND_ADD);
  EXPECT_EQ(featureStackBlend(), MR_BLEND_NORMAL);
  EXPECT_EQ(mr_render_state.blend, 0);
}

TEST_F(Render, DriverCapsOfTheDevice) {
  EXPECT_EQ(mr_driver_caps.blend_level, 2);
  EXPECT_EQ(mr_driver_caps.can_filter, 1);
  EXPECT_EQ(mr_driver_caps.can_trilinear, 1);
  EXPECT_EQ(mr_driver_caps.can_mip_linear, 1);
  // one missing destination factor gives level 1; no alpha textures level 0
  D3DDeviceDesc hw, emu;
  ASSERT_TRUE(D3DDeviceGetCaps(my_device_3d, &hw, &emu) == D3D_OK);
  struct Case {
    uint32_t drop_dest, drop_tex;
    int level;
  } cases[] = {{0, 0, 2}, {D3DPBLENDCAPS_SRCCOLOR, 0, 1}, {0, D3DPTEXTURECAPS_ALPHA, 0}};
  for (const Case& c : cases) {
    // Each row works on a fresh copy of the real capabilities, so a bit dropped for one row does
    // not carry over to the next.
    D3DDeviceDesc d = hw;
    d.tri_caps.dest_blend &= ~c.drop_dest;
    d.tri_caps.texture &= ~c.drop_tex;
    dxDeviceFlags f;
    ASSERT_TRUE(dxConvertDeviceDesc(&d, &f));
    mrDriverCaps caps{};
    dxDriverInfoFromFlags(&f, &caps);
    EXPECT_EQ(caps.blend_level, c.level);
  }
  D3DDeviceDesc bad = hw;
  // Without this flag the triangle capabilities are not marked as filled in, so the conversion
  // refuses the description and logs it instead of reading them.
  bad.flags &= ~D3DDD_TRICAPS;
  dxDeviceFlags f;
  EXPECT_FALSE(dxConvertDeviceDesc(&bad, &f));
  EXPECT_TRUE(Logged("bad driver info!"));
}

TEST_F(Render, StatesAreSentOnlyOnChangeAtAFlush) {
  // Flushing first sends whatever the setup left pending, so the count taken next moves only for
  // changes made by this test.
  rsFlush();
  int n0 = rsSendCount();
  // switching back and forth between flushes sends nothing
  mrFeatureOff(MR_ZWRITE);
  mrFeatureOn(MR_ZWRITE);
  EXPECT_EQ(rsSendCount(), n0);
  rsFlush();
  EXPECT_EQ(rsSendCount(), n0);
  mrFeatureOff(MR_ZWRITE);
  EXPECT_EQ(rsSendCount(), n0);  // not before the flush
  rsFlush();
  EXPECT_EQ(rsSendCount(), n0 + 1);
  EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 14), 0u);
  mrFeatureOn(MR_ZWRITE);
  // fog with blending is sent off; blending off alone turns it on again
  mrFeatureOn(MR_FOG);
  // Writing the record directly, without a setter, is enough: the flush compares the record with
  // what was last sent. The fog feature stays on throughout; only the value sent for it depends on
  // blending.
  mr_render_state.alpha_blend = 1;
  rsFlush();
  EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 28), 0u);
  EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 27), 1u);
  mr_render_state.alpha_blend = 0;
  rsFlush();
  EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 28), 1u);
  // wrap in u only, then both: only the general address state and the two flags
  mrFeatureOff(MR_WRAP_V);
  rsFlush();
  EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 45), 3u);
  int n1 = rsSendCount();
  mrFeatureOn(MR_WRAP_V);
  rsFlush();
  EXPECT_EQ(rsSendCount(), n1 + 3);
  EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 45), 1u);  // state 3 sets both
  // filter and mip-map choose the filters and the bias
  mrFeatureOn(MR_MIPMAP);
  rsFlush();
  EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 18), 4u);
  EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 17), 2u);
  float bias;
  uint32_t bits = D3DDeviceGetRenderState(my_device_3d, 46);
  // The bias is a float passed through a 32-bit integer state, so its bits are copied back and not
  // converted as a number.
  memcpy(&bias, &bits, 4);
  EXPECT_FLOAT_EQ(bias, 0.05f);
}

TEST_F(Render, FrameEndLeavesBlendingOffAndTheCacheTrue) {
  // a frame that ends blended, then a frame whose first draw is blended
  // again: the device must see blending switched on
  mrBeginFrame();
  mr_render_state.alpha_blend = 1;
  rsFlush();
  mrEndFrame();
  EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 27), 0u);
  EXPECT_EQ(dx.current_texture, TEXTURE_NULL);
  mrBeginFrame();
  // The end of the last frame switched blending off on the device. If the cache still held 1, this
  // 1 would look unchanged, the flush would send nothing and the draw would come out opaque.
  mr_render_state.alpha_blend = 1;
  rsFlush();
  EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 27), 1u);
  EXPECT_EQ(D3DDeviceGetRenderState(my_device_3d, 15), 1u);
  mrEndFrame();
}

TEST_F(Render, AlphaFollowsSelection) {
  TexWriteInfo solid;
  solid.max_mip = 3;
  PutTex("solid.tex", solid, 0xF800);
  TexWriteInfo alpha = solid;
  alpha.format = TEX_ALPHA;
  PutTex("alpha.tex", alpha, 0x8F00);
  TextureId ts = textureGet("solid.tex", 0), ta = textureGet("alpha.tex", 0);
  ASSERT_NE(ts, TEXTURE_NULL);
  EXPECT_FALSE(textureHasAlpha(ts));
  EXPECT_TRUE(textureHasAlpha(ta));
  mrBeginFrame();
  struct Step {
    const char* what;
    int op;  // 0 dxSetTexture, 1 dxSelectModelTexture, 2 dxSetAlpha(true), 3 model alpha on, 4 off
    TextureId id;
    int blend;  // record's alpha_blend afterwards
  };
  // The rows are one sequence: each starts from the texture and blending the row before left, so
  // their order matters. dxSetAlpha makes the next selection check the texture again even if it is
  // the current one. Switching model alpha off does not end blending by itself; the following
  // selection does.
  const Step steps[] = {
      {"solid", 0, ts, 0},
      {"alpha texture", 0, ta, 1},
      {"back to solid: blending off", 1, ts, 0},
      {"set alpha", 2, 0, 1},
      {"same texture rechecks: off again", 0, ts, 0},
      {"set alpha", 2, 0, 1},
      {"another texture without alpha keeps blending", 0, TEXTURE_NULL, 1},
      {"model alpha on", 3, 0, 1},
      {"model texture none with model alpha", 1, ts, 1},
      {"model alpha off", 4, 0, 1},
      {"recheck without model alpha", 1, ts, 0},
  };
  for (const Step& s : steps) {
    switch (s.op) {
      case 0:
        dxSetTexture(s.id);
        break;
      case 1:
        dxSelectModelTexture(s.id);
        break;
      case 2:
        dxSetAlpha(true);
        break;
      case 3:
        mrModelAlphaOn(0.5f);
        break;
      case 4:
        mrModelAlphaOff();
        break;
    }
    EXPECT_EQ(mr_render_state.alpha_blend, s.blend) << s.what;
  }
  // the current texture again with nothing to recheck sends nothing
  rsFlush();
  int n = rsSendCount();
  dxSetTexture(ts);
  EXPECT_EQ(rsSendCount(), n);
  mrEndFrame();
  textureRelease(ts);
  textureRelease(ta);
}

TEST_F(Render, DrawCountersAndStatistics) {
  int t0, v0, st0, sv0;
  mrGetStats(&t0, &v0, &st0, &sv0);
  D3DLVERTEX v[12] = {};
  uint16_t idx[30] = {};
  mrBeginFrame();
  // 30 indices make 10 submitted triangles. All indices are 0, so every triangle uses one vertex
  // three times and has no area. The counters are running totals, hence the differences.
  dxDrawIndexed(v, 12, idx, 30);
  mrEndFrame();
  int t1, v1, st1, sv1;
  mrGetStats(&t1, &v1, &st1, &sv1);
  EXPECT_EQ(st1 - st0, 10);
  EXPECT_EQ(sv1 - sv0, 12);
  EXPECT_EQ(v1 - v0, 12);  // the device transformed them
  EXPECT_EQ(t1 - t0, 0);   // all degenerate: nothing drawn
  EXPECT_STREQ(dxErrorName(0x88760999u), "unknown error: 88760999");
  EXPECT_STREQ(dxErrorName(DDERR_SURFACELOST), "DDERR_SURFACELOST");
  D3DGetSettings().fail_stats = true;
  mrGetStats(&t1, &v1, &st1, &sv1);
  D3DGetSettings().fail_stats = false;
  EXPECT_EQ(t1 + v1 + st1 + sv1, 0);
  EXPECT_TRUE(Logged("get stats"));
}

TEST_F(Render, ClearAndScreenSpacePanel) {
  mrBeginFrame();
  mrSetViewport(0, 0, 640, 480, true);
  // the default background 40, 111, 171
  EXPECT_EQ(Pixel(10, 10), RasterPack(0xFF286FAB, false));
  mrSetBackground(1.0f, 0.0f, 0.0f);
  // Only the rectangle from 100 to 149 across and 100 to 139 down is cleared, so the pixel at x =
  // 99 keeps the first background.
  mrSetViewport(100, 100, 50, 40, true);
  EXPECT_EQ(Pixel(120, 120), RasterPack(0xFFFF0000, false));
  EXPECT_EQ(Pixel(99, 120), RasterPack(0xFF286FAB, false));
  // a translucent panel as the dashboard draws it (after some textured drawing)
  TexWriteInfo info;
  info.max_mip = 3;
  PutTex("any.tex", info, 0xFFFF);
  TextureId any = textureGet("any.tex", 0);
  dxSetTexture(any);
  mrSetViewport(0, 0, 640, 480, false);
  mrFeatureOff(MR_ZTEST);
  mrFeatureOff(MR_ZWRITE);
  // The order matters: blending is switched on first, and choosing a different texture without
  // alpha then leaves it on, so the untextured panel is still translucent.
  dxSetAlpha(true);
  dxSetTexture(TEXTURE_NULL);
  D3DTLVERTEX p[4] = {{300, 300, 0.5f, 1, 0x80FFFFFF, 0, 0, 0},
                      {340, 300, 0.5f, 1, 0x80FFFFFF, 0, 0, 0},
                      {300, 340, 0.5f, 1, 0x80FFFFFF, 0, 0, 0},
                      {340, 340, 0.5f, 1, 0x80FFFFFF, 0, 0, 0}};
  // Both triangles share the diagonal from corner 0 to corner 3 and wind the same way, so culling
  // treats them alike.
  const uint16_t idx[6] = {0, 1, 3, 0, 3, 2};
  dxDrawTLIndexed(p, 4, idx, 6);
  dxEndDraw();
  dxSetAlpha(false);
  mrFeatureOn(MR_ZWRITE);
  mrFeatureOn(MR_ZTEST);
  // Alpha 0x80 is about 0.5, so red is roughly 255 * 0.5 + 40 * 0.5 = 148, between the two bounds.
  // Unblended white would give 255 and a missing panel 40.
  uint32_t c = Rgb(320, 320);
  EXPECT_GT((c >> 16) & 0xFF, 140u);  // half white over the blue background
  EXPECT_LT((c >> 16) & 0xFF, 170u);
  mrEndFrame();
  textureRelease(any);
}

}  // namespace
}  // namespace gtest_render
