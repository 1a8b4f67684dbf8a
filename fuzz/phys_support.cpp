// Stand-ins for the log services the physics readers call, on top of
// fuzz_support.cpp: reports go nowhere, a panic or failed assertion aborts
// (on file input that is a fault of the reader).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "useful/log.h"
#include "useful/resource.h"

void LogReport(const char*, ...) {}
void LogError(const char*, ...) {}
int LogAssertMsg(bool cond, const char* fmt, ...) {
  if (cond) return 0;
  fprintf(stderr, "assertion: %s\n", fmt);
  abort();
}
bool ResourceForget(const void*) { return true; }
