// The car physics object: construction, the body's volume, vertex maps and
// damage vertices, resets and placing.
#include "physics/car.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/graphics_api.h"
#include "physics/car_local.h"
#include "physics/car_util.h"
#include "physics/carfile_local.h"
#include "physics/phobdyno_local.h"
#include "physics/phobroot_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "physics/terrain.h"
#include "physics/tire.h"
#include "physics/volume.h"
#include "useful/log.h"
#include "useful/mem.h"
#include "useful/resource.h"
#include "useful/strtab.h"
#include "useful/units.h"

using namespace pv;

namespace {
// Builds a car from its creation record and later puts it back on the track. The constructor
// converts the car data to metres and to body coordinates with the origin at the centre of
// gravity. Its steps depend on each other: vertex maps and axle points come first, then the sphere
// volume and wheel mounts that use them, then wheels, drivetrain and aerodynamics, and last a
// reset, registration and sounds. Reset and PlaceCar both run MotionReset, which also repairs
// dents, so either one returns an undamaged car. The parts, maps and damage state live in parts_,
// shared with the damage code.
const Point3D kNoDamage = {0.0f, 0.0f, 0.0f};

// The aircraft's propeller (kg m^2, N m per rad/s).
constexpr float kPropellerInertia = 0.8455973f;
constexpr float kPropellerFriction = 0.002f;

// A model id of the creation record: the model when it is known and has
// vertices, else null.
mrModel* BodyModel(uint32_t id) {
  mrModel* m = mrModelFromId(id);
  if (!m) return nullptr;
  mrVertex* v;
  int n;
  mrModelGetVertices(m, &v, &n);
  // Vertex maps store indices in 16 bits, so 65536 vertices (0 to 65535) is the largest model
  // accepted. Callers get the same null for an unknown, an empty and an oversized model.
  return v && n > 0 && n <= 65536 ? m : nullptr;
}

// A number in a table cell, in the C locale's form, blanks around it allowed.
bool ParseFloatC(const char* cell, float* out) {
  const char* b = cell;
  while (*b == ' ' || *b == '\t') b++;
  // from_chars accepts no leading plus, so it is stepped over first.
  if (*b == '+') b++;
  const char* e = b + strlen(b);
  while (e > b && (e[-1] == ' ' || e[-1] == '\t')) e--;
  float v = 0.0f;
  auto r = std::from_chars(b, e, v);
  // The whole trimmed cell must be one number: "0.8m" stops before the end, an empty cell is an
  // error, and "inf" parses but is not finite. On failure *out keeps its old value.
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return false;
  *out = v;
  return true;
}
}  // namespace

Tire* CarMakeTire(const char* car, bool front, float width, float aspect, float diameter_in) {
  char name[64];
  // A car named "coupe" looks for "coupef.tir" and "couper.tir". Only the first 20 characters of
  // the name are used, so a longer name must have its tyre resources under the shortened form.
  snprintf(name, sizeof name, "%.20s%s.tir", car, front ? "f" : "r");
  if (!ResourceExists(name)) snprintf(name, sizeof name, "def_tire.tir");
  return TireCreate(width, aspect, diameter_in, name);
}

