// The engine's torque curve, which the garage also draws.
#pragma once

// The engine's torque over speed: a parabola through the peak torque and
// the torque at peak power, falling off beyond peak power.
struct TorqueCurve {
  float a = 0;  ///< rpm^-2 coefficient
  float b = 0;  ///< rpm coefficient
  float c = 0;  ///< constant, N m
  // Peak power (hp) at np rpm, peak torque (lb ft) at nt rpm, friction f.
  void Set(float hp, float np, float tq, float nt, float f) {
    float Tp = hp / np * 5252.0f * 1.3515152f;
    float Tt = tq * 1.3515152f;
    a = (Tp - Tt) / ((np - nt) * (np - nt));
    b = -2.0f * a * nt + f;
    c = Tt + a * nt * nt;
    friction = f;
    power_rpm = np;
    falloff = Tp * 0.000125f;
  }
  // The torque at w rpm and throttle m.
  float At(float w, float m) const {
    float over = w - power_rpm;
    return m * (a * w * w + b * w + c - falloff * (over > 0.0f ? over : 0.0f));
  }

 private:
  float friction = 0;   ///< N m per rpm
  float power_rpm = 0;  ///< rpm of peak power
  float falloff = 0;    ///< N m per rpm beyond power_rpm
};
