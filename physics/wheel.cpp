// Wheel and suspension.
#include "physics/wheel.h"

#include <cmath>
#include <cstring>

#include "physics/car.h"
#include "physics/phys_assert.h"
#include "physics/physics.h"
#include "physics/surface.h"
#include "physics/terrain.h"
#include "physics/volume.h"
#include "sound/sound.h"

using namespace pv;

namespace {
const Point3D kZero = {0.0f, 0.0f, 0.0f};
float Clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float Sign(float v) { return v > 0.0f ? 1.0f : -1.0f; }
}  // namespace

Wheel::Wheel() {
  mount = rest_offset = velocity = mount_world = tire_force = body_force = contact_point = prev_roll_axis = zero();
  heading = mk(0, 0, 1);
  anti_axis = anti_axis_world = mk(0, 1, 0);
  mount_offset = &kZero;
}

Wheel::~Wheel() {
  delete tire_sound;
  TireDestroy(tire);
}

void Wheel::UpdateSound() {
  if (tire_sound) tire_sound->Update();
}

void Wheel::Setup(const CarData& cd, Car* car, int idx, const Point3D* dv, Tire* t) {
  index = idx;
  random_state = 0x2545F491u + 977u * (uint32_t)idx + 7919u * (uint32_t)cd.car_number;
  int r = WheelIsFront(idx) ? 0 : 1;
  float s = WheelIsRight(idx) ? 1.0f : -1.0f;
  float f = cd.front_weight * 0.01f;
  float F = r == 0 ? f : 1.0f - f;
  camber = -(cd.camber[r] * 0.017453292f * s);
  toe = -(cd.toe_in[r] * 0.017453292f * s);
  spring_rate = cd.spring[r] * 175.19684f;
  bump_rate = spring_rate;
  float X = cd.bump[r], Y = cd.rebound[r];
  shock.Set(X * 175.19684f, X / 0.0254f * 2.67f, Y * 175.19684f, Y * 175.19684f);
  float T = cd.ride_height[r] * 0.0254f;
  float L = car->mass * F * 4.905f;
  static_compression = L / spring_rate;
  max_compression = T + L / spring_rate;
  float wb = cd.wheelbase * 0.0254f;
  mount.x = fabsf(cd.track[r]) * 0.0254f * s * 0.5f;
  mount.y = -(cd.cg_height * 0.0254f + max_compression);
  mount.z = r == 0 ? wb * (1.0f - f) : -wb * f;
  camber_gain = cd.camber_gain[r] * 0.017453292f * s * -39.370079f;
  bump_steer = -(s * cd.toe_gain[r] * 0.017453292f * 39.370079f);
  caster = r == 0 ? cd.steer_geometry * 0.017453292f : 0.0f;
  compliance_camber = cd.compliance_b[r] * 0.017453292f * -0.000224719101f;
  compliance_steer = cd.compliance_a[r] * 0.017453292f * 0.000224719101f;
  float c = cd.anti_pitch[r];
  Point3D ax = mk(0.0f, fabsf(mount.z), -Sign(mount.z) * c * mount.y);
  VectorNormalize(&ax);
  anti_axis = ax;
  mount_offset = dv ? dv : &kZero;
  rest_offset = *mount_offset;
  mount = sub(mount, *mount_offset);
  brake_force = cd.brake[r] * 4.45f;
  grip_factor = cd.tire_scale_a[r];
  stiffness_factor = cd.tire_scale_b[r];
  float q = r == 0 ? 0.50015f : 0.50085f;
  roll_resist_speed = cd.roll_drag_speed / 0.305f * 2.225f * q / L;
  roll_resist = cd.roll_drag * 1.1125f / L;
  radius = cd.tire[r][2] * 0.0127f + cd.tire[r][1] * 0.01f * cd.tire[r][0] * 0.001f;
  PHYS_ASSERT(t, "wheel", "tire");
  tire = t;
  size_scale = tire->width_scale;
  inertia = tire->inertia;
  bool driven = r == 0 ? cd.rear_drive < 0.9f : cd.rear_drive > 0.1f;
  if (driven) inertia += 10.0f;
  inv_inertia = 1.0f / inertia;
  float r1 = (26.666666f + 4.4444447f) * spring_rate * 1.25e-7f;
  float r2 = (71.111115f + 4.4444447f) * spring_rate * 1.25e-7f;
  rough_a = (r1 * 71.111115f - r2 * 26.666666f) * -1.1865233e-5f;
  rough_b = (r2 * 711.1111f - r1 * 5056.7905f) * -1.1865233e-5f;
  // Without the sound system (headless runs, the dedicated server) the wheel
  // goes without its squeal.
  tire_sound = sound_has_begun() ? TireSoundCreate(cd.car_number, idx, this, car) : nullptr;
}

