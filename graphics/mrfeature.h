// Render features (bits, blend modes, a stack of saved states), the
// render-state record with its cache that sends only changed states at a
// flush, and the world, view and projection transforms.
#pragma once

#include <cstdint>

enum {
  MR_LIGHTING = 1,
  MR_FEATURE_2 = 2,
  MR_SPECULAR = 4,
  MR_FEATURE_8 = 8,
  MR_FILTER = 16,
  MR_MIPMAP = 32,
  MR_FOG = 64,
  MR_ZTEST = 128,
  MR_ZWRITE = 256,
  MR_MIRROR = 512,
  MR_WRAP_U = 1024,
  MR_WRAP_V = 2048,
};

enum { MR_BLEND_NORMAL = 1, MR_BLEND_ADD = 2, MR_BLEND_MULTIPLY = 4 };

constexpr int MAX_STACK = 8;

struct mrRenderState {
  uint8_t lighting;
  uint8_t fog;
  uint32_t fog_color;
  uint8_t z_test;
  uint8_t z_write;
  uint8_t perspective;
  uint8_t filter;
  uint8_t specular;
  uint8_t antialias;
  uint8_t alpha_blend;
  int32_t blend;  // 0 normal, 1 additive, 2 multiply
  uint8_t mirror;
  uint8_t mipmap;
  uint8_t wrap_u;
  uint8_t wrap_v;
};

// The record the feature calls edit (the Direct3D layer sets alpha_blend).
extern mrRenderState mr_render_state;

void mrFeatureOn(int bit);
void mrFeatureOff(int bit);
bool mrFeatureIsOn(int bit);
void mrSetBlend(int mode);
void mrFeaturePush();
void mrFeaturePop();
// Stack reset (set-mode hook) and the empty check (unset hook).
void featureStackReset();
void featureStackCheckEmpty();
int featureStackDepth();
int featureStackMask();  // mask of the top entry
int featureStackBlend();  // blend mode of the top entry

// The record's defaults.
void rsDefaults(mrRenderState* rec);
// Sends the fixed render states and forces the next flush to send all.
void rsApplyDefaults();
void rsSetState(mrRenderState* rec);
void rsFlush();
// The alpha states were set behind the cache's back: send them at the next flush.
void rsForgetAlpha();
// Render states sent to the device since the start (for tests and statistics).
int rsSendCount();

void xfSetWorld(const float* m);
void xfSetView(const float* m);
void xfSetProjection(const float* m);
void xfResetAll();
