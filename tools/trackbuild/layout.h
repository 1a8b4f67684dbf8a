// The track set's tables and map: the object list "track.obt" (checkpoints,
// swinging poles and boards, cones, the test track's car place), the TV
// cameras "camera.tab" and the map stamp "trackmap.stp".
#pragma once

#include <string>
#include <vector>

#include "tools/trackgen/trackgen.h"

namespace trackbuild {

struct Layout {
  std::vector<std::string> objects;               // the rows of "track.obt" (row 0 is the heading)
  std::vector<std::vector<std::string>> cameras;  // the rows of "camera.tab"
  std::vector<uint8_t> map_stamp;                 // 'STMP' payload
};

// The start of the quarter mile on the test track, and its finish 402.3 m on.
constexpr float kDragStartZ = 0.0f;
constexpr float kDragFinish = 402.3f;

bool MakeLayout(const TrackDesc& desc, const TrackBuild& build, Layout* out, std::string* err);

}  // namespace trackbuild
