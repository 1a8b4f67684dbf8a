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
  // At most 31 characters of the car name plus "h.sfx" make 36, so the name and its terminator
  // fit.
  char own[40];
  snprintf(own, sizeof own, "%.31sh.sfx", car);
  if (strlen(own) <= (size_t)SOUND_NAME_MAX && ResourceExists(own))
    snprintf(out, n, "%s", own);
  else
    snprintf(out, n, "horn.sfx");
}

// Taking the pointer by reference lets it be nulled, so an absent sound or a second call is
// harmless.
template <class T>
void DestroySound(T*& s) {
  delete s;
  s = nullptr;
}

}  // namespace

// The 3D sounds are given the addresses of the car's velocity and origin, so they can follow the
// car without updates here and must be destroyed before it goes away.
void Car::MakeSounds() {
  if (!sound_has_begun()) return;
  parts_->engine_sound = SoundCreateEngine(this);
  parts_->road_sound = SoundCreate3D("road1.sfx", SNDCLASS_WIND, &velocity, &place.origin);
  parts_->scrape_sound = SoundCreate3D("scrape.sfx", SNDCLASS_CRASH, &velocity, &place.origin);
  char horn[SOUND_NAME_MAX + 1];
  HornName(car_name, horn, sizeof horn);
  parts_->horn_sound = SoundCreate3D(horn, SNDCLASS_ENGINE_START, &velocity, &place.origin);
  parts_->start_sound = SoundCreate3D("start.sfx", SNDCLASS_ENGINE_START, &velocity, &place.origin);
  parts_->shift_sound = SoundCreateCar("shift1.sfx", SNDCLASS_GEARCHANGE, car_number);
  if (parts_->shift_sound) {
    parts_->shift_sound->SetPan(0.2f);
    parts_->shift_sound->SetVolume(0.6f);
  }
}

void Car::DestroySounds() {
  // The engine sound is handed back through its own function; the others are deleted directly.
  SoundDestroyEngine(parts_->engine_sound);
  parts_->engine_sound = nullptr;
  DestroySound(parts_->start_sound);
  DestroySound(parts_->shift_sound);
  DestroySound(parts_->road_sound);
  DestroySound(parts_->scrape_sound);
  DestroySound(parts_->horn_sound);
}

// Fires the ball only when the horn goes from released to pressed, so holding it fires once. The
// test needs the old state, which is why horn_pressed is stored last.
void Car::SetHorn(bool pressed) {
  if (pressed && !parts_->horn_pressed && PhysGetServices().HackHornBall()) {
    if (Ball* b = BallGet(car_number)) {
      float now = PhysicsGetTime();
      // In the blimp view the ball starts from the camera with zero velocity; otherwise it starts
      // from the car and takes the car's velocity.
      if (PhysicsGetCamera() == CAMERA_BLIMP)
        b->Fire(CameraGetBlimp(), zero(), now);
      else
        b->Fire(place, velocity, now);
    }
  }
  parts_->horn_pressed = pressed ? 1 : 0;
}

// Fades the horn in over two calls (0, 0.512, 1) and out over eight (1 down to 0.104 after seven,
// then 0), and stops the sound at 0.05 or below.
void Car::StepHorn() {
  if (parts_->horn_pressed)
    parts_->horn_volume = fminf(1.0f, parts_->horn_volume + 0.512f);
  else
    parts_->horn_volume = fmaxf(0.0f, parts_->horn_volume - 0.128f);
  if (!parts_->horn_sound) return;
  if (parts_->horn_volume <= 0.05f) {
    parts_->horn_sound->RequestStop();
  } else {
    parts_->horn_sound->SetVolume(parts_->horn_volume);
    parts_->horn_sound->RequestPlay(true);
  }
}

void Car::CommonSounds() {
  if (parts_->engine_sound) SoundUpdateEngine(parts_->engine_sound, parts_->engine.stalled);
  if (parts_->start_sound) {
    if (parts_->engine_starting) {
      parts_->start_sound->SetVolume(0.7f);
      parts_->start_sound->RequestPlay(true);
    } else {
      parts_->start_sound->RequestStop();
    }
  }
  if (parts_->road_sound) {
    if (car_number == PhysicsGetFocusCar()) {
      // The squared air speed drives the volume: a speed of 40 gives volume 0.9 and frequency 1.0.
      // Below 36 the frequency stays at 0.9.
      float a2 = len2(parts_->air_velocity);
      parts_->road_sound->SetFrequency(fmaxf(0.9f, sqrtf(a2) * 0.025f));
      parts_->road_sound->SetVolume(fminf(1.0f, a2 * 0.0005625f));
      parts_->road_sound->RequestPlay(true);
    } else {
      parts_->road_sound->RequestStop();
    }
  }
  if (parts_->scrape_sound) {
    if (parts_->scrape_energy < 0.01f) {
      parts_->scrape_sound->RequestStop();
    } else {
      parts_->scrape_sound->SetVolume(fminf(1.0f, sqrtf(parts_->scrape_energy) * 0.0002247191f) * 0.7f);
      parts_->scrape_sound->RequestPlay(false);
    }
  }
  // Cleared even without a scrape sound, so energy that was already handled does not count again
  // in the next call.
  parts_->scrape_energy = 0.0f;
  for (Wheel& w : parts_->wheels) w.UpdateSound();
  if (parts_->gear_engaged != parts_->last_gear_sound) {
    // Stored even without a shift sound, so that a gear change is handled once.
    parts_->last_gear_sound = parts_->gear_engaged;
    if (parts_->shift_sound) {
      parts_->shift_sound->SetVolume(parts_->gear_engaged != 0 ? 0.9f : 0.3f);
      parts_->shift_sound->RequestPlay(false);
    }
  }
}

const char* Car::GetBaseName() { return car_name; }
int Car::GetCarNumber() { return car_number; }
const Point3D* Car::GetVelocity() { return &velocity; }
const Point3D* Car::GetPosition() { return &place.origin; }