void Wheel::Reset() {
  prev_spin = spin = 0.0f;
  tire_spin_force = slip_scale = slip_gain = 0.0f;
  contact = 0;
  bent = 0;
  compression = steer_input = aligning = lat_force_filtered = arb_force = 0.0f;
}

void Wheel::Heat(float dt) {
  brake_heat += ((PhysicsGetAmbientTemperature() - brake_temp) * brake_cooling + brake_power) * dt;
  brake_temp += brake_heat * brake_inv_capacity;
  brake_heat = 0.0f;
}

void Wheel::Geometry(Car* car) {
  float x = compression - 0.5f * max_compression;
  float mx = mount.x + mount_offset->x;
  float sgn = mx > 0.0f ? 1.0f : -1.0f;
  if (!bent) {
    steer_angle = steer_input + compliance_steer * lat_force_filtered + bump_steer * x + toe;
    camber_angle = (compliance_camber * lat_force_filtered + camber_gain * x + camber) * cosf(steer_angle) -
                   caster * sinf(steer_angle);
  } else {
    steer_angle = sinf(rotation) * 0.08726646f + bump_steer * x + 2.0f * toe + lat_force_filtered * 1.96104e-5f +
                  sgn * 0.2617994f;
    camber_angle = (compliance_camber * lat_force_filtered + camber_gain * x + camber) * cosf(steer_angle) -
                   caster * sinf(steer_angle) + lat_force_filtered * -3.92209e-5f + sgn * 0.17453292f;
  }
  heading = mk(sinf(steer_angle), 0.0f, cosf(steer_angle));
  anti_axis_world = to_world(anti_axis, mat(car->place));
}

void Wheel::Step(Car* car) {
  const Matrix& R = mat(car->place);
  Point3D up = row(R, 1);
  bool damage = PhysicsDamageOn();
  surface_speed = spin * radius;
  if (damage && len2(sub(*mount_offset, rest_offset)) > 0.0025f) bent = 1;
  rotation += spin * 0.008f;
  while (rotation > 6.2831855f) rotation -= 6.2831855f;
  while (rotation < -6.2831855f) rotation += 6.2831855f;
  Point3D Vc = car->PointVelocity(contact_point);
  Point3D head_w = to_world(heading, R);
  float lock = LockFactor();
  float drive = bent ? 0.0f : drive_torque / radius;
  float friction = Brakes(car, head_w, drive, lock);
  drive = Drive(car, drive);
  Point3D mp = add(*mount_offset, mount);
  car->PointToWorld(&mount_world, &mp);
  surface = 0;
  Gyroscope(car, head_w, up);
  Ground ground = FindGround(up);
  float F = Suspension(car, &ground, Vc, damage);
  Geometry(car);
  head_w = to_world(heading, R);
  // The spring's load reaches the ground along its normal: a raked body on
  // level ground is not pushed along it.
  car->AddForce(scale(ground.contact ? ground.normal : up, F), mount_world);
  const SurfaceProps& props = SurfacePropsOf(surface);
  float tire_push = 0.0f;
  if (!ground.contact || F <= 0.0f) {
    NoTireContact();
  } else {
    TireContact tc = TireForces(car, F, ground.normal, head_w, up, props.grip);
    tire_push = tc.push;
    SurfaceEffects(car, props, ground.normal, tc);
  }
  if (bent) flags |= WHEEL_BENT;
  SpinStep(car, lock, drive, tire_push, friction);
}

float Wheel::LockFactor() const {
  if (fabsf(spin) >= 9.0f) return 0.0f;
  return FMin(1.0f, (1.0f - fabsf(spin) / 9.0f) * fabsf(brake_input) * 1.5f);
}

