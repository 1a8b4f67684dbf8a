// The car's sounds: engine, starter, road noise, scrape, horn and gear shift.
// Any of them may be absent (no sound system, a sample that cannot be made);
// an absent sound is skipped everywhere.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "physics/ball.h"
#include "physics/camera.h"
#include "physics/car.h"
#include "physics/car_local.h"
#include "physics/phys_vec.h"
#include "physics/physics.h"
#include "physics/physics_api.h"
#include "physics/physics_local.h"
#include "useful/resource.h"

using namespace pv;

namespace {

// The car's own horn "<car>h.sfx" when it exists and its name fits a game
// sound's name (a cut name would ask the mixer for another sample), else the
// common horn.
void HornName(const char* car, char* out, size_t n) {
  char own[40];
  snprintf(own, sizeof own, "%.31sh.sfx", car);
  if (strlen(own) <= (size_t)SOUND_NAME_MAX && ResourceExists(own))
    snprintf(out, n, "%s", own);
  else
    snprintf(out, n, "horn.sfx");
}

template <class T>
void DestroySound(T*& s) {
  delete s;
  s = nullptr;
}

}  // namespace

void Car::MakeSounds() {
  if (!sound_has_begun()) return;
  engine_sound = SoundCreateEngine(this);
  road_sound = SoundCreate3D("road1.sfx", SNDCLASS_WIND, &velocity, &place.origin);
  scrape_sound = SoundCreate3D("scrape.sfx", SNDCLASS_CRASH, &velocity, &place.origin);
  char horn[SOUND_NAME_MAX + 1];
  HornName(car_name, horn, sizeof horn);
  horn_sound = SoundCreate3D(horn, SNDCLASS_ENGINE_START, &velocity, &place.origin);
  start_sound = SoundCreate3D("start.sfx", SNDCLASS_ENGINE_START, &velocity, &place.origin);
  shift_sound = SoundCreateCar("shift1.sfx", SNDCLASS_GEARCHANGE, car_number);
  if (shift_sound) {
    shift_sound->SetPan(0.2f);
    shift_sound->SetVolume(0.6f);
  }
}

void Car::DestroySounds() {
  DestroySound(engine_sound);
  DestroySound(start_sound);
  DestroySound(shift_sound);
  DestroySound(road_sound);
  DestroySound(scrape_sound);
  DestroySound(horn_sound);
}

void Car::SetHorn(bool pressed) {
  if (pressed && !horn_pressed && PhysGetServices().HackHornBall()) {
    if (Ball* b = BallGet(car_number)) {
      float now = PhysicsGetTime();
      if (PhysicsGetCamera() == CAMERA_BLIMP)
        b->Fire(CameraGetBlimp(), zero(), now);
      else
        b->Fire(place, velocity, now);
    }
  }
  horn_pressed = pressed ? 1 : 0;
}

void Car::StepHorn() {
  if (horn_pressed)
    horn_volume = fminf(1.0f, horn_volume + 0.512f);
  else
    horn_volume = fmaxf(0.0f, horn_volume - 0.128f);
  if (!horn_sound) return;
  if (horn_volume <= 0.05f) {
    horn_sound->RequestStop();
  } else {
    horn_sound->SetVolume(horn_volume);
    horn_sound->RequestPlay(true);
  }
}

void Car::CommonSounds() {
  if (engine_sound) engine_sound->Update(parts_->engine.stalled);
  if (start_sound) {
    if (engine_starting) {
      start_sound->SetVolume(0.7f);
      start_sound->RequestPlay(true);
    } else {
      start_sound->RequestStop();
    }
  }
  if (road_sound) {
    if (car_number == PhysicsGetFocusCar()) {
      float a2 = len2(air_velocity);
      road_sound->SetFrequency(fmaxf(0.9f, sqrtf(a2) * 0.025f));
      road_sound->SetVolume(fminf(1.0f, a2 * 0.0005625f));
      road_sound->RequestPlay(true);
    } else {
      road_sound->RequestStop();
    }
  }
  if (scrape_sound) {
    if (scrape_energy < 0.01f) {
      scrape_sound->RequestStop();
    } else {
      scrape_sound->SetVolume(fminf(1.0f, sqrtf(scrape_energy) * 0.0002247191f) * 0.7f);
      scrape_sound->RequestPlay(false);
    }
  }
  scrape_energy = 0.0f;
  for (Wheel& w : parts_->wheels) w.UpdateSound();
  if (gear_engaged != last_gear_sound) {
    last_gear_sound = gear_engaged;
    if (shift_sound) {
      shift_sound->SetVolume(gear_engaged != 0 ? 0.9f : 0.3f);
      shift_sound->RequestPlay(false);
    }
  }
}

const char* Car::GetBaseName() { return car_name; }
int Car::GetCarNumber() { return car_number; }
const Point3D* Car::GetVelocity() { return &velocity; }
const Point3D* Car::GetPosition() { return &place.origin; }