Car::Car(const PhobData* data, int off) : PhobDyno(data, off), parts_(std::make_unique<Parts>()) {
  PHYS_ASSERT(data->size >= (uint32_t)CARDATA_SIZE, "car", "data->size >= sizeof(CarData)");
  CarData cd;
  CarDataFromBytes(&cd, PhobBytes(data));
  std::string why;
  if (!CarDataValidate(cd, &why)) LogPanic("Bad car data: %s", why.c_str());
  race_state = CAR_RACE_RACING;
  car_number = cd.car_number;
  heat_counter = car_number;
  memcpy(car_name, cd.name, sizeof car_name);
  // The copied name may fill all 32 bytes, and the code below uses it as a C string.
  car_name[31] = 0;
  memcpy(pristine_models, cd.model, sizeof pristine_models);
  memcpy(live_models, cd.model_copy, sizeof live_models);
  BuildVertexMaps();
  start_place = cd.place;
  fuel_load = cd.fuel_load;
  fuel_use = cd.fuel_use;
  float h = cd.cg_height * kMetresPerInch;
  float wb = cd.wheelbase * kMetresPerInch, f = cd.front_weight * 0.01f;
  // The axles balance about the centre of gravity, so the heavier end lies nearer to it. With a
  // 2.5 m wheelbase and 60 percent front weight the front axle is at z = 1.0 and the rear at -1.5.
  front_axle_z = wb * (1.0f - f);
  rear_axle_z = -wb * f;
  parts_->front_point = mk(0.0f, -h, front_axle_z);
  parts_->rear_point = mk(0.0f, -h, rear_axle_z);
  // The body model's origin belongs midway between the axles, so this z is their mean: (1.0 - 1.5)
  // / 2 = -0.25 in the example above. BuildVolume and Impact rely on this offset to change between
  // model and body coordinates.
  PhobAccess::BodyOffset(this) = mk(0.0f, -h, -0.5f * wb * (2.0f * f - 1.0f));
  ReadCockpit();
  BuildVolume(cd);
  FindDamageVertices(cd);
  // Wheels.
  for (int i = 0; i < WHEEL_MAX; i++) {
    bool front = WheelIsFront(i);
    const float* t = cd.tire[front ? 0 : 1];
    // Half the rim diameter in inches plus the sidewall, which is a percentage of the width in
    // millimetres. A 245/40 tyre on an 18 inch rim gives 0.2286 + 0.098 = 0.3266 m. The call below
    // passes twice that in inches, about 25.7.
    float radius = t[2] * 0.0127f + t[1] * 0.01f * t[0] * 0.001f;
    Tire* tire = CarMakeTire(car_name, front, t[0], t[1], radius * 78.740158f);
    // The wheel is given the address of its damage vertex, whose contents SyncDamageVertices
    // rewrites after dents and repairs. A wheel without one gets the constant zero point, which
    // outlives every car.
    parts_->wheels[i].Setup(cd, this, i, parts_->damage_vertex_index[i] >= 0 ? &parts_->damage_vertex[i] : &kNoDamage,
                            tire);
  }
  // The toe angles are read back from the wheels, so this must follow their Setup.
  front_steer_correction = 0.5f * (parts_->wheels[WHEEL_LF].toe + parts_->wheels[WHEEL_RF].toe);
  grip = 0.5f * (cd.tire_scale_a[0] + cd.tire_scale_a[1]);
  timing_point = mk(0.0f, -h - cd.ride_height[0] * kMetresPerInch, front_axle_z);
  aero_centre = add(parts_->front_point, scale(mk(0.0f, cd.drag_point[0], -cd.drag_point[1]), kMetresPerInch));
  arb_front = cd.anti_roll[0] * kNewtonsPerMetrePerPoundPerInch;
  arb_rear = cd.anti_roll[1] * kNewtonsPerMetrePerPoundPerInch;
  max_steer = cd.steer_lock * 0.0174f;
  rear_drive = cd.rear_drive;
  // Drivetrain.
  TorqueCurve tc;
  float efr = cd.engine_friction * 1.3515152f;
  tc.Set(cd.peak_power, cd.peak_power_rpm, cd.peak_torque, cd.peak_torque_rpm, efr);
  parts_->engine.Setup(this, cd.engine_inertia * 0.0422798656f, efr, tc, cd.limit_rpm, cd.idle_rpm);
  // A friction of zero in the car data means "not given" and selects a small default.
  float gfr = cd.gearbox_friction == 0.0f ? 0.002f : cd.gearbox_friction * 1.3515152f;
  parts_->gearbox.Setup(this, 0.2113997f, gfr, GearCount(cd.gear_ratio), cd.gear_ratio, &parts_->engine,
                        &parts_->clutch);
  parts_->clutch.Init(this, cd.peak_torque * 4.0f);
  parts_->clutch.Connect(&parts_->engine, &parts_->gearbox);
  parts_->front_diff.Init(this, cd.final_drive, cd.diff_lock[0] * 1.35725f);
  parts_->front_diff.Connect(&parts_->wheels[WHEEL_LF], &parts_->wheels[WHEEL_RF]);
  parts_->rear_diff.Init(this, cd.final_drive, cd.diff_lock[1] * 1.35725f);
  parts_->rear_diff.Connect(&parts_->wheels[WHEEL_LR], &parts_->wheels[WHEEL_RR]);
  parts_->gearbox.centre_diff.Init(this, 1.0f, cd.diff_lock[2] * 1.35725f);
  // The differentials form a tree: the centre one drives the two axle ones, and each of those
  // drives its pair of wheels. Which node the gearbox turns is chosen next from the rear axle's
  // share of the drive; within one percent of either end the centre differential is bypassed.
  parts_->gearbox.centre_diff.Connect(&parts_->front_diff, &parts_->rear_diff);
  if (rear_drive < 0.01f)
    parts_->gearbox.SetDriven(&parts_->front_diff);
  else if (rear_drive > 0.99f)
    parts_->gearbox.SetDriven(&parts_->rear_diff);
  else
    parts_->gearbox.SetDriven(&parts_->gearbox.centre_diff);
  // Road speed in m/s for one rpm ahead of the final drive, with the axle radii weighted by their
  // share of the drive. For a radius of 0.3266 m and a final drive of 4 it is about 0.00855, so
  // 1000 rpm is 8.55 m/s.
  drive_speed_factor =
      ((1.0f - rear_drive) * parts_->wheels[WHEEL_LF].radius + rear_drive * parts_->wheels[WHEEL_LR].radius) /
      cd.final_drive * 0.10471976f;
  parts_->gearbox.Select(0);
  // A negative track[1] in the car data is the mark of an aircraft, not a width.
  parts_->is_plane = cd.track[1] < 0.0f ? 1 : 0;
  if (parts_->is_plane) {
    // The propeller takes the clutch's output in place of the gearbox.
    parts_->propeller = new Propeller;
    parts_->propeller->Init(this, kPropellerInertia, kPropellerFriction);
    parts_->clutch.Connect(&parts_->engine, parts_->propeller);
    parts_->surfaces[0] = new LiftSurface(mk(-2.5f, 0.5f, 1.0f), 6.0f, 2.5f, 0, this);
    parts_->surfaces[1] = new LiftSurface(mk(2.5f, 0.5f, 1.0f), 6.0f, 2.5f, 0, this);
    parts_->surfaces[2] = new LiftSurface(mk(0.0f, 0.5f, -5.0f), 5.0f, 1.5f, 0, this);
    parts_->surfaces[3] = new LiftSurface(mk(0.0f, 1.0f, -5.0f), 4.2f, 0.8f, 1, this);
  }
  // The coefficients are folded into the area once. An area of 20 gives S = 1.8605, and a
  // lengthwise coefficient of 0.35 then gives drag_long = 0.42. The vertical factor is half of the
  // other ones.
  float S = cd.area * 0.09302501f;
  drag_long = S * cd.drag_coef[0] * 0.645f;
  drag_side = S * cd.drag_coef[1] * 0.645f;
  drag_vert = S * cd.drag_coef[2] * 0.3225f;
  lift_front = S * cd.wing_lift[0] * 0.645f;
  lift_rear = S * cd.wing_lift[1] * 0.645f;
  wing_drag_front = S * cd.wing_drag[0] * 0.645f;
  wing_drag_rear = S * cd.wing_drag[1] * 0.645f;
  // The reset touches wheels, gearbox, engine and volumes, so all of them must be set up by now.
  // It comes before registration, so the car is registered at its start place.
  BodyReset();
  PhysTaskRegisterCar(this, car_number);
  MakeSounds();
}

