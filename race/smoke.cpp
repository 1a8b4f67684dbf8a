// Smoke puffs.
#include "race/smoke.h"

#include <cmath>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/fxdraw.h"
#include "race/world.h"
#include "useful/random.h"

namespace {

// Runs one smoke puff from start to end on the race clock. Start picks a random lifetime and
// drift, Update moves the puff and derives its frame, size and alpha from the time left, and Draw
// turns that state into two blended triangles facing the camera. Update clears active when the
// time is up or effects are not live, after which Start can reuse the object.
float RandomIn(float lo, float hi) { return lo + (hi - lo) * RandomUniform(); }

}  // namespace

float SmokeAlpha(float remaining) {
  // 1.75 is the longest lifetime Start picks, so a puff that long begins at alpha 0 and one of
  // 1.25 s at 0.5.
  float a = remaining >= 1.0f ? 1.75f - remaining : remaining;
  return a < 0.99f ? a : 0.99f;
}

void SmokeObject::SetFraction(float x) {
  // Scaling by 7.9 rather than 8 keeps x = 0 on frame 7 instead of 8; x = 0.5 gives 3.95, so frame
  // 3, and x = 1 gives frame 0.
  int which = (int)(7.9f - 7.9f * x);
  if (!(which >= 0 && which < 8)) return;
  frame = which;
  // The 1/128 inset on both sides keeps the neighbouring frames of the strip out of the quad.
  u0 = (float)which / 8.0f + 1.0f / 128.0f;
  u1 = (float)(which + 1) / 8.0f - 1.0f / 128.0f;
  half_size = (1.3f * x + 0.4f) / 2.0f;
}

void SmokeObject::Start(const Point3D& position, const Point3D& v, bool is_dark) {
  active = true;
  dark = is_dark;
  place.origin = Point3D{position.x, position.y + 0.2f, position.z};
  lifetime = RandomIn(0.75f, 1.75f);
  last_time = FxTime();
  end_time = last_time + lifetime;
  alpha = 0.0f;
  velocity = Point3D{0.3f * v.x + RandomIn(-0.01f, 0.01f), 0.3f * v.y + RandomIn(0.01f, 0.03f),
                     0.3f * v.z + RandomIn(-0.01f, 0.01f)};
  SetFraction(1.0f);
}

void SmokeObject::Update() {
  if (!active) return;
  if (!FxLive()) {
    active = false;
    return;
  }
  float now = FxTime();
  if (!FxPaused()) {
    // Per-frame drift and rise, stepped by the race time that passed.
    float k = FxFrames(now - last_time);
    if (k > 0.0f) {
      place.origin.x += velocity.x * k;
      place.origin.y += velocity.y * k;
      place.origin.z += velocity.z * k;
      // The power compounds the growth per frame: a factor of 1.01 over k = 2 gives 1.0201.
      velocity.y *= std::pow(RandomIn(1.0f, 1.02f), k);
    }
  }
  // Moved on even while paused, so the first step after a pause does not cover the whole pause.
  last_time = now;
  float remaining = end_time - now;
  if (remaining > 0.0f) {
    SetFraction(1.0f - remaining / lifetime);
    alpha = SmokeAlpha(remaining);
  } else {
    active = false;
  }
}

void SmokeObject::Draw() {
  Point3D r, u;
  FxCameraAxes(FxCamera(), &r, &u);
  const Point3D& o = place.origin;
  float h = half_size;
  float v0 = 1.0f / 128.0f, v1 = 15.0f / 128.0f;
  // Dark puffs use the next row of the texture, v from 17/128 to 31/128.
  if (dark) v0 += 0.125f, v1 += 0.125f;
  uint32_t c = FxColor(255, 255, 255, alpha);
  auto corner = [&](float sx, float sy) {
    return Point3D{o.x + h * (sx * r.x + sy * u.x), o.y + h * (sx * r.y + sy * u.y), o.z + h * (sx * r.z + sy * u.z)};
  };
  D3DLVERTEX q[6] = {FxVertex(corner(-1, 1), c, u0, v0), FxVertex(corner(1, 1), c, u1, v0),
                     FxVertex(corner(1, -1), c, u1, v1), FxVertex(corner(-1, 1), c, u0, v0),
                     FxVertex(corner(1, -1), c, u1, v1), FxVertex(corner(-1, -1), c, u0, v1)};
  FxBlendBegin(true);
  mrPrimBegin(FxTextureGet(FX_TEX_EFFECTS));
  mrPrimList(q, 6);
  mrPrimEnd();
  FxBlendEnd();
}
