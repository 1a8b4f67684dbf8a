// The car physics object.
#include "physics/car.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/graphics_api.h"

#include "physics/carmgr.h"
#include "physics/phys_assert.h"
#include "physics/phys_replay.h"
#include "physics/physics.h"
#include "physics/phystask.h"
#include "physics/terrain.h"
#include "physics/volume.h"
#include "physics/physics_api.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/resource.h"
#include "useful/strtab.h"
#include "useful/units.h"

using namespace pv;

namespace {
float Clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
const Point3D kNoDamage = {0.0f, 0.0f, 0.0f};

// The aircraft's propeller (kg m^2, N m per rad/s).
constexpr float kPropellerInertia = 0.8455973f;
constexpr float kPropellerFriction = 0.002f;

// Placing: the bounce of a car just put down is damped at a point 2 m above
// its origin (per second, times its mass).
const Point3D kPlacingDampPoint = {0.0f, 2.0f, 0.0f};
constexpr float kPlacingDamping = 4.4145f;
// Fading in: solidity (t^2 / 36 + 0.15) / 1.15 over the first 6 s, solid
// after; held back while another car is within 200 in (squared, m^2).
constexpr float kFadeInEnd = 6.2f;
constexpr float kFadeInSolid = 6.0f;
constexpr float kSolidityGrowth = 0.027777778f;
constexpr float kSolidityStart = 0.15f;
constexpr float kSolidityScale = 0.8695652f;
constexpr float kFadeInClearance2 = 25.806398f;

// A stalled engine restarts once the clutch is (almost) out.
constexpr float kRestartEngagement = 0.01f;
// The aircraft's clutch closes fully above this engine speed (rpm).
constexpr float kPlaneClutchRpm = 2000.0f;
// The handbrake counts as pulled above this.
constexpr float kHandbrakeOn = 0.1f;
// Wheel and engine heat: every 8 ticks, over their 0.128 s.
constexpr int kHeatEveryTicks = 8;
constexpr float kHeatStep = 0.128f;

// 1 / 9.81: accelerations in g.
constexpr float kGPerMetrePerSecond2 = 0.101936795f;
// The g meters: 0.9 of the last value and 0.1 of the new one (in g).
constexpr float kGFilterKeep = 0.9f;
constexpr float kGFilterNew = 0.0101936795f;
// Below this squared horizontal part of the heading the g meters hold.
constexpr float kLevelHeading2 = 0.001f;

// The aircraft's control surfaces (rad): 5 degrees of aileron at full
// steering, 2 degrees of wing incidence, 7 degrees of elevator.
constexpr float kAileronPerSteer = 0.08726646f;
constexpr float kWingIncidence = 0.034906585f;
constexpr float kElevatorPerInput = 0.12217305f;

// The car's wake: a 5 m ball 2.5 m behind its rear point.
constexpr float kWakeRadius = 5.0f;
constexpr float kWakeBehind = 2.5f;

// Without damage, a hit car is repaired this long after the hit (s).
constexpr float kRepairDelay = 2.0f;

// A model id of the creation record: the model when it is known and has
// vertices, else null.
mrModel* BodyModel(uint32_t id) {
  mrModel* m = mrModelFromId(id);
  if (!m) return nullptr;
  mrVertex* v;
  int n;
  mrModelGetVertices(m, &v, &n);
  return v && n > 0 && n <= 65536 ? m : nullptr;
}

// A number in a table cell, in the C locale's form, blanks around it allowed.
bool ParseFloatC(const char* cell, float* out) {
  const char* b = cell;
  while (*b == ' ' || *b == '\t') b++;
  if (*b == '+') b++;
  const char* e = b + strlen(b);
  while (e > b && (e[-1] == ' ' || e[-1] == '\t')) e--;
  float v = 0.0f;
  auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return false;
  *out = v;
  return true;
}
}  // namespace

Tire* CarMakeTire(const char* car, bool front, float width, float aspect, float diameter_in) {
  char name[64];
  snprintf(name, sizeof name, "%.20s%s.tir", car, front ? "f" : "r");
  if (!ResourceExists(name)) snprintf(name, sizeof name, "def_tire.tir");
  return TireCreate(width, aspect, diameter_in, name);
}

void CarEncodeDent(unsigned char* o, const Point3D& p, const Point3D& j, int car) {
  const float pc[3] = {p.x, p.y, p.z}, jc[3] = {j.x, j.y, j.z};
  for (int i = 0; i < 3; i++) o[i] = (unsigned char)(((int)((Clampf(pc[i], -5, 5) + 5) / 10 * 32768.0f)) >> 8);
  for (int i = 0; i < 3; i++)
    put_u16(o + 3 + 2 * i, (uint16_t)(int)FMin(65535.0f, (Clampf(jc[i], -15000, 15000) + 15000) / 30000 * 32768.0f));
  memset(o + 9, 0, 4);
  o[13] = (unsigned char)car;
}

void CarDecodeDent(const unsigned char* in, Point3D* p, Point3D* j, int* car) {
  float pc[3], jc[3];
  for (int i = 0; i < 3; i++) pc[i] = in[i] * 256.0f * 10.0f / 32768.0f - 5.0f;
  for (int i = 0; i < 3; i++) jc[i] = get_u16(in + 3 + 2 * i) * 30000.0f / 32768.0f - 15000.0f;
  *p = mk(pc[0], pc[1], pc[2]);
  *j = mk(jc[0], jc[1], jc[2]);
  *car = in[13];
}

