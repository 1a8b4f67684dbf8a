// Car objects: body, wheels, brake lights, cockpit, the see-through chassis
// view and the tyre smoke they start.
#include <cmath>
#include <cstring>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/carobj.h"
#include "race/devvars.h"
#include "race/devvars_local.h"
#include "race/fxdraw.h"
#include "race/session.h"
#include "race/session_local.h"
#include "race/smoke.h"
#include "race/view.h"
#include "race/world.h"
#include "race/world_local.h"
#include "useful/random.h"

namespace {

// Draws a car to suit the camera and the pass: cockpit, see-through chassis, whole body or
// nothing. It uses the levels of detail from the last update and the wheel places and message from
// the last state, so both have to come first. Drawing the wheels also starts smoke and puffs from
// the flags in that message, and the puffs are drawn after the car. Names and status text of other
// cars are put on the page in a separate 2D step.
constexpr float kPivotInboard = 0.1778f;

// A body point of the car to a place with the given local axes.
Place PlaceAt(const Place& car, const Point3D& local, const Matrix& axes) {
  // The local axes are applied first and the car's second, so the part turns in car axes; the
  // origin is worked out separately below.
  Place p;
  MatrixMultiply(&p, &axes, &car);
  Point3D w;
  VectorMatrixMultiply(&w, &local, &car);
  p.origin = Point3D{w.x + car.origin.x, w.y + car.origin.y, w.z + car.origin.z};
  return p;
}

float RandomIn(float lo, float hi) { return lo + (hi - lo) * RandomUniform(); }

}  // namespace

void CarObject::Draw() {
  bool mirror = FxInMirror();
  bool focus = number == FxFocusCar();
  if (mirror && focus) return;
  // The mirror pass overwrites both levels, so they are put back at the end for the main view.
  int saved_body = body_lod, saved_wheel = wheel_lod;
  if (mirror) body_lod = wheel_lod = MIRROR_CAR_LOD;
  const GameOptions* go = WorldGameOptions();
  if (go && go->time_of_day == GT_NIGHT && number < MAX_HEADLIGHT) lightSetHeadlight(number, &place);

  int cam = FxCameraType();
  int detail = look->lod[wheel_lod].wheel_detail;
  if (focus && cam == 0) {
    DrawCockpit();
    // DrawCockpit draws nothing without a cockpit model; the wheels then stand in for it.
    if (!cockpit && detail >= 0) DrawWheels(detail, false);
  } else if (focus && (cam == 1 || cam == 3)) {
    // Nothing of the car from the bumper or looking back.
  } else if (focus && cam == 2) {
    DrawSeeThrough();
  } else {
    DrawBody(mirror);
    if (detail >= 0) DrawWheels(detail, false);
  }
  if (!mirror && FxSmokeOn()) DrawPuffs();
  body_lod = saved_body;
  wheel_lod = saved_wheel;
}

bool GhostCarObject::RidesOnACar() const {
  for (int i = 0; i < MAX_CARS; ++i) {
    const CarObject* car = CarObjectFor(i);
    if (!car || car == this) continue;
    float dx = car->place.origin.x - place.origin.x, dy = car->place.origin.y - place.origin.y,
          dz = car->place.origin.z - place.origin.z;
    // The distance is squared, so 1e-4 means within 1 cm. The ghost has a table entry too, hence
    // the test against itself above.
    if (dx * dx + dy * dy + dz * dz < 1e-4f) return true;
  }
  return false;
}

void GhostCarObject::Draw() {
  if (!RidesOnACar()) CarObject::Draw();
}

