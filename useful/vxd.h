// The optional support driver. It does not exist on this platform: opening
// fails and every request is a no-op.
#pragma once

#include <cstddef>
#include <cstdint>

bool vxdOpen();
void vxdClose();
bool vxdIsOpen();
void vxdTimerRegister();
uint32_t vxdGetEip();  // 0x12345678 without the driver
void vxdTimerUnregister();
void* vxdMemAlloc(size_t n);  // null without the driver
void vxdMemFree(void* p);