Car::Car(const PhobData* data, int off) : PhobDyno(data, off) {
  PHYS_ASSERT(data->size >= (uint32_t)CARDATA_SIZE, "car", "data->size >= sizeof(CarData)");
  CarData cd;
  CarDataFromBytes(&cd, PhobBytes(data));
  std::string why;
  if (!CarDataValidate(cd, &why)) LogPanic("Bad car data: %s", why.c_str());
  race_state = CAR_RACE_RACING;
  car_number = cd.car_number;
  heat_counter = car_number;
  memcpy(car_name, cd.name, sizeof car_name);
  car_name[31] = 0;
  memcpy(pristine_models, cd.model, sizeof pristine_models);
  memcpy(live_models, cd.model_copy, sizeof live_models);
  BuildVertexMaps();
  start_place = cd.place;
  fuel_load = cd.fuel_load;
  fuel_use = cd.fuel_use;
  float h = cd.cg_height * kMetresPerInch;
  float wb = cd.wheelbase * kMetresPerInch, f = cd.front_weight * 0.01f;
  front_axle_z = wb * (1.0f - f);
  rear_axle_z = -wb * f;
  front_point = mk(0.0f, -h, front_axle_z);
  rear_point = mk(0.0f, -h, rear_axle_z);
  body_offset = mk(0.0f, -h, -0.5f * wb * (2.0f * f - 1.0f));
  ReadCockpit();
  BuildVolume(cd);
  FindDamageVertices(cd);
  // Wheels.
  for (int i = 0; i < WHEEL_MAX; i++) {
    bool front = WheelIsFront(i);
    const float* t = cd.tire[front ? 0 : 1];
    float radius = t[2] * 0.0127f + t[1] * 0.01f * t[0] * 0.001f;
    Tire* tire = CarMakeTire(car_name, front, t[0], t[1], radius * 78.740158f);
    wheels[i].Setup(cd, this, i, damage_vertex_index[i] >= 0 ? &damage_vertex[i] : &kNoDamage, tire);
  }
  front_steer_correction = 0.5f * (wheels[WHEEL_LF].toe + wheels[WHEEL_RF].toe);
  grip = 0.5f * (cd.tire_scale_a[0] + cd.tire_scale_a[1]);
  timing_point = mk(0.0f, -h - cd.ride_height[0] * kMetresPerInch, front_axle_z);
  aero_centre = add(front_point, scale(mk(0.0f, cd.drag_point[0], -cd.drag_point[1]), kMetresPerInch));
  arb_front = cd.anti_roll[0] * kNewtonsPerMetrePerPoundPerInch;
  arb_rear = cd.anti_roll[1] * kNewtonsPerMetrePerPoundPerInch;
  max_steer = cd.steer_lock * 0.0174f;
  rear_drive = cd.rear_drive;
  // Drivetrain.
  TorqueCurve tc;
  float efr = cd.engine_friction * 1.3515152f;
  tc.Set(cd.peak_power, cd.peak_power_rpm, cd.peak_torque, cd.peak_torque_rpm, efr);
  engine.Setup(this, cd.engine_inertia * 0.0422798656f, efr, tc, cd.limit_rpm, cd.idle_rpm);
  float gfr = cd.gearbox_friction == 0.0f ? 0.002f : cd.gearbox_friction * 1.3515152f;
  gearbox.Setup(this, 0.2113997f, gfr, GearCount(cd.gear_ratio), cd.gear_ratio, &engine, &clutch);
  clutch.Init(this, cd.peak_torque * 4.0f);
  clutch.Connect(&engine, &gearbox);
  front_diff.Init(this, cd.final_drive, cd.diff_lock[0] * 1.35725f);
  front_diff.Connect(&wheels[WHEEL_LF], &wheels[WHEEL_RF]);
  rear_diff.Init(this, cd.final_drive, cd.diff_lock[1] * 1.35725f);
  rear_diff.Connect(&wheels[WHEEL_LR], &wheels[WHEEL_RR]);
  gearbox.centre_diff.Init(this, 1.0f, cd.diff_lock[2] * 1.35725f);
  gearbox.centre_diff.Connect(&front_diff, &rear_diff);
  if (rear_drive < 0.01f)
    gearbox.SetDriven(&front_diff);
  else if (rear_drive > 0.99f)
    gearbox.SetDriven(&rear_diff);
  else
    gearbox.SetDriven(&gearbox.centre_diff);
  drive_speed_factor = ((1.0f - rear_drive) * wheels[WHEEL_LF].radius + rear_drive * wheels[WHEEL_LR].radius) / cd.final_drive *
                       0.10471976f;
  gearbox.Select(0);
  is_plane = cd.track[1] < 0.0f ? 1 : 0;
  if (is_plane) {
    // The propeller takes the clutch's output in place of the gearbox.
    propeller = new Propeller;
    propeller->Init(this, kPropellerInertia, kPropellerFriction);
    clutch.Connect(&engine, propeller);
    surfaces[0] = new LiftSurface(mk(-2.5f, 0.5f, 1.0f), 6.0f, 2.5f, 0, this);
    surfaces[1] = new LiftSurface(mk(2.5f, 0.5f, 1.0f), 6.0f, 2.5f, 0, this);
    surfaces[2] = new LiftSurface(mk(0.0f, 0.5f, -5.0f), 5.0f, 1.5f, 0, this);
    surfaces[3] = new LiftSurface(mk(0.0f, 1.0f, -5.0f), 4.2f, 0.8f, 1, this);
  }
  float S = cd.area * 0.09302501f;
  drag_long = S * cd.drag_coef[0] * 0.645f;
  drag_side = S * cd.drag_coef[1] * 0.645f;
  drag_vert = S * cd.drag_coef[2] * 0.3225f;
  lift_front = S * cd.wing_lift[0] * 0.645f;
  lift_rear = S * cd.wing_lift[1] * 0.645f;
  wing_drag_front = S * cd.wing_drag[0] * 0.645f;
  wing_drag_rear = S * cd.wing_drag[1] * 0.645f;
  BodyReset();
  PhysTaskRegisterCar(this, car_number);
  MakeSounds();
}

Car::~Car() {
  for (LiftSurface*& w : surfaces) {
    delete w;
    w = nullptr;
  }
  delete propeller;
  propeller = nullptr;
  car_number = -1;
  DestroySounds();
  for (uint16_t*& m : vertex_maps) {
    MemFree(m);
    m = nullptr;
  }
}

mrModel* Car::PristineModel(int i) const { return BodyModel(pristine_models[i]); }
mrModel* Car::LiveModel(int i) const { return BodyModel(live_models[i]); }

void Car::ReadCockpit() {
  eye_point = mk(-0.3f, 0.8f, 0.0f);
  char name[64];
  snprintf(name, sizeof name, "%.31s.car/cockpit.tab", car_name);
  if (!ResourceExists(name)) return;
  int version = 0, size = 0;
  const void* data = ResourceGetQuietBasic(name, STRING_TABLE_TYPE, &version, &size);
  std::string why;
  StringTableInfo info;
  bool ok = false;
  if (!data)
    why = "not a string table";
  else if (version != STRING_TABLE_VERSION)
    why = "string table version " + std::to_string(version);
  else
    ok = StringTableParse(data, (size_t)size, &info, &why);
  float e[3] = {0, 0, 0};
  if (ok && (info.num_rows < 1 || info.num_columns < 4)) {
    ok = false;
    why = "no eye point in row 0, columns 1-3";
  }
  for (int c = 1; ok && c <= 3; c++) {
    const char* cell = (const char*)data + STRING_TABLE_HEADER_SIZE + info.column_offset[c];
    if (!ParseFloatC(cell, &e[c - 1])) {
      ok = false;
      why = "a cell of the eye point is not a number";
    }
  }
  if (data) ResourceForget(data);
  if (!ok) LogReport("%.*s: %.*s", LOG_CLIP, name, LOG_CLIP, why.c_str());
  PHYS_ASSERT(ok, "car", "table");
  eye_point = mk(e[0], e[1], e[2]);
}

