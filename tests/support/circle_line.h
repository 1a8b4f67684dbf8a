// A racing line round a circle, for tests and benchmarks: n segments of
// radius r, counter-clockwise seen from above from (0, r), sectors in
// thirds, arc lengths and distances filled in.
#pragma once

#include <cmath>

#include "ai/iline.h"
#include "ai/iline_local.h"

inline ILineFile CircleLine(int n, float r, float width, float speed) {
  constexpr float kTwoPi = 6.2831853f;
  ILineFile l;
  float step = kTwoPi / (float)n;
  for (int k = 0; k < n; k++) {
    float a = step * (float)k;
    ILSegRecord s{};
    s.x = -r * std::sin(a);
    s.z = r * std::cos(a);
    s.tx = -r * step * std::cos(a);
    s.tz = -r * step * std::sin(a);
    s.width = width;
    s.speed = speed;
    s.sector = (uint8_t)(1 + k * 3 / n);
    l.segs.push_back(s);
  }
  float d = 0;
  for (int k = 0; k < n; k++) {
    l.segs[(size_t)k].length = ILSegArcLength(l.segs, k);
    l.segs[(size_t)k].distance = d;
    d += l.segs[(size_t)k].length;
  }
  return l;
}
