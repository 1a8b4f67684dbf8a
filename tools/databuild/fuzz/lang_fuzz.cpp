// Fuzzes the language loader: the input is a 'LANG' payload, stored as a
// language file, listed, selected and looked up.
#include <string>
#include <vector>

#include "fuzz_services.h"
#include "useful/lang.h"
#include "useful/options.h"
#include "useful/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool begun = ResourceBegin(".", ".");
  (void)begun;
  fuzz::ClearFiles();
  fuzz::PutFile("options.def", "version 1\n");
  OptBegin();
  std::vector<uint8_t> file = ResourceSingleImage(LANG_TYPE, 0, data, size);
  fuzz::PutFile("fuzz.lng", file.data(), file.size());
  // A good language too, so the scan never comes up empty.
  std::vector<uint8_t> good;
  std::string err;
  LangBuildPayload("Zz", {{"A:b", "c"}}, &good, &err);
  std::vector<uint8_t> good_file = ResourceSingleImage(LANG_TYPE, 0, good.data(), good.size());
  fuzz::PutFile("zz.lng", good_file.data(), good_file.size());
  LangScan();
  for (int i = 0; i < LangCount(); i++) {
    const char* name = LangGetName(i);
    if (!name || std::string(name) == "Zz") continue;
    LangSelect(i);
    // Look up every key the payload names, and a few that it may not.
    if (size >= 68) {
      uint32_t count = ResRead32(data + 64);
      for (uint32_t k = 0; k < count && k < 64; k++) {
        const char* key = reinterpret_cast<const char*>(data + ResRead32(data + 68 + 8 * k));
        if (!XlatLookup(key)) __builtin_trap();
      }
    }
    XlatLookup("UI:Back");
    XlatLookup("");
    Xlat("Units:MetersAbbreviation");
  }
  LangEnd();
  OptEnd();
  return 0;
}
