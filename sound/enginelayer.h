// The layers of an engine sound as its description gives them.
#pragma once

constexpr int ENGINE_LAYERS = 7;  // layers an engine holds

// One layer, in file order.
struct EngineLayer {
  float base_rpm = 3000.0f;
  float vol_lo = 0.4f;
  float vol_hi = 0.5f;
  float rpm_lo = 0.0f;
  float rpm_full_lo = 1000.0f;
  float rpm_full_hi = 6000.0f;
  float rpm_hi = 7000.0f;
};