void Car::BuildVolume(const CarData& cd) {
  float h = cd.cg_height * kMetresPerInch;
  float x, y0, z0, z1;
  if (mrModel* m = PristineModel(0)) {
    // The body's extent in body coordinates, at most 2 m to each side.
    float ext[6];
    mrModelGetExtent(m, &ext[0], &ext[1], &ext[2], &ext[3], &ext[4], &ext[5]);
    x = Clampf(ext[1] + body_offset.x, -2.0f, 2.0f);
    y0 = ext[2] + body_offset.y;
    z0 = ext[4] + body_offset.z;
    z1 = ext[5] + body_offset.z;
  } else {
    // No body model: the car data's width and axles size the spheres.
    x = Clampf(cd.width * kMetresPerInch * 0.5f, 0.7f, 2.0f);
    y0 = -h + 0.02f;
    z1 = front_axle_z + 0.9f;
    z0 = rear_axle_z - 0.9f;
  }
  float zm = (z0 + z1) * 0.5f;
  SphereGroup* g = new SphereGroup(&place, this);
  const Point3D sc = mk(0.7f, 0.1f, 1.0f);
  auto add_s = [&](float cx, float cy, float cz, float r) {
    g->AddSphere(mk(cx, cy, cz), r, 50000.0f, 0.5f, 4.93824e9f, 1.0125065e-10f, sc);
  };
  for (float zz : {z1 - 0.4f, (zm + z1 - 0.4f) * 0.5f}) {
    add_s(-(x - 0.4f), y0 + 0.4f, zz, 0.4f);
    add_s(0.0f, y0 + 0.4f, zz, 0.4f);
    add_s(x - 0.4f, y0 + 0.4f, zz, 0.4f);
  }
  add_s(-(x - 0.6f), y0 + 0.6f, zm, 0.6f);
  add_s(x - 0.6f, y0 + 0.6f, zm, 0.6f);
  add_s(-(x - 0.5f), y0 + 0.5f, (zm + z0 + 0.5f) * 0.5f, 0.5f);
  add_s(x - 0.5f, y0 + 0.5f, (zm + z0 + 0.5f) * 0.5f, 0.5f);
  add_s(-(x - 0.5f), y0 + 0.5f, z0 + 0.5f, 0.5f);
  add_s(x - 0.5f, y0 + 0.5f, z0 + 0.5f, 0.5f);
  PHYS_ASSERT(num_volumes < MAX_VOLUMES, "car", "num_volumes < MAX_VOLUMES");
  AddVolume(g);
  ground = true;
  g->SetClass(CAR_BODY_CLASS);
}

namespace {

// The positions of a model's vertices, as bits.
std::vector<uint32_t> Positions(const mrVertex* v, int n) {
  std::vector<uint32_t> out((size_t)n * 3);
  for (int j = 0; j < n; j++) memcpy(&out[(size_t)j * 3], &v[j].x, 3 * sizeof(float));
  return out;
}

// For each vertex of a live level, the nearest vertex of pristine level 0
// (level 0 maps to itself). The map depends on the positions alone, so the
// last map of each level is kept with the positions it was made from: the
// cars of one model search once.
void NearestVertices(int level, const mrVertex* lv, int n, const mrVertex* pv0, int n0, uint16_t* map) {
  struct Memo {
    std::vector<uint32_t> live, pristine;
    std::vector<uint16_t> map;
  };
  static std::mutex lock;
  static Memo memo[5];
  if (level == 0) {
    for (int j = 0; j < n; j++) map[j] = (uint16_t)j;
    return;
  }
  std::vector<uint32_t> live = Positions(lv, n), pristine = Positions(pv0, n0);
  std::lock_guard<std::mutex> hold(lock);
  Memo& m = memo[level];
  if (m.live == live && m.pristine == pristine) {
    memcpy(map, m.map.data(), sizeof(uint16_t) * (size_t)n);
    return;
  }
  for (int j = 0; j < n; j++) {
    int best = 0;
    float best_d = 1e8f;
    for (int k = 0; k < n0; k++) {
      float dx = lv[j].x - pv0[k].x, dy = lv[j].y - pv0[k].y, dz = lv[j].z - pv0[k].z;
      float d = dx * dx + dy * dy + dz * dz;
      if (d < best_d) {
        best_d = d;
        best = k;
      }
    }
    map[j] = (uint16_t)best;
  }
  m.live = std::move(live);
  m.pristine = std::move(pristine);
  m.map.assign(map, map + n);
}

}  // namespace

void Car::BuildVertexMaps() {
  // The body dents only when live model 0 can be restored from pristine 0.
  for (int i = 0; i < 5; i++)
    for (uint32_t id : {pristine_models[i], live_models[i]})
      if (id && !BodyModel(id)) LogReport("car %.*s: model %u unknown or empty", LOG_CLIP, car_name, (unsigned)id);
  mrModel* p0 = PristineModel(0);
  if (!p0 || !LiveModel(0)) return;
  mrVertex* pv0;
  int n0;
  mrModelGetVertices(p0, &pv0, &n0);
  for (int i = 0; i < 5; i++) {
    mrModel* live = LiveModel(i);
    if (!live) continue;
    mrVertex* lv;
    int n;
    mrModelGetVertices(live, &lv, &n);
    uint16_t* map = (uint16_t*)MemAlloc(sizeof(uint16_t) * (size_t)n);
    NearestVertices(i, lv, n, pv0, n0, map);
    vertex_maps[i] = map;
    vertex_map_size[i] = n;
  }
}

