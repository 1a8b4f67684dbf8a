// The render features' own side: the stack's depth and its hooks, the
// render-state record with its cache, and the world, view and projection
// transforms.
#pragma once

#include <cstdint>

#include "graphics/mrfeature.h"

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

// Stack reset (set-mode hook) and the empty check (unset hook).
void featureStackReset();
void featureStackCheckEmpty();
int featureStackDepth();
int featureStackMask();   // mask of the top entry
int featureStackBlend();  // blend mode of the top entry

// The record's defaults.
void rsDefaults(mrRenderState* rec);
// Sends the fixed render states and forces the next flush to send all.
void rsApplyDefaults();
void rsSetState(mrRenderState* rec);
// The alpha states were set behind the cache's back: send them at the next flush.
void rsForgetAlpha();
// Render states sent to the device since the start (for tests and statistics).
int rsSendCount();

void xfSetWorld(const float* m);
void xfSetView(const float* m);
void xfSetProjection(const float* m);
void xfResetAll();
