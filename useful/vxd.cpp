// Support driver requests. This platform has no such driver: opening always
// fails, so every request is skipped and callers use their fallbacks (the
// heap, plain sleeps, the placeholder instruction pointer).
#include "useful/vxd.h"

#include "useful/log.h"

namespace {

constexpr uint32_t NO_EIP = 0x12345678;
bool driver_open = false;

// The platform's device control call; there is no device to take it.
bool Request(int code, const void* in, unsigned in_size, void* out, unsigned out_size) { return false; }

}  // namespace

bool vxdOpen() {
  driver_open = false;
  return driver_open;
}

void vxdClose() { driver_open = false; }

bool vxdIsOpen() { return driver_open; }

void vxdTimerRegister() {
  if (!driver_open) return;
  if (!Request(1, nullptr, 0, nullptr, 0)) LogReport("!!!!: timer register fails.");
}

uint32_t vxdGetEip() {
  if (!driver_open) return NO_EIP;
  uint32_t in = 0, out = 0;
  if (!Request(2, &in, 4, &out, 4) || out == 0) return NO_EIP;
  return out;
}

void vxdTimerUnregister() {
  if (!driver_open) return;
  if (!Request(3, nullptr, 0, nullptr, 0)) LogReport("!!!!: timer UNregister fails.");
}

void* vxdMemAlloc(size_t n) {
  if (!driver_open) return nullptr;
  uint32_t in = (uint32_t)n, out = 0;
  if (!Request(4, &in, 4, &out, 4)) LogPanic("vxdMemAlloc: table full?");
  return nullptr;
}

void vxdMemFree(void* p) {
  if (!driver_open || !p) return;
  uint32_t in = 0;
  if (!Request(5, &in, 4, nullptr, 0)) LogPanic("vxdMemFree: bogus ptr?");
}
