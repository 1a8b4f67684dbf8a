// The counted private heap.
#pragma once

#include <cstddef>

bool MemBegin(size_t initial_size);
void MemEnd();
void* MemAlloc(size_t n);
void MemFree(void* p);  // null is allowed
// Nothing in the game calls this; kept with the rest of the interface.
void MemUseDriver(bool on);
// Nothing in the game calls this; kept with the rest of the interface.
void MemValidate();
void MemValidateBlock(void* p);
// Nothing in the game calls this; kept with the rest of the interface.
void MemSetAccess(void* p, int kind);
void MemReportPeak(int flags);

// Our own classes allocate through the heap by deriving from this.
struct MemObject {
  static void* operator new(size_t n);
  static void* operator new[](size_t n);
  static void operator delete(void* p) noexcept;
  static void operator delete[](void* p) noexcept;
};

// Bytes in live blocks (headers included) and the most there ever were.
long long MemGetCurrent();
long long MemGetPeak();
constexpr size_t MEM_HEADER_SIZE = 16;
constexpr unsigned char MEM_FILL_BYTE = 0xA3;
