// Fuzzes the options-file reader: the input is a user "options.cfg".
#include <cstring>
#include <string>

#include "fuzz_services.h"
#include "useful/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each run replaces both files under the same names, so nothing of the previous input's text
  // remains.
  fuzz::PutFile("options.def", "version 1\r\n[GAME]\r\nlaps 3\r\n");
  fuzz::PutFile("options.cfg", data, size);
  OptBegin();
  OptLoadFile("options.cfg");
  int laps = 1;
  OptGetInt("GAME", "laps", &laps);
  // Kept small so that a long value has to be cut; the check below demands a terminator inside the
  // 16 bytes even then.
  char text[16] = "x";
  OptGetString("GAME", "name", text, sizeof text);
  if (memchr(text, 0, sizeof text) == nullptr) __builtin_trap();
  for (int i = 0; i < OptNumItems(); i++) {
    const OptItem* it = OptGetItem(i);
    if (!memchr(it->section, 0, sizeof it->section) || !memchr(it->key, 0, sizeof it->key) ||
        !memchr(it->text, 0, sizeof it->text))
      __builtin_trap();
  }
  OptSave();
  OptEnd();
  return 0;
}
