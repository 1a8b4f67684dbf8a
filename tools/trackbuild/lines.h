// The timing line ("track.ild", along the centre of the road, with the
// sectors) and the racing line ("default.ili", the computer drivers' line
// through the bends), fitted to a generated track.
#pragma once

#include "ai/ilinefile.h"
#include "tools/trackgen/trackgen.h"

namespace trackbuild {

// What the lines' target speeds assume of the cars (the generated sports
// cars hold about 1 g on the skid pad and on the brakes): m/s^2 and m/s.
struct CarLimits {
  float lateral = 8.5f;      // cornering, a margin under the tyres' grip
  float braking = 7.0f;      // the brakes, a margin for the look-ahead
  float accel = 5.0f;        // from rest, fading with speed
  float accel_fade = 90.0f;  // speed at which the fade would leave none
  float top_speed = 72.0f;   // a little under the slower car's top speed
};

struct TrackLines {
  ILineFile timing, racing, reversed;  // reversed: the racing line the other way round
};

// Both lines of a circuit; false (with the reason) when the track is not a
// circuit or its sectors do not fit.
bool MakeLines(const TrackDesc& desc, const TrackBuild& build, TrackLines* out, std::string* err);

// Arc length of the Hermite curve of segment a (to the start of b).
float HermiteLength(const ILSegRecord& a, const ILSegRecord& b);

}  // namespace trackbuild