void Car::FindDamageVertices(const CarData& cd) {
  if (!PhysicsDamageOn() || !vertex_maps[0]) return;
  mrVertex* v;
  int n;
  mrModelGetVertices(LiveModel(0), &v, &n);
  float w = cd.width * kMetresPerInch;
  for (int i = 0; i < WHEEL_MAX; i++) {
    const Point3D& ref = i < 2 ? front_point : rear_point;
    Point3D at = mk((i == 0 || i == 2) ? -0.4f * w : 0.4f * w, ref.y, ref.z);
    int best = 0;
    float best_d = 1e8f;
    for (int k = 0; k < n; k++) {
      float d = len2(sub(mk(v[k].x, v[k].y, v[k].z), at));
      if (d < best_d) {
        best_d = d;
        best = k;
      }
    }
    damage_vertex_index[i] = best;
  }
  SyncDamageVertices();
}

void Car::SyncDamageVertices() {
  mrModel* live = vertex_maps[0] ? LiveModel(0) : nullptr;
  if (!live) return;
  mrVertex* v;
  int n;
  mrModelGetVertices(live, &v, &n);
  for (int i = 0; i < WHEEL_MAX; i++) {
    int k = damage_vertex_index[i];
    if (k >= 0 && k < n) damage_vertex[i] = mk(v[k].x, v[k].y, v[k].z);
  }
}

void Car::MotionReset() {
  for (int i = 0; i < num_corners; i++) corners[i].first = true;
  for (Wheel& w : wheels) w.Reset();
  Repair();
  engine.speed = 0.0f;
  for (int i = 0; i < num_volumes; i++) volumes[i]->Reset();
}

void Car::BodyReset() {
  horn_volume = hit_time = 0.0f;
  hit_flag = 0;
  solidity = 1.0f;
  placed_time = -100.0f;
  just_placed = 1;
  for (int i = 0; i < num_volumes; i++) volumes[i]->Reset();
  place = start_place;
  lat_g = long_g = vert_g = 0.0f;
  horn_pressed = 0;
  throttle = brake = ebrake = elevator = rpm = aligning_torque = 0.0f;
  gear_selected = gear_engaged = 0;
  drive_speed = look_value = 0.0f;
  look_back = 0;
  wake_wind = zero();
  top_speed = 0.0f;
  clutch_input = 1.0f;
  gearbox.Select(0);
  velocity = angular_velocity = zero();
  fuel = fuel_load * 3.79f;
  fuel_rate = fuel_use * 0.0010527777f;
  frozen = 0;
  being_put_back = 0;
  air_velocity = zero();
  MotionReset();
}

void Car::Reset() {
  damage_lead = 0;
  PhobDyno::Reset();
  force = torque = linear_impulse = angular_impulse = zero();
  impulse_weight = 0.0f;
  BodyReset();
  unsigned char ev[2] = {(unsigned char)car_number, 0};
  PhysReplayAddEvent(CAR_EVENT_RESET, ev, 2);
}

void Car::PlaceCar(const Point3D& pos, const Point3D& dir) {
  for (int i = 0; i < num_volumes; i++) volumes[i]->Reset();
  Point3D f = mk(dir.x, 0.0f, dir.z);
  VectorNormalize(&f);
  Point3D up = mk(0, 1, 0);
  Point3D r = cross(up, f);
  VectorNormalize(&r);
  up = cross(f, r);
  set_row(place, 0, r);
  set_row(place, 1, up);
  set_row(place, 2, f);
  place.origin = pos;
  velocity = angular_velocity = zero();
  rpm = 0.0f;
  solidity = 0.0f;
  placed_time = PhysicsGetTime();
  gearbox.Select(0);
  MotionReset();
  just_placed = 1;
  frozen = 0;
  unsigned char ev[2] = {(unsigned char)car_number, 0};
  PhysReplayAddEvent(CAR_EVENT_RESET, ev, 2);
}

float Car::SetSteer(float target) {
  float d = target - steer;
  // Within a step (and float rounding of it) the target is reached exactly.
  steer = Clampf(fabsf(d) <= 0.08f + 1e-6f ? target : steer + Clampf(d, -0.08f, 0.08f), -1.0f, 1.0f);
  if (is_plane) {
    wheels[WHEEL_LR].steer_input = wheels[WHEEL_RR].steer_input = -max_steer * steer;
  } else {
    wheels[WHEEL_LF].steer_input = wheels[WHEEL_RF].steer_input = max_steer * steer;
  }
  return steer;
}

void Car::SetTractionControl(int level) {
  for (Wheel& w : wheels) w.traction_control = level;
}
void Car::SetABS(int level) {
  for (Wheel& w : wheels) w.abs = level;
}
void Car::SetGear(int n) {
  gearbox.Select(n);
  gear_selected = gearbox.gear_selected;
}
int Car::PickGear() {
  PHYS_ASSERT(clutch_help, "car", "clutch_help");
  gearbox.hold_torque = HoldTorque();
  gear_selected = gearbox.PickGear();
  return gear_selected;
}
float Car::HoldTorque() const {
  float a = air_velocity.z;
  float drag = drag_long * a * fabsf(a) + (wing_drag_front + wing_drag_rear) * Speed() * ForwardSpeed();
  for (const Wheel& w : wheels) drag += w.rolling_force;
  // From the driven wheels' force to the gearbox output.
  return FMax(0.0f, drag) * drive_speed_factor / 0.10471976f;
}
float Car::GetThrottle() { return PhysReplayPlayMode() ? throttle : engine.filtered_throttle; }

bool Car::HasBentWheel() const {
  for (const Wheel& w : wheels)
    if (w.bent) return true;
  return false;
}
int Car::IsSliding() const {
  int m = 0;
  for (int i = 0; i < WHEEL_MAX; i++)
    if (wheels[i].slide > 1.45f) m |= 1 << i;
  return m;
}
int Car::WheelsOnGround() const {
  int n = 0;
  for (const Wheel& w : wheels) n += w.contact ? 1 : 0;
  return n;
}
float Car::Speed() const { return len(velocity); }
float Car::ForwardSpeed() const { return dot(velocity, row(place, 2)); }

void Car::YawControl(float* b) {
  if (yaw_control == 0) return;
  float sp = Speed();
  if (sp < 0.8888889f) return;
  float w = tanf(max_steer * steer) * sp / (front_axle_z - rear_axle_z);
  float Y = dot(angular_velocity, row(place, 1));
  float e = w - Y;
  float g1 = yaw_control == 1 ? 0.5f : 5.0f, g2 = 5.0f;
  if (Y > 0.0f) {
    if (e > 0.0f)
      b[3] = FMax(b[3], e * g1);
    else
      b[0] = FMax(b[0], -e * g2);
  } else {
    float ep = -e;
    if (ep > 0.0f)
      b[2] = FMax(b[2], ep * g1);
    else
      b[1] = FMax(b[1], -ep * g2);
  }
}

