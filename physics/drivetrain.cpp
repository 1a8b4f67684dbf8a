// Drivetrain parts.
#include "physics/drivetrain.h"

#include <cmath>
#include <initializer_list>

#include "physics/phys_assert.h"

using namespace pv;

// Simulates the rotating parts of a car, its propeller and its lift surfaces, with a fixed step of
// 0.016 s for the rotors. Gearbox::Update turns the inputs into engine throttle, clutch engagement
// and a ratio. Clutch::Update pushes opposite torques into the two parts it connects, the gearbox
// passes torque on multiplied by its ratio, and a differential splits it between two parts.
// Propeller and lift surface forces go straight to the body. The damper curve stands apart from
// the rest.
void ShockCurve::Set(float a, float b, float c, float d) {
  bump_offset = (b * 0.13333334f - a) * -1.1538461f;
  bump_slope = (a - bump_offset) * 9.84252f;
  rebound_offset = (d * 0.13333334f - c) * -1.1538461f;
  rebound_slope = (c - rebound_offset) * 9.84252f;
}

float ShockCurve::GetDamping(float v) const {
  float r = v > 0.0f ? bump_slope * v + bump_offset : rebound_offset - rebound_slope * v;
  return r > 0.0f ? r : 0.0f;
}

void Rotor::Init(PhobDyno* c, float i, float f) {
  PHYS_ASSERT(i > 0.0f, "carpart", "inertia > 0.0f");
  car = c;
  inertia = i;
  inv_inertia = 1.0f / i;
  friction = f;
}

void Rotor::ApplyTorque(float T) {
  float old = speed;
  // 0.10471976 turns rpm into rad/s: 10 N m on an inertia of 1 without friction adds about 1.53
  // rpm per step.
  speed += (T - friction * speed) * inv_inertia / 0.10471976f * 0.016f;
  // The body gets the net torque along its row 2 axis, worked back from the speed change; 62.5 is
  // 1 / 0.016.
  if (car) car->AddTorque(scale(row(car->place, 2), (speed - old) * 0.10471976f * inertia * 62.5f));
}

Engine::Engine() {
  // In both masses the third value is the reciprocal of the second, so the two must change
  // together.
  block = {237.0f * 0.625f, 900.0f * 80.0f, 1.0f / 72000.0f, 290.0f, 0.0f};
  coolant = {80.4f * 20.0f, 4180.0f * 12.8f, 1.0f / 53504.0f, 290.0f, 0.0f};
}

void Engine::Setup(PhobDyno* c, float i, float f, const TorqueCurve& tc, float limit, float idle) {
  curve = tc;
  Init(c, i, f);
  rev_limit = limit;
  idle_rpm = idle;
  speed = 1000.0f;
  float t_idle = curve.At(idle, 1.0f);
  PHYS_ASSERT(t_idle > 0.0f, "carpart", "torque at idle > 0");
  idle_throttle = f * idle / (t_idle * (rev_limit / fmaxf(idle, 1000.0f)));
}

float Engine::Torque(float w, float m) const {
  if (!stalled) return w < rev_limit ? curve.At(w, m) : 0.0f;
  return starting ? 80.0f : 0.0f;
}

float Engine::IdleOpening(float w) const {
  float full = curve.At(w, 1.0f);
  if (full <= 0.0f) return 0.0f;  // the curve gives nothing this slow
  // Covers friction and adds ten times the friction coefficient per rpm below idle: with friction
  // 0.02 and idle 800, 700 rpm asks for 14 + 20 = 34 N m.
  float m = (friction * w + 10.0f * friction * (idle_rpm - w)) / full;
  return m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
}

