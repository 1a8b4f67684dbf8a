// The engine: its torque curve, the idle control, the starter and the
// two-mass thermal model of block and coolant.
#pragma once

#include "physics/rotor.h"
#include "physics/torquecurve.h"

// A lumped heat store cooled toward the ambient temperature.
struct ThermalMass {
  float cooling;   ///< W per K to the ambient
  float capacity;  ///< J per K
  float inv_capacity;
  float temperature;  ///< K
  float heat;         ///< J gathered since the last update
};

class Engine : public Rotor {
 public:
  Engine();
  void Setup(PhobDyno* car, float inertia, float friction, const TorqueCurve& curve, float rev_limit, float idle);
  // Engages the starter of a stalled engine.
  void Start() {
    if (stalled) starting = 1;
  }
  float Torque(float w, float m) const;
  float NetTorque(float w, float m) const { return Torque(w, m) - Friction(w); }
  // The idle control's share of the throttle at w rpm: it holds the engine
  // at idle, the friction made up there and a pull toward idle on either
  // side, so that the idle speed is where an unloaded engine settles.
  float IdleOpening(float w) const;
  // One tick with the clutch's load torque x.
  void ApplyTorque(float x) override;
  // The slow thermal update of block and coolant.
  void Heat(float dt);

  ThermalMass block;
  float throttle = 0;       ///< 0..1, handed on by the gearbox
  float idle_throttle = 0;  ///< the throttle that holds idle speed
  float idle_rpm = 800;
  float filtered_throttle = 0;  ///< what the sounds and the gear choice read
  float rev_limit = 6000;       ///< rpm; no torque at or above it
  unsigned char starting = 0;   ///< the starter turns the engine
  unsigned char stalled = 0;    ///< at or below 400 rpm
  TorqueCurve curve;
  ThermalMass coolant;
  float thermostat_conductance = 0;  ///< W per K between block and coolant
};