Car::~Car() {
  // On a car these pointers and the propeller are null, and deleting null does nothing.
  for (LiftSurface*& w : parts_->surfaces) {
    delete w;
    w = nullptr;
  }
  delete parts_->propeller;
  parts_->propeller = nullptr;
  car_number = -1;
  DestroySounds();
  for (uint16_t*& m : parts_->vertex_maps) {
    // The maps came from MemAlloc in BuildVertexMaps, so they go back through MemFree and not
    // delete.
    MemFree(m);
    m = nullptr;
  }
}

mrModel* Car::PristineModel(int i) const { return BodyModel(pristine_models[i]); }
mrModel* Car::LiveModel(int i) const { return BodyModel(live_models[i]); }

void Car::ReadCockpit() {
  // This default eye point stays in force when the car has no cockpit table; a table that exists
  // but cannot be read is reported and fails the assertion below.
  parts_->eye_point = mk(-0.3f, 0.8f, 0.0f);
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
    // Column offsets count from the end of the header and lead to the cell in row 0. Column 0 is
    // skipped; columns 1 to 3 hold x, y and z.
    const char* cell = (const char*)data + STRING_TABLE_HEADER_SIZE + info.column_offset[c];
    if (!ParseFloatC(cell, &e[c - 1])) {
      ok = false;
      why = "a cell of the eye point is not a number";
    }
  }
  // The cells point into the resource, so it is released after the last one is parsed. The reason
  // text is a string of its own and stays valid.
  if (data) ResourceForget(data);
  if (!ok) LogReport("%.*s: %.*s", LOG_CLIP, name, LOG_CLIP, why.c_str());
  PHYS_ASSERT(ok, "car", "table");
  parts_->eye_point = mk(e[0], e[1], e[2]);
}

