/*
 * Blends a car's looped engine samples by engine speed and throttle. The constructor takes the
 * layer descriptions from the car's own resource, else from a shared one, else from engine.txt,
 * and creates a positioned sound for each layer; Update then sets volume and pitch or requests a
 * stop. Entries 0 to count - 1 of layer and sound belong together and hold a live sound, which
 * Update and the destructor rely on. If nothing loads, count stays 0 and Update does nothing.
 */
#include "sound/engine.h"

#include <cstdio>

#include "sound/engine_local.h"
#include "sound/ensfile.h"
#include "sound/sound_local.h"
#include "useful/file.h"
#include "useful/log.h"
#include "useful/resource.h"

static_assert(ENGINESFX_TYPE == RES_TAG("ESFX"), "engine sound type tag");

// The volume slides from vol_lo to vol_hi between the two full marks, and h fades the layer in
// below them and out above. With marks 0, 1000, 6000 and 7000 and volumes 0.4 and 0.5, 500 rpm
// gives 0.4 * 0.5 = 0.2, 3500 gives 0.45 and 6500 gives 0.5 * 0.5 = 0.25.
float EngineLayerGain(const EngineLayer& l, float r) {
  if (r < l.rpm_lo || r >= l.rpm_hi) return 0.0f;
  float t = (r - l.rpm_full_lo) / (l.rpm_full_hi - l.rpm_full_lo);
  float h;
  if (t < 0.0f) {
    t = 0.0f;
    h = (r - l.rpm_lo) / (l.rpm_full_lo - l.rpm_lo);
  } else if (t > 1.0f) {
    t = 1.0f;
    h = (r - l.rpm_hi) / (l.rpm_full_hi - l.rpm_hi);
  } else {
    h = 1.0f;
  }
  return (l.vol_lo + (l.vol_hi - l.vol_lo) * t) * h;
}

// Full throttle gives 0.25 * 2.2 = 0.55, or about 1.47 for the viewed car; no throttle still
// leaves about 0.21.
float EngineLevel(float throttle, bool viewed) {
  float level = throttle * 0.15625f + 0.09375f;
  if (viewed) level *= 2.6666667f;
  return level * 2.2f;
}

EngineSound::EngineSound(SoundCar* c) : car(c), car_number(c->GetCarNumber()) {
  for (auto& l : layer) l = EngineLayer{};
  const char* base = car->GetBaseName();
  if (!base) base = "";
  if (*base && !ResourceNameIsPlain(base)) {
    LogError("EngineSound: car name %.*s is not a plain name", LOG_CLIP, base);
    return;
  }
  char name[64];
  snprintf(name, sizeof name, "%se.ens", base);
  int version = 0, size = 0;
  const void* res = ResourceGetQuiet(name, ENGINESFX_TYPE, &version, &size, nullptr, nullptr);
  if (!res) {
    LogReport("Can't find %.*s...", LOG_CLIP, name);
    res = ResourceGet("engine.ens", ENGINESFX_TYPE, &version, &size, nullptr, nullptr);
  }
  if (!res) {
    LoadFromText();
    return;
  }
  if (version != ENGINESFX_VER) LogAssert(__LINE__, __FILE__, "ver == ENGINESFX_VER");
  if (uint32_t(size) != ENGINESFX_SIZE) LogAssert(__LINE__, __FILE__, "size == sizeof(EngineSFX)");
  EngineSFX sfx;
  bool clamped = false;
  std::string err;
  if (!EnsParse(res, uint32_t(size), &sfx, &clamped, &err)) LogPanic("EngineSound: %s", err.c_str());
  if (clamped) LogError("EngineSound: %.*s has a layer count outside 0..7; using %d", LOG_CLIP, name, int(sfx.count));
  snprintf(name, sizeof name, "%si.sfx", base);
  idle = SoundCreate3D(name, SNDCLASS_ENGINE, car->GetVelocity(), car->GetPosition());
  int made = 0;
  for (int i = 0; i < sfx.count; i++) {
    snprintf(name, sizeof name, "%s%d.sfx", base, i);
    // The fallback is made per layer, so a car may supply only some of its samples.
    if (!ResourceExists(name)) snprintf(name, sizeof name, "engine%d.sfx", i);
    sound[i] = SoundCreate3D(name, SNDCLASS_ENGINE, car->GetVelocity(), car->GetPosition());
    // Stopping at the first failure keeps the loaded layers contiguous from 0.
    if (!sound[i]) break;
    layer[i] = sfx.layer[i];
    made++;
  }
  count = made;
  ResourceForget(res);
}

void EngineSound::LoadFromText() {
  LogReport("Using engine.txt...");
  file_id f = FileOpenRead("engine.txt");
  if (f == FILEID_INVALID) {
    LogReport("Can't find %s", "engine.txt");
    return;
  }
  char line[257];
  int made = 0;
  for (int i = 0; i < ENGINE_LAYERS; i++) {
    if (!FileReadLine(f, line, sizeof line)) break;
    EngineLayer l;
    // A malformed line ends the list, and the layers before it are kept.
    if (!EngineTxtParseLine(line, &l)) break;
    char name[32];
    snprintf(name, sizeof name, "engine%d.sfx", i);
    sound[i] = SoundCreate3D(name, SNDCLASS_ENGINE, car->GetVelocity(), car->GetPosition());
    if (!sound[i]) break;
    layer[i] = l;
    made++;
  }
  FileClose(&f);
  count = made;
}

EngineSound::~EngineSound() {
  for (int i = 0; i < count; i++) delete sound[i];
  delete idle;
}

void EngineSound::Update(bool engine_off) {
  if (count <= 0) return;
  float r = car->GetRPM();
  float th = car->GetThrottle();
  if (idle) {
    if (r < 1600.0f && th < 0.1f) {
      idle->SetVolume(0.25f);
      idle->RequestPlay(true);
    } else {
      idle->RequestStop();
    }
  }
  bool viewed = car_number == SoundWorldFocusCar();
  float level = EngineLevel(th, viewed);
  for (int i = 0; i < count; i++) {
    GameSound3D* s = sound[i];
    // Layer 0 is heard only from cars other than the viewed one, layers 1 and up only from the
    // viewed one.
    if ((i == 0 && viewed) || (i >= 1 && !viewed) || engine_off) {
      s->RequestStop();
      continue;
    }
    float g = EngineLayerGain(layer[i], r) * level;
    if (!(g > 0.0f)) {
      s->RequestStop();
      continue;
    }
    s->SetVolume(g * 0.6f);
    // The ratio is 1 at base_rpm; with a base of 3000, 4500 rpm gives 1.5.
    s->SetFrequency(r / layer[i].base_rpm);
    s->RequestPlay(true);
  }
}
