// Effect textures, blend states and the frame step.
#include "race/fxdraw.h"

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/view.h"
#include "race/world.h"
#include "race/world_local.h"
#include "race/world_parts_local.h"

namespace {

// Caches the effect textures, brackets effect drawing with blend states and converts time steps
// into reference frames. It also answers the effects' questions about the world, from an installed
// FxWorld when there is one and otherwise from the live race. Textures are fetched on first use
// and held until FxTexturesEnd, which leaves the cache ready for another race.
struct FxDrawState {
  TextureId tex[FX_TEX_COUNT] = {TEXTURE_NULL, TEXTURE_NULL, TEXTURE_NULL, TEXTURE_NULL};
  bool fetched[FX_TEX_COUNT] = {};
};

FxDrawState g_fx;
FxWorld* g_fx_world = nullptr;

const char* const kTextureNames[FX_TEX_COUNT] = {"effects.tex", "skid.tex", "splash.tex", "wheels.tex"};

}  // namespace

TextureId FxTextureGet(FxTexture t) {
  // The flag is separate from the id, so a fetch that gave TEXTURE_NULL is not repeated on later
  // calls.
  if (!g_fx.fetched[t]) {
    g_fx.tex[t] = textureGet(kTextureNames[t], 0);
    g_fx.fetched[t] = true;
  }
  return g_fx.tex[t];
}

void FxTexturesEnd() {
  for (int i = 0; i < FX_TEX_COUNT; ++i) {
    if (g_fx.fetched[i] && g_fx.tex[i] != TEXTURE_NULL) textureRelease(g_fx.tex[i]);
    g_fx.tex[i] = TEXTURE_NULL;
    g_fx.fetched[i] = false;
  }
}

float FxFrames(float dt) {
  // Written as a negation so that NaN also gives 0.
  if (!(dt > 0.0f)) return 0.0f;
  // A step of 1/30 s counts as 2 frames; the cap of 15 is reached at 0.25 s.
  float k = dt * FX_REFERENCE_FPS;
  return k > 15.0f ? 15.0f : k;
}

void FxBlendBegin(bool additive) {
  // Pairs with the pop in FxBlendEnd, so the two calls must balance.
  mrFeaturePush();
  mrFeatureOff(MR_LIGHTING);
  mrFeatureOff(MR_ZWRITE);
  if (additive) mrSetBlend(MR_BLEND_ADD);
  // Blending follows the model alpha while it is on (prims carry their own).
  mrModelAlphaOn(0.99f);
  rsFlush();
}

void FxBlendEnd() {
  mrModelAlphaOff();
  mrFeaturePop();
  rsFlush();
}

void FxCameraAxes(const Place* camera, Point3D* right, Point3D* up) {
  *right = Point3D{camera->m[0], camera->m[1], camera->m[2]};
  *up = Point3D{camera->m[3], camera->m[4], camera->m[5]};
}

// The pointer is kept, so the world must outlive its use here; null returns to the live race.
void FxSetWorld(FxWorld* world) { g_fx_world = world; }
float FxTime() { return g_fx_world ? g_fx_world->time : WorldGetTime(); }
const Place* FxCamera() { return g_fx_world ? &g_fx_world->camera : WorldGetCamera(); }
bool FxLive() { return g_fx_world ? g_fx_world->live : WorldEffectsLive(); }
int FxSmokeOn() { return g_fx_world ? g_fx_world->smoke : WorldSmokeOn(); }
bool FxPaused() { return g_fx_world ? g_fx_world->paused : PhysicsIsPaused(); }
bool FxInMirror() { return g_fx_world ? g_fx_world->in_mirror : ViewInMirror(); }
int FxFocusCar() { return g_fx_world ? g_fx_world->focus_car : WorldGetFocusCar(); }
int FxCameraType() { return g_fx_world ? g_fx_world->camera_type : WorldGetCameraType(); }
void FxAddObject(WorldObject* obj) {
  if (!g_fx_world)
    WorldAddObject(obj);
  else if (g_fx_world->add_object)
    g_fx_world->add_object(obj);
}