void CarObject::DrawBody(bool mirror) {
  const CarLodRow& row = look->lod[body_lod];
  // A ghost takes the plain body, so the dents of the car it follows do not show on it.
  mrModel* m = IsGhost() ? look->body[body_lod] : own_body[body_lod];
  float far = ViewDrawDistance();
  mrModelSetRange(0.0f, far);
  int spec = row.specular ? WorldSpecularLevel() : 0;
  const Point3D* cam = &FxCamera()->origin;
  float dx = place.origin.x - cam->x, dy = place.origin.y - cam->y, dz = place.origin.z - cam->z;
  // The environment pass is for near cars only.
  if (spec == 2 && dx * dx + dy * dy + dz * dz > 400.0f) spec = 1;
  if (spec == 1) mrFeatureOn(MR_SPECULAR);
  if (spec == 2) mrModelSetEnvMap(true);
  bool ghost_alpha = IsGhost() && !mirror;
  if (ghost_alpha) mrModelAlphaOn(0.5f);
  if (m) mrModelDraw(m, &place);
  if (look->extra) mrModelDraw(look->extra, &place);
  if (ghost_alpha) mrModelAlphaOff();
  if (spec == 2) mrModelSetEnvMap(false);
  if (spec == 1) mrFeatureOff(MR_SPECULAR);
  if (Brake() > 0.01f && look->brake_lights) {
    mrFeaturePush();
    mrFeatureOff(MR_ZWRITE);
    mrFeatureOff(MR_LIGHTING);
    mrSetBlend(MR_BLEND_ADD);
    mrModelAlphaOn(0.99f);
    mrModelDraw(look->brake_lights, &place);
    mrModelAlphaOff();
    mrFeaturePop();
  }
  // The range stays set between draws, so the near one is put back for whatever is drawn next.
  mrModelSetRange(0.0f, ViewNearRange());
}

void CarObject::DrawWheels(int detail, bool see_through) {
  if (detail < 0 || detail > 2) return;
  bool ghost = IsGhost();
  if (ghost) mrModelAlphaOn(0.5f);
  for (int i = 0; i < 4; ++i) {
    bool front = i < 2;
    // The value is a turning speed, which WheelEffects multiplies by the radius: 30 rad/s on a 0.3
    // m tyre is 9 m/s.
    bool spinning = std::fabs(WheelFloat(i, 24)) > 30.0f;
    mrModel* m = look->wheel[detail][(front ? 0 : 2) + (spinning ? 1 : 0)];
    if (m) mrModelDraw(m, &wheel_place[i]);
  }
  if (ghost) mrModelAlphaOff();
  (void)see_through;
  for (int i = 0; i < 4; ++i) WheelEffects(i);
}

void CarObject::WheelEffects(int i) {
  if (!FxSmokeOn() || FxPaused() || IsGhost() || FxInMirror()) return;
  uint8_t f = WheelFlags(i);
  if (!(f & 6)) return;
  bool front = i < 2;
  Point3D contact{wheel_place[i].origin.x, wheel_place[i].origin.y - tyre_radius[front ? 0 : 1],
                  wheel_place[i].origin.z};
  // The first smoke object not in view is started again; when all are visible, no new smoke
  // starts.
  for (int k = 0; k < smoke_count; ++k) {
    if (smoke[k]->IsVisible()) continue;
    smoke[k]->Start(contact, wheel_move[i], !(f & 2) ? true : false);
    break;
  }
  if (!(f & 4)) return;
  float now = FxTime();
  if (now < last_puff) last_puff = now;  // the clock went back
  // All four wheels share this limit of one puff per 0.1 s. At that rate the 16 slots come round
  // in 1.6 s, so the oldest puff is replaced before its 2 s are over.
  if (now - last_puff < 0.1f) return;
  last_puff = now;
  CarPuff& p = puffs[next_puff];
  next_puff = (next_puff + 1) % CAR_SIMPLE_PUFFS;
  Point3D v = Velocity();
  float ws = std::fabs(WheelFloat(i, 24) * tyre_radius[front ? 0 : 1]);
  // A tyre surface speed of 30 m/s gives a rise of 3 and a sideways scatter of up to 0.3; the cap
  // of 8 is reached at 80.
  float up = 0.1f * ws < 8.0f ? 0.1f * ws : 8.0f;
  p.start = contact;
  p.start_time = now;
  p.velocity =
      Point3D{0.6f * v.x + RandomIn(-0.1f, 0.1f) * up, 0.6f * v.y + up, 0.6f * v.z + RandomIn(-0.1f, 0.1f) * up};
}

