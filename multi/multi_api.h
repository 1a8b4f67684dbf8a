// The multiplayer code's public face: what other folders may use.
#pragma once

#include <cstdint>

// The console dedicated server on "<main>" between the kernel's begin and
// end; port 0 is the default port.
void DedicatedServerMain(uint16_t port);
