// The clutch.
#include "physics/clutch.h"

#include "physics/phys_assert.h"

// Couples two parts with a torque that follows their slip, limited to capacity times engagement
// and smoothed over ticks, then applied equal and opposite. Engagement must stay within 0 to 1.
void Clutch::Set(float e) {
  PHYS_ASSERT(e >= 0.0f, "carpart", "clutch >= 0.0f");
  PHYS_ASSERT(e <= 1.0f, "carpart", "clutch <= 1.0f");
  engagement = e;
}

void Clutch::Update() {
  PHYS_ASSERT(engagement >= 0.0f, "carpart", "clutch >= 0.0f");
  PHYS_ASSERT(engagement <= 1.0f, "carpart", "clutch <= 1.0f");
  float T = (output->GetSpeed() - input->GetSpeed()) * stiffness;
  float lim = capacity * engagement;
  if (T > lim) T = lim;
  if (T < -lim) T = -lim;
  smoothed = 0.85f * smoothed + 0.14999998f * T;
  float t = smoothed * engagement * engagement;
  input->ApplyTorque(t);
  output->ApplyTorque(-t);
}