void Engine::ApplyTorque(float x) {
  filtered_throttle = 0.7f * filtered_throttle + 0.3f * throttle;
  // The throttle counts for more at low speed: a quarter throttle at 3000 rpm with a limit of 6000
  // opens nearly half. The floor of 1000 keeps the division bounded.
  float m = fminf(1.0f, IdleOpening(speed) + (1.0f - idle_throttle) * throttle * rev_limit / fmaxf(speed, 1000.0f));
  float o = Torque(speed, m);
  Rotor::ApplyTorque(o + x);
  float w = speed;
  block.heat += w * (friction * w + 0.1f * o) * 0.10471976f * 0.016f;
  float u = (block.temperature - 365.33334f) * 0.18f;
  u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
  thermostat_conductance = u * 10000.0f;
  float h = (coolant.temperature - block.temperature) * thermostat_conductance * 0.016f;
  block.heat += h;
  coolant.heat -= h;
  if (speed > 400.0f) {
    starting = 0;
    stalled = 0;
  } else {
    stalled = 1;
  }
}

// Uses up the heat gathered since the last call, together with the exchange towards 292, then
// clears it so that it is not counted twice.
void Engine::Heat(float dt) {
  for (ThermalMass* t : {&block, &coolant}) {
    t->heat += (292.0f - t->temperature) * t->cooling * dt;
    t->temperature += t->heat * t->inv_capacity;
    t->heat = 0.0f;
  }
}

void Clutch::Set(float e) {
  PHYS_ASSERT(e >= 0.0f, "carpart", "clutch >= 0.0f");
  PHYS_ASSERT(e <= 1.0f, "carpart", "clutch <= 1.0f");
  engagement = e;
}

void Clutch::Update() {
  PHYS_ASSERT(engagement >= 0.0f, "carpart", "clutch >= 0.0f");
  PHYS_ASSERT(engagement <= 1.0f, "carpart", "clutch <= 1.0f");
  float T = (output->GetSpeed() - input->GetSpeed()) * stiffness;
  float lim = capacity * engagement;
  if (T > lim) T = lim;
  if (T < -lim) T = -lim;
  smoothed = 0.85f * smoothed + 0.14999998f * T;
  // Engagement counts three times, once in the limit and twice here: at 0.5 a steadily slipping
  // clutch carries an eighth of its capacity.
  float t = smoothed * engagement * engagement;
  input->ApplyTorque(t);
  output->ApplyTorque(-t);
}

void Differential::ApplyTorque(float x) {
  // Both speeds are read before either torque is applied, since a torque can change them. With a
  // at 100, b at 120 and a lock of 0.5, a gains 10 N m and b loses 10.
  speed_a = a->GetSpeed();
  speed_b = b->GetSpeed();
  float L = (speed_b - speed_a) * lock;
  float h = ratio * x * 0.5f;
  a->ApplyTorque(L + h);
  b->ApplyTorque(h - L);
}

int GearCount(const float* r) {
  int n = 0;
  while (n < 7 && r[n] > 0.01f) n++;
  return n;
}

void Gearbox::Setup(PhobDyno* c, float i, float f, int n, const float* r, Engine* e, Clutch* cl) {
  Init(c, i, f);
  num_gears = n;
  for (int k = 0; k < 7; k++) ratios[k] = r[k];
  engine = e;
  clutch = cl;
  gear_engaged = gear_selected = 0;
  ratio = 0.0f;
  shift_state = 4;
}

void Gearbox::Select(int g) {
  PHYS_ASSERT(g >= -1, "carpart", "gearno >= -1");
  PHYS_ASSERT(g <= num_gears, "carpart", "gearno <= num_gears");
  gear_selected = g;
}

float Gearbox::GetSpeed() {
  PHYS_ASSERT(driven, "carpart", "input");
  float d = driven->GetSpeed();
  if (gear_engaged != 0 && ratio != 0.0f) return d * ratio;
  return speed;
}

void Gearbox::ApplyTorque(float x) {
  // In neutral the gearbox spins as a free rotor, and the driven part still gets its call, with
  // zero torque.
  if (gear_engaged == 0 || ratio == 0.0f) {
    input_speed = speed;
    driven->ApplyTorque(0.0f);
    Rotor::ApplyTorque(x);
    return;
  }
  // With a ratio of 3, a driven part at 1000 rpm means 3000 at the input, and 100 N m in becomes
  // 300 out before the correction d.
  float w = driven->GetSpeed() * ratio;
  input_speed = w;
  float d = SetSpeed(w);
  if (d < -400.0f) d = -400.0f;
  if (d > 400.0f) d = 400.0f;
  driven->ApplyTorque((x + d) * ratio);
}

