// The multiplayer code's public face: what other folders may use.
#pragma once

#include <cstdint>

#include "multi/glue.h"

class PhobRoot;
struct PhobData;

// The console dedicated server on "<main>" between the kernel's begin and
// end; port 0 is the default port.
void DedicatedServerMain(uint16_t port);

// The maker of network cars ('NCAR').
PhobRoot* NetCarMake(const PhobData* d, int off);