void Car::Airlift() {
  if (just_placed || race_state == CAR_RACE_GRID || race_state == CAR_RACE_FINISHED) return;
  Point3D up = row(place, 1), right = row(place, 0);
  Point3D O = place.origin;
  // On its wheels there is nothing to right: a lift ahead of the car would
  // only throw it over (putting it back on the track is the airlift's job).
  if (up.y > 0.2f) return;
  if (up.y <= -0.8f) {
    Point3D F = right;
    VectorNormalize(&F);
    F = scale(F, 40000.0f);
    AddForce(F, add(O, mk(0, 1, 0)));
    AddForce(mk(-F.x, F.y, -F.z), add(O, mk(0, -3, 0)));
  } else {
    Point3D d = mk(-up.x, up.y, -up.z);
    VectorNormalize(&d);
    AddForce(scale(d, 40000.0f), add(O, mk(0, 1, 0)));
  }
}

void Car::DropToGround() {
  MatrixIdentity(&mat(place));
  velocity = angular_velocity = zero();
  place.origin.y = TerrainGetHeight(place.origin.x, place.origin.z) + 2.0f;
}

void Car::ApplyForce(const Point3D& f, const Point3D& p, int) {
  float s2 = len2(velocity);
  if (s2 > 4.0f) scrape_energy += len2(f) * (s2 > 10.0f ? 1.0f : (s2 - 4.0f) * 0.16666667f);
  AddForce(f, p);
}

void Car::Impact(const Point3D& j, const Point3D& p, int) {
  if (!PhysicsDamageOn() || len2(j) <= 550069.38f) return;
  hit_flag = 1;
  hit_time = PhysicsGetTime();
  Point3D bo;
  PointToWorld(&bo, &body_offset);
  Point3D pb = to_body(sub(p, bo), mat(place));
  Point3D jb = to_body(j, mat(place));
  unsigned char ev[CAR_DENT_EVENT_SIZE];
  CarEncodeDent(ev, pb, jb, car_number);
  PhysReplayAddEvent(CAR_EVENT_DENT, ev, CAR_DENT_EVENT_SIZE);
  Deform(jb, pb);
}

void Car::Deform(const Point3D& j, const Point3D& p) { Dent(j, p, false); }

void Car::MarkGrid(float umin, float umax, float vmin, float vmax) {
  // Texture coordinates outside 0..1 mark the border cells, never past them.
  auto cell = [](float t) { return std::max(0, std::min(16, (int)(t * 15.99f))); };
  int c0 = cell(umin), c1 = cell(umax), r0 = cell(vmin), r1 = cell(vmax);
  for (int r = r0; r < r1; r++)
    for (int c = c0; c < c1; c++) damage_grid[r] |= (uint16_t)(1u << c);
}

void Car::Dent(const Point3D& j, const Point3D& p, bool mark_only) {
  hit_flag = 1;
  float jl = len(j);
  if (!(jl > 0.0f)) return;  // no direction to dent in
  Point3D q = mk(p.x * 1.3f, (p.y - 1.0f) * 1.3f + 1.0f, p.z * 1.3f);
  mrModel* live0 = vertex_maps[0] ? LiveModel(0) : nullptr;
  if (!live0) {
    // Without body models there are no vertices to move; the dented area of
    // the texture grid is marked from the hit point's place on the body.
    float u = Clampf(0.5f + q.x * 0.25f, 0.0f, 0.999f), v = Clampf(0.5f - q.z * 0.1f, 0.0f, 0.999f);
    int c0 = (int)(FMax(0.0f, u - 0.05f) * 15.99f), c1 = (int)(FMin(1.0f, u + 0.05f) * 15.99f);
    int r0 = (int)(FMax(0.0f, v - 0.05f) * 15.99f), r1 = (int)(FMin(1.0f, v + 0.05f) * 15.99f);
    for (int r = r0; r <= r1 && r < 16; r++)
      for (int c = c0; c <= c1 && c < 16; c++) damage_grid[r] |= (uint16_t)(1u << c);
    return;
  }
  float e = jl - 741.6666f;
  Point3D d = scale(j, 1.0f / jl);
  mrVertex* v;
  int n;
  mrModelGetVertices(live0, &v, &n);
  int near = 0;
  float best = 1e6f;
  for (int k = 0; k < n; k++) {
    float dd = len2(sub(mk(v[k].x, v[k].y, v[k].z), q));
    if (dd < best) {
      best = dd;
      near = k;
    }
  }
  Point3D centre = sub(mk(v[near].x, v[near].y, v[near].z), scale(d, 0.48f));
  Point3D move = scale(d, FMin(40.0f, e * 0.0026966294f) * 0.016f);
  const mrModelInfo* mi = mrModelGetInfo(live0);
  int vs = 0, ve = 0;
  if (mi->surface_count > 0) {
    vs = mi->surfaces[0].vert_start;
    ve = mi->surfaces[0].vert_stop;
  }
  for (int pass = 0; pass < 2; pass++) {
    float umin = 1.0f, vmin = 1.0f, umax = 0.0f, vmax = 0.0f;
    for (int k = 0; k < n; k++) {
      mrVertex& x = v[k];
      if (len2(sub(mk(x.x, x.y, x.z), centre)) >= 0.36f) continue;
      if (!mark_only) {
        x.x += move.x;
        x.y += move.y;
        x.z += move.z;
      }
      bool in_band = pass == 0 ? x.v < 0.75f : (x.v >= 0.75f && x.v < 1.0f);
      if (k >= vs && k < ve && in_band) {
        umin = FMin(umin, x.u - 0.05f);
        umax = FMax(umax, x.u + 0.05f);
        vmin = FMin(vmin, x.v - 0.05f);
        vmax = FMax(vmax, x.v + 0.05f);
      }
    }
    MarkGrid(umin, umax, vmin, vmax);
  }
  if (mark_only) return;
  mrModelSetInfo(live0, mrModelGetInfo(live0), 4);
  // The other live models follow: each vertex moves as the model-0 vertex
  // it maps to has moved from its pristine place.
  mrVertex* p0;
  int n0;
  mrModelGetVertices(PristineModel(0), &p0, &n0);
  for (int i = 1; i < 5; i++) {
    mrModel* live = vertex_maps[i] ? LiveModel(i) : nullptr;
    mrModel* pristine = live ? PristineModel(i) : nullptr;
    if (!pristine) continue;
    mrVertex *lv, *pv;
    int ln, pn;
    mrModelGetVertices(live, &lv, &ln);
    mrModelGetVertices(pristine, &pv, &pn);
    int cnt = std::min(std::min(ln, pn), vertex_map_size[i]);
    for (int k = 0; k < cnt; k++) {
      int m = vertex_maps[i][k];
      if (m >= n || m >= n0) continue;
      lv[k].x = pv[k].x + (v[m].x - p0[m].x);
      lv[k].y = pv[k].y + (v[m].y - p0[m].y);
      lv[k].z = pv[k].z + (v[m].z - p0[m].z);
    }
    mrModelSetInfo(live, mrModelGetInfo(live), 4);
  }
  SyncDamageVertices();
}

