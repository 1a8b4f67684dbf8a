// Fuzzes the resource-set loader: the input is a ".res" file.
#include <cstring>
#include <string>

#include "fuzz_services.h"
#include "useful/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool begun = ResourceBegin(".", ".");
  (void)begun;
  fuzz::PutFile("fuzz.res", data, size);
  ResSetInfo info;
  std::string err;
  bool parsed = ResSetParse(data, size, size, &info, &err);
  bool loaded = ResourceSetTryLoad("fuzz.res");
  if (parsed != loaded) __builtin_trap();
  if (!loaded) return 0;
  for (int pass = 0; pass < 2; pass++) {
    for (const ResSetEntryInfo& e : info.entries) {
      int version = 0, n = 0;
      std::string name = std::string("fuzz.res/") + e.name;
      const void* p = ResourceGetQuietBasic(name.c_str(), e.type, &version, &n);
      if (!p) continue;
      volatile uint8_t sum = 0;
      for (int i = 0; i < n; i++) sum = uint8_t(sum + static_cast<const uint8_t*>(p)[i]);
      ResourceForget(p);
    }
    ResourceSetMinimize("fuzz.res");
    ResourceSetMaximize("fuzz.res");
  }
  ResourceSetUnload("fuzz.res");
  return 0;
}
