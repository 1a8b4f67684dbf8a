// A car's engine sound: up to seven looped layers, each heard over its own
// engine-speed band at a pitch that follows the engine, plus an idle sample.
#pragma once

#include "sound/enginelayer.h"
#include "sound/sound.h"
#include "sound/soundcar.h"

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
