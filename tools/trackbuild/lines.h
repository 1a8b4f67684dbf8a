// The timing line ("track.ild", along the centre of the road, with the
// sectors) and the racing line ("default.ili", the computer drivers' line
// through the bends), fitted to a generated track.
#pragma once

#include "ai/ilinefile.h"
#include "physics/trackgen.h"

namespace trackbuild {

struct TrackLines {
  ILineFile timing, racing;
};

// Both lines of a circuit; false (with the reason) when the track is not a
// circuit or its sectors do not fit.
bool MakeLines(const TrackDesc& desc, const TrackBuild& build, TrackLines* out, std::string* err);

// Arc length of the Hermite curve of segment a (to the start of b).
float HermiteLength(const ILSegRecord& a, const ILSegRecord& b);

}  // namespace trackbuild
