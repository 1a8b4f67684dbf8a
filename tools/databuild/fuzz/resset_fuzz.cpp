// Fuzzes the resource-set loader: the input is a ".res" file.
#include <cstring>
#include <string>

#include "fuzz_services.h"
#include "useful/resource.h"
#include "useful/strcase.h"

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
      // A name the lookup would read as a path or a file of its own is not
      // an entry's; a long one would stop the program.
      if (strpbrk(e.name, "/\\") || e.name[0] == '*' || e.name[0] == '~') continue;
      // A name is found at its first entry (names match without regard to
      // case); asking for another type would be the fatal type mismatch.
      uint32_t type = e.type;
      for (const ResSetEntryInfo& f : info.entries)
        if (StrCaseCmp(f.name, e.name) == 0) {
          type = f.type;
          break;
        }
      const void* p = ResourceGetQuietBasic(name.c_str(), type, &version, &n);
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
