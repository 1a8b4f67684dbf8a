// The damper curve.
#include "physics/damper.h"

// Fits one line through each pair of points and evaluates the line chosen by the sign of the
// speed, holding the result at zero or above.
void ShockCurve::Set(float a, float b, float c, float d) {
  bump_offset = (b * 0.13333334f - a) * -1.1538461f;
  bump_slope = (a - bump_offset) * 9.84252f;
  rebound_offset = (d * 0.13333334f - c) * -1.1538461f;
  rebound_slope = (c - rebound_offset) * 9.84252f;
}

float ShockCurve::GetDamping(float v) const {
  float r = v > 0.0f ? bump_slope * v + bump_offset : rebound_offset - rebound_slope * v;
  return r > 0.0f ? r : 0.0f;
}
