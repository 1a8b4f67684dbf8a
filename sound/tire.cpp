/*
 * Gives each wheel of a car a sound object, of which only some own a squeal. The mixer quality and
 * whether the car is the player's decide how many do. A real sound holds pointers to the wheels it
 * stands for and averages the squealing ones at each Update. Wheels must therefore be created in
 * index order, and a real sound destroyed before those it stands for.
 */
#include "sound/tire.h"

#include "sound/mixer_local.h"
#include "sound/sound_local.h"
#include "sound/tire_local.h"
#include "useful/log.h"

namespace {

TireSound* tire_tab[TIRE_CARS][WHEEL_MAX];

// Rows are qualities; the second column is the player's car. Mode 1 plays one squeal for the whole
// car, mode 2 one per axle and mode 3 one per wheel.
const int mode_tab[MQ_MAX + 1][2] = {{1, 1}, {2, 2}, {2, 3}};

}  // namespace

int TireSoundMode(int quality, bool player_car) {
  if (quality < MQ_MIN || quality > MQ_MAX) quality = MQ_MIN;
  return mode_tab[quality][player_car ? 1 : 0];
}

TireSound* TireSoundGet(int car, int wheel) {
  if (car < 0 || car >= TIRE_CARS || wheel < 0 || wheel >= WHEEL_MAX) return nullptr;
  return tire_tab[car][wheel];
}

TireSound::~TireSound() {
  // Stale entries would outlive the race otherwise.
  if (car_number >= 0 && car_number < TIRE_CARS && tire_tab[car_number][wheel_index] == this)
    tire_tab[car_number][wheel_index] = nullptr;
}

RealTireSound::RealTireSound(int c, int w, SoundWheel* wo, SoundCar* co) : TireSound(c, w, wo), car(co) {
  proxy[w] = this;
  // Set before the squeal is created from its address; Update then writes each new mean into the
  // same member.
  position = wo->GetMountWorld();
  squeal = SoundCreate3D("squeal.sfx", SNDCLASS_TIRESQUEAL, co->GetVelocity(), &position);
  if (squeal) squeal->owner_car = c;
}

RealTireSound::~RealTireSound() {
  // The proxied wheels' sounds must still be there; a destroyed one has
  // left the table, so this never reads a freed object.
  for (int i = 0; i < WHEEL_MAX; i++)
    if (proxy[i] && proxy[i] != this && tire_tab[car_number][i] != proxy[i])
      LogAssert(__LINE__, __FILE__, "proxy[i]->Ok()");
  delete squeal;
}

// Slide 0.5 gives s = 1, a = 0.15, pitch 1.4 / 1.25 = 1.12 and volume 0.6. Volume stops rising at
// 0.8 and pitch stops falling at about 0.67. The outputs are left unset on false.
bool TireSquealOf(float slide, uint8_t surface_effect, float* pitch, float* volume) {
  float s = 2.0f * slide;
  if (!(s > 0.0f) || surface_effect != 0) return false;
  float a = 0.15f * s;
  if (a > 1.0f) a = 1.0f;
  *pitch = 1.4f / (a + 1.1f);
  float v = 0.6f * s;
  *volume = v < 0.8f ? v : 0.8f;
  return true;
}

void RealTireSound::Update() {
  if (!squeal) return;
  int n = 0;
  float px = 0, py = 0, pz = 0, pitch_sum = 0, vol_sum = 0;
  for (int i = 0; i < WHEEL_MAX; i++) {
    if (!proxy[i]) continue;
    SoundWheel* w = proxy[i]->wheel;
    float pitch, vol;
    if (!TireSquealOf(w->GetSlide(), w->GetSurfaceEffect(), &pitch, &vol)) continue;
    Point3D m = w->GetMountWorld();
    px += m.x;
    py += m.y;
    pz += m.z;
    pitch_sum += pitch;
    vol_sum += vol;
    n++;
  }
  if (n > 0) {
    float k = 1.0f / float(n);
    position.x = px * k;
    position.y = py * k;
    position.z = pz * k;
    squeal->SetFrequency(pitch_sum / float(n));
    squeal->SetVolume(0.5f * (vol_sum / float(n)));
  } else {
    // Silenced by volume alone; position and pitch keep their last values.
    squeal->SetVolume(0.0f);
  }
  squeal->RequestPlay(true);
}

TireSound* TireSoundCreate(int car, int wheel, SoundWheel* w, SoundCar* c) {
  ASSERT(car >= 0 && car < TIRE_CARS);
  ASSERT(wheel >= 0 && wheel < WHEEL_MAX);
  int mode = TireSoundMode(MixerGetQuality(), car == SoundWorldPlayerCar());
  bool real = mode == 3 || (mode == 1 && wheel == WHEEL_RR) || (mode == 2 && WheelIsRight(wheel));
  TireSound* t;
  if (real) {
    RealTireSound* r = new RealTireSound(car, wheel, w, c);
    if (mode == 1) {
      // clang-format off
      ASSERT(wheel == WHEEL_MAX-1);
      // clang-format on
      for (int i = 0; i < WHEEL_RR; i++) {
        if (!(tire_tab[car][i] != NULL)) LogAssert(__LINE__, __FILE__, "tire_tab[car_number][i] != NULL");
        if (!(r->proxy[i] == NULL)) LogAssert(__LINE__, __FILE__, "proxy[w] == NULL");
        r->proxy[i] = tire_tab[car][i];
      }
    } else if (mode == 2) {
      ASSERT(wheel == WHEEL_RF || wheel == WHEEL_RR);
      // clang-format off
      ASSERT((wheel&1) == 1);
      // clang-format on
      int p = WheelAcross(wheel);
      if (!(tire_tab[car][p] != NULL)) LogAssert(__LINE__, __FILE__, "tire_tab[car_number][proxy] != NULL");
      if (!(r->proxy[p] == NULL)) LogAssert(__LINE__, __FILE__, "proxy[w] == NULL");
      r->proxy[p] = tire_tab[car][p];
    }
    t = r;
  } else {
    t = new DummyTireSound(car, wheel, w);
  }
  tire_tab[car][wheel] = t;
  return t;
}