float Wheel::Brakes(Car* car, const Point3D& head_w, float drive, float lock) {
  // Rolling resistance: full down to standstill, since the spin step never
  // lets friction turn the wheel back.
  float Rl = FMax(fabsf(load), 445.0f);
  rolling_force = fabsf(roll_resist_speed * spin * radius * Rl) + fabsf(roll_resist * Rl);
  // A negative input is the hand brake: full force, no anti-lock. A bent
  // wheel drags whatever the input.
  float B = fabsf(brake_input) * brake_force;
  if (bent) B = brake_force * 0.2f;
  if (abs != 0 && brake_input > 0.0f && !bent && surface_speed > 1.0f)
    B = FMin(B, AntiLockBrake(car, head_w, drive, lock));
  float Bf = FMin(B, fabsf(spin) * B * 10.1f);
  brake_power = Bf * fabsf(spin);
  roll_resist_filtered = (rolling_force + Bf + roll_resist_filtered) * 0.5f;
  spin *= (1.0f - 0.2f * lock);
  return roll_resist_filtered * (1.0f - lock);
}

float Wheel::AntiLockBrake(Car* car, const Point3D& head_w, float drive, float lock) const {
  if (slip_scale <= 0.0f || lock >= 1.0f) return brake_force;
  float t = abs == 1 ? 1.3333334f : 1.1111112f;
  // The spin that gives slip t at the wheel's forward speed.
  float Vl = dot(car->PointVelocity(mount_world), head_w);
  float V = FMax(fabsf(Vl), 10.0f * surface_grip);
  float target = FMax(0.0f, Vl - t / slip_scale * V) / radius;
  // The friction that takes the spin there in the spin step, with the
  // tyre's push of the last tick; then the brake's share of it.
  float ge = (1.0f - lock) * slip_gain;
  float step = (1.0f - lock) * inv_inertia * PHYS_TICK_S / (1.0f + ge);
  float s = spin * (1.0f - 0.2f * lock);
  float lead = ge * car->long_g * 9.81f * PHYS_TICK_S / (radius * (1.0f + ge));
  float friction = (s - target + lead) / step + drive + tire_spin_force;
  float brake = 2.0f * friction / (1.0f - lock) - rolling_force - roll_resist_filtered;
  return FMax(0.0f, brake);
}

float Wheel::Drive(Car* car, float Fd) const {
  // Traction limiting: by traction control, or for a throttle on a key.
  bool dig = digital_throttle && traction_control == 0;
  if ((dig || traction_control != 0) && Fd > 0.0f && surface_speed > 1.0f) {
    float base = traction_control != 0 ? 0.350877f : 2.0f;
    float m = traction_control == 2 ? 5.0f : 0.0f;
    float x = sqrtf(long_slip * long_slip + lat_slip * lat_slip * m) - base;
    if (dig && traction_control == 0) {
      float sp = dot(car->velocity, row(car->place, 2));
      if (sp < 6.6666665f) x *= FMax(0.0f, (sp - 3.1111112f) * 0.28125003f);
    }
    if (x > 0.0f) Fd = FMax(0.0f, (1.0f - 0.1f * x) * Fd);
  }
  return Fd;
}

void Wheel::Gyroscope(Car* car, const Point3D& head_w, const Point3D& up) {
  Point3D roll_axis = cross(head_w, up);
  Point3D gyro = sub(scale(roll_axis, spin), scale(prev_roll_axis, prev_spin));
  car->AddTorque(scale(gyro, inertia * 12.5f));
  prev_spin = spin;
  prev_roll_axis = roll_axis;
}

Wheel::Ground Wheel::FindGround(const Point3D& up) {
  aligning = 0.0f;
  load = 0.0f;
  Ground g;
  g.point = zero();
  if (up.y <= 0.0f) return g;  // upside down
  int surf = 0;
  if (!(TerrainGetGroundCached(mount_world.x, mount_world.z, &ground_cache, &g.point, &g.normal, &surf) &&
        dot(g.normal, up) > 0.1f &&
        !SurfaceIs(surf, Surface::Water)))
    return g;
  surface = surf;
  float nl = len(g.normal);
  if (fabsf(nl - 1.0f) > 0.0001f) LogPanic("Bad normal: len = %f", nl);
  contact_point = g.point;
  float pen = dot(sub(g.point, mount_world), up);
  if (pen >= 0.0f) {
    g.compression = pen * Clampf(fabsf(dot(up, g.normal)) * 2.0f - 0.5f, 0.0f, 1.0f);
    g.compression = FMin(g.compression, max_compression + 3.0f);
    g.contact = true;
  }
  return g;
}

