// Sine and cosine for the tick's hot paths, inline and without the
// library's call: within two float steps of sinf and cosf.
#pragma once

#include <cmath>

// Both at once; |x| from 8192 on (and NaN or infinity) take the library's,
// as does a zero, for its sign.
inline void PhysSinCos(float x, float* s, float* c) {
  if (!(fabsf(x) < 8192.0f) || x == 0.0f) {
    *s = sinf(x);
    *c = cosf(x);
    return;
  }
  // The quadrant, then the rest in three parts of pi/2 (exact products).
  int q = (int)(x * 0.63661977f + (x >= 0.0f ? 0.5f : -0.5f));
  float k = (float)q;
  float r = ((x - k * 1.5703125f) - k * 4.837512969970703125e-4f) - k * 7.54978995489188216e-8f;
  float r2 = r * r;
  float sp = r + r * r2 * (-1.6666654611e-1f + r2 * (8.3321608736e-3f + r2 * -1.9515295891e-4f));
  float cp = 1.0f - 0.5f * r2 + r2 * r2 * (4.166664568298827e-2f + r2 * (-1.388731625493765e-3f + r2 * 2.443315711809948e-5f));
  float sv = (q & 1) ? cp : sp;
  float cv = (q & 1) ? sp : cp;
  *s = (q & 2) ? -sv : sv;
  *c = ((q + 1) & 2) ? -cv : cv;
}

inline float PhysSin(float x) {
  float s, c;
  PhysSinCos(x, &s, &c);
  return s;
}

inline float PhysCos(float x) {
  float s, c;
  PhysSinCos(x, &s, &c);
  return c;
}
