// The few services the stream code calls, reduced to the C heap and abort,
// so the fuzzer runs without the kernel.
#include <cstdio>
#include <cstdlib>

#include "useful/file.h"
#include "useful/file_shown.h"
#include "useful/log.h"
#include "useful/mem.h"

void* MemAlloc(size_t n) { return malloc(n ? n : 1); }
void MemFree(void* p) { free(p); }
void* MemObject::operator new(size_t n) { return MemAlloc(n); }
void* MemObject::operator new[](size_t n) { return MemAlloc(n); }
void MemObject::operator delete(void* p) noexcept { MemFree(p); }
void MemObject::operator delete[](void* p) noexcept { MemFree(p); }

void LogAssert(int line, const char* file, const char* expr) {
  fprintf(stderr, "assertion %s (%s:%d)\n", expr, file, line);
  abort();
}
void LogPanic(const char* fmt, ...) {
  fprintf(stderr, "panic: %s\n", fmt);
  abort();
}
bool FileWrite(file_id, const void*, unsigned) { abort(); }
std::string FileShownPath(const char* path) { return path ? path : ""; }
bool FileRead(file_id, void*, unsigned) { abort(); }