void Car::Repair() {
  memset(damage_grid, 0, sizeof damage_grid);
  damage_lead = 0;
  hit_flag = 0;
  for (int i = 0; i < 5; i++) {
    mrModel* live = vertex_maps[i] ? LiveModel(i) : nullptr;
    mrModel* pristine = live ? PristineModel(i) : nullptr;
    if (!pristine) continue;
    mrVertex *lv, *pv;
    int vcount, vcount1;
    mrModelGetVertices(live, &lv, &vcount);
    mrModelGetVertices(pristine, &pv, &vcount1);
    PHYS_ASSERT(vcount1 == vcount, "car", "vcount1 == vcount");
    for (int k = 0; k < vcount; k++) {
      lv[k].x = pv[k].x;
      lv[k].y = pv[k].y;
      lv[k].z = pv[k].z;
    }
    mrModelSetInfo(live, mrModelGetInfo(live), 4);
  }
  SyncDamageVertices();
  for (Wheel& w : wheels) w.bent = 0;
  for (int i = 0; i < num_volumes; i++) volumes[i]->Reset();
}

void Car::DrivingHelp() {
  if (realism >= 2) return;
  Point3D up = row(place, 1), fwd = row(place, 2), right = row(place, 0);
  if (WheelsOnGround() <= 2 || wheels[WHEEL_LF].bent || wheels[WHEEL_RF].bent || dot(velocity, fwd) <= 0.1f) return;
  float Y = dot(angular_velocity, up);
  float s2 = len2(velocity);
  if (realism == 1) {
    float g = s2 < 1.0f ? 2.0f * s2 : 2.0f;
    for (int i = 0; i < WHEEL_MAX; i++)
      if (wheels[i].slide > 0.1f) g *= WheelIsFront(i) ? 0.9f : 1.3f;
    float a = Clampf(fabsf(Y) * 2.5f, 0.2f, 1.0f);
    float F = (max_steer * steer * g * 0.1f - 0.05f * Y) * 1000.0f;
    AddForce(scale(right, F), add(place.origin, scale(fwd, 70.0f * a)));
  } else {
    float g = 1.0f;
    for (int i = 0; i < WHEEL_MAX; i++) {
      if (!(wheels[i].slide > 0.1f)) continue;
      if (WheelIsFront(i))
        g *= 0.9f;
      else
        Y *= 1.3f;
    }
    float a = Clampf(fabsf(Y) * 2.5f, 0.4f, 1.0f);
    if (s2 < 177.77777f) {
      a *= s2 * 0.005625f;
      g *= s2 * 0.005625f;
    }
    float s = max_steer * steer * g * 0.9f;
    a *= 0.99f;
    Point3D d = velocity;
    if (s2 > 1.0f) d = scale(d, 1.0f / sqrtf(s2));
    if (dot(fwd, d) < 0.98f) {
      Y *= 0.2f;
      s *= 0.5f;
    }
    AddForce(scale(right, a * (s * 1000.0f - Y * 140.0f)), add(place.origin, scale(fwd, 70.0f)));
  }
}

void Car::Step() {
  if (frozen) {
    velocity = angular_velocity = force = torque = zero();
    return;
  }
  float now = PhysicsGetTime();
  StepPlacing(now);
  StepHorn();
  if (!StepFallRecovery()) return;
  float thr = StepDrivetrain();
  StepBrakes();
  StepWheels();
  DrivingHelp();
  StepAntiRollBars();
  StepAero();
  if (is_plane) StepControlSurfaces();
  fuel = FMax(0.0f, fuel - fuel_rate * thr * PHYS_TICK_S);
  PhobDyno::Step();
  StepWake();
  StepGForces();
  if (WheelsOnGround() == 4 && IsSliding() == 0) top_speed = FMax(top_speed, Speed());
  if (!PhysicsDamageOn() && hit_flag && now > hit_time + kRepairDelay) Repair();
  if (Deity* d = DeityCurrent()) d->UpdateCar(car_number, this);
}

// Held on the grid; just placed, settled and its bounce damped; fading in
// from ghostly to solid over its first seconds, the fade held back while
// another car is close.
void Car::StepPlacing(float now) {
  if (race_state == CAR_RACE_GRID) {
    clutch_input = 0.0f;
    brake = 1.0f;
    velocity.x = velocity.z = 0.0f;
  }
  if (just_placed) {
    if (WheelsOnGround() > 2) Settle();
    Point3D bp = kPlacingDampPoint, wp;
    PointToWorld(&wp, &bp);
    float vy = PointVelocity(wp).y;
    AddForce(mk(0.0f, -kPlacingDamping * mass * vy, 0.0f), wp);
  }
  float t = now - placed_time;
  if (t < kFadeInEnd) {
    solidity = t > kFadeInSolid ? 1.0f : (t * t * kSolidityGrowth + kSolidityStart) * kSolidityScale;
    for (int i = 0; i < MAX_CARS; i++) {
      PhobRoot* o = FindCar(i);
      if (!o || o == this) continue;
      if (len2(sub(o->place.origin, place.origin)) < kFadeInClearance2) {
        placed_time += PHYS_TICK_S;
        break;
      }
    }
  }
}

// Below the fall limit the referee puts the car back; without one it is
// frozen where it is. False when frozen.
bool Car::StepFallRecovery() {
  if (place.origin.y < CAR_FALL_LIMIT) {
    Deity* d = DeityCurrent();
    bool put_back = d && d->ResetCar(car_number, this);
    if (!put_back && place.origin.y < CAR_FALL_LIMIT) {
      frozen = 1;
      velocity = angular_velocity = force = torque = zero();
      return false;
    }
  }
  return true;
}

