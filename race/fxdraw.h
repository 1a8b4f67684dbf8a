// Drawing helpers shared by the race effects: the effect textures fetched
// once per race, camera-facing quads and triangles, the blend states the
// effects draw with, and the frame step that keeps per-frame motion at the
// same speed whatever the frame rate.
#pragma once

#include <cstdint>

#include "graphics/graphics_api.h"
#include "race/world_parts_local.h"
#include "useful/geom.h"

enum FxTexture { FX_TEX_EFFECTS = 0, FX_TEX_SKID, FX_TEX_SPLASH, FX_TEX_WHEELS, FX_TEX_COUNT };

// Fetched at the first use, released by FxTexturesEnd.
TextureId FxTextureGet(FxTexture t);
void FxTexturesEnd();

// The effects' motion was tuned per frame at 60 frames per second: the
// number of such frames in a step of race time (clamped to 0 .. 15).
constexpr float FX_REFERENCE_FPS = 60.0f;
float FxFrames(float dt);

// The blend of an effect: additive or normal, z-writes off, lighting off,
// blending on; FxBlendEnd restores what it changed.
void FxBlendBegin(bool additive);
void FxBlendEnd();

inline uint32_t FxColor(uint8_t r, uint8_t g, uint8_t b, float alpha) {
  float a = alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
  return ((uint32_t)(a * 255.0f + 0.5f) << 24) | ((uint32_t)r << 16) | ((uint32_t)g << 8) | b;
}

inline D3DLVERTEX FxVertex(const Point3D& p, uint32_t color, float u, float v) {
  D3DLVERTEX o{};
  o.x = p.x, o.y = p.y, o.z = p.z;
  o.color = color;
  o.specular = 0xFF000000u;  // no fog, nothing added
  o.u = u, o.v = v;
  return o;
}

// What the effects read of the world each frame. A test installs its own
// (FxSetWorld); otherwise every answer comes from the world and the view.
struct FxWorld {
  float time = 0;
  Place camera{};
  bool live = true;
  int smoke = 1;
  bool paused = false;
  bool in_mirror = false;
  int focus_car = -1;
  int camera_type = 4;
  // Receives the objects the effects add; null deletes them at FxSetWorld(null).
  void (*add_object)(class WorldObject* obj) = nullptr;
};
void FxSetWorld(FxWorld* world);
float FxTime();
const Place* FxCamera();
bool FxLive();
int FxSmokeOn();
bool FxPaused();
bool FxInMirror();
int FxFocusCar();
int FxCameraType();
void FxAddObject(class WorldObject* obj);

// The camera's right and up axes (rows 0 and 1 of its place).
void FxCameraAxes(const Place* camera, Point3D* right, Point3D* up);