// With the automatic clutch, shift_state is 0 when settled, 1 while the clutch opens, 2 for a
// one-tick pause, 3 while the engine speeds up for a downshift and 4 while the clutch closes.
// Without it, gear and clutch follow the inputs at once.
void Gearbox::Update(bool auto_clutch) {
  float t = throttle_input;
  float sel_ratio = gear_selected > 0 ? ratios[gear_selected - 1] : ratio;
  float target = driven->GetSpeed() * sel_ratio;
  float rpm = engine->speed, limit = engine->rev_limit, idle = engine->idle_rpm;
  if (!auto_clutch) {
    gear_engaged = gear_selected;
    clutch_command = clutch_input;
    shift_state = 0;
  } else {
    // Neutral, reverse and first are taken without waiting for the clutch to finish closing.
    if (gear_selected <= 1 && gear_selected != gear_engaged && shift_state == 4) {
      shift_state = 0;
      gear_engaged = gear_selected;
    }
    if (engine->stalled) shift_state = 0;
    switch (shift_state) {
      case 0:
        clutch_command = clutch_input;
        if (gear_selected != gear_engaged) {
          if (gear_selected > 0 && gear_engaged > 0) {
            shift_state = 1;
          } else {
            clutch_command = 0.0f;
            gear_engaged = gear_selected;
            shift_state = 4;
          }
        }
        break;
      case 1:
        // From 1 the clutch opens in eight ticks; an upshift drops to neutral on the fourth, at
        // 0.488.
        clutch_command -= 0.128f;
        if (gear_selected > gear_engaged && clutch_command < 0.5f) gear_engaged = 0;
        t = 0.0f;
        if (clutch_command < 0.0f) {
          clutch_command = 0.0f;
          shift_state = gear_engaged <= gear_selected ? 2 : 3;
        }
        break;
      case 2:
        t = 0.0f;
        clutch_command = 0.0f;
        shift_state = 4;
        break;
      case 3:
        t = 1.0f;
        gear_engaged = 0;
        clutch_command = 1.0f;
        // Ends once the engine passes the speed the selected gear needs, or when that speed lies
        // at or beyond the rev limit and cannot be reached.
        if (rpm > target || !(target < limit)) {
          clutch_command = 0.0f;
          shift_state = 4;
        }
        break;
      default:
        gear_engaged = gear_selected;
        clutch_command += 0.128f;
        if (gear_selected > 1) t = 0.0f;
        if (clutch_command >= 1.0f) {
          clutch_command = 1.0f;
          shift_state = 0;
        }
        break;
    }
    // Guards against stalling by limiting the clutch: 500 rpm above idle allows at most 0.5. State
    // 3 is left out because it needs the clutch closed.
    if (shift_state != 3 && rpm < idle + 1000.0f) {
      t = throttle_input;
      float c = (rpm - idle) / 1000.0f;
      c = c > 0.0f ? c : 0.0f;
      clutch_command = fminf(clutch_command, c);
    }
  }
  if (clutch_command < 0.0f) clutch_command = 0.0f;
  if (clutch_command > 1.0f) clutch_command = 1.0f;
  engine->throttle = t;
  clutch->Set(clutch_command);
  if (gear_engaged > 0)
    ratio = ratios[gear_engaged - 1];
  else if (gear_engaged < 0)
    ratio = -ratios[0];
  else
    ratio = 0.0f;
  in_gear = gear_engaged != 0;
}

