// Fuzzes the AI notes reader: accepted notes hold exactly the count the
// header gives, all finite, and write back to the bytes they came from.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/notes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AINotes n;
  std::string err;
  if (!AINotesParse(data, size, ADNT_VERSION, &n, &err)) {
    if (err.empty()) abort();
    return 0;
  }
  if (n.header.count < 1 || (size_t)n.header.count != n.notes.size() || n.header.data_size != 8 * n.header.count)
    abort();
  if (size < 64 + (size_t)n.header.data_size) abort();
  for (const AINote& x : n.notes)
    if (!std::isfinite(x.speed) || !std::isfinite(x.lateral)) abort();
  std::vector<uint8_t> again = AINotesPayload(n);
  if (memcmp(again.data(), data, again.size()) != 0) abort();
  return 0;
}
