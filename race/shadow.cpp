// Car shadows and wet-road reflections.
#include "race/shadow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/fxdraw.h"
#include "race/view.h"
#include "race/world.h"
#include "useful/log.h"

namespace {

// Draws two effects attached to a car: a shadow, made by dropping the vertices of a coarse body
// model onto the terrain, and a reflection, made by mirroring a body model in the ground under the
// car. Update stores the squared camera distance, IsVisible culls by it, and Draw recomputes the
// geometry from the car's current place before drawing. The distances start at 1e30, so neither
// effect shows until its first Update.
float DistSqr(const Point3D& a, const Point3D& b) {
  float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

// World point of a body point.
Point3D ToWorld(const Place& p, const Point3D& v) {
  Point3D w;
  VectorMatrixMultiply(&w, &v, &p);
  return Point3D{w.x + p.origin.x, w.y + p.origin.y, w.z + p.origin.z};
}

// Body point of a world point.
Point3D ToBody(const Place& p, const Point3D& w) {
  // The origin comes off before the rotation is undone, the reverse order of ToWorld.
  Point3D d{w.x - p.origin.x, w.y - p.origin.y, w.z - p.origin.z}, b;
  MatrixTransformVector(&b, &d, &p);
  return b;
}

// Camera types 0 to 3 count as inside, and only for the car in focus; other cars keep their
// shadows.
bool FocusSeenFromInside(int car) { return car == FxFocusCar() && FxCameraType() >= 0 && FxCameraType() <= 3; }

}  // namespace

// ---------------------------------------------------------------- shadow

float ShadowAlpha(float h, float distance) {
  // The factor 0.081967205 is 1 / 12.2, so the alpha falls linearly to zero at a height of 12.2 or
  // a distance of 100. On the ground at distance 0 it is 0.5; at height 6.1 and distance 50 it is
  // 0.5 * 0.5 * 0.5 = 0.125.
  float a = (12.2f - h) * 0.081967205f * (1.0f - distance / 100.0f) * 0.5f;
  return a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
}

// Keeps two models: source stays as loaded and supplies the body shape, while shadow is a copy
// whose vertices Flatten overwrites. If loading fails both stay null, and IsVisible then keeps
// Draw from running.
Shadow::Shadow(const FxCarView& c, const char* car_name, int lod) : AttachedObject(c.object), car(c) {
  char name[48];
  snprintf(name, sizeof name, "%.31s%d.mod", car_name, lod < 0 ? 0 : lod);
  source = mrModelLoad(name);
  if (!source) {
    LogReport("Shadow: no model %s", name);
    return;
  }
  shadow = mrModelCopy(source);
  mrModelInfo* mi = mrModelGetInfo(shadow);
  for (int s = 0; s < mi->surface_count; ++s) {
    memset(mi->surfaces[s].texture, 0, sizeof mi->surfaces[s].texture);
    snprintf(mi->surfaces[s].texture, sizeof mi->surfaces[s].texture, "wheels.tex");
    mi->surfaces[s].lighting = 2;  // full bright: the texel as it is
  }
  // All vertices share one texture coordinate, so the whole shadow samples a single spot and has
  // one even colour.
  for (int v = 0; v < mi->vertex_count; ++v) {
    mi->vertices[v].u = 101.0f / 128.0f;
    mi->vertices[v].v = 82.0f / 128.0f;
  }
  mrModelBind(shadow, mi, false, 2);
  mrModelSetName(shadow, "shadow");
}

Shadow::~Shadow() {
  if (shadow) mrModelFree(shadow);
  if (source) mrModelDestroy(source);
}

void Shadow::Update() {
  const Point3D* cam = &FxCamera()->origin;
  dist_sqr = DistSqr(*cam, car.place->origin);
}

// The limit is 100 squared, the distance at which ShadowAlpha reaches zero.
bool Shadow::IsVisible() {
  return shadow && owner->IsVisible() && dist_sqr < 10000.0f && !FxInMirror() && !FocusSeenFromInside(car.number);
}

float Shadow::Flatten(const Point3D& camera) {
  const Place& cp = *car.place;
  float dist = std::sqrt(DistSqr(camera, cp.origin));
  float t = dist > 0.0f ? 0.01f / dist : 0.0f;
  // Lifts the shadow 0.1 above the ground and 0.01 towards the camera, so that it does not fight
  // with the road surface for depth.
  Point3D offset{t * (camera.x - cp.origin.x), t * (camera.y - cp.origin.y) + 0.1f, t * (camera.z - cp.origin.z)};
  const mrModelInfo* src = mrModelGetInfo(source);
  mrModelInfo* dst = mrModelGetInfo(shadow);
  // This is 12.2 squared: when no vertex finds ground, the height gives an alpha of zero and
  // nothing is drawn.
  float h2 = 148.84f;
  bool first = true;
  Point3D prev{0, 0, 0};
  for (int i = 0; i < src->vertex_count; ++i) {
    const mrVertex& sv = src->vertices[i];
    Point3D w = ToWorld(cp, Point3D{sv.x, sv.y, sv.z});
    Point3D g = w;
    if (TerrainSnapToGround(&g)) {
      // The first vertex that finds ground sets the height for the whole shadow.
      if (first) {
        h2 = DistSqr(w, g);
        first = false;
      }
      // Goes back to body space because Draw passes the car's place to mrModelDraw, which would
      // otherwise apply it twice.
      prev = ToBody(cp, Point3D{g.x + offset.x, g.y + offset.y, g.z + offset.z});
    }
    // A vertex without ground below takes the last good position, so its triangles collapse
    // instead of stretching; before the first hit that is the body origin.
    dst->vertices[i].x = prev.x;
    dst->vertices[i].y = prev.y;
    dst->vertices[i].z = prev.z;
  }
  return ShadowAlpha(std::sqrt(h2), dist);
}

void Shadow::Draw() {
  float alpha = Flatten(FxCamera()->origin);
  // Written as a negated comparison so that a NaN alpha is rejected as well.
  if (!(alpha > 0.0f)) return;
  mrFeaturePush();
  mrFeatureOff(MR_ZWRITE);
  mrModelAlphaOn(alpha < 0.99f ? alpha : 0.99f);
  mrModelDraw(shadow, car.place);
  mrModelAlphaOff();
  mrFeaturePop();
}

// ---------------------------------------------------------------- reflection

Reflection::Reflection(const FxCarView& c, const char* car_name, const mrTextureSubst* subst, int subst_count)
    : AttachedObject(c.object), car(c) {
  char name[48];
  snprintf(name, sizeof name, "%.31s2.mod", car_name);
  model = subst ? mrModelLoadSubst(name, subst, subst_count) : mrModelLoad(name);
  if (!model) LogReport("Reflection: no model %s", name);
}

Reflection::~Reflection() {
  if (model) mrModelDestroy(model);
}

void Reflection::Update() { dist_sqr = DistSqr(FxCamera()->origin, car.place->origin); }

// 900 is 30 squared, the distance at which the alpha in Draw has faded to zero.
bool Reflection::IsVisible() { return model && owner->IsVisible() && dist_sqr < 900.0f && !FxInMirror(); }

bool Reflection::MirrorPlace(Place* out) {
  const Place& cp = *car.place;
  // Searches a vertical line from 1000 below to 1000 above the car's origin.
  Point3D a{cp.origin.x, cp.origin.y - 1000.0f, cp.origin.z}, b{cp.origin.x, cp.origin.y + 1000.0f, cp.origin.z};
  Point3D hit, n;
  int surface = 0;
  if (!TerrainIntersectSurface(&a, &b, &hit, &n, &surface)) return false;
  // Each call moves the stored normal 30 percent of the way to the new one, so the image does not
  // jump at polygon edges. A miss returns earlier and leaves the normal as it was.
  normal = Point3D{0.7f * normal.x + 0.3f * n.x, 0.7f * normal.y + 0.3f * n.y, 0.7f * normal.z + 0.3f * n.z};
  const float v[3] = {normal.x, normal.y, normal.z};
  Matrix r;
  // Builds the reflection matrix I - 2nn^T. For the normal (0, 1, 0) it is the identity with the
  // middle diagonal entry at -1, which flips only y.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[3 * i + j] = (i == j ? 1.0f : 0.0f) - 2.0f * v[i] * v[j];
  MatrixMultiply(out, &cp, &r);
  // Moves the origin as far beyond the hit point as the car is before it: a car at y 5 over ground
  // at 4.5 is drawn at y 4.
  out->origin = Point3D{cp.origin.x + 2.0f * (hit.x - cp.origin.x), cp.origin.y + 2.0f * (hit.y - cp.origin.y),
                        cp.origin.z + 2.0f * (hit.z - cp.origin.z)};
  return true;
}

void Reflection::Draw() {
  Place p;
  if (!MirrorPlace(&p)) return;
  // Fades from 0.15 at the camera to 0 at 30; at 15 it is 0.075.
  float alpha = (1.0f - std::sqrt(dist_sqr) / 30.0f) * 0.15f;
  if (!(alpha > 0.0f)) return;
  mrFeaturePush();
  mrFeatureOff(MR_ZWRITE);
  // The mirrored body lies below the road, so a depth test against the road would hide it.
  mrFeatureOff(MR_ZTEST);
  mrFeatureOn(MR_MIRROR);
  mrModelAlphaOn(alpha);
  mrModelDraw(model, &p);
  mrModelAlphaOff();
  mrFeaturePop();
}
