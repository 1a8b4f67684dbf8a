// Fuzzes the game's command line: any text is read without touching memory
// outside it; a location is either refused (the fatal "Can't parse
// location arg") or gives a terminated track name and a finite place.
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/shell.h"
#include "race/shellstate.h"
#include "race/shellstate_local.h"
#include "useful/file.h"
#include "useful/log.h"

namespace {

struct Fatal {};

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

// The services the parser calls, without the kernel: no folder is entered.
void LogPanic(const char*, ...) { throw Fatal{}; }
void LogReport(const char*, ...) {}
void LogAssert(int, const char*, const char*) { abort(); }
bool FileChangeDir(const char* dir) { return dir != nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the command line is one C string
  ShellStateReset();
  try {
    Check(ParseCommandLine(text.c_str()));
  } catch (const Fatal&) {
    Check(GetStartMode() == START_FLYTHROUGH);
    return 0;
  }
  const ShellLocation* loc = ShellGetLocation();
  Check(memchr(loc->track, 0, sizeof loc->track) != nullptr);
  if (GetStartMode() == START_FLYTHROUGH) {
    Check(loc->track[0] != 0);
    for (float v : loc->place.m) Check(std::isfinite(v));
    Check(std::isfinite(loc->place.origin.x) && std::isfinite(loc->place.origin.y) &&
          std::isfinite(loc->place.origin.z));
  }
  return 0;
}
