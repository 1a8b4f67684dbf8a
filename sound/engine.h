// A car's engine sound: up to seven looped layers, each heard over its own
// engine-speed band at a pitch that follows the engine, plus an idle sample.
#pragma once

#include "sound/ensfile.h"
#include "sound/sound.h"
#include "sound/soundcar.h"

constexpr uint32_t ENGINESFX_TYPE = 0x45534658;  // 'ESFX'

// Gain of a layer at engine speed r (before the throttle level).
float EngineLayerGain(const EngineLayer& l, float r);
// Loudness level from the throttle, for the viewed car or another.
float EngineLevel(float throttle, bool viewed);

class EngineSound : public MemObject {
 public:
  explicit EngineSound(SoundCar* car);
  ~EngineSound();
  void Update(bool engine_off);

  SoundCar* car;
  int car_number;
  EngineLayer layer[ENGINE_LAYERS];
  GameSound3D* sound[ENGINE_LAYERS] = {};
  GameSound3D* idle = nullptr;
  int count = 0;

 private:
  void LoadFromText();
};
