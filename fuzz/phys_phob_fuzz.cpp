// Fuzzes the creation-record checks, on the input as a whole object stream
// and as one record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "physics/phystask.h"
#include "physics/phystask_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string err;
  if (!PhysValidateStream(data, size, &err) && err.empty()) abort();
  err.clear();
  if (!PhobValidateRecord(data, size, &err) && err.empty()) abort();
  return 0;
}
