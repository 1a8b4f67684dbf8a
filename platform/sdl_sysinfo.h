// The hardware list of the start-up log: processor, SDL drivers and the PCI
// devices. `root` is prefixed to /proc and /sys ("" for the real ones).
#pragma once

typedef void (*SysLineFn)(const char* line);

void SysListHardware(const char* root, SysLineFn line);