float Wheel::Suspension(Car* car, Ground* ground, const Point3D& Vc, bool damage) {
  float c = ground->compression;
  // Spring, damper, bump stop and the anti-roll bar's share.
  float v = (c - compression) * PHYS_TICKS_PER_S;
  float Fb = c > max_compression - 0.0254f ? (c - (max_compression - 0.0254f)) * bump_rate : 0.0f;
  float D = shock.GetDamping(v);
  float spring_term = spring_rate * c * (bent ? 0.1f : 1.0f);
  float F = D * v + arb_force + Fb + spring_term;
  // Road roughness.
  float u = dot(Vc, row(car->place, 2));
  float q = FMin(1.0f, fabsf(u)) * (rough_a * u * u + rough_b * fabsf(u));
  random_state = random_state * 1664525u + 1013904223u;
  float P = ((random_state >> 31) ? 1.0f : -1.0f) * q * F;
  const SurfaceProps& props = SurfacePropsOf(surface);
  P *= mild_roughness ? props.mild_roughness : props.roughness;
  F += 0.3f * P;
  load = F;
  // Bottoming out.
  if (ground->contact && Fb > 0.01f && !bent) {
    float J = ImpulseAgainstFixed(car->place.origin, Vc, car->mass, car->world_inv_inertia, mount_world,
                                  ground->normal, 0.0f);
    if (J > 0.01f) {
      if (damage && J > 2892.5f) bent = 1;
      car->AddImpulse(scale(ground->normal, J), mount_world, c * 1000.0f);
    }
  }
  // Lift-off: the suspension relaxes through the damper.
  if (F < 0.0f || !ground->contact) {
    contact = 0;
    ground->contact = false;
    F = 0.0f;
    load = 0.0f;
    compression = (compression * D * PHYS_TICKS_PER_S - arb_force) / (D * PHYS_TICKS_PER_S + spring_rate);
    if (compression < 0.0f) compression = 0.0f;
  } else {
    contact = 1;
    compression = c;
  }
  return F > 17800.0f ? 17800.0f : F;
}

void Wheel::NoTireContact() {
  tire_spin_force = slip_scale = slip_gain = 0.0f;
  lat_force_ratio = long_force_ratio = slide = 0.0f;
  surface_effect = 0;
  flags = 0;
  lat_slip = long_slip = long_slip_raw = 0.0f;
  body_force = tire_force = zero();
  stuck = 0;
  stuck_ticks = 0;
}

