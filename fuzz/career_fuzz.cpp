// Fuzzes the career save reader. The first byte picks the form: 0, the
// input is a whole save file; otherwise the rest is a plain record that gets
// a correct header and checksum, so the field checks are what refuses it.
// An accepted save must write back to the same bytes and pass the checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "career/career.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string image;
  if (data[0] == 0) {
    image.assign((const char*)data + 1, size - 1);
  } else {
    CareerInfo plain;
    memset(&plain, 0, sizeof plain);
    memcpy(&plain, data + 1, size - 1 < sizeof plain ? size - 1 : sizeof plain);
    image = CareerFileImage(plain);
  }
  CareerInfo out;
  memset(&out, 0xA5, sizeof out);
  CareerInfo before = out;
  std::string err;
  if (!CareerParseFile(image.data(), image.size(), &out, &err)) {
    if (err.empty() || memcmp(&out, &before, sizeof out) != 0) abort();
    return 0;
  }
  if (!CareerInfoValid(out, nullptr) || CareerFileImage(out) != image) abort();
  if (out.level < 0 || out.level >= CLASS_MAX || out.event < 0 || out.event >= MAX_SEASON_EVENTS) abort();
  return 0;
}
