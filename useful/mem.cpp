/*
 * Hands out memory blocks with a 16-byte header in front and keeps a count of the live bytes and
 * their peak. MemAlloc takes a block from the VXD driver when it is open, else from malloc, and
 * MemFree reads the header to learn the size and the source. The counters change under one lock
 * that MemBegin creates, so it must run before the first allocation. MemEnd drops that lock and
 * panics if bytes are still counted.
 */
#include "useful/mem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "useful/log.h"
#include "useful/sync.h"
#include "useful/vxd.h"

namespace {

constexpr unsigned char MEM_FILL = 0xA3;
// The header keeps every block 16-byte aligned: the total size, then fill.
constexpr size_t MEM_HEADER = 16;
static_assert(MEM_HEADER % alignof(std::max_align_t) == 0, "header breaks alignment");

SyncCookie g_cookie = 0;
long long g_current = 0;
long long g_peak = 0;
bool g_use_driver = true;

// Valid just for pointers that MemAlloc returned, since it steps back 16 bytes to the stored size.
int64_t* Header(void* p) { return (int64_t*)((char*)p - MEM_HEADER); }

}  // namespace

bool MemBegin(size_t initial_size) {
  (void)initial_size;  // the C heap grows by itself
  g_current = 0;
  g_peak = 0;
  g_cookie = SyncSafeBegin("Mem");
  if (g_cookie && vxdIsOpen()) LogReport("MemBegin: using VXD allocator.");
  return g_cookie != 0;
}

void MemEnd() {
  SyncSafeEnd(g_cookie, __FILE__, __LINE__);
  g_cookie = 0;
  LogReport("Max alloc: %dK", (int)(g_peak / 1024));
  if (g_current > 0) LogPanic("Memory still allocated: %lld bytes", g_current);
}

// The sign of the stored size tells the source: MemAlloc(100) counts 116 bytes, stores 116 for
// malloc or -116 for the driver, and returns the address 16 bytes in.
void* MemAlloc(size_t n) {
  // Before MemBegin or after MemEnd there is no heap to count against (a
  // static object that frees memory at exit is the usual culprit).
  if (!g_cookie) LogPanic("MemAlloc(%zu): the heap is not running", n);
  size_t total = n + MEM_HEADER;
  SAFE_ENTER(g_cookie);
  g_current += (long long)total;
  if (g_current > g_peak) g_peak = g_current;
  void* raw = nullptr;
  bool driver = false;
  if (g_use_driver && vxdIsOpen()) {
    raw = vxdMemAlloc(total);
    driver = raw != nullptr;
    if (!raw) LogReport("MemAlloc: cannot alloc %dK from vxd, using heap.", (int)(total / 1024));
  }
  if (!raw) raw = malloc(total);
  if (!raw) {
    g_current -= (long long)total;
    // LogPanic does not return, so the lock has to be left first.
    SAFE_LEAVE(g_cookie);
    LogPanic("HeapAlloc fails!  Cannot allocate %zu bytes! (%s)", total, Win32LastErrorName());
  }
  SAFE_LEAVE(g_cookie);
  // The fill covers the header too, so it must come before the size is stored.
  memset(raw, MEM_FILL, total);
  *(int64_t*)raw = driver ? -(int64_t)total : (int64_t)total;
  return (char*)raw + MEM_HEADER;
}

void MemFree(void* p) {
  if (!p) return;
  if (!g_cookie) LogPanic("MemFree(%p): the heap is not running", p);
  int64_t* h = Header(p);
  int64_t size = *h < 0 ? -*h : *h;
  bool driver = *h < 0;
  // This wipes the header as well, which is why size and driver are read out first.
  memset(h, MEM_FILL, (size_t)size);
  SAFE_ENTER(g_cookie);
  g_current -= size;
  if (!driver) free(h);
  SAFE_LEAVE(g_cookie);
  if (driver) vxdMemFree(h);
}

void MemUseDriver(bool on) { g_use_driver = on; }

void MemValidate() {
  SAFE_ENTER(g_cookie);
  SAFE_LEAVE(g_cookie);
}

void MemValidateBlock(void* p) {
  if (!p) return;
  SAFE_ENTER(g_cookie);
  int64_t total = *Header(p);
  const unsigned char* pad = (const unsigned char*)Header(p) + sizeof(int64_t);
  bool ok = total >= (int64_t)MEM_HEADER;
  // The 8 header bytes after the size must still hold the fill; a write just in front of the
  // caller's bytes would change them.
  for (size_t i = 0; ok && i < MEM_HEADER - sizeof(int64_t); i++) ok = pad[i] == MEM_FILL;
  SAFE_LEAVE(g_cookie);
  if (!ok) LogReport("MemValidateBlock: bad block header at %p", p);
}

void MemSetAccess(void* p, int kind) {
  (void)p;
  (void)kind;
}

namespace {
// Takes a reference so that the read itself happens under the lock; without a cookie there is no
// lock to enter.
long long ReadCounter(const long long& c) {
  if (!g_cookie) return c;
  SAFE_ENTER(g_cookie);
  long long v = c;
  SAFE_LEAVE(g_cookie);
  return v;
}
}  // namespace

void MemReportPeak(int flags) {
  if (flags & 1) LogReport("Max alloc: %dK", (int)(ReadCounter(g_peak) / 1024));
}

long long MemGetCurrent() { return ReadCounter(g_current); }
long long MemGetPeak() { return ReadCounter(g_peak); }

void* MemObject::operator new(size_t n) { return MemAlloc(n); }
void* MemObject::operator new[](size_t n) { return MemAlloc(n); }
void MemObject::operator delete(void* p) noexcept { MemFree(p); }
void MemObject::operator delete[](void* p) noexcept { MemFree(p); }
