// Fuzzes the ideal-line reader: a line it accepts links into a ring and
// writes back to the same payload; turned round it keeps sectors 0..4 and
// usable lengths, and a tracker followed over it ends every search.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/iline.h"
#include "ai/iline_local.h"
#include "ai/ilinefile.h"
#include "ai/ilinefile_local.h"

namespace {
struct Line : ILine {
  bool Load(const char*, bool) override { return false; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ILineFile line;
  std::string err;
  if (!ILineFileParse(data, size, ILIN_VERSION, &line, &err)) {
    if (err.empty()) abort();  // every refusal says why
    return 0;
  }
  size_t n = line.segs.size();
  if (n == 0 || n > (size_t)ILIN_MAX_SEGMENTS || size != ILIN_HEADER_SIZE + n * ILSEG_SIZE) abort();
  std::vector<uint8_t> again = ILineFilePayload(line);
  for (size_t i = 0; i < n; i++)  // the address words are written as 0
    for (int k = 0; k < 4; k++)
      again[ILIN_HEADER_SIZE + i * ILSEG_SIZE + k] = data[ILIN_HEADER_SIZE + i * ILSEG_SIZE + k];
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) abort();
  ILineFileLink(&line);
  for (size_t i = 0; i < n; i++) {
    const ILSegRecord& s = line.segs[i];
    if (s.next >= n || s.index != (int16_t)i || !(s.length >= ILSEG_MIN_LENGTH)) abort();
  }
  ILineFile turned = line;
  ILineReverse(&turned);
  for (const ILSegRecord& s : turned.segs)
    if (s.sector > 4 || !(s.length >= ILSEG_MIN_LENGTH)) abort();
  Line l;
  ILineAccess::Assign(&l, turned);
  for (size_t i = 0; i < n && i < 64; i++) {
    const ILSegRecord& s = line.segs[i];
    l.Track(Point3D{s.x + s.tx * 0.3f, 0, s.z + s.tz * 0.3f}, Point3D{});
    ILPos at;
    ILineAccess::PointAhead(&l, 1e9f, nullptr, &at);
    if (l.HasSegment() && (at.seg < 0 || at.seg >= (int)n)) abort();
    l.PositionAtDistance(s.distance * 0.5f);
  }
  return 0;
}
