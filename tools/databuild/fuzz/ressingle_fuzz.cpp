// Fuzzes the single-resource file loader: the input is the file.
#include <string>

#include "fuzz_services.h"
#include "useful/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initialiser runs once per process, on the first input.
  static bool begun = ResourceBegin(".", ".");
  (void)begun;
  fuzz::PutFile("fuzz.bin", data, size);
  // Asks for the type the input itself states in bytes 4 to 7, so that the request agrees with the
  // file; an input under 8 bytes asks for type 0.
  uint32_t type = size >= 8 ? ResRead32(data + 4) : 0;
  for (const char* name : {"*fuzz.bin", "fuzz.bin"}) {
    int version = 0, n = 0;
    bool first = false;
    const void* p = ResourceGetQuiet(name, type, &version, &n, nullptr, &first);
    if (!p) continue;
    volatile uint8_t sum = 0;
    // Touches each of the n bytes, so a size larger than the block behind p becomes a bad read;
    // volatile keeps the loop from being optimised away.
    for (int i = 0; i < n; i++) sum = uint8_t(sum + static_cast<const uint8_t*>(p)[i]);
    if (!ResourceForget(p)) __builtin_trap();
  }
  return 0;
}