void Car::BuildVolume(const CarData& cd) {
  float h = cd.cg_height * kMetresPerInch;
  float x, y0, z0, z1;
  if (mrModel* m = PristineModel(0)) {
    // The body's extent in body coordinates, at most 2 m to each side.
    float ext[6];
    mrModelGetExtent(m, &ext[0], &ext[1], &ext[2], &ext[3], &ext[4], &ext[5]);
    x = Clampf(ext[1] + PhobAccess::BodyOffset(this).x, -2.0f, 2.0f);
    y0 = ext[2] + PhobAccess::BodyOffset(this).y;
    z0 = ext[4] + PhobAccess::BodyOffset(this).z;
    z1 = ext[5] + PhobAccess::BodyOffset(this).z;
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
  // There must be a free slot before the group is added.
  PHYS_ASSERT(PhobAccess::NumVolumes(this) < PhobAccess::MAX_VOLUMES, "car", "num_volumes < MAX_VOLUMES");
  PhobAccess::AddVolume(this, g);
  DynoAccess::Ground(this) = true;
  g->SetClass(CAR_BODY_CLASS);
}

namespace {

// The positions of a model's vertices, as bits.
std::vector<uint32_t> Positions(const mrVertex* v, int n) {
  std::vector<uint32_t> out((size_t)n * 3);
  // One copy takes x, y and z together, which relies on them being adjacent in mrVertex. Comparing
  // bits makes equality exact, with no special cases for NaN or signed zero.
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
  // One entry per level, shared by all cars and guarded by the lock. Level 0 returns before using
  // its entry.
  static Memo memo[5];
  if (level == 0) {
    for (int j = 0; j < n; j++) map[j] = (uint16_t)j;
    return;
  }
  std::vector<uint32_t> live = Positions(lv, n), pristine = Positions(pv0, n0);
  std::lock_guard<std::mutex> hold(lock);
  Memo& m = memo[level];
  // Equal vectors also have equal lengths, so the stored map holds exactly n entries and the copy
  // stays in bounds.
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
      // The strict comparison keeps the lowest index when two vertices are equally near. The
      // distances are squared, and so is the starting limit of 1e8.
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
  // Leaving every map null is how the damage code learns that this body has no vertices to dent;
  // it then marks just the texture grid.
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
    parts_->vertex_maps[i] = map;
    parts_->vertex_map_size[i] = n;
  }
}

void Car::FindDamageVertices(const CarData& cd) {
  // Returning here leaves the indices at -1, so the constructor gives the wheels the zero point.
  if (!PhysicsDamageOn() || !parts_->vertex_maps[0]) return;
  mrVertex* v;
  int n;
  mrModelGetVertices(LiveModel(0), &v, &n);
  float w = cd.width * kMetresPerInch;
  for (int i = 0; i < WHEEL_MAX; i++) {
    const Point3D& ref = i < 2 ? parts_->front_point : parts_->rear_point;
    // The search starts at 40 percent of the width to each side, level with the axle point: a 70
    // inch car gives x = -0.71 for the left wheels (0 and 2) and 0.71 for the right.
    Point3D at = mk((i == 0 || i == 2) ? -0.4f * w : 0.4f * w, ref.y, ref.z);
    parts_->damage_vertex_index[i] = NearestVertex(v, n, at, 1e8f);
  }
  SyncDamageVertices();
}

// Clears what motion and collisions left behind, without moving the car or touching its fuel.
// Callers set place and velocity themselves.
void Car::MotionReset() {
  for (int i = 0; i < DynoAccess::NumCorners(this); i++) DynoAccess::Corners(this)[i].first = true;
  for (Wheel& w : parts_->wheels) w.Reset();
  Repair();
  parts_->engine.speed = 0.0f;
  for (int i = 0; i < PhobAccess::NumVolumes(this); i++) PhobAccess::Volumes(this)[i]->Reset();
}

// Returns the car to its start place, solid, at rest and refuelled. Shared by the constructor and
// Reset; it records no replay event, which Reset adds itself.
void Car::BodyReset() {
  parts_->horn_volume = parts_->hit_time = 0.0f;
  parts_->hit_flag = 0;
  solidity = 1.0f;
  parts_->placed_time = -100.0f;
  just_placed = 1;
  for (int i = 0; i < PhobAccess::NumVolumes(this); i++) PhobAccess::Volumes(this)[i]->Reset();
  place = start_place;
  parts_->lat_g = parts_->long_g = parts_->vert_g = 0.0f;
  parts_->horn_pressed = 0;
  throttle = brake = ebrake = parts_->elevator = rpm = parts_->aligning_torque = 0.0f;
  parts_->gear_selected = parts_->gear_engaged = 0;
  parts_->drive_speed = parts_->look_value = 0.0f;
  parts_->look_back = 0;
  parts_->wake_wind = zero();
  top_speed = 0.0f;
  clutch_input = 1.0f;
  parts_->gearbox.Select(0);
  velocity = angular_velocity = zero();
  fuel = fuel_load * 3.79f;
  fuel_rate = fuel_use * 0.0010527777f;
  frozen = 0;
  parts_->being_put_back = 0;
  parts_->air_velocity = zero();
  MotionReset();
}

void Car::Reset() {
  damage_lead = 0;
  PhobDyno::Reset();
  DynoAccess::ClearSums(this);
  BodyReset();
  // The event holds the car number in one byte, so numbers must stay within 0 to 255.
  unsigned char ev[2] = {(unsigned char)car_number, 0};
  PhysReplayAddEvent(CAR_EVENT_RESET, ev, 2);
}

// Places the car upright at pos, heading along the horizontal part of dir, which must not be zero
// or there is no heading to normalise. Unlike Reset it keeps the fuel and top speed.
void Car::PlaceCar(const Point3D& pos, const Point3D& dir) {
  for (int i = 0; i < PhobAccess::NumVolumes(this); i++) PhobAccess::Volumes(this)[i]->Reset();
  Point3D f = mk(dir.x, 0.0f, dir.z);
  VectorNormalize(&f);
  Point3D up = mk(0, 1, 0);
  // Up cross forward gives right: for a heading of (0, 0, 1) it is (1, 0, 0). The rows of the
  // place are right, up and forward, all of unit length.
  Point3D r = cross(up, f);
  VectorNormalize(&r);
  up = cross(f, r);
  set_row(place, 0, r);
  set_row(place, 1, up);
  set_row(place, 2, f);
  place.origin = pos;
  velocity = angular_velocity = zero();
  rpm = 0.0f;
  // A placed car starts out not solid, since IsSolid needs at least 0.99, and placed_time records
  // when that began. BodyReset instead makes the car solid at once.
  solidity = 0.0f;
  parts_->placed_time = PhysicsGetTime();
  parts_->gearbox.Select(0);
  MotionReset();
  just_placed = 1;
  frozen = 0;
  unsigned char ev[2] = {(unsigned char)car_number, 0};
  PhysReplayAddEvent(CAR_EVENT_RESET, ev, 2);
}