// The engine restarted when stalled, the throttle and clutch to the
// gearbox, the clutch stepped. Returns the throttle the engine takes.
float Car::StepDrivetrain() {
  aligning_torque = 0.0f;
  if (engine.stalled && clutch.engagement < kRestartEngagement) engine.Start();
  float thr = engine.starting ? 1.0f : throttle;
  gearbox.SetThrottle(thr);
  gearbox.SetClutchInput(Clampf(clutch_input, 0.0f, 1.0f));
  gearbox.Update(clutch_help);
  drive_speed = gearbox.driven->GetSpeed() * drive_speed_factor;
  engine_starting = engine.starting;
  if (is_plane && rpm > kPlaneClutchRpm) clutch.Set(1.0f);
  clutch.Update();
  return thr;
}

// The pedal or the handbrake, whichever is harder, through the yaw
// control; the handbrake locks the rear wheels (a negative input).
void Car::StepBrakes() {
  float b = FMax(brake, ebrake);
  float br[4] = {b, b, b, b};
  YawControl(br);
  if (ebrake > kHandbrakeOn) {
    br[2] = -br[2];
    br[3] = -br[3];
  }
  for (int i = 0; i < WHEEL_MAX; i++) wheels[i].brake_input = Clampf(br[i], -1.0f, 1.0f);
}

// The four wheels together, their and the engine's heat every few ticks,
// and what the car reports of them.
void Car::StepWheels() {
  static_assert(WHEEL_MAX == 4);
  Wheel::StepFour(wheels, this);
  if (++heat_counter >= kHeatEveryTicks) {
    heat_counter = 0;
    for (Wheel& w : wheels) w.Heat(kHeatStep);
    engine.Heat(kHeatStep);
  }
  rpm = engine.speed;
  aligning_torque = wheels[WHEEL_LF].aligning + wheels[WHEEL_RF].aligning;
  gear_selected = gearbox.gear_selected;
  gear_engaged = gearbox.gear_engaged;
}

void Car::StepAntiRollBars() {
  for (int left : {WHEEL_LF, WHEEL_LR}) {
    Wheel &l = wheels[left], &r = wheels[WheelAcross(left)];
    float F = (l.contact || r.contact) ? (l.compression - r.compression) * (left == WHEEL_LF ? arb_front : arb_rear)
                                       : 0.0f;
    l.arb_force = F;
    r.arb_force = -F;
  }
}

// Body drag against the air (the wake of a car ahead taken off) and the
// wings' downforce and drag.
void Car::StepAero() {
  const Matrix& R = mat(place);
  Point3D uvel = sub(velocity, wake_wind);
  Point3D ac;
  PointToWorld(&ac, &aero_centre);
  if (WheelsOnGround() > 1) {
    air_velocity = to_body(uvel, R);
    Point3D v = air_velocity;
    Point3D fb = mk(-v.x * fabsf(v.x) * drag_side, -v.y * fabsf(v.y) * drag_vert, -v.z * fabsf(v.z) * drag_long);
    AddForce(to_world(fb, R), ac);
  } else {
    float ux = dot(uvel, row(R, 0)), uy = dot(uvel, row(R, 1)), uz = dot(uvel, row(R, 2));
    float Rr = sqrtf(uy * uy * drag_vert * drag_vert + uz * uz * drag_long * drag_long + ux * ux * drag_side * drag_side);
    AddForce(scale(uvel, -Rr), ac);
  }
  float p = dot(row(R, 2), velocity), sp = len(velocity);
  Point3D upx = row(R, 1);
  Point3D ff = sub(scale(upx, p * p * lift_front), scale(velocity, wing_drag_front * sp));
  Point3D fr = sub(scale(upx, p * p * lift_rear), scale(velocity, wing_drag_rear * sp));
  Point3D fpw, rpw;
  PointToWorld(&fpw, &front_point);
  PointToWorld(&rpw, &rear_point);
  AddForce(ff, fpw);
  AddForce(fr, rpw);
  aero_g = (ff.y / mass + fr.y / mass) * -kGPerMetrePerSecond2;
}

// Ailerons from the steering, elevator from its input, rudder fixed.
void Car::StepControlSurfaces() {
  surfaces[0]->deflection = steer * kAileronPerSteer + kWingIncidence;
  surfaces[1]->deflection = kWingIncidence - steer * kAileronPerSteer;
  surfaces[2]->deflection = elevator * -kElevatorPerInput;
  surfaces[3]->deflection = 0.0f;
  for (LiftSurface* w : surfaces) w->Update();
}

// The car's own wake for the cars behind: a ball behind its rear.
void Car::StepWake() {
  wake_wind = zero();
  wake_radius = kWakeRadius;
  PointToWorld(&wake_point, &rear_point);
  wake_point = sub(wake_point, scale(row(place, 2), kWakeBehind));
}

// Lateral, longitudinal and vertical acceleration in g, filtered, along the
// heading; not while the nose points straight up or down.
void Car::StepGForces() {
  Point3D f = row(place, 2);
  if (f.z * f.z + f.x * f.x > kLevelHeading2) {
    Point3D s = mk(f.z, 0.0f, -f.x), hh = mk(f.x, 0.0f, f.z);
    VectorNormalize(&s);
    VectorNormalize(&hh);
    Point3D a = acceleration;
    lat_g = kGFilterKeep * lat_g + kGFilterNew * dot(a, s);
    long_g = kGFilterKeep * long_g + kGFilterNew * dot(a, hh);
    vert_g = kGFilterKeep * vert_g + kGFilterNew * dot(a, row(place, 1));
  }
}

void Car::Common() {
  CommonSounds();
  if (car_number >= 0) {
    char text[CARMGR_STATUS_SIZE];
    text[0] = 0;
    GetStatusText(text);
    text[sizeof text - 1] = 0;
    CarMgrSetStatusText(car_number, text);
  }
}

