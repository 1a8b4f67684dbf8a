// The engine sound's own side: its resource type and the pure parts of its
// mix.
#pragma once

#include <cstdint>

#include "sound/engine.h"
#include "sound/enginelayer.h"

constexpr uint32_t ENGINESFX_TYPE = 0x45534658;  // 'ESFX'

// Gain of a layer at engine speed r (before the throttle level).
float EngineLayerGain(const EngineLayer& l, float r);
// Loudness level from the throttle, for the viewed car or another.
float EngineLevel(float throttle, bool viewed);
