// The console dedicated server. The race server it runs is not built yet:
// the entry says so on the console and in the log and returns.
#include <cstdio>

#include "multi/multi_api.h"
#include "useful/log.h"

void DedicatedServerMain(uint16_t port) {
  const char* text = "The dedicated server is not available in this build.";
  fprintf(stderr, "%s\n", text);
  LogReport("%s (port %u)", text, (unsigned)port);
}