void CarObject::DrawPuffs() {
  float now = FxTime();
  Point3D r, u;
  FxCameraAxes(FxCamera(), &r, &u);
  D3DLVERTEX v[CAR_SIMPLE_PUFFS * 3];
  int n = 0;
  for (const CarPuff& p : puffs) {
    float t = now - p.start_time;
    // This skips expired puffs, unused slots, which start at -1000, and puffs left in the future
    // when the clock goes back. Three vertices a puff at most fill v exactly.
    if (!(t >= 0.0f && t < 2.0f)) continue;
    Point3D c{p.start.x + p.velocity.x * t, p.start.y + p.velocity.y * t - 9.81f * t * t, p.start.z + p.velocity.z * t};
    uint32_t col = FxColor(255, 255, 255, 0.6f * (1.0f - t / 2.0f));
    v[n++] = FxVertex(Point3D{c.x + 0.4f * u.x, c.y + 0.4f * u.y, c.z + 0.4f * u.z}, col, 0.0f, 0.0f);
    v[n++] = FxVertex(Point3D{c.x + 0.4f * r.x, c.y + 0.4f * r.y, c.z + 0.4f * r.z}, col, 0.125f, 0.125f);
    v[n++] = FxVertex(c, col, 0.0f, 0.125f);
  }
  if (!n) return;
  FxBlendBegin(false);
  mrPrimBegin(FxTextureGet(FX_TEX_EFFECTS));
  mrPrimList(v, n);
  mrPrimEnd();
  FxBlendEnd();
}

void CarObject::DrawCockpit() {
  if (!cockpit) return;
  Matrix axes;
  MatrixIdentity(&axes);
  const Place base = PlaceAt(place, car_origin, axes);
  mrModelDraw(cockpit, &base);
  if (steering_wheel) {
    MatrixRotateZ(&axes, Steer() * -1.0471976f);
    Place p = PlaceAt(base, cockpit_offset[0], axes);
    mrModelDraw(steering_wheel, &p);
  }
  const float value[2] = {Rpm(), Speed()};
  for (int k = 0; k < 2; ++k) {
    if (!needle[k]) continue;
    MatrixRotateZ(&axes, value[k] * needle_per_unit[k] + needle_start[k]);
    Place p = PlaceAt(base, cockpit_offset[k + 1], axes);
    mrModelDraw(needle[k], &p);
  }
}

float CarSpringRaise(float e) {
  // This lean must match the one DrawSeeThrough gives the spring. At e = 0.2 the top rises by
  // about 0.025; at 0.3 it drops by about 0.072, as a higher wheel shortens the spring.
  float angle = std::atan2(-0.3f, 0.88f - e);
  return (0.52f - (e - 0.16f)) / std::cos(angle) - 0.5f;
}

void CarSpringStretch(mrModel* rest, mrModel* copy, float raise) {
  mrVertex *from = nullptr, *to = nullptr;
  int n = 0, m = 0;
  mrModelGetVertices(rest, &from, &n);
  mrModelGetVertices(copy, &to, &m);
  // Heights are taken from the rest model, so the stretch does not build up from frame to frame.
  for (int i = 0; i < n && i < m; ++i) to[i].y = from[i].y > 0.1f ? from[i].y + raise : from[i].y;
}