int Gearbox::PickGear() {
  if (gear_engaged <= 0 && gear_selected <= 0) {
    Select(1);
    return gear_selected;
  }
  if (gear_engaged != gear_selected) return gear_selected;
  if (ratio != 0.0f && input_speed >= engine->idle_rpm) {
    // Each gear's torque at the output at this speed, full throttle; the
    // strongest wins, the higher one on a tie. A gear is not shifted into
    // at or above the shift point; the engaged gear keeps its torque up to
    // the rev limit and, riding the limiter, the torque that holds the
    // speed, so that it only gives way to a gear that can still gain speed.
    // A lower gear is judged at a little more speed than the car has (so
    // that a shift up is not undone at once), never above the shift point,
    // and is taken only when it runs clearly below that point.
    float h = fminf(1.0f, engine->filtered_throttle);
    int choice = gear_engaged;
    float best = 0.0f;
    float limit = engine->rev_limit, shift = limit - 200.0f;
    float o = input_speed / ratio;
    // With a limit of 6000 this is about 706 rpm at the output on full throttle and 353 on none.
    float ahead = limit * (h * 500.0f + 500.0f) * 0.00011764706f;
    for (int i = 1; i <= num_gears; i++) {
      float r = ratios[i - 1];
      float rpm = r * o;
      float tq;
      if (i == gear_engaged)
        tq = rpm < limit && engine->speed < limit ? r * engine->NetTorque(rpm, 1.0f) : hold_torque;
      else if (i < gear_engaged)
        tq = rpm < shift - 200.0f ? r * engine->NetTorque(fminf(r * (o + ahead), shift), 1.0f) : 0.0f;
      else
        tq = shift < rpm ? 0.0f : r * engine->NetTorque(rpm, 1.0f);
      if (tq >= best) {
        best = tq;
        choice = i;
      }
    }
    // The choice is held back while a shift is still under way.
    if (!(shift_state != 0 && choice > 0)) Select(choice);
  } else {
    Select(1);
  }
  return gear_selected;
}

namespace {
float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }
}  // namespace

void Propeller::ApplyTorque(float x) {
  Point3D fwd = row(car->place, 2);
  float V = dot(fwd, car->velocity);
  float tip = speed * 0.10471976f * 0.7f;
  // The blade is set at 25 degrees (0.436 rad) and forward speed takes away from that angle; the
  // lift coefficient reaches its cap at 15 degrees.
  float angle = atan2f(-V, tip) + 0.43633232f;
  float cl = Clamp1(angle * 3.8197186f);
  float cd = fminf(angle * angle * 0.13131225f, 0.5f) + 0.006f;
  float thrust = (cl * 1.2f * (V * V + tip * tip) - cd * V * fabsf(V)) * 0.645f;
  Point3D at;
  car->PointToWorld(&at, &position);
  car->AddForce(scale(fwd, thrust), at);
  Rotor::ApplyTorque(cd * tip * fabsf(tip) * -0.45149997f + x);
}

LiftSurface::LiftSurface(const Point3D& p, float s, float c, int v, PhobDyno* owner)
    : car(owner), span(s), chord(c), position(p), vertical(v) {}

void LiftSurface::Update() {
  const Matrix& R = mat(car->place);
  car->PointToWorld(&world_position, &position);
  Point3D v = car->PointVelocity(world_position);
  local_velocity = to_body(v, R);
  float s = len(v);
  // Dividing by at least 1 avoids a division by zero at rest and shrinks the angle at speeds below
  // 1.
  Point3D u = scale(v, 1.0f / fmaxf(s, 1.0f));
  Point3D n = row(R, vertical ? 0 : 1), fwd = row(R, 2);
  // Motion against n raises the angle, so a sinking wing gains lift.
  float angle = deflection - dot(n, u);
  float area = span * chord * 0.2f;
  float cl = dot(v, fwd) < 0.0f ? 0.0f : Clamp1(angle * 3.8197186f) * 1.6f;
  float cd = fminf(angle * angle * 0.13131225f, 0.05f) + 0.006f;
  // The force acts at the surface's own point, so it can also turn the body.
  car->AddForce(scale(sub(scale(n, cl), scale(fwd, cd)), area * s * s * 0.645f), world_position);
}