Wheel::TireContact Wheel::TireForces(Car* car, float F, const Point3D& n, const Point3D& head_w, const Point3D& up,
                                     float g) {
  TireContact tc;
  float Lz = FMax(1.0f, dot(add(scale(up, F), body_force), n)) / size_scale;
  Point3D Vm = car->PointVelocity(mount_world);
  Point3D lat = cross(n, head_w);
  float Vlong = dot(Vm, head_w), Vlat = dot(Vm, lat);
  // Below 10 x grip m/s the slips are taken against that fixed speed, so a
  // standing car does not divide by zero.
  float V = FMax(fabsf(Vlong), 10.0f * g);
  float a = Vlat / V;
  float kap = Clampf(-(spin * radius - Vlong) / V, -20.0f, 20.0f);
  float e = camber_angle - dot(lat, up);
  PHYS_ASSERT(tire, "wheel", "tire");
  float Cy = tire->CorneringStiffness(Lz) * stiffness_factor;
  float Gy = tire->Grip(Lz) * grip_factor * g;
  Gy *= tire->CamberGripFactor(Lz, a, e);
  float Cx = tire->LongitudinalStiffness(Lz) * stiffness_factor;
  float Gx = tire->LongitudinalGrip(Lz) * grip_factor * g;
  float Cc = tire->CamberStiffness(Lz);
  float Fymax = Gy * Lz;
  // Normalised slips, the longitudinal one filtered.
  float sy = Cy * a / Fymax;
  float sc = Clampf(e * Cc / Fymax, -0.9f, 0.9f);
  float sg = a > 0.0f ? 1.0f : -1.0f;
  float syp = sy / (1.0f - sg * sc);
  float sx = kap * Cx / (Gx * Lz);
  long_slip_raw = sx;
  float w = fabsf(Vlong) > 10.0f ? 0.4f : 0.6f;
  float b = fabsf(Vlong) > 10.0f ? 0.0f : 0.2f;
  lat_slip = (1.0f - b) * sy + w * lat_slip;
  long_slip = (1.0f - w) * sx + w * long_slip;
  // The combined force.
  float S = sqrtf(syp * syp + long_slip * long_slip);
  slide = FMax(0.0f, S * 0.6666667f - 1.0f);
  float K, K_slope;
  tire->ShapeAndSlope(S, &K, &K_slope);
  float r = (Cy * Gx) / (Cx * Gy);
  float qq = (fabsf(S) > 6.2831855f || r == 1.0f) ? 1.0f : 0.5f * (1.0f + r) - 0.5f * (1.0f - r) * cosf(S / 2.0f);
  float Nd = sqrtf(qq * qq * a * a + kap * kap);
  float N = Nd > 0.0f ? 1.0f / Nd : 1.0f;
  float Fy = (a * N * qq * K * (1.0f - sg * sc) + sc) * Lz * Gy;
  float Fx = kap * N * K * Lz * Gx;
  aligning = -6.79579e-5f * Fy / (1.0f + slide);
  lat_force_ratio = Fy / Fymax;
  long_force_ratio = Fx / (Lz * Gx);
  lat_force_filtered = 0.9f * lat_force_filtered + 0.1f * Fy;
  Point3D Tf = scale(add(scale(lat, Fy), scale(head_w, Fx)), -size_scale);
  float tl = len(Tf);
  if (tl > 10000.0f) Tf = scale(Tf, 10000.0f / tl);
  tc.push = -dot(Tf, head_w);
  tire_spin_force = tc.push;
  slip_scale = Cx / (Gx * Lz);
  surface_grip = g;
  // How far the tyre's longitudinal force follows a change of the spin
  // within this tick (through the slip filter), as a fraction of the
  // spin step it would take.
  float dFdk = FMax(0.0f, K_slope) * (1.0f - w) * Cx;
  slip_gain = PHYS_TICK_S * inv_inertia * size_scale * dFdk * radius / V;
  // The body takes the tyre force less its share along the anti-dive and
  // anti-squat axis.
  tire_force = Tf;
  body_force = sub(Tf, scale(anti_axis_world, dot(Tf, anti_axis_world)));
  car->AddForce(body_force, mount_world);
  tc.load = Lz;
  tc.forward_speed = Vlong;
  tc.velocity = Vm;
  return tc;
}

void Wheel::SurfaceEffects(Car* car, const SurfaceProps& props, const Point3D& n, const TireContact& tc) {
  if (props.effect >= 0) surface_effect = (uint8_t)props.effect;
  switch (props.marks) {
    case SurfaceMarks::Skid:
      flags = slide > 0.9f ? WHEEL_MARK_DARK : 0;
      if (slide > 0.7f) flags |= WHEEL_MARK_LIGHT;
      break;
    case SurfaceMarks::SprayWhenSliding:
      flags = slide > 1.5f ? WHEEL_SPRAY : 0;
      break;
    case SurfaceMarks::None:
      flags = 0;
      break;
    case SurfaceMarks::Spray:
      flags = WHEEL_SPRAY;
      break;
  }
  // Ground drag, at a point between the wheel and the car's centre.
  Point3D Vd = scale(tc.velocity, 0.0173076913f);
  if (len2(Vd) > 1.0f) VectorNormalize(&Vd);
  Point3D G = scale(Vd, -props.drag * tc.load);
  if (props.drag != 0.0f) car->AddForce(G, add(scale(mount_world, 0.3f), scale(car->place.origin, 0.7f)));
  if (car->realism == 0) {
    Point3D right = row(car->place, 0);
    float h = FMin(FMin(1.0f, FMax(0.0f, slide - 0.5f) * 0.5f), SurfaceIs(surface, Surface::Road) ? 1.0f : 0.1f);
    Point3D A = scale(right, dot(right, G) * h * n.y);
    float sp2 = len2(car->velocity);
    if (sp2 > 0.1f) A = add(A, scale(car->velocity, fabsf(dot(right, A)) * -2.5f / sqrtf(sp2)));
    car->AddForce(A, car->place.origin);
  }
  blocked = (fabsf(spin) < 0.5f && fabsf(tc.forward_speed) > 2.0f) ? 1 : 0;
  bool spinning = drive_torque > 1.0f && fabsf(tc.forward_speed) < 0.2f && fabsf(spin) > 5.0f;
  if (!spinning) stuck_ticks = 0;
  else if (stuck_ticks < WHEEL_STUCK_TICKS) stuck_ticks++;
  stuck = stuck_ticks >= WHEEL_STUCK_TICKS ? 1 : 0;
}