void CarObject::DrawSeeThrough() {
  // Wheels about their steering pivots, brake discs, the front suspension.
  for (int i = 0; i < 4; ++i) {
    bool front = i < 2;
    bool spinning = std::fabs(WheelFloat(i, 24)) > 30.0f;
    mrModel* m = wheel[2][(front ? 0 : 2) + (spinning ? 1 : 0)];
    if (m) mrModelDraw(m, &wheel_place[i]);
  }
  for (int i = 0; i < 2; ++i) {
    bool right = i & 1;
    Point3D c = WheelCentre(i);
    // The pivot lies inboard of the wheel centre, towards x = 0 from either side.
    float x = right ? c.x - kPivotInboard : c.x + kPivotInboard;
    float e = tyre_radius[0] + c.y;
    float sgn = right ? -1.0f : 1.0f;
    Matrix axes;
    // The upper arm is level at e = 0.18; at 0.3 it leans by about 0.215 rad, with the sign
    // mirrored for the right side.
    MatrixRotateZ(&axes, sgn * -std::atan2(e - 0.18f, 0.55f));
    Place p = PlaceAt(place, Point3D{x, e + 0.14f, c.z}, axes);
    if (arm[right ? 1 : 0]) mrModelDraw(arm[right ? 1 : 0], &p);
    MatrixRotateZ(&axes, sgn * -std::atan2(e - 0.18f, 0.57f));
    p = PlaceAt(place, Point3D{x, e - 0.16f, c.z}, axes);
    if (arm[right ? 3 : 2]) mrModelDraw(arm[right ? 3 : 2], &p);
    MatrixRotateZ(&axes, sgn * std::atan2(-0.3f, 0.88f - e));
    p = PlaceAt(place, Point3D{right ? x - 0.07f : x + 0.07f, e - 0.16f, c.z}, axes);
    if (mrModel* sp = spring[right ? 1 : 0]) {
      // A spring is made only when its arm was loaded, so the rest model is present here.
      CarSpringStretch(arm[right ? 5 : 4], sp, CarSpringRaise(e));
      mrModelDraw(sp, &p);
    }
    MatrixRotateY(&axes, WheelFloat(i, 16));
    p = PlaceAt(place, Point3D{x, e, c.z}, axes);
    if (hub[right ? 1 : 0]) mrModelDraw(hub[right ? 1 : 0], &p);
    float t = WheelFloat(i, 48);
    if (t > 872.0f && disc_glow && mrBlendLevel() == 2) {
      // The glow grows from 872 on: 972 gives 0.5, and the cap is reached at 1070. With the depth
      // test off it shows through the wheel already drawn.
      float a = (t - 872.0f) * 0.005f;
      mrFeaturePush();
      mrFeatureOff(MR_ZTEST);
      mrFeatureOff(MR_ZWRITE);
      mrSetBlend(MR_BLEND_ADD);
      mrModelAlphaOn(a < 0.99f ? a : 0.99f);
      mrModelDraw(disc_glow, &wheel_place[i]);
      mrModelAlphaOff();
      mrFeaturePop();
    }
  }
  // The body over it all as x-ray glass: seen through, writing no depth.
  if (xray_body) {
    mrFeaturePush();
    mrFeatureOff(MR_ZWRITE);
    mrModelAlphaOn(0.5f);
    mrModelDraw(xray_body, &place);
    mrModelAlphaOff();
    mrFeaturePop();
  }
  // This view does not go through DrawWheels, so it has to start the wheel effects itself.
  for (int i = 0; i < 4; ++i) WheelEffects(i);
}

void CarObject::Draw2D(Canvas* page) {
  (void)page;
  if (number == FxFocusCar()) return;
  bool net = RaceHooksInstalled() && RaceGetHooks().MultiNetActive();
  bool status = HackShowCarStatusInfo();
  if (!net && !status) return;
  Point3D above{0, 1, 0}, s;
  if (!mrProjectPlaced(&above, &s, &place, true)) return;
  const MrViewport& vp = mrGetViewport();
  int x = (int)s.x, y = (int)s.y - 32;
  // The anchor point is tested, not the text's extent, so a tag near the edge may reach past the
  // viewport.
  if (x < vp.x || x >= vp.x + vp.width || y < vp.y || y >= vp.y + vp.height) return;
  const CarMgrInfo* info = CarMgrGetInfo(number);
  if (net) {
    int32_t position;
    memcpy(&position, info->car_status + 8, 4);
    char tag[48];
    snprintf(tag, sizeof tag, "%.12s (%d)", info->driver_name, (int)position);
    gxDebugTextCentered(x, y, tag, GX_WHITE);
  }
  if (status && info->status[0]) {
    int by = y - 9 - gxDebugTextHeight();
    // The bubble is drawn first so that the text lies over it.
    if (thought) gxStampDraw(thought, x - gxStampWidth(thought) / 2, by - gxStampHeight(thought) / 2, 0, nullptr);
    gxDebugTextCentered(x, by, info->status, GX_YELLOW);
  }
}
