// The gearbox and the automatic gear choice.
#include "physics/gearbox.h"

#include <cmath>

#include "physics/phys_assert.h"
#include "physics/physics_local.h"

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
  if (gear_engaged == 0 || ratio == 0.0f) {
    input_speed = speed;
    driven->ApplyTorque(0.0f);
    Rotor::ApplyTorque(x);
    return;
  }
  float w = driven->GetSpeed() * ratio;
  input_speed = w;
  float d = SetSpeed(w);
  if (d < -400.0f) d = -400.0f;
  if (d > 400.0f) d = 400.0f;
  driven->ApplyTorque((x + d) * ratio);
}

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
    if (!(shift_state != 0 && choice > 0)) Select(choice);
  } else {
    Select(1);
  }
  return gear_selected;
}
