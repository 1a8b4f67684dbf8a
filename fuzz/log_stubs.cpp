// Stand-ins for the log services the readers call, so the fuzzers run
// without the kernel: reports go nowhere (ZORVO_FUZZ_LOG=1 shows them when a
// unit is replayed), a failed assertion aborts (on outside input that is a
// fault of the reader).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "useful/log.h"

namespace {

void Show(const char* prefix, const char* fmt, va_list ap) {
  if (!getenv("ZORVO_FUZZ_LOG")) return;
  fputs(prefix, stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
}

}  // namespace

void LogReport(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Show("", fmt, ap);
  va_end(ap);
}
void LogError(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Show("ERROR : ", fmt, ap);
  va_end(ap);
}
int LogAssertMsg(bool cond, const char* fmt, ...) {
  if (cond) return 0;
  fprintf(stderr, "assertion: %s\n", fmt);
  abort();
}