void Wheel::SpinStep(Car* car, float lock, float drive, float tire_push, float friction) {
  // The tyre's pull toward the road speed is taken implicitly, with the road
  // speed moving at the car's acceleration, so that a stiff tyre cannot
  // throw the spin past it in one tick; friction stops the wheel but never
  // turns it back.
  float ge = (1.0f - lock) * slip_gain;
  float acc = car->long_g * 9.81f;
  float s = spin + ((1.0f - lock) * inv_inertia * (drive + tire_push) * PHYS_TICK_S + ge * acc * PHYS_TICK_S / radius) /
                       (1.0f + ge);
  float f = (1.0f - lock) * inv_inertia * friction * PHYS_TICK_S / (1.0f + ge);
  spin = s > 0.0f ? FMax(0.0f, s - f) : FMin(0.0f, s + f);
  spin_rpm = spin * 9.5492964f;
}

void Wheel::WriteMessage(unsigned char* o, const Car* car) const {
  Point3D p = sub(add(mount, *mount_offset), car->body_offset);
  float y = p.y + FMin(max_compression, compression);
  put_f(o + 0, p.x);
  put_f(o + 4, y);
  put_f(o + 8, p.z);
  put_f(o + 12, y);
  put_f(o + 16, steer_angle);
  put_f(o + 20, camber_angle);
  put_f(o + 24, spin);
  put_f(o + 28, rotation);
  put_f(o + 32, slide);
  put_f(o + 36, lat_force_ratio);
  put_f(o + 40, long_force_ratio);
  put_f(o + 44, max_compression > 0.0f ? FMin(1.0f, compression / max_compression) : 0.0f);
  put_f(o + 48, brake_temp);
  o[52] = flags;
  o[53] = o[54] = o[55] = 0;
}

void Wheel::WriteReplay(unsigned char* o) const {
  o[0] = (unsigned char)(((int)((Clampf(rotation, -6.2831855f, 6.2831855f) + 6.2831855f) * 2607.5945f)) >> 8);
  o[1] = (unsigned char)(((int)((Clampf(spin, -100.0f, 100.0f) + 100.0f) / 200.0f * 32768.0f)) >> 8);
  o[2] = (unsigned char)(((int)(Clampf(compression, 0.0f, 2.0f) / 2.0f * 32768.0f)) >> 8);
  o[3] = (unsigned char)(((int)(Clampf(slide, 0.0f, 10.0f) / 10.0f * 32768.0f)) >> 8);
  o[4] = flags;
}

void Wheel::ReadReplay(const unsigned char* a, const unsigned char* b, float t, Car* car) {
  auto lerp = [t](unsigned char x, unsigned char y) {
    float fx = x * 256.0f / 32768.0f, fy = y * 256.0f / 32768.0f;
    return fx + (fy - fx) * t;
  };
  rotation = lerp(a[0], b[0]) * 32768.0f / 2607.5945f - 6.2831855f;
  spin = lerp(a[1], b[1]) * 200.0f - 100.0f;
  compression = lerp(a[2], b[2]) * 2.0f;
  slide = lerp(a[3], b[3]) * 10.0f;
  flags = a[4];
  bent = (flags >> 6) & 1;
  Geometry(car);
  velocity = car->velocity;
  Point3D mp = add(*mount_offset, mount);
  car->PointToWorld(&mount_world, &mp);
}