void Car::WriteMessage(unsigned char* area) {
  unsigned char* m = area + message_offset;
  memset(m, 0, CAR_MESSAGE_SIZE);
  put_u16(m, update_counter);
  for (int i = 0; i < 9; i++) put_f(m + 4 + 4 * i, fl(place)[i]);
  Point3D pos;
  PointToWorld(&pos, &body_offset);
  put_v(m + 40, pos);
  put_f(m + 52, is_plane ? place.origin.y * 3.2786884f : rpm);
  put_f(m + 56, engine.filtered_throttle);
  put_f(m + 60, steer);
  put_f(m + 64, brake);
  put_f(m + 68, clutch.engagement);
  put_i32(m + 72, gear_engaged);
  put_f(m + 76, is_plane ? ForwardSpeed() : drive_speed);
  put_f(m + 80, fuel);
  put_f(m + 88, lat_g);
  put_f(m + 92, long_g);
  put_f(m + 96, Speed());
  put_f(m + 100, aero_g);
  unsigned char fl8 = 0;
  if (rpm > 0.85f * engine.rev_limit) fl8 |= 1;
  if (rpm > 0.95f * engine.rev_limit) fl8 |= 2;
  if (HasBentWheel()) fl8 |= 0x40;
  if (HasBentWheel() || row(place, 1).y < 0.0f) fl8 |= 0x80;
  m[105] = fl8;
  put_v(m + 108, velocity);
  for (int i = 0; i < WHEEL_MAX; i++) wheels[i].WriteMessage(m + 120 + 56 * i, this);
  put_f(m + 344, solidity);
  put_f(m + 348, look_value);
  m[352] = look_back;
  for (int i = 0; i < 16; i++) put_u16(m + 354 + 2 * i, damage_grid[i]);
  put_f(m + 388, engine.coolant.temperature);
  put_f(m + 392, engine.block.temperature);
}

void Car::WriteReplay(unsigned char* r) {
  PhobDyno::WriteReplay(r);
  put_u16(r + 30, (uint16_t)(int)FMin(65535.0f, (Clampf(rpm, -2000.0f, 12000.0f) + 2000.0f) / 14000.0f * 32768.0f));
  r[32] = (unsigned char)(((int)((Clampf(steer, -1.2f, 1.2f) + 1.2f) * 13653.333f)) >> 8);
  r[33] = (unsigned char)(((int)(Clampf(engine.filtered_throttle, 0.0f, 1.0f) * 32768.0f)) >> 8);
  r[34] = (unsigned char)(((int)(Clampf(brake, 0.0f, 1.0f) * 32768.0f)) >> 8);
  r[35] = (unsigned char)(int8_t)gear_engaged;
  for (int i = 0; i < WHEEL_MAX; i++) wheels[i].WriteReplay(r + 36 + 5 * i);
  put_u32(r + 56, flags | (hit_flag ? 0x20u : 0u));
}

void Car::ReadReplay(const unsigned char* a, const unsigned char* b, float t) {
  scrape_energy = 0.0f;
  engine_starting = 0;
  PhobDyno::ReadReplay(a, b, t);
  air_velocity = velocity;
  drive_speed = Speed();
  auto lerp = [t](float x, float y) { return x + (y - x) * t; };
  rpm = lerp(get_u16(a + 30), get_u16(b + 30)) * 14000.0f / 32768.0f - 2000.0f;
  float st = lerp(a[32], b[32]) * 256.0f / 13653.333f - 1.2f;
  steer = st;
  if (is_plane)
    wheels[WHEEL_LR].steer_input = wheels[WHEEL_RR].steer_input = -max_steer * steer;
  else
    wheels[WHEEL_LF].steer_input = wheels[WHEEL_RF].steer_input = max_steer * steer;
  throttle = lerp(a[33], b[33]) * 256.0f / 32768.0f;
  brake = lerp(a[34], b[34]) * 256.0f / 32768.0f;
  solidity = 1.0f;
  uint32_t fa = get_u32(a + 56), fb = get_u32(b + 56);
  flags = fa | fb;
  if (!(fa & 0x20) && !(fb & 0x20) && hit_flag) Repair();
  for (int i = 0; i < WHEEL_MAX; i++) wheels[i].ReadReplay(a + 36 + 5 * i, b + 36 + 5 * i, t, this);
  gear_selected = gear_engaged = (int8_t)a[35];
}

namespace {

Car* CarByNumber(int n) {
  if (n < 0 || n >= MAX_CARS) return nullptr;
  PhobRoot* o = FindCar(n);
  return o ? o->AsCar() : nullptr;
}

int DentEventHandler(const void* payload) { return CarPlayDentEvent(payload, 0); }
int ResetEventHandler(const void* payload) { return CarPlayResetEvent(payload, 0); }

}  // namespace

int CarPlayDentEvent(const void* payload, int direction) {
  const unsigned char* b = static_cast<const unsigned char*>(payload);
  Point3D p, j;
  int n;
  CarDecodeDent(b, &p, &j, &n);
  if (Car* c = CarByNumber(n)) {
    if (direction == 2)
      c->Repair();
    else
      c->Deform(j, p);
  }
  return CAR_DENT_EVENT_SIZE;
}

int CarPlayResetEvent(const void* payload, int) {
  const unsigned char* b = static_cast<const unsigned char*>(payload);
  if (Car* c = CarByNumber(b[0])) c->Repair();
  return 2;
}

void PhysCarClassesBegin() {
  TireBegin();
  PhysReplayInstallEventHandler(CAR_EVENT_DENT, DentEventHandler);
  PhysReplayInstallEventHandler(CAR_EVENT_RESET, ResetEventHandler);
}

void PhysCarClassesEnd() {
  PhysReplayUninstallEventHandler(DentEventHandler);
  TireEnd();
}

void PhysCarWakes() {
  // Each car's place and wake are gathered first, so that the pairs read
  // them from one small table rather than from the cars.
  struct Wake {
    Point3D origin, point, velocity;
    float r2;
  };
  Car* cars[MAX_CARS];
  Wake w[MAX_CARS];
  int n = 0;
  for (int i = 0; i < MAX_CARS; i++)
    if (Car* c = CarByNumber(i)) {
      w[n] = Wake{c->place.origin, c->wake_point, c->velocity, c->wake_radius * c->wake_radius};
      cars[n++] = c;
    }
  for (int i = 0; i < n; i++) {
    Point3D wind = cars[i]->wake_wind;
    for (int k = 0; k < n; k++) {
      if (k == i || w[k].r2 <= 0.0f) continue;
      float d2 = len2(sub(w[i].origin, w[k].point));
      if (d2 < w[k].r2) wind = add(wind, scale(w[k].velocity, (w[k].r2 - d2) / w[k].r2));
    }
    cars[i]->wake_wind = wind;
  }
}
